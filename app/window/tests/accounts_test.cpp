// The accounts on the page "eBay-Einstellungen": the grid over TblAccounts with its navigator and the controls
// bound to the current account.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QToolButton>
#include <optional>
#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/database/dm_database.h"
#include "app/window/account_grid.h"
#include "app/window/account_grid_model.h"
#include "app/window/db_date_time_edit.h"
#include "app/window/db_spin_edit.h"
#include "app/window/page_ebay_preferences.h"
#include "app/window/tests/support/window_harness.h"
#include "db/components/table/table.h"
#include "platform/data/field.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace orvelle::app::window {
namespace {

using app::testing::AccountRow;
using app::testing::RecordingDialogs;

// Initialising this constant is what registers the environment, ahead of the test run; the pointer
// itself is not read afterwards.
const ::testing::Environment *const kAccountsEnvironment = testing::RegisterWindowEnvironment();

// 24 * 60 * 60 * 1000. The account rows take it negated, as an offset back from the harness's
// clock: -3 * kDayMs is three days ago.
constexpr std::int64_t kDayMs = 86'400'000;

// A date-time as whole milliseconds (how the table stores it), to compare exactly.
std::optional<std::int64_t> Ms(std::optional<rtl::TDateTime> value) {
  // An empty date stays empty instead of becoming a number, so a stored null compares equal to an
  // expected nullopt, as the BtnClearDate case needs.
  if (!value) return std::nullopt;
  return rtl::DateTimeToLinearMs(*value);
}

// The harness's clock moved by `offset_ms`.
std::int64_t NowMs(std::int64_t offset_ms = 0) { return rtl::DateTimeToLinearMs(rtl::Now()) + offset_ms; }

// The page over a harness, with the harness's recording dialogs answering the delete question.
struct Page {
  testing::WindowHarness harness;
  // Both pointers are borrowed: the window comes from harness.Create() and the grid is looked up
  // in it, so neither may be used after the harness is gone.
  TFrmMainWindow *window = nullptr;
  AccountGrid *grid = nullptr;

  explicit Page(const std::vector<AccountRow> &accounts = {}) {
    window = &harness.Create();
    // Set before a test can click anything, so that the delete question is answered from the
    // recorded `answers`. The cast relies on page 1 being the PageEbayPreferences.
    static_cast<PageEbayPreferences &>(window->Page(1)).SetDialogs(Recording());
    // The rows are added with the window already in place, so the grid has to pick them up as
    // changes to the table.
    for (const AccountRow &row : accounts) harness.Harness().AddAccount(row);
    grid = harness.Find<AccountGrid>("GrdAccounts");
  }

  RecordingDialogs &Recording() { return harness.Harness().fakes.dialogs; }
  db::TZODAVETable &Accounts() { return harness.Form().DMDB().TblAccounts(); }
  template <typename T>
  T *Find(const char *name) {
    return harness.Find<T>(name);
  }
  // An ASSERT in a void helper leaves the helper alone: after a failed Click the test is marked as
  // failed but carries on with its next line.
  void Click(const char *button) {
    QAbstractButton *b = Find<QAbstractButton>(button);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << button;
    b->click();
  }
  // Makes `account` the current record, as a click on its row does.
  void Select(const std::string &account) {
    ASSERT_TRUE(Accounts().Locate("Account", data::Variant(account), {})) << account;
  }
  // Opens the grid's editor on the current row and types `text` key by key (it stays open).
  QLineEdit *TypeIntoGrid(const QString &text) {
    grid->edit(grid->currentIndex());
    // indexWidget() also returns an open delegate editor, and null once that editor has closed;
    // ChangingThePagePostsAPendingEdit uses the latter to see that Enter closed it.
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
    // ASSERT macros need a void function, hence the EXPECT with a return of its own. Callers check
    // the result for null before they go on.
    EXPECT_NE(editor, nullptr) << "no editor";
    if (editor == nullptr) return nullptr;
    // The first key replaces the selection, so `text` becomes the whole content instead of being
    // added to the old name.
    editor->selectAll();
    for (const QChar c : text) {
      // The line edit inserts the event's text, so the key code can stay 0 and characters need no
      // mapping to keys.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(editor, &press);
    }
    return editor;
  }
  // The stored accounts' names, in the table's order (moves the table).
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // The loop ends at Eof and the caller's current record is lost; a test that reads fields
    // afterwards has to Select its account again.
    Accounts().First();
    for (; !Accounts().Eof(); Accounts().Next()) names.push_back(Accounts().FieldByName("Account").AsString());
    return names;
  }
  // Waits (bounded) until the harness has seen `count` exceptions; the texts.
  std::vector<std::string> WaitForExceptions(size_t count) {
    QElapsedTimer timer;
    timer.start();
    // After ten seconds the loop gives up and the caller gets what has arrived so far, so a
    // missing exception fails a comparison instead of hanging the test.
    while (harness.Harness().exceptions.size() < count && timer.elapsed() < 10'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return harness.Harness().exceptions;
  }
};

// Sent straight to `widget`, so neither focus nor an active window is needed. The key is handled
// before this returns, but a call that its handler queues still waits for the next
// processEvents().
void PressEnter(QWidget *widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
}

TEST(Accounts, InsertTypeAndPostStoresTheAccountWithANewGuid) {
  Page page;
  page.Click("BtnNavInsert");
  EXPECT_EQ(page.Accounts().State(), data::dsInsert);
  ASSERT_NE(page.TypeIntoGrid("alice"), nullptr);
  // The grid's editor is still open here, so the post has to take the typed name from it first.
  page.Click("BtnNavPost");
  EXPECT_EQ(page.Accounts().State(), data::dsBrowse);
  ASSERT_EQ(page.Names(), std::vector<std::string>{"alice"});
  // Names() has moved the table to its end, so the record is looked up again before its Id is
  // read.
  page.Select("alice");
  const std::string id = page.Accounts().FieldByName("Id").AsString();
  // The Id is not typed by anyone: it must arrive as braces around upper-case hex groups of 8, 4,
  // 4, 4 and 12 digits, 38 characters in all.
  EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$")
                  .match(QString::fromStdString(id))
                  .hasMatch())
      << id;
  EXPECT_EQ(page.grid->model()->data(page.grid->currentIndex()).toString().toStdString(), "alice");
  EXPECT_EQ(page.Find<QLabel>("LblTokenExists")->text().toStdString(), kNoTokenText);
}

TEST(Accounts, TheEditorTakesAtMostSixtyCharacters) {
  Page page;
  page.Click("BtnNavInsert");
  // Seventy keys are typed one by one; the last ten must be dropped, which leaves the 60 that the
  // post stores.
  QLineEdit *editor = page.TypeIntoGrid(QString(70, QChar('x')));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->maxLength(), AccountGrid::kMaxNameLength);
  // The literal pins the limit itself: a changed kMaxNameLength would still pass the line above
  // but fail here.
  EXPECT_EQ(editor->text().size(), 60);
  page.Click("BtnNavPost");
  EXPECT_EQ(page.Names(), std::vector<std::string>{std::string(60, 'x')});
}

TEST(Accounts, DeleteAsksAndOnlyYesDeletes) {
  struct Case {
    const char *name;
    DialogButton answer;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"No keeps the record", DialogButton::No, {"anna", "bert"}},
      {"Yes deletes it", DialogButton::Yes, {"bert"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case, since the Yes case removes a record.
    Page page({AccountRow{.name = "anna"}, AccountRow{.name = "bert"}});
    page.Select("anna");
    // Queued before the click, because the question is asked and answered while the click is being
    // handled.
    page.Recording().answers.push_back(c.answer);
    page.Click("BtnNavDelete");
    ASSERT_EQ(page.Recording().shown.size(), 1u);
    const RecordingDialogs::Shown &shown = page.Recording().shown[0];
    EXPECT_EQ(shown.kind, DialogKind::Confirmation);
    EXPECT_EQ(shown.header, "Datensatz löschen?");
    EXPECT_EQ(shown.buttons, (std::vector<DialogButton>{DialogButton::Yes, DialogButton::No}));
    // With anna current, No leaves {"anna", "bert"} and Yes leaves {"bert"}; this also shows that
    // the selected record was the one deleted.
    EXPECT_EQ(page.Names(), c.left);
  }
}

TEST(Accounts, ClearingTheLastSaleStoresNull) {
  // Both dates are set, so that the end of the test can tell clearing one from clearing both.
  Page page({AccountRow{.name = "anna", .last_sell_ms = -2 * kDayMs, .last_buy_ms = -kDayMs}});
  page.Select("anna");
  auto *last_sell = page.Find<DateTimeEdit>("EdtDatLastSell");
  ASSERT_TRUE(last_sell->Value().has_value());
  EXPECT_FALSE(last_sell->LineEdit()->text().isEmpty());
  last_sell->ClearButton()->click();
  // The clear button counts as an edit by the user: the record goes into dsEdit at once, and the
  // null is stored with the post.
  EXPECT_EQ(page.Accounts().State(), data::dsEdit);
  EXPECT_TRUE(last_sell->LineEdit()->text().isEmpty());
  page.Click("BtnNavPost");
  EXPECT_EQ(page.harness.Harness().LastRun("anna", "DatLastSell"), std::nullopt);
  EXPECT_TRUE(page.harness.Harness().LastRun("anna", "DatLastBuy").has_value());
}

TEST(Accounts, ChangingThePagePostsAPendingEdit) {
  struct Case {
    const char *name;
    bool close_editor;  // the grid's editor is closed before the page changes
  };
  for (const Case &c : {Case{"editor still open", false}, Case{"editor closed", true}}) {
    SCOPED_TRACE(c.name);
    Page page({AccountRow{.name = "anna"}});
    page.Click("BtnNavInsert");
    QLineEdit *editor = page.TypeIntoGrid("carl");
    ASSERT_NE(editor, nullptr);
    if (c.close_editor) {
      // The delegate commits and closes an editor on Enter in a queued call.
      PressEnter(editor);
      QCoreApplication::processEvents();
      EXPECT_EQ(page.grid->indexWidget(page.grid->currentIndex()), nullptr);
    }
    // Still dsInsert in both cases: Enter closes the editor without posting, so the post checked
    // below can only come from the page change.
    EXPECT_EQ(page.Accounts().State(), data::dsInsert);
    page.window->Forward([&page] { page.harness.Form().PageControlPageChanging(MainPage::TabExport); });
    EXPECT_EQ(page.Accounts().State(), data::dsBrowse);
    EXPECT_EQ(page.Names(), (std::vector<std::string>{"anna", "carl"}));
    std::vector<std::string> listed;
    // The export page's list must already hold the account that this same page change has posted,
    // and hold it checked: carl next to anna.
    for (const CheckItem &item : page.harness.Model().LbxAccountsSell.items) {
      if (item.checked) listed.push_back(item.text);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"anna", "carl"}));
  }
}

TEST(Accounts, HidingThePagePostsAPendingEdit) {
  Page page({AccountRow{.name = "anna"}});
  // The accounts page has to be on screen first, because a widget that was not visible gets no
  // hide event when the stack switches away from it.
  page.harness.Model().active_page = MainPage::TabEbayPreferences;
  page.window->SyncFromModel();
  page.window->show();
  page.Click("BtnNavInsert");
  ASSERT_NE(page.TypeIntoGrid("carl"), nullptr);
  // Another page is shown without the controller's page change (TabEbayPreferencesHide alone posts).
  auto *pages = page.Find<QStackedWidget>("PageControl");
  pages->setCurrentIndex(static_cast<int>(MainPage::TabInfo));
  QElapsedTimer timer;
  timer.start();
  // The post need not have happened when setCurrentIndex returns, so events are processed until
  // the table is back in dsBrowse. After ten seconds the loop ends and the check below fails.
  while (page.Accounts().State() != data::dsBrowse && timer.elapsed() < 10'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_EQ(page.Accounts().State(), data::dsBrowse);
  EXPECT_EQ(page.Names(), (std::vector<std::string>{"anna", "carl"}));
  page.window->hide();
}

TEST(Accounts, ControlsWriteOnlyWhatTheUserChanged) {
  // anna keeps AccountRow's default token while bert has none, so the label must change with each
  // move between them.
  Page page({AccountRow{.name = "anna", .last_sell_ms = -3 * kDayMs},
             AccountRow{.name = "bert", .token = std::nullopt, .last_buy_ms = -kDayMs}});
  auto *minutes = page.Find<SpinEdit>("EdtEbayAdditionalMinutes");
  auto *last_sell = page.Find<DateTimeEdit>("EdtDatLastSell");
  // Moving through the records shows each one and changes none.
  for (const char *name : {"anna", "bert", "anna"}) {
    // anna comes twice, so the controls also go from bert's values back to hers. If filling a
    // control counted as input, the state would be dsEdit here.
    page.Select(name);
    EXPECT_EQ(page.Accounts().State(), data::dsBrowse) << name;
    EXPECT_EQ(page.Find<QLabel>("LblTokenExists")->text().toStdString(),
              std::string(name) == "anna" ? kTokenExistsText : kNoTokenText);
  }
  // Forward with an empty body: what the window does around a controller call must not put the
  // record into edit either.
  page.window->Forward([] {});
  EXPECT_EQ(page.Accounts().State(), data::dsBrowse);
  EXPECT_EQ(last_sell->LineEdit()->text().toStdString(), DateTimeText(rtl::LinearMsToDateTime(NowMs(-3 * kDayMs))));
  // A step of the spin edit is the user's: it edits the record and the post stores it.
  minutes->stepBy(5);
  EXPECT_EQ(page.Accounts().State(), data::dsEdit);
  page.Click("BtnNavPost");
  page.Select("anna");
  EXPECT_EQ(page.Accounts().FieldByName("eBayAdditionalMinutes").AsInteger(), 5);
  // Posting the minutes must leave the sale date alone. The comparison is in milliseconds, so a
  // date written back from its displayed text would show up if that text had lost any precision.
  EXPECT_EQ(Ms(page.harness.Harness().LastRun("anna", "DatLastSell")), NowMs(-3 * kDayMs));
  // Typed minutes reach the record with the next event (the window's TakeModel).
  minutes->selectAll();
  for (const QChar c : QString("42")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(minutes, &press);
  }
  // The Post button is not clicked this time: the page change has to take the typed text and post
  // it.
  page.window->Forward([&page] { page.harness.Form().PageControlPageChanging(MainPage::TabExport); });
  page.Select("anna");
  EXPECT_EQ(page.Accounts().FieldByName("eBayAdditionalMinutes").AsInteger(), 42);
}

TEST(Accounts, CalendarButtonsSetTheValue) {
  // BtnNow is expected to store exactly this value, which works because the harness's clock stands
  // still during the test.
  const rtl::TDateTime now = app::testing::HarnessStartTime();
  struct Case {
    const char *button;
    std::optional<rtl::TDateTime> value;
  };
  // From the same moment, BtnToday keeps the date and drops the time of day (DateOf), BtnNow keeps
  // both and BtnClearDate stores null.
  const Case cases[] = {
      {"BtnToday", rtl::DateOf(now)},
      {"BtnNow", now},
      {"BtnClearDate", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    // The old value lies ten days back, so it differs from all three expected results and an
    // ignored button cannot pass.
    Page page({AccountRow{.name = "anna", .last_buy_ms = -10 * kDayMs}});
    page.Select("anna");
    auto *last_buy = page.Find<DateTimeEdit>("EdtDatLastBuy");
    last_buy->OpenCalendar();
    ASSERT_NE(last_buy->CalendarPopup(), nullptr);
    auto *button = last_buy->CalendarPopup()->findChild<QPushButton *>(c.button);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_FALSE(last_buy->CalendarPopup()->isVisible());
    page.Click("BtnNavPost");
    EXPECT_EQ(Ms(page.harness.Harness().LastRun("anna", "DatLastBuy")), Ms(c.value));
  }
  // A page without accounts is enough here: the popup opens and its captions can be read with no
  // current record.
  Page page;
  auto *last_buy = page.Find<DateTimeEdit>("EdtDatLastBuy");
  last_buy->OpenCalendar();
  std::vector<std::string> texts;
  for (const char *name : {"BtnToday", "BtnNow", "BtnClearDate"}) {
    texts.push_back(last_buy->CalendarPopup()->findChild<QPushButton *>(name)->text().toStdString());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Heute", "Jetzt", "Löschen"}));
}

TEST(Accounts, BadInputIsRefusedWithItsMessage) {
  struct Case {
    const char *control;
    const char *typed;
    const char *message;
  };
  // The first text has the right form but names a day that February 2024, with its 29 days, does
  // not have; the second is no date at all; the third is a number outside the field's range.
  const Case cases[] = {
      {"EdtDatLastSell", "31.02.2024 10:00:00", "Ungültiges Datum"},
      {"EdtDatLastSell", "gestern", "Ungültiges Datum"},
      {"EdtEbayAdditionalMinutes", "65536", "Wert außerhalb des zulässigen Bereichs"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.typed);
    Page page({AccountRow{.name = "anna", .last_sell_ms = -kDayMs}});
    page.Select("anna");
    QWidget *control = page.Find<QWidget>(c.control);
    QLineEdit *line = control->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr);
    // A spin box takes its keys itself and hands them to its line edit.
    QWidget *target = qobject_cast<QAbstractSpinBox *>(control) != nullptr ? control : line;
    // Kept because a refused input must put the earlier text back, not leave the field empty or
    // with the bad text.
    const QString before = line->text();
    line->selectAll();
    for (const QChar ch : QString::fromUtf8(c.typed)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(target, &press);
    }
    // Typing alone refuses nothing: the bad text stands in the field in full until Enter is
    // pressed.
    EXPECT_EQ(line->text().toStdString(), c.typed);
    PressEnter(target);
    // Compared with the whole list, so a second message for the same input, if it has arrived by
    // then, fails too.
    EXPECT_EQ(page.WaitForExceptions(1), std::vector<std::string>{c.message});
    EXPECT_EQ(line->text(), before);
    // A page change posts pending edits, so it would store any remainder of the bad input. The
    // sale date must still be the one day back that the row began with.
    page.window->Forward([&page] { page.harness.Form().PageControlPageChanging(MainPage::TabExport); });
    EXPECT_EQ(Ms(page.harness.Harness().LastRun("anna", "DatLastSell")), NowMs(-kDayMs));
  }
}

TEST(Accounts, AnEmptyGridSaysSo) {
  Page page;
  QLabel *empty = page.grid->EmptyLabel();
  EXPECT_EQ(empty->text().toStdString(), "<Keine Daten zum Anzeigen>");
  // isVisibleTo() asks whether the label would show along with the grid, so the answer does not
  // depend on the window being on screen.
  EXPECT_TRUE(empty->isVisibleTo(page.grid));
  EXPECT_EQ(page.grid->model()->rowCount(), 0);
  page.harness.Harness().AddAccount(AccountRow{.name = "anna"});
  // Checked with no event processing in between: the model has to follow the new record at once.
  EXPECT_EQ(page.grid->model()->rowCount(), 1);
  EXPECT_FALSE(empty->isVisibleTo(page.grid));
  EXPECT_EQ(page.grid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "Account");
}

TEST(Accounts, TheGridShowsAWindowOfRecordsAndFollowsTheTable) {
  std::vector<AccountRow> rows;
  // Starting at 100 gives each name three digits, acc100 to acc119, so that their order as text is
  // also their order as numbers.
  for (int i = 0; i < 20; ++i) rows.push_back(AccountRow{.name = "acc" + std::to_string(100 + i)});
  Page page(rows);
  AccountGridModel *model = page.grid->Model();
  // More than one row is needed for the click on another row below, and fewer than 20 so that the
  // grid cannot show the whole table at once.
  ASSERT_GT(model->VisibleRows(), 1);
  ASSERT_LT(model->VisibleRows(), 20);
  EXPECT_EQ(model->rowCount(), model->VisibleRows());
  // First, further down, last and back up: wherever the table jumps, the record must be among the
  // visible rows and be the grid's current one.
  for (const char *name : {"acc100", "acc113", "acc119", "acc105"}) {
    page.Select(name);
    const int row = model->ActiveRow();
    ASSERT_GE(row, 0) << name;
    EXPECT_EQ(page.grid->currentIndex().row(), row) << name;
    EXPECT_EQ(model->data(model->index(row, 0), Qt::DisplayRole).toString().toStdString(), name);
  }
  // A click on another row makes its record the current one.
  const int other = model->ActiveRow() == 0 ? 1 : 0;
  // Read before the click, since moving the current record may shift the window and put another
  // name in that row.
  const std::string other_name = model->data(model->index(other, 0), Qt::DisplayRole).toString().toStdString();
  page.grid->setCurrentIndex(model->index(other, 0));
  EXPECT_EQ(page.Accounts().FieldByName("Account").AsString(), other_name);
}

TEST(Accounts, DuringARunTheAccountsCannotBeEditedAndTheGridFollowsTheRun) {
  Page page({AccountRow{.name = "anna"}, AccountRow{.name = "bert"}});
  page.harness.Harness().PointPagesAt(page.harness.Harness().ExportFolder());
  for (const char *name : {"anna", "bert"}) {
    // One sale per account makes the reader call on_transaction once for each, so `current` ends
    // up with two entries.
    page.harness.Harness().reader.accounts[name].sales = {{.item_id = "1001", .transaction_id = "2001"}};
  }
  page.window->show();
  const char *const guarded[] = {"BtnCreateToken", "BtnFetchToken", "BtnNavInsert", "GrdAccounts", "EdtDatLastSell"};
  std::vector<std::string> current;
  // Called while BtnStartSellClick has not returned yet, so the checks inside see the window in
  // the middle of a run.
  page.harness.Harness().reader.on_transaction = [&](int) {
    // The reader processes pending events as the eBay module does: the window shows the model first.
    page.harness.Harness().fakes.event_pump.ProcessMessages();
    for (const char *name : guarded) EXPECT_FALSE(page.Find<QWidget>(name)->isEnabled()) << name;
    // The row that the grid marks as active must belong to the account being read: anna during the
    // first sale, bert during the second.
    const int row = page.grid->Model()->ActiveRow();
    current.push_back(page.grid->model()->data(page.grid->model()->index(row, 0)).toString().toStdString());
  };
  page.window->Forward([&page] { page.harness.Form().BtnStartSellClick(); });
  EXPECT_EQ(current, (std::vector<std::string>{"anna", "bert"}));
  for (const char *name : guarded) EXPECT_TRUE(page.Find<QWidget>(name)->isEnabled()) << name;
  EXPECT_TRUE(page.harness.Harness().exceptions.empty());
  // bert started without a sale date; the run has stored the clock's time, which has not moved
  // since.
  EXPECT_EQ(Ms(page.harness.Harness().LastRun("bert", "DatLastSell")), NowMs());
  page.window->hide();
}

TEST(Accounts, TheGridsKeysMoveInsertAndDelete) {
  Page page({AccountRow{.name = "anna"}, AccountRow{.name = "bert"}, AccountRow{.name = "cleo"}});
  page.Select("anna");
  // Sends the key to the grid itself and returns the account that is current afterwards, so that
  // each movement can be checked in one line.
  auto press = [&page](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(page.grid, &event);
    return page.Accounts().FieldByName("Account").AsString();
  };
  EXPECT_EQ(press(Qt::Key_Down), "bert");
  EXPECT_EQ(press(Qt::Key_Down), "cleo");
  EXPECT_EQ(press(Qt::Key_Up), "bert");
  EXPECT_EQ(press(Qt::Key_Home, Qt::ControlModifier), "anna");
  EXPECT_EQ(press(Qt::Key_End, Qt::ControlModifier), "cleo");
  EXPECT_EQ(page.grid->currentIndex().row(), page.grid->Model()->ActiveRow());
  page.Recording().answers.push_back(DialogButton::Yes);
  // Ctrl+End has left cleo current, so cleo is deleted and the final list holds anna and bert.
  press(Qt::Key_Delete, Qt::ControlModifier);
  ASSERT_EQ(page.Recording().shown.size(), 1u);
  EXPECT_EQ(page.Recording().shown[0].header, "Datensatz löschen?");
  press(Qt::Key_Insert);
  EXPECT_EQ(page.Accounts().State(), data::dsInsert);
  // Drops the started record; otherwise Names() would move the table with the insert still open.
  page.Click("BtnNavCancel");
  EXPECT_EQ(page.Names(), (std::vector<std::string>{"anna", "bert"}));
}

TEST(Accounts, ARunDisablesEditing) {
  Page page({AccountRow{.name = "anna"}});
  WindowPage &preferences = page.window->Page(1);
  const char *const guarded[] = {"BtnCreateToken", "BtnFetchToken",  "BtnNavInsert",  "BtnNavDelete",
                                 "GrdAccounts",    "EdtDatLastSell", "EdtDatLastBuy", "EdtEbayAdditionalMinutes"};
  // Switches the state on the page directly, with no run behind it, so a failure here points to
  // the page and not to the controller.
  preferences.SetRunning(true);
  for (const char *name : guarded) EXPECT_FALSE(page.Find<QWidget>(name)->isEnabled()) << name;
  // Disabling the grid widget does not change what its model reports, so the editable flag is
  // checked separately.
  EXPECT_FALSE(page.grid->model()->flags(page.grid->model()->index(0, 0)).testFlag(Qt::ItemIsEditable));
  preferences.SetRunning(false);
  for (const char *name : guarded) EXPECT_TRUE(page.Find<QWidget>(name)->isEnabled()) << name;
  EXPECT_TRUE(page.grid->model()->flags(page.grid->model()->index(0, 0)).testFlag(Qt::ItemIsEditable));
}

}  // namespace
}  // namespace orvelle::app::window
