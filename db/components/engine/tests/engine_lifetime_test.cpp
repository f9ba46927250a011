// The unit's initialisation and finalisation: the engine root handed to the engine and withdrawn, the permanent
// hooks bound, and everything cleared again. Runs without the shared test environment, since it initialises and
// finalises the unit itself.
#include <gtest/gtest.h>

#include "db/components/engine/engine_component.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/root/engine_access.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db {
namespace {

// Takes the unit's global pointers through initialisation and finalisation, then inspects the
// hooks of a separately built engine instance. The first test runs the whole cycle twice and
// expects the globals to be null before and after it. The second builds an instance on the stack
// and reads the hooks of its manager, first as construction left them, then while handlers are
// assigned and after they are removed.
TEST(EngineLifetime, InitialisationHandsTheEngineRootOverAndFinalisationWithdrawsIt) {
  FinalizeDatabaseComponents();  // Not initialised: nothing happens.
  // The second round shows that finalisation leaves a state from which initialisation works again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(GetEngine(), nullptr);
    EXPECT_EQ(GetEngineInstance(), nullptr);
    EXPECT_EQ(GetDefaultSession(), nullptr);
    EXPECT_EQ(GetEngineManager(), nullptr);

    InitializeDatabaseComponents();
    ASSERT_NE(GetEngine(), nullptr);
    ASSERT_NE(GetEngineInstance(), nullptr);
    // Refers to the manager inside the instance, so it must not be used after
    // FinalizeDatabaseComponents below.
    TZODAVEEngineManager& root = GetEngineInstance()->Handle();
    EXPECT_EQ(GetEngineManager(), &root);
    EXPECT_EQ(TZODAVEEngine::ComponentCount(), 1);
    // Nothing deactivates the engine again, so the finalisation below has to deal with an active
    // one.
    GetEngine()->SetActive(true);
    EXPECT_TRUE(root.Initialized());
    try {
      root.RaiseError(11314, TZODAVEErrorContext{.table_name = "t"});
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 11314);
      EXPECT_EQ(e.ErrorTableName(), "t");
    }

    FinalizeDatabaseComponents();
    EXPECT_EQ(GetEngine(), nullptr);
    EXPECT_EQ(GetEngineInstance(), nullptr);
    EXPECT_EQ(GetDefaultSession(), nullptr);
    EXPECT_EQ(GetEngineManager(), nullptr);
    // A component left behind here would also show in the next round, where the count after
    // initialisation would be 2 instead of 1.
    EXPECT_EQ(TZODAVEEngine::ComponentCount(), 0);
  }
}

TEST(EngineLifetime, TheInstanceBindsThePermanentHooksAndOnlyThose) {
  TZODAVEEngineInstance instance;
  TZODAVEEngineManager& root = instance.Handle();
  // Constructing the instance is enough to make its manager the global one; this test does not
  // call InitializeDatabaseComponents.
  EXPECT_EQ(GetEngineManager(), &root);
  // Always bound.
  EXPECT_TRUE(static_cast<bool>(root.OnGetCustomFunctions));
  // No handler has been assigned yet, so a hook that is set at this point was bound by the
  // construction of the instance.
  EXPECT_TRUE(static_cast<bool>(root.OnTrigger));
  EXPECT_TRUE(static_cast<bool>(root.OnError));
  EXPECT_TRUE(static_cast<bool>(root.OnRecordLockTrigger));
  EXPECT_TRUE(static_cast<bool>(root.OnTransactionTrigger));
  EXPECT_TRUE(static_cast<bool>(root.OnSQLTrigger));
  EXPECT_TRUE(static_cast<bool>(root.OnServerStart));
  EXPECT_TRUE(static_cast<bool>(root.OnServerStop));
  EXPECT_TRUE(static_cast<bool>(root.OnServerLogEvent));
  EXPECT_TRUE(static_cast<bool>(root.OnServerLogCount));
  EXPECT_TRUE(static_cast<bool>(root.OnServerLogRecord));
  EXPECT_TRUE(static_cast<bool>(root.OnServerConnect));
  EXPECT_TRUE(static_cast<bool>(root.OnServerReconnect));
  EXPECT_TRUE(static_cast<bool>(root.OnServerLogin));
  EXPECT_TRUE(static_cast<bool>(root.OnServerLogout));
  EXPECT_TRUE(static_cast<bool>(root.OnServerDisconnect));
  EXPECT_TRUE(static_cast<bool>(root.OnServerScheduledEvent));
  EXPECT_TRUE(static_cast<bool>(root.OnServerProcedure));
  // Bound only while their events are assigned.
  EXPECT_FALSE(static_cast<bool>(root.Cipher().OnCryptoInit));
  EXPECT_FALSE(static_cast<bool>(root.Cipher().OnEncryptBlock));
  EXPECT_FALSE(static_cast<bool>(root.Cipher().OnDecryptBlock));
  EXPECT_FALSE(static_cast<bool>(root.Cipher().OnCryptoReset));
  EXPECT_FALSE(static_cast<bool>(root.Compression().OnCompress));
  EXPECT_FALSE(static_cast<bool>(root.Compression().OnDecompress));
  EXPECT_FALSE(static_cast<bool>(root.OnTextIndexFilter));
  EXPECT_FALSE(static_cast<bool>(root.OnTextIndexTokenFilter));
  // The qualified name looks the member up in TZODAVEEngineEvents.
  EXPECT_FALSE(static_cast<bool>(root.TZODAVEEngineEvents::OnCustomFunction));
  // The handlers do nothing, since the test looks only at whether a hook is set. One event is
  // taken from each of three groups: compression, text index and cipher.
  instance.SetOnDecompress([](rtl::Object*, const void*, uint32_t, std::vector<uint8_t>&) {});
  instance.SetOnTextIndexTokenFilter(
      [](rtl::Object*, const std::string&, const std::string&, const std::string&, bool&) {});
  instance.SetOnCryptoReset([](rtl::Object*, TZODAVECipherData&) {});
  EXPECT_TRUE(static_cast<bool>(root.Compression().OnDecompress));
  EXPECT_TRUE(static_cast<bool>(root.OnTextIndexTokenFilter));
  EXPECT_TRUE(static_cast<bool>(root.Cipher().OnCryptoReset));
  // An empty function removes the handler, and the hook must become empty with it.
  instance.SetOnDecompress({});
  instance.SetOnTextIndexTokenFilter({});
  instance.SetOnCryptoReset({});
  EXPECT_FALSE(static_cast<bool>(root.Compression().OnDecompress));
  EXPECT_FALSE(static_cast<bool>(root.OnTextIndexTokenFilter));
  EXPECT_FALSE(static_cast<bool>(root.Cipher().OnCryptoReset));
}

}  // namespace
}  // namespace orvelle::db
