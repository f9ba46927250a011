/*
 * Pins the state of a freshly constructed model, where both export pages hold the same settings
 * and differ only in their export name, and the rule by which the fake dialogs choose an answer.
 * Neither test needs a controller or a database.
 */
#include "app/core/main_model.h"

#include <gtest/gtest.h>

#include "app/tests/support/recording_seams.h"

namespace orvelle::app {
namespace {

TEST(MainModel, DesignValuesOfBothExportPages) {
  const MainModel model;
  struct Case {
    TransactionKind kind;
    const char* name;
  };
  for (const Case& c : {Case{TransactionKind::Sell, "Verkäufe"}, Case{TransactionKind::Buy, "Käufe"}}) {
    const ExportPageOptions& page = model.Page(c.kind);
    EXPECT_EQ(page.EdtExportName, c.name);
    EXPECT_EQ(page.CbxExportDelimiter.text, ";");
    // Empty in a new model, unlike the delimiter; the sales run is expected to put a comma here.
    EXPECT_EQ(page.CbxExportDecimalSeparator.text, "");
    EXPECT_EQ(page.CbxExportEncoding, 3);
    EXPECT_EQ(page.EdtExportExecuteApplicationParams, "%Exportfilename");
    EXPECT_TRUE(page.ChkExportIncludeUpdates);
    EXPECT_FALSE(page.ChkExportAddAccount);
  }
  EXPECT_EQ(model.active_page, MainPage::TabInfo);
}

TEST(RecordingSeams, DialogsAnswerFromTheQueueThenWithTheFirstButton) {
  testing::RecordingSeams fakes;
  fakes.dialogs.answers.push_back(DialogButton::No);
  AppSeams seams = fakes.Seams(nullptr);
  // No is the second button offered, so getting it shows that the queue goes before the default.
  EXPECT_EQ(seams.dialogs->TaskDialog(DialogKind::Error, "h", "t", {DialogButton::Yes, DialogButton::No}),
            DialogButton::No);
  // The single queued answer is used up by now.
  EXPECT_EQ(seams.dialogs->TaskDialog(DialogKind::Warning, "h2", "t2", {DialogButton::Ok}), DialogButton::Ok);
  ASSERT_EQ(fakes.dialogs.shown.size(), 2u);
  EXPECT_EQ(fakes.dialogs.shown[1].header, "h2");
}

}  // namespace
}  // namespace orvelle::app
