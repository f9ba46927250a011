// Activation and deactivation of a server engine: the listeners start after Initialize and stop before the
// sessions and the engine root's Reset; a listener that fails to start leaves the engine active.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/components/session/session.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/fake_server_manager.h"
#include "db/components/engine/unit_globals.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_activation_engine_environment = testing::RegisterEngineEnvironment();

// A server whose main listener cannot start (its port is taken).
class RefusingServerManager : public test::FakeServerManager {
 public:
  RefusingServerManager(test::FakeServerState& state, bool refuse) : FakeServerManager(state), refuse_(refuse) {}
  void StartMainServer() override {
    // The base call comes first so that the attempt is recorded in the shared state even when the
    // start then fails; the refusing test expects that "StartMainServer" entry.
    FakeServerManager::StartMainServer();
    if (refuse_) throw rtl::Exception("port in use");
  }

 private:
  bool refuse_;  // StartMainServer raises.
};

class EngineActivationTest : public testing::TEngineFixture {
 protected:
  // Must run before activation, because the factory is called while the engine starts. Each server
  // made writes into the fixture's state_, which puts server calls and event handlers in one
  // ordered list.
  void Install(bool refuse) {
    Engine().SetEngineType(etServer);
    Instance().Handle().SetServerManagerFactory([this, refuse](const TZODAVEServerSettings&) {
      state_.calls.push_back("made");
      return std::make_unique<RefusingServerManager>(state_, refuse);
    });
  }
  void TearDown() override {
    TEngineFixture::TearDown();
    // The factory captures this fixture's address, so an empty one replaces it before the fixture
    // is destroyed. The base teardown runs first, with the factory still installed.
    Instance().Handle().SetServerManagerFactory({});
  }

  test::FakeServerState state_;
};

TEST_F(EngineActivationTest, ListenersStartAfterInitializeAndStopBeforeTheSessionsAndReset) {
  Install(/*refuse=*/false);
  Engine().SetOnStartup([&](rtl::Object*) { state_.calls.push_back("OnStartup"); });
  Engine().SetOnShutdown([&](rtl::Object*) {
    state_.calls.push_back(std::string("OnShutdown, initialised ") +
                           (Instance().Handle().Initialized() ? "1" : "0"));
  });
  GetDefaultSession()->OnShutdown = [&](TZODAVESession&) {
    state_.calls.push_back(std::string("default session shutdown, initialised ") +
                           (Instance().Handle().Initialized() ? "1" : "0"));
  };
  // Opening the session is what activates the engine here: the test never calls SetActive(true),
  // yet OnStartup and the listener starts are recorded.
  GetDefaultSession()->Open();
  Engine().SetActive(false);
  // The handler captures the fixture, so it is dropped from the default session before the test
  // ends.
  GetDefaultSession()->OnShutdown = nullptr;
  // The two flags place the engine root's Reset: the session's shutdown still sees 1 and
  // OnShutdown sees 0, so Reset falls between them. The listeners stop in the reverse of their
  // starting order, admin last.
  EXPECT_EQ(state_.calls, (std::vector<std::string>{"OnStartup", "made", "StartAdminServer", "StartMainServer",
                                                    "StopMainServer", "StopAdminServer",
                                                    "default session shutdown, initialised 1",
                                                    "OnShutdown, initialised 0"}));
}

TEST_F(EngineActivationTest, AListenerThatFailsToStartLeavesTheEngineActive) {
  Install(/*refuse=*/true);
  // The listener's exception reaches the caller of SetActive, although the engine itself is
  // already running by then.
  EXPECT_THROW(Engine().SetActive(true), rtl::Exception);
  EXPECT_TRUE(Engine().Active());
  EXPECT_EQ(state_.calls, (std::vector<std::string>{"made", "StartAdminServer", "StartMainServer"}));
  // A second activation does nothing: the listener stays down.
  EXPECT_NO_THROW(Engine().SetActive(true));
  // Still the three entries from the first attempt: no new server was made and no start was
  // retried.
  EXPECT_EQ(state_.calls.size(), 3u);
  Engine().SetActive(false);
  EXPECT_FALSE(Engine().Active());
  // Deactivation goes through the listener shutdown even though the main listener never came up.
  EXPECT_EQ(state_.calls.back(), "StopAdminServer");
}

}  // namespace
}  // namespace orvelle::db
