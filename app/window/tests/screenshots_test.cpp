// Screenshots of the five pages for a reviewer: each page is shown through its link, the window is grabbed and
// written as a PNG file into the build tree (the names are printed). A page drawn in a single colour fails.
#include <QImage>
#include <QPixmap>
#include <QStackedWidget>
#include <QToolButton>
#include <set>

#include "app/core/frm_main.h"
#include "app/window/tests/support/window_harness.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kScreenshotsEnvironment = testing::RegisterWindowEnvironment();

// The folder of the test program (in the build tree) + "/screenshots".
std::filesystem::path ScreenshotFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots";
}

size_t ColourCount(const QImage &image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

TEST(Screenshots, EachPageIsDrawnAndWritten) {
  struct Row {
    const char *link;
    const char *file;
  };
  const Row rows[] = {
      {"NavBarLinkInfo", "0-information.png"},
      {"NavBarLinkEbayPreferences", "1-ebay-einstellungen.png"},
      {"NavBarLinkExportPreferences", "2-export-einstellungen-verkaeufe.png"},
      {"NavBarLinkExportPreferencesBuy", "3-export-einstellungen-kaeufe.png"},
      {"NavBarLinkExport", "4-exportieren.png"},
  };
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  harness.Harness().AddAccount({.name = "alpha"});
  harness.Harness().AddAccount({.name = "beta", .token = std::nullopt});
  harness.Harness().PointPagesAt("/home/nutzer/Buchhaltung/eBay");
  harness.Form().AddProtocolLine("Lese 2 Verkäufe für »alpha«");
  window.SyncFromModel();
  window.show();
  const std::filesystem::path folder = ScreenshotFolder();
  std::filesystem::create_directories(folder);
  QStackedWidget *pages = harness.Find<QStackedWidget>("PageControl");
  for (int index = 0; index < 5; ++index) {
    const Row &row = rows[index];
    SCOPED_TRACE(row.link);
    harness.Find<QToolButton>(row.link)->click();
    ASSERT_EQ(pages->currentIndex(), index);
    const std::filesystem::path file = folder / row.file;
    ASSERT_TRUE(window.grab().save(QString::fromStdString(file.string()), "PNG")) << file;
    std::printf("screenshot: %s\n", file.c_str());
    const QImage page = pages->currentWidget()->grab().toImage();
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(ColourCount(page), 1u) << "the page is drawn in one colour";
    const QImage written(QString::fromStdString(file.string()));
    EXPECT_EQ(written.size(), QSize(784, 561));
  }
}

}  // namespace
}  // namespace orvelle::app::window
