// The buttons "Token erzeugen" and "Token einlesen" on the page "eBay-Einstellungen": they hand the current account
// to the controller's token actions, with a name still being typed in the grid; without the maker's eBay keys
// "Token erzeugen" only says so and opens nothing.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/core/maker_links.h"
#include "app/core/token_actions.h"
#include "app/database/dm_database.h"
#include "app/ebay/token_actions_ebay.h"
#include "app/tests/support/ebay_harness.h"
#include "app/window/account_grid.h"
#include "app/window/frm_main_window.h"
#include "app/window/page_ebay_preferences.h"
#include "app/window/tests/support/window_harness.h"
#include "db/components/table/table.h"
#include "platform/data/field.h"

namespace orvelle::app::window {
namespace {

using app::testing::AccountRow;

// The pointer is not read again: its initialiser is there for the call, which runs during static
// initialisation and so before main() starts the tests.
const ::testing::Environment *const kTokenButtonsEnvironment = testing::RegisterWindowEnvironment();

// Token actions that note which action ran and the account name the current record held then.
class RecordingTokenActions : public TokenActions {
 public:
  void CreateToken() override { calls.push_back("create " + CurrentAccount()); }
  void FetchToken() override { calls.push_back("fetch " + CurrentAccount()); }
  // Read at the moment of the call, so an entry holds the name the record has inside the action; a
  // name committed only afterwards would not show up in it.
  std::string CurrentAccount() const { return dmdb->TblAccounts().FieldByName("Account").AsString(); }

  // Borrowed, and null until the test sets it after Create(); CurrentAccount() dereferences it, so
  // neither action may run before that.
  TDMDB *dmdb = nullptr;
  std::vector<std::string> calls;
};

// EXPECT_NE records the failure but does not stop the test, so a null pointer still reaches the
// caller; the trailing name tells which lookup failed.
QAbstractButton *Button(QWidget &window, const char *name) {
  auto *button = window.findChild<QAbstractButton *>(name);
  EXPECT_NE(button, nullptr) << name;
  return button;
}

TEST(TokenButtons, CaptionsAndHintsOfTheActions) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  struct Case {
    const char *button;
    const char *caption;
    const char *hint;
  };
  const Case cases[] = {
      {"BtnCreateToken", "Token erzeugen", "eBay-Seite zum Erzeugen eines Tokens aufrufen"},
      {"BtnFetchToken", "Token einlesen", "Liest einen bei eBay erzeugten Token ein"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    QAbstractButton *button = Button(window, c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), c.caption);
    EXPECT_EQ(button->toolTip().toStdString(), c.hint);
  }
}

TEST(TokenButtons, TheButtonsForwardTheCurrentAccount) {
  struct Case {
    const char *button;
    const char *call;
  };
  const Case cases[] = {{"BtnCreateToken", "create dora"}, {"BtnFetchToken", "fetch dora"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    // A fresh harness and recorder for each case, so calls starts empty and the second case does
    // not meet the first one's dora.
    testing::WindowHarness harness;
    RecordingTokenActions actions;
    harness.Harness().token_actions = &actions;
    TFrmMainWindow &window = harness.Create();
    actions.dmdb = &harness.Form().DMDB();
    // The cast is unchecked: it holds only while page 1 is the PageEbayPreferences.
    static_cast<PageEbayPreferences &>(window.Page(1)).SetDialogs(harness.Harness().fakes.dialogs);
    // A new account whose name is still in the grid's open editor.
    Button(window, "BtnNavInsert")->click();
    auto *grid = harness.Find<AccountGrid>("GrdAccounts");
    grid->edit(grid->currentIndex());
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
    ASSERT_NE(editor, nullptr);
    for (const QChar ch : QString("dora")) {
      // QLineEdit inserts the event's text, so the key code can stay 0; the name arrives one
      // character at a time, as with real typing.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(editor, &press);
    }
    // click() does not move the keyboard focus, so no focus change closes the editor first; dora
    // must get from the editor into the record on the way to the action.
    Button(window, c.button)->click();
    EXPECT_EQ(actions.calls, std::vector<std::string>{c.call});
    EXPECT_TRUE(harness.Harness().exceptions.empty());
  }
}

TEST(TokenButtons, ThePrivacyLinkOpensThePrivacyPage) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  window.show();
  auto *link = harness.Find<QLabel>("LblDatenschutz");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->text().toStdString(), "Datenschutzerklärung");
  const QPointF at(1, 1);
  // Both events go straight to the label at its local point (1, 1). The press lists the left
  // button among those held, the release lists none, since that state is the one after the event.
  QMouseEvent press(QEvent::MouseButtonPress, at, link->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(link, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, link->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(link, &release);
  EXPECT_EQ(harness.Harness().started_programs,
            (std::vector<std::vector<std::string>>{{"xdg-open", std::string(kMakerPrivacyPage)}}));
  EXPECT_TRUE(harness.Harness().exceptions.empty());
  window.hide();
}

TEST(TokenButtons, WithoutKeysCreateTokenShowsTheErrorAndOpensNothing) {
  app::testing::EbayHarness ebay;
  ebay.keys_written = true;  // a fresh data folder: the default settings, no keys
  TFrmMain &form = ebay.Create();
  app::testing::ControllerHarness &h = ebay.Harness();
  h.AddAccount(AccountRow{.name = "alpha", .token = std::nullopt});
  TFrmMainWindow window(form);
  ASSERT_TRUE(form.DMDB().TblAccounts().Locate("Account", data::Variant(std::string("alpha")), {}));
  Button(window, "BtnCreateToken")->click();
  // Asserted, since shown[0] is out of range when no dialog was recorded.
  ASSERT_EQ(h.fakes.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.fakes.dialogs.shown[0].kind, DialogKind::Error);
  EXPECT_EQ(h.fakes.dialogs.shown[0].header, kMissingKeysHeader);
  EXPECT_EQ(h.fakes.dialogs.shown[0].text, form.MissingKeys());
  EXPECT_NE(form.MissingKeys().find(h.SettingsFile()), std::string::npos) << form.MissingKeys();
  // From here on the possible side effects are ruled out one by one: a started program, a
  // clipboard write, a stored SID and a request to the server.
  EXPECT_TRUE(h.started_programs.empty());
  EXPECT_EQ(h.fakes.clipboard.writes, 0);
  EXPECT_TRUE(form.DMDB().TblAccounts().FieldByName("SID").IsNull());
  EXPECT_TRUE(ebay.Server().Requests().empty());
}

}  // namespace
}  // namespace orvelle::app::window
