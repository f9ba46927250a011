// The page "Exportieren": the account check lists follow the accounts table (new accounts checked, unchecked ones
// kept unchecked, sorted), the start buttons start a run, and the protocol memo shows the model's protocol.
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/window/tests/support/window_harness.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kAccountListsEnvironment = testing::RegisterWindowEnvironment();

struct Shown {
  std::string text;
  bool checked;
  bool operator==(const Shown &) const = default;
};

std::vector<Shown> Items(const QListWidget &list) {
  std::vector<Shown> items;
  for (int i = 0; i < list.count(); ++i) {
    items.push_back({list.item(i)->text().toStdString(), list.item(i)->checkState() == Qt::Checked});
  }
  return items;
}

QListWidgetItem *ItemOf(QListWidget &list, const std::string &text) {
  const QList<QListWidgetItem *> found = list.findItems(QString::fromStdString(text), Qt::MatchExactly);
  return found.size() == 1 ? found.front() : nullptr;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : "\n") + lines[i];
  return text;
}

void ShowPage(testing::WindowHarness &harness, MainPage page) {
  harness.Window().Forward([&] { harness.Form().NavBarLinkClick(static_cast<int>(page)); });
}

TEST(AccountLists, NewAccountsAppearCheckedAndUncheckedOnesStayUnchecked) {
  testing::WindowHarness harness;
  harness.Create();
  harness.Harness().AddAccount({.name = "bert"});
  harness.Harness().AddAccount({.name = "Anna"});
  ShowPage(harness, MainPage::TabExport);
  QListWidget *sell = harness.Find<QListWidget>("LbxAccountsSell");
  QListWidget *buy = harness.Find<QListWidget>("LbxAccountsBuy");
  ASSERT_NE(sell, nullptr);
  ASSERT_NE(buy, nullptr);
  EXPECT_EQ(Items(*sell), (std::vector<Shown>{{"Anna", true}, {"bert", true}}));
  EXPECT_EQ(Items(*buy), (std::vector<Shown>{{"Anna", true}, {"bert", true}}));

  // The user unchecks "bert" for sales only, goes to "eBay-Einstellungen" and adds two accounts there.
  ItemOf(*sell, "bert")->setCheckState(Qt::Unchecked);
  ShowPage(harness, MainPage::TabEbayPreferences);
  harness.Harness().AddAccount({.name = "cora"});
  harness.Harness().AddAccount({.name = "achim"});
  ShowPage(harness, MainPage::TabExport);
  EXPECT_EQ(Items(*sell), (std::vector<Shown>{{"achim", true}, {"Anna", true}, {"bert", false}, {"cora", true}}));
  EXPECT_EQ(Items(*buy), (std::vector<Shown>{{"achim", true}, {"Anna", true}, {"bert", true}, {"cora", true}}));

  // The unchecked account is saved as such.
  harness.Window().SyncToModel();
  ASSERT_TRUE(harness.Form().FormClose());
  const std::vector<CheckItem> &saved = harness.Model().LbxAccountsSell.items;
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_FALSE(saved[2].checked);
}

TEST(AccountLists, TheStartButtonRunsAndTheMemoShowsTheProtocol) {
  testing::WindowHarness harness;
  harness.Create();
  harness.Harness().AddAccount({.name = "anna"});
  harness.Harness().reader.accounts["anna"].sales = {{.item_id = "110", .transaction_id = "1", .title = "Teekanne"}};
  ShowPage(harness, MainPage::TabExport);
  QPlainTextEdit *memo = harness.Find<QPlainTextEdit>("EdtProtocol");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(memo->focusPolicy() & Qt::TabFocus);

  // Lines the model appends are appended; an empty line stays a line of its own.
  harness.Window().Forward([&] {
    harness.Form().AddProtocolLine("erste Zeile");
    harness.Form().AddProtocolLine("");
    harness.Form().AddProtocolLine("dritte Zeile");
  });
  EXPECT_EQ(memo->toPlainText().toStdString(), "erste Zeile\n\ndritte Zeile");
  EXPECT_EQ(memo->blockCount(), 3);

  // A run starts with a new protocol; the memo follows it while the run processes events, and shows all of it
  // afterwards.
  std::vector<std::string> seen_during_run;
  harness.Harness().reader.on_transaction = [&](int) {
    harness.Form().AddProtocolLine("während des Laufs");
    harness.Harness().fakes.event_pump.ProcessMessages();
    seen_during_run.push_back(memo->toPlainText().toStdString());
  };
  QPushButton *start = harness.Find<QPushButton>("BtnStartSell");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->text().toStdString(), "Verkäufe einlesen und Exportieren");
  start->click();
  const std::vector<std::string> &protocol = harness.Model().EdtProtocol;
  ASSERT_GT(protocol.size(), 2u);
  EXPECT_EQ(memo->toPlainText().toStdString(), Joined(protocol));
  EXPECT_EQ(memo->toPlainText().toStdString().find("erste Zeile"), std::string::npos);
  ASSERT_EQ(seen_during_run.size(), 1u);
  EXPECT_NE(seen_during_run[0].find("während des Laufs"), std::string::npos) << seen_during_run[0];
  EXPECT_EQ(harness.Harness().ExportFiles(), (std::vector<std::string>{"Verkäufe.csv"}));
  EXPECT_EQ(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
  EXPECT_TRUE(start->isEnabled());
}

}  // namespace
}  // namespace orvelle::app::window
