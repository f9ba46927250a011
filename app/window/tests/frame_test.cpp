// The main window's frame: caption, fixed size, the five links and their pages, the page from the settings file,
// the help button, and FormShow and FormClose running once.
#include <QStackedWidget>
#include <QToolButton>
#include <regex>

#include "app/core/frm_main.h"
#include "app/window/page_images.h"
#include "app/window/tests/support/window_harness.h"
#include "app/window/window_application.h"
#include "platform/rtl/deferred.h"

namespace orvelle::app::window {
namespace {

// Drives the main window through its widgets and compares the result with the model, the settings
// file on disk and the calls the harness records. Each test that needs a window builds its own
// WindowHarness, so pages, settings and recorded calls start afresh. The table of pages below ties
// widget names, link captions and page numbers together for several tests. A settings file a test
// prepares has to be written before Create(), since the window is expected to come up with it.
const ::testing::Environment *const kFrameEnvironment = testing::RegisterWindowEnvironment();

struct PageRow {
  const char *page;
  const char *link;
  const char *caption;
};

// The row number is the page number: tests compare it with the stacked widget's index, the numeric
// value of MainPage and the stored PageControl. TabExport, for example, is row 4 and is saved as
// PageControl=4, so rows cannot be reordered on their own.
constexpr PageRow kPages[] = {
    {"TabInfo", "NavBarLinkInfo", "Information"},
    {"TabEbayPreferences", "NavBarLinkEbayPreferences", "eBay-Einstellungen"},
    {"TabExportPreferences", "NavBarLinkExportPreferences", "Export-Einstellungen Verkäufe"},
    {"TabExportPreferencesBuy", "NavBarLinkExportPreferencesBuy", "Export-Einstellungen Käufe"},
    {"TabExport", "NavBarLinkExport", "Exportieren"},
};

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps line ends as
// they are stored.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates the parent folders first because ofstream does not. The temporary stream closes at the
// end of its statement, so the text is written out before the caller goes on.
void WriteFile(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(Frame, HasCaptionFixedClientSizeAndFivePagesInOrder) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  EXPECT_EQ(window.objectName().toStdString(), "FrmMain");
  EXPECT_EQ(window.windowTitle().toStdString(), "Orvelle");
  EXPECT_EQ(window.size(), QSize(784, 561));
  // Equal minimum and maximum sizes are what keep the user from resizing; the size alone would
  // only be a starting value.
  EXPECT_EQ(window.minimumSize(), QSize(784, 561));
  EXPECT_EQ(window.maximumSize(), QSize(784, 561));
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
  EXPECT_EQ(harness.Find<QGroupBox>("NavBar")->title().toStdString(), "Bereich");
  EXPECT_EQ(harness.Find<QPushButton>("BtnHelp")->text().toStdString(), "Hilfe");
  QStackedWidget *pages = harness.Find<QStackedWidget>("PageControl");
  ASSERT_NE(pages, nullptr);
  // Stops the test here on a different count, so that the loop stays within both the stacked
  // widget and kPages.
  ASSERT_EQ(pages->count(), 5);
  for (int index = 0; index < 5; ++index) {
    EXPECT_EQ(pages->widget(index)->objectName().toStdString(), kPages[index].page);
    QToolButton *link = harness.Find<QToolButton>(kPages[index].link);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text().toStdString(), kPages[index].caption);
    EXPECT_FALSE(link->icon().isNull()) << kPages[index].link;
    EXPECT_EQ(link->iconSize(), QSize(16, 16)) << "offscreen's 96 DPI takes the small images";
  }
  // A fresh start shows the Information page.
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_TRUE(harness.Find<QToolButton>("NavBarLinkInfo")->isChecked());
}

TEST(Frame, LookIsFusionLightWithSmallSansFontAndQtsGermanTexts) {
  ApplyLook(*qApp);
  EXPECT_EQ(QApplication::style()->name().toStdString(), "fusion");
  EXPECT_EQ(QApplication::font().pixelSize(), 11);
  // Lightness runs from 0 to 255, so the two bounds require dark text on a light ground without
  // pinning exact colours.
  EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
  EXPECT_LT(QApplication::palette().color(QPalette::WindowText).lightness(), 60);
  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Without Qt's German catalogue, translate() returns the source text "Cancel", so the check runs
  // only where the catalogue is installed.
  if (QFileInfo::exists(translations + "/qtbase_de.qm")) {
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Abbrechen");
  }
}

TEST(Frame, ImagesAreLargeFrom144Dpi) {
  struct Row {
    double dpi;
    int size;
  };
  // 143.9 and 144 sit on either side of the switch: the first still gives 16, the second already
  // 24.
  for (const Row row : {Row{72, 16}, Row{96, 16}, Row{120, 16}, Row{143.9, 16}, Row{144, 24}, Row{192, 24}}) {
    EXPECT_EQ(ImageSizeForDpi(row.dpi), row.size) << row.dpi;
  }
}

TEST(Frame, EachLinkShowsItsPageAndTheModelFollows) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  window.show();
  QStackedWidget *pages = harness.Find<QStackedWidget>("PageControl");
  // Forward, backward and the same link twice.
  for (const int index : {4, 1, 2, 3, 0, 3, 3, 1}) {
    SCOPED_TRACE(kPages[index].link);
    harness.Find<QToolButton>(kPages[index].link)->click();
    EXPECT_EQ(pages->currentIndex(), index);
    EXPECT_EQ(pages->currentWidget()->objectName().toStdString(), kPages[index].page);
    EXPECT_EQ(static_cast<int>(harness.Model().active_page), index);
    // Exactly one link may be checked. The repeated click on link 3 matters here: a checkable
    // button outside an exclusive group would switch itself off.
    for (int other = 0; other < 5; ++other) {
      EXPECT_EQ(harness.Find<QToolButton>(kPages[other].link)->isChecked(), other == index) << kPages[other].link;
    }
  }
  EXPECT_TRUE(harness.Harness().exceptions.empty());
}

TEST(Frame, PageControlFromTheSettingsSelectsPageAndLinkAndIsSavedOnClose) {
  for (const int stored : {0, 2, 3, 4}) {
    SCOPED_TRACE(stored);
    testing::WindowHarness harness;
    const std::string settings = harness.Harness().SettingsFile();
    WriteFile(settings, "[FrmMain]\nPageControl=" + std::to_string(stored) + "\n");
    TFrmMainWindow &window = harness.Create();
    EXPECT_EQ(harness.Find<QStackedWidget>("PageControl")->currentIndex(), stored);
    EXPECT_TRUE(harness.Find<QToolButton>(kPages[stored].link)->isChecked());
    window.show();
    // Always differs from the stored page, so the value found after closing cannot be the prepared
    // one left over. Page 4 wraps round: (4 + 1) % 5 is 0.
    const int next = (stored + 1) % 5;
    harness.Find<QToolButton>(kPages[next].link)->click();
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(harness.Form().Closed());
    // The line end in the pattern keeps a longer number from matching, as PageControl=1 would
    // match within PageControl=12.
    EXPECT_TRUE(std::regex_search(ReadFile(settings), std::regex("PageControl=" + std::to_string(next) + "\r?\n")))
        << ReadFile(settings);
  }
}

TEST(Frame, FormShowRunsOnTheFirstShowOnlyAndFormCloseOnce) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  // A reference, so it also sees the checks recorded later.
  auto &checks = harness.Harness().fakes.update_check.checks;
  // An update check is due: the first show posts it, later shows do not, even when one is due again.
  harness.Model().FDatLastUpdateCheck = 0;
  window.show();
  // Posted work runs here; counting before this call would miss the check.
  rtl::ProcessPending();
  EXPECT_EQ(checks.size(), 1u);
  for (int again = 0; again < 2; ++again) {
    // Made due again in each round; otherwise an unchanged count would prove nothing.
    harness.Model().FDatLastUpdateCheck = 0;
    window.hide();
    window.show();
    window.showMinimized();
    window.showNormal();
    rtl::ProcessPending();
  }
  EXPECT_EQ(checks.size(), 1u);

  const std::string settings = harness.Harness().SettingsFile();
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(harness.Form().Closed());
  const std::string saved = ReadFile(settings);
  // ReadFile gives an empty string for a missing file, so without this check the comparison at the
  // end could pass with nothing ever saved.
  EXPECT_NE(saved.find("[FrmMain]"), std::string::npos);
  // A second close saves nothing again.
  harness.Model().active_page = MainPage::TabExport;
  // Changed after the snapshot was taken, so that a second save would alter the file instead of
  // rewriting the same text unnoticed.
  harness.Model().ChkAutoCheckUpdates = false;
  window.close();
  EXPECT_EQ(ReadFile(settings), saved);
}

TEST(Frame, HelpOpensTheHelpFileOrSaysItIsMissing) {
  struct Row {
    const char *name;
    bool file_exists;
  };
  for (const Row row : {Row{"missing", false}, Row{"present", true}}) {
    SCOPED_TRACE(row.name);
    testing::WindowHarness harness;
    harness.Create();
    const std::string help_file = harness.Form().HelpFile();
    EXPECT_EQ(std::filesystem::path(help_file).filename(), "Orvelle.chm");
    // Written only after Create(), so the button's handler has to look for the file at the click
    // and not at start-up.
    if (row.file_exists) WriteFile(help_file, "help");
    harness.Find<QPushButton>("BtnHelp")->click();
    const auto &started = harness.Harness().started_programs;
    const auto &exceptions = harness.Harness().exceptions;
    if (row.file_exists) {
      EXPECT_TRUE(exceptions.empty());
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", help_file}));
    } else {
      EXPECT_TRUE(started.empty());
      EXPECT_EQ(exceptions, (std::vector<std::string>{"Die Hilfedatei »" + help_file + "« wurde nicht gefunden."}));
    }
  }
}

}  // namespace
}  // namespace orvelle::app::window
