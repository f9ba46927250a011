// The engine component: counting and the shared instance, the streaming rule for Active, designing, and the
// activation events.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/components/engine/engine_component.h"
#include "db/components/bridges/functions.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/root/engine_access.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_component_engine_environment = testing::RegisterEngineEnvironment();

class EngineComponentTest : public testing::TEngineFixture {};

TEST_F(EngineComponentTest, TheUnitGlobalsShowOneInstanceHandedToTheEngine) {
  ASSERT_NE(GetEngine(), nullptr);
  ASSERT_NE(GetEngineInstance(), nullptr);
  EXPECT_EQ(&Engine().Instance(), GetEngineInstance());
  EXPECT_EQ(GetEngineManager(), &Instance().Handle());
  EXPECT_EQ(TZODAVEEngine::ComponentCount(), 1);
}

TEST_F(EngineComponentTest, ActiveSetWhileLoadingIsAppliedWhenLoadingEnds) {
  auto owner = std::make_unique<rtl::Component>(nullptr);
  auto* engine = new TZODAVEEngine(owner.get());
  // The shared instance is made active first, so that the check during loading can see it being
  // switched off.
  Instance().SetActive(true);
  owner->BeginLoading();
  engine->SetActive(true);
  EXPECT_FALSE(Instance().Active());  // Loading sets the engine inactive and keeps the value.
  owner->EndLoading();
  EXPECT_TRUE(Instance().Active());
  owner->BeginLoading();
  engine->SetActive(false);
  owner->EndLoading();
  EXPECT_FALSE(Instance().Active());
  // The owner deletes the engine it was given, which is why the test holds only a raw pointer and
  // the count falls back to 1.
  owner.reset();
  EXPECT_EQ(TZODAVEEngine::ComponentCount(), 1);
}

TEST_F(EngineComponentTest, AComponentPlacedInADesignerResetsTheInstanceAndKeepsItsOwnFunctions) {
  Instance().SetServerMainPort(4711);
  Instance().SetActive(true);
  Instance().Functions().Add();
  auto form = std::make_unique<rtl::Component>(nullptr);
  // Set before the component is created, since the reset checked below has to come from
  // construction alone: nothing else is called on the new engine first.
  form->SetDesigning(true);
  auto* engine = new TZODAVEEngine(form.get());
  EXPECT_TRUE(engine->IsDesigning());
  EXPECT_FALSE(Instance().Active());
  // The port set above, 4711, has gone back to the default 12005.
  EXPECT_EQ(Instance().ServerMainPort(), 12005);
  EXPECT_EQ(Instance().Functions().Count(), 0);
  EXPECT_NE(&engine->Functions(), &Instance().Functions());
  // Adding to the designed component's collection must leave both the instance's and the fixture
  // engine's collections at 0.
  engine->Functions().Add();
  EXPECT_EQ(Instance().Functions().Count(), 0);
  EXPECT_EQ(Engine().Functions().Count(), 0);

  // A second designing component does not reset again.
  Instance().SetServerMainPort(4712);
  auto* second = new TZODAVEEngine(form.get());
  // Another reset would have put 12005 back here.
  EXPECT_EQ(Instance().ServerMainPort(), 4712);
  // The fixture's own engine plus the two owned by the form; destroying the form leaves 1.
  EXPECT_EQ(TZODAVEEngine::ComponentCount(), 3);
  (void)second;
  form.reset();
  EXPECT_EQ(TZODAVEEngine::ComponentCount(), 1);
  EXPECT_EQ(GetEngineInstance(), &Engine().Instance());
}

TEST_F(EngineComponentTest, StartupFiresBeforeInitializeAndShutdownAfterReset) {
  std::vector<std::string> order;
  rtl::Object* startup_sender = nullptr;
  Engine().SetOnStartup([&](rtl::Object* sender) {
    startup_sender = sender;
    // The flags are read inside the handler, so each entry holds the state at the moment of
    // firing. Startup sees 0 and 0 because neither initialization nor the active flag has happened
    // yet; shutdown sees 0 because the reset is already done.
    order.push_back(std::string("startup, initialized=") + (Instance().Handle().Initialized() ? "1" : "0") +
                    ", active=" + (Engine().Active() ? "1" : "0"));
  });
  Engine().SetOnShutdown([&](rtl::Object*) {
    order.push_back(std::string("shutdown, initialized=") + (Instance().Handle().Initialized() ? "1" : "0"));
  });
  Engine().SetActive(true);
  Engine().SetActive(true);  // Already active: nothing fires.
  Engine().SetActive(false);
  Engine().SetActive(false);
  // Four SetActive calls give two entries, as only a real change of state fires an event.
  EXPECT_EQ(order, (std::vector<std::string>{"startup, initialized=0, active=0", "shutdown, initialized=0"}));
  // The sender is the shared instance, not the component on which the handler was assigned.
  EXPECT_EQ(startup_sender, &Instance());
}

TEST_F(EngineComponentTest, ServicesThatNeedARunningEngineRaiseWhileInactive) {
  // Caught by hand rather than with EXPECT_THROW because the message text is compared too;
  // ADD_FAILURE covers the case where nothing is raised.
  try {
    Instance().CheckActive();
    ADD_FAILURE() << "no error";
  } catch (const data::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is not active");
  }
  EXPECT_NO_THROW(Instance().CheckInactive());
  Engine().SetActive(true);
  EXPECT_NO_THROW(Instance().CheckActive());
  EXPECT_THROW(Instance().CheckInactive(), data::EDatabaseError);
}

TEST_F(EngineComponentTest, ResetToDefaultsClearsEveryEventButStartupAndShutdown) {
  int fired = 0;
  Engine().SetOnStartup([&](rtl::Object*) { ++fired; });
  Engine().SetOnServerStart([&](rtl::Object*) { ++fired; });
  Engine().SetOnCompress([](rtl::Object*, const void*, uint32_t, uint8_t, std::vector<uint8_t>&) {});
  // Assigning OnCompress on the component also installs a handler in the engine root's compression
  // settings, so the reset has two places to clear, and both are checked below.
  EXPECT_TRUE(static_cast<bool>(Instance().Handle().Compression().OnCompress));
  Instance().ResetToDefaults();
  EXPECT_TRUE(static_cast<bool>(Engine().OnStartup()));
  EXPECT_FALSE(static_cast<bool>(Engine().OnServerStart()));
  EXPECT_FALSE(static_cast<bool>(Engine().OnCompress()));
  EXPECT_FALSE(static_cast<bool>(Instance().Handle().Compression().OnCompress));
}

}  // namespace
}  // namespace orvelle::db
