// The engine instance's session registry: positions, names, OpenSession and the automatic session numbers.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/components/session/session.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {
namespace {

::testing::Environment* const session_registry_engine_environment = testing::RegisterEngineEnvironment();

class SessionRegistryTest : public testing::TEngineFixture {};

// Copies the list into a vector, so that a comparison covers length, order and text at once and a
// failure prints both sides.
std::vector<std::string> Names(const rtl::StringList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
  return names;
}

TEST_F(SessionRegistryTest, SessionsAreListedInCreationOrderAndLeaveWhenFreed) {
  auto first = std::make_unique<TZODAVESession>();
  first->SetSessionName("Erste");
  auto second = std::make_unique<TZODAVESession>();
  second->SetSessionName("Zweite");
  // The default session exists already and takes position 0, so two new ones make three.
  ASSERT_EQ(Instance().SessionCount(), 3);
  EXPECT_EQ(&Instance().GetSession(0), GetDefaultSession());
  EXPECT_EQ(&Instance().GetSession(2), second.get());
  rtl::StringList names;
  // An entry from before, which must be gone afterwards: GetSessionNames replaces the list's
  // content.
  names.Add("old");
  Engine().GetSessionNames(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Default", "Erste", "Zweite"}));
  EXPECT_EQ(&Engine().GetSessionByName("zweite"), second.get());
  // Freeing a session takes it off the registry, and the later one moves up.
  first.reset();
  Engine().GetSessionNames(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"Default", "Zweite"}));
  EXPECT_EQ(Engine().FindSession("Erste"), nullptr);
  // An unknown name raises here, while FindSession answers null for it.
  EXPECT_EQ(testing::DatabaseErrorOf([&] { Engine().GetSessionByName("Erste"); }),
            "Session name 'Erste' is not valid");
}

TEST_F(SessionRegistryTest, OpenSessionFindsOrMakesTheSessionAndActivatesIt) {
  TZODAVESession& made = Engine().OpenSession("Neu");
  EXPECT_TRUE(made.Active());
  EXPECT_TRUE(Engine().Active());
  EXPECT_EQ(made.SessionName(), "Neu");
  // Without an owner the session has to be freed by the test or the instance.
  EXPECT_EQ(made.Owner(), nullptr);
  EXPECT_EQ(&Engine().OpenSession("NEU"), &made);
  // An empty name means the default session, so nothing is created and the count stays at 2.
  EXPECT_EQ(&Engine().OpenSession(""), GetDefaultSession());
  EXPECT_EQ(Instance().SessionCount(), 2);
  delete &made;  // Freeing it earlier than the instance takes it off the list.
  EXPECT_EQ(Instance().SessionCount(), 1);
}

TEST_F(SessionRegistryTest, SessionNumbersAreTheLowestFree) {
  std::vector<int32_t> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(Instance().AllocateSessionNumber());
  // Read instead of assumed, because sessions that exist already may hold lower numbers.
  const int32_t base = taken.front();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(taken[i], base + i);
  // Released in descending order, so that reusing the number released last would give a different
  // result from taking the lowest.
  Instance().ReleaseSessionNumber(base + 2);
  Instance().ReleaseSessionNumber(base + 1);
  Instance().ReleaseSessionNumber(-1);  // Nothing.
  EXPECT_EQ(Instance().AllocateSessionNumber(), base + 1);
  EXPECT_EQ(Instance().AllocateSessionNumber(), base + 2);
  // base + 3 was never released, so the next free number is base + 4.
  EXPECT_EQ(Instance().AllocateSessionNumber(), base + 4);
  // Gives back the five numbers held here, so that the lowest is free again.
  for (int32_t n = base; n <= base + 4; ++n) Instance().ReleaseSessionNumber(n);
  EXPECT_EQ(Instance().AllocateSessionNumber(), base);
  Instance().ReleaseSessionNumber(base);
}

}  // namespace
}  // namespace orvelle::db
