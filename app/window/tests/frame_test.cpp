// The main window's frame: caption and pages.
#include <QStackedWidget>

#include "app/core/frm_main.h"
#include "app/window/tests/support/window_harness.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kEnvironment = testing::RegisterWindowEnvironment();

TEST(Frame, HasCaptionAndFivePages) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  EXPECT_EQ(window.windowTitle().toStdString(), "Orvelle");
  QStackedWidget *pages = harness.Find<QStackedWidget>("PageControl");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->count(), 5);
  for (const char *name :
       {"TabInfo", "TabEbayPreferences", "TabExportPreferences", "TabExportPreferencesBuy", "TabExport"}) {
    EXPECT_NE(harness.Find<QWidget>(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace orvelle::app::window
