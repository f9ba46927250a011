// One run at a time: while a run processes pending events, a second run, the token actions, the update check and
// account edits are refused; a close asked for meanwhile is carried out when the run ends, saving the settings once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/core/token_actions.h"
#include "app/database/dm_database.h"
#include "app/tests/support/controller_harness.h"
#include "db/components/table/table.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::app {
namespace {

using testing::ControllerHarness;

::testing::Environment* const run_guard_application_environment = testing::RegisterApplicationEnvironment();

class RecordingTokenActions : public TokenActions {
 public:
  void CreateToken() override { ++created; }
  void FetchToken() override { ++fetched; }
  int created = 0;
  int fetched = 0;
};

TEST(RunGuard, EverythingElseWaitsForTheRunningRun) {
  ControllerHarness h;
  RecordingTokenActions tokens;
  h.token_actions = &tokens;
  h.Create();
  h.AddAccount({.name = "anna"});
  h.reader.accounts["anna"].sales = {{.item_id = "1001", .transaction_id = "1"}, {.item_id = "1002", .transaction_id = "1"}};
  h.reader.accounts["anna"].purchases = {{.item_id = "5001", .transaction_id = "1"}};
  TFrmMain& form = h.Form();
  struct Seen {
    bool running = false;
    bool close_now = true;
    bool edit_refused = false;
  } seen;
  // The window's events while the reader processes pending events (as the eBay module does every fifth
  // transaction): both start buttons, the token actions, the update check, an account edit and a close.
  h.fakes.event_pump.on_process = [&] {
    if (!form.Running()) return;
    seen.running = true;
    form.BtnStartSellClick();
    form.BtnStartBuyClick();
    form.ActCreateTokenExecute();
    form.ActFetchTokenExecute();
    form.ActCheckUpdateExecute();
    try {
      form.DMDB().TblAccounts().Edit();
    } catch (const rtl::EAbort&) {
      seen.edit_refused = true;
    }
    seen.close_now = form.FormClose();
  };
  h.reader.on_transaction = [&](int n) {
    if (n == 1) h.fakes.event_pump.ProcessMessages();
  };

  form.BtnStartSellClick();

  EXPECT_TRUE(seen.running);
  EXPECT_TRUE(seen.edit_refused);
  EXPECT_FALSE(seen.close_now);
  ASSERT_EQ(h.reader.calls.size(), 1u);
  EXPECT_EQ(h.reader.calls[0].kind, TransactionKind::Sell);
  EXPECT_EQ(tokens.created + tokens.fetched, 0);
  EXPECT_TRUE(h.fakes.update_check.checks.empty());
  EXPECT_EQ(h.Model().EdtProtocol.back(), "Fertig");
  // The close was carried out once the run ended.
  EXPECT_FALSE(form.Running());
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(h.closes, 1);
  EXPECT_EQ(::access(h.SettingsFile().c_str(), F_OK), 0);
  ASSERT_EQ(::unlink(h.SettingsFile().c_str()), 0);
  EXPECT_TRUE(form.FormClose());
  EXPECT_NE(::access(h.SettingsFile().c_str(), F_OK), 0);
  EXPECT_TRUE(h.exceptions.empty());
}

TEST(RunGuard, TheEntryPointsHandOverWhenNoRunIsInProgress) {
  ControllerHarness h;
  RecordingTokenActions tokens;
  h.fakes.environment.arguments = {};
  auto form = std::make_unique<TFrmMain>(h.fakes.Seams(&h.reader), &tokens);
  form->FormCreate("6.4.2");
  form->ActCreateTokenExecute();
  form->ActFetchTokenExecute();
  form->ActCheckUpdateExecute();
  EXPECT_EQ(tokens.created, 1);
  EXPECT_EQ(tokens.fetched, 1);
  ASSERT_EQ(h.fakes.update_check.checks.size(), 1u);
  EXPECT_EQ(h.fakes.update_check.checks[0], std::make_pair(std::string("https://www.pelmora.example/pad/orvelle.xml"), true));
  // A token action that raises reaches the handler; the controller goes on.
  class RaisingTokenActions : public TokenActions {
   public:
    void CreateToken() override { throw rtl::Exception("kaputt"); }
    void FetchToken() override {}
  } raising;
  auto second = std::make_unique<TFrmMain>(h.fakes.Seams(&h.reader), &raising);
  form.reset();
  second->FormCreate("6.4.2");
  second->ActCreateTokenExecute();
  EXPECT_EQ(h.exceptions, std::vector<std::string>{"kaputt"});
}

}  // namespace
}  // namespace orvelle::app
