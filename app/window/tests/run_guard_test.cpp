// The run guard: while a run reads (and processes pending events), the controls that would start a second run, a
// token action or the update check are disabled, and a close asked for meanwhile closes the window after the run.
#include <QStackedWidget>

#include "app/core/frm_main.h"
#include "app/window/tests/support/window_harness.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kRunGuardEnvironment = testing::RegisterWindowEnvironment();

// The controls disabled during a run, by object name, and whether they are enabled outside a run with no account
// being edited (post and cancel wait for an edit).
struct Guarded {
  const char *name;
  bool idle_enabled;
};
constexpr Guarded kGuarded[] = {
    {"BtnCheckUpdate", true}, {"BtnStartSell", true},  {"BtnStartBuy", true},
    {"BtnCreateToken", true}, {"BtnFetchToken", true}, {"BtnNavInsert", true},
    {"BtnNavDelete", true},   {"BtnNavPost", false},   {"BtnNavCancel", false},
};

void PrepareRun(testing::WindowHarness &harness) {
  app::testing::ControllerHarness &controller = harness.Harness();
  controller.AddAccount({.name = "alpha"});
  controller.reader.accounts["alpha"].sales = {{.item_id = "1001", .transaction_id = "2001"},
                                               {.item_id = "1002", .transaction_id = "2002"}};
}

TEST(RunGuard, ControlsAreDisabledDuringTheRunAndEnabledAfterIt) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  PrepareRun(harness);
  window.show();
  for (const Guarded &control : kGuarded) {
    EXPECT_EQ(harness.Find<QWidget>(control.name)->isEnabled(), control.idle_enabled) << control.name;
  }
  int pumped = 0;
  harness.Harness().reader.on_transaction = [&](int) {
    // The reader processes pending events as the eBay module does: the window shows the model first.
    harness.Harness().fakes.event_pump.ProcessMessages();
    ++pumped;
    for (const Guarded &control : kGuarded) {
      EXPECT_FALSE(harness.Find<QWidget>(control.name)->isEnabled()) << control.name;
    }
  };
  window.Forward([&harness] { harness.Form().BtnStartSellClick(); });
  EXPECT_EQ(pumped, 2);
  EXPECT_FALSE(harness.Form().Running());
  for (const Guarded &control : kGuarded) {
    EXPECT_EQ(harness.Find<QWidget>(control.name)->isEnabled(), control.idle_enabled) << control.name;
  }
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(harness.Form().Closed());
  EXPECT_TRUE(harness.Harness().exceptions.empty());
}

TEST(RunGuard, ACloseDuringTheRunClosesTheWindowAfterIt) {
  testing::WindowHarness harness;
  TFrmMainWindow &window = harness.Create();
  PrepareRun(harness);
  window.show();
  const std::string settings = harness.Harness().SettingsFile();
  std::filesystem::remove(settings);
  int refused = 0;
  harness.Harness().reader.on_transaction = [&](int number) {
    harness.Harness().fakes.event_pump.ProcessMessages();
    if (number != 1) return;
    // The close button while the run reads: the window stays, nothing is saved yet.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(std::filesystem::exists(settings));
    ++refused;
  };
  window.Forward([&harness] { harness.Form().BtnStartSellClick(); });
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(harness.Harness().reader.calls.size(), 1u) << "the run went on to its end";
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(harness.Form().Closed());
  EXPECT_TRUE(std::filesystem::exists(settings));
  EXPECT_TRUE(harness.Harness().exceptions.empty());
}

}  // namespace
}  // namespace orvelle::app::window
