// The page "Information": the first start without eBay keys names the missing keys (and the settings file) on the
// page a new user sees first and in the protocol; the labels show the model, the links open through the desktop,
// and the check boxes write what the user changed.
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "app/core/frm_main.h"
#include "app/core/maker_links.h"
#include "app/ebay/tests/api_test_env.h"
#include "app/tests/support/ebay_harness.h"
#include "app/window/frm_main_window.h"
#include "app/window/tests/support/window_harness.h"
#include "app/window/url_label_widget.h"
#include "platform/rtl/format.h"

namespace orvelle::app::window {
namespace {

// Each test puts a main window over a form whose model and surroundings a harness controls, finds
// widgets by object name, acts on them and compares the widgets with the model and with what the
// harness recorded. The first two tests build the form through EbayHarness and lay the window over
// it themselves; the other three get both from WindowHarness. The harness is declared before the
// window that uses its form, so the window is gone before the harness is destroyed. The window
// environment is registered by this constant's initialiser, before a test runs.
const ::testing::Environment *const kInfoEnvironment = testing::RegisterWindowEnvironment();

// Looks through the whole widget tree below the window. The result is null both for an unknown
// name and for a widget of another type. The failure is recorded with EXPECT because ASSERT cannot
// be used in a function that returns a value, so a caller must stop on null itself before using
// the pointer.
template <typename T>
T *Child(QWidget &window, const char *name) {
  T *widget = window.findChild<T *>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// For widgets that have no click() of their own. sendEvent delivers before it returns, so the
// effect of the click can be checked on the next line without running an event loop.
void Click(QWidget &widget) {
  const QPointF at(1, 1);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
  // The last button argument is the state after the event: the left button caused the release but
  // is no longer held.
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&widget, &release);
}

TEST(Info, FirstStartWithoutKeysNamesThemOnTheInformationPageAndInTheProtocol) {
  app::testing::EbayHarness ebay;
  ebay.keys_written = true;  // a fresh data folder: no settings file, the placeholder keys
  TFrmMain &form = ebay.Create();
  TFrmMainWindow window(form);
  window.show();

  // The one reference text: the label and both protocol checks below must match it in full.
  const std::string line = form.MissingKeys();
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find(form.SettingsFileName()), std::string::npos) << line;
  EXPECT_EQ(Child<QStackedWidget>(window, "PageControl")->currentWidget()->objectName().toStdString(), "TabInfo");
  QLabel *missing = Child<QLabel>(window, "LblMissingKeys");
  QLabel *version = Child<QLabel>(window, "LblVersion");
  ASSERT_NE(missing, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(missing->isVisible());
  EXPECT_EQ(missing->text().toStdString(), line);
  EXPECT_TRUE(missing->wordWrap());
  // rgb() reduces both colours to red, green and blue, so a different internal colour form does
  // not matter.
  EXPECT_EQ(missing->palette().color(QPalette::WindowText).rgb(), QColor(Qt::red).rgb());
  // Both points are mapped to window coordinates, since the labels may have different parents.
  // With the version label at y 40 and 20 high, this line must start at 60 or lower down.
  EXPECT_GE(missing->mapTo(&window, QPoint(0, 0)).y(), version->mapTo(&window, QPoint(0, version->height())).y());
  const std::vector<std::string> &protocol = form.Model().EdtProtocol;
  EXPECT_NE(std::find(protocol.begin(), protocol.end(), line), protocol.end());
  // The page "Exportieren" shows it in its protocol memo.
  QPlainTextEdit *memo = Child<QPlainTextEdit>(window, "EdtProtocol");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->toPlainText().split('\n').contains(QString::fromStdString(line)))
      << memo->toPlainText().toStdString();
}

// With keys but the server out of reach (a closed port on 127.0.0.1), a sales run started from the window writes
// eBay's error line and the connection line, writes no file, and leaves the window usable.
TEST(Info, AServerOutOfReachGivesTheConnectionLineAndTheWindowStaysUsable) {
  const int port = app::testing::ClosedLoopbackPort();
  ASSERT_NE(port, 0);
  app::testing::EbayHarness ebay;
  // Nothing listens on this port, so the connection is refused at once instead of running into a
  // timeout.
  ebay.WriteKeys(app::testing::EbayKeys{.trading_url = rtl::Format("http://127.0.0.1:%d/ws/api.dll", port)});
  TFrmMain &form = ebay.Create();
  ebay.Harness().AddAccount({.name = "alpha"});
  TFrmMainWindow window(form);
  window.show();

  QPushButton *start = Child<QPushButton>(window, "BtnStartSell");
  QPlainTextEdit *memo = Child<QPlainTextEdit>(window, "EdtProtocol");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(memo, nullptr);
  // The memo is read right after this call with no event loop in between, so the run must be over,
  // and its lines shown, when click() returns.
  start->click();

  const QStringList lines = memo->toPlainText().split('\n');
  // The text stops before the closing quote, which starts the advice, so whatever stands between
  // the host and that quote is left open.
  const QString host = QString("Keine Verbindung zum eBay-Server »127.0.0.1");
  const QString advice = QString("«. Bitte Netzwerk- und Proxy-Einstellungen prüfen.");
  int connection_lines = 0;
  for (int i = 0; i < lines.size(); ++i) {
    if (!lines[i].startsWith(host)) continue;
    ++connection_lines;
    EXPECT_TRUE(lines[i].contains(advice)) << lines[i].toStdString();
    // A connection line at index 0 would have no line before it; the test ends here rather than
    // read index -1.
    ASSERT_GT(i, 0);
    EXPECT_TRUE(lines[i - 1].contains("HTTP Layer Error")) << lines[i - 1].toStdString();
  }
  // Also keeps the loop from passing without a match, in which case it would have checked nothing.
  EXPECT_EQ(connection_lines, 1) << memo->toPlainText().toStdString();
  EXPECT_TRUE(ebay.Harness().ExportFiles().empty());
  EXPECT_EQ(ebay.Harness().LastRun("alpha", "DatLastSell"), std::nullopt);
  EXPECT_TRUE(ebay.Harness().exceptions.empty());
  // The run has ended: everything it guards is usable again, and the window is still open.
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(window.isVisible());
  for (const char *name : {"BtnStartSell", "BtnStartBuy", "BtnCreateToken", "BtnFetchToken", "BtnNavInsert"}) {
    QWidget *widget = Child<QWidget>(window, name);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isEnabled()) << name;
  }
}

TEST(Info, LabelsShowTheModelAndTheLineIsHiddenWithKeys) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  window.show();
  const MainModel &model = harness.Model();
  EXPECT_FALSE(harness.Find<QLabel>("LblMissingKeys")->isVisible());
  EXPECT_EQ(harness.Find<QLabel>("LblProductName")->text().toStdString(), "Orvelle");
  EXPECT_EQ(harness.Find<QLabel>("LblVersion")->text().toStdString(), model.LblVersion);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(model.LblVersion.rfind("Version ", 0), 0u);
  EXPECT_EQ(harness.Find<QLabel>("LblTechnicalVersions")->text().toStdString(), model.LblTechnicalVersions);
  EXPECT_EQ(harness.Find<QLabel>("LblEMail")->text().toStdString(), kMakerContactAddress);
  struct PathRow {
    const char *label;
    const char *caption;
    std::string folder;
  };
  for (const PathRow &row : {PathRow{"LblPathInst", "LblPathInstCaption", model.LblPathInst},
                             PathRow{"LblPathData", "LblPathDataCaption", model.LblPathData}}) {
    SCOPED_TRACE(row.label);
    // Two empty texts would compare equal below, so the folder must hold something first.
    ASSERT_FALSE(row.folder.empty());
    QLabel *label = harness.Find<QLabel>(row.label);
    EXPECT_EQ(label->toolTip().toStdString(), row.folder);
    EXPECT_EQ(harness.Find<QLabel>(row.caption)->toolTip().toStdString(), row.folder);
    // The label's text is not compared with the folder: the full path is required in the tooltips,
    // while the text has to fit into 460 pixels in the label's font.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), 460);
  }
}

TEST(Info, LinksAndButtonsOpenThroughTheDesktop) {
  struct Row {
    const char *widget;
    std::string expected_argument;  // the argument given to xdg-open (a prefix for the mail link)
  };
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  window.show();
  const MainModel &model = harness.Model();
  const Row rows[] = {
      {"LblEMail", "mailto:" + std::string(kMakerContactAddress) + "?subject=Orvelle%20Version%20"},
      {"LblPathInst", model.LblPathInst},
      {"LblPathData", model.LblPathData},
      {"ImgHomepage", std::string(kMakerHomePage)},
      {"BtnOpenDebugFolder", harness.Form().DataFolder() + "Debug-Protokoll"},
  };
  // A reference to the harness's own record, so clearing it starts each row at zero; otherwise the
  // second row would find two entries.
  auto &started = harness.Harness().started_programs;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.widget);
    started.clear();
    QWidget *widget = harness.Find<QWidget>(row.widget);
    ASSERT_NE(widget, nullptr);
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
      button->click();
    } else {
      Click(*widget);
    }
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(started[0].size(), 2u);
    EXPECT_EQ(started[0][0], "xdg-open");
    EXPECT_EQ(started[0][1].rfind(row.expected_argument, 0), 0u) << started[0][1];
  }
  EXPECT_TRUE(harness.Harness().exceptions.empty());
}

TEST(Info, CheckBoxesWriteTheUsersChangeAndJetztPruefenChecks) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  window.show();
  auto *debug = harness.Find<QCheckBox>("ChkDebugProtocol");
  auto *auto_check = harness.Find<QCheckBox>("ChkAutoCheckUpdates");
  EXPECT_FALSE(debug->isChecked());
  EXPECT_TRUE(auto_check->isChecked());
  debug->click();
  EXPECT_TRUE(harness.Model().ChkDebugProtocol);
  EXPECT_TRUE(harness.Harness().reader.debug_protocol);
  // Switched off before the button is pressed, so the one recorded check shows that the button
  // works without the automatic one.
  auto_check->click();
  harness.Find<QPushButton>("BtnCheckUpdate")->click();
  EXPECT_FALSE(harness.Model().ChkAutoCheckUpdates);
  const auto &checks = harness.Harness().fakes.update_check.checks;
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0], std::make_pair(std::string(kPadFileUrl), true));
  // The model changed by the controller reaches the boxes; an unchanged box writes nothing.
  harness.Model().ChkDebugProtocol = false;
  // The click left the box checked, so the model's false has to reach it here first; SyncToModel
  // must then neither bring the earlier true back nor undo the user's change to the other box.
  window.SyncFromModel();
  EXPECT_FALSE(debug->isChecked());
  window.SyncToModel();
  EXPECT_FALSE(harness.Model().ChkDebugProtocol);
  EXPECT_FALSE(harness.Model().ChkAutoCheckUpdates);
}

}  // namespace
}  // namespace orvelle::app::window
