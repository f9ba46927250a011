// Who frees a session: the engine instance frees every session still listed when the unit is finalised, also one
// that a component owns, which leaves its owner then, so that the owner freed afterwards frees nothing twice. Runs
// without the shared test environment, since it finalises the unit itself.
#include <gtest/gtest.h>

#include <memory>

#include "db/components/session/database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/session/session.h"
#include "db/components/engine/unit_globals.h"
#include "platform/rtl/component.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

class Form : public rtl::Component {};

TEST(SessionLifetime, FinalisationFreesOwnedSessionsOnceAndTheOwnerAfterwardsNothingTwice) {
  test_support::TempDir dir{"orvelle-session-lifetime"};
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    InitializeDatabaseComponents();
    ASSERT_NE(GetDefaultSession(), nullptr);
    EXPECT_EQ(GetDefaultSession()->SessionName(), "Default");
    auto form = std::make_unique<Form>();
    auto* session = new TZODAVESession(form.get());
    session->SetSessionName("Formular");
    auto* database = new TZODAVEDatabase(session);
    database->SetDatabaseName("Memory");
    auto* outside = new TZODAVEDatabase(form.get());
    outside->SetSessionName("Formular");
    outside->SetDatabaseName("Draussen");
    outside->SetDirectory(dir.path());
    if (active) {
      database->Open();
      outside->Open();
    }
    EXPECT_EQ(form->ComponentCount(), 2);
    EXPECT_EQ(GetEngineInstance()->SessionCount(), 2);
    FinalizeDatabaseComponents();
    EXPECT_EQ(GetDefaultSession(), nullptr);
    EXPECT_EQ(GetEngineInstance(), nullptr);
    // The session left the form; the database it did not own stays, disconnected and without a session.
    EXPECT_EQ(form->ComponentCount(), 1);
    EXPECT_FALSE(outside->Connected());
    EXPECT_EQ(outside->Session(), nullptr);
    form.reset();
  }
}

}  // namespace
}  // namespace orvelle::db
