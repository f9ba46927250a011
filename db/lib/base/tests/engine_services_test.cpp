// The engine-services seam: the defaults before the engine exists, installed services, and the scope that
// restores the previous ones.
#include "db/lib/base/engine_services.h"
#include "db/lib/base/socket_error_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvelle::db {
namespace {

TZODAVEErrorContext ImportContext() {
  TZODAVEErrorContext context;
  context.database_name = "Shop";
  context.table_name = "Orders";
  context.message = "Missing ' in import data";
  context.line = 7;
  context.column = 12;
  return context;
}

TEST(EngineServices, DefaultRaisesTheEngineErrorWithTheContext) {
  try {
    RaiseEngineError(11309, ImportContext());
    FAIL() << "RaiseEngineError returned";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11309);
    EXPECT_EQ(e.Message(), "ZODAVE Engine Error # 11309 Missing ' in import data");
    EXPECT_EQ(e.ErrorMessage(), "Missing ' in import data");
    EXPECT_EQ(e.ErrorDatabaseName(), "Shop");
    EXPECT_EQ(e.ErrorTableName(), "Orders");
    EXPECT_EQ(e.ErrorLine(), 7);
    EXPECT_EQ(e.ErrorColumn(), 12);
    EXPECT_EQ(e.SocketErrorCode(), 0);
  }
}

TEST(EngineServices, DefaultsKnowNothingOfTheEngine) {
  TZODAVEEngineServices& services = GetEngineServices();
  services.SetSocketErrorNumber(10061);  // Kept nowhere: the next error reports none.
  EXPECT_EQ(services.DataExtension(), "");
  EXPECT_EQ(services.GetFunctionDefinitionByName("MYFUNC"), nullptr);
  EXPECT_FALSE(services.CustomFunction({.FunctionName = "MYFUNC"}).has_value());
  try {
    RaiseEngineError(11949, {});
    FAIL() << "RaiseEngineError returned";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.SocketErrorCode(), 0);
  }
}

TEST(EngineServices, DataTypeSizes) {
  struct Case {
    uint8_t data_type;
    uint8_t sub_type;
    int32_t size;
  };
  const Case cases[] = {
      {1, 0, 513},  {1, 31, 513}, {1, 32, 256}, {1, 50, 39}, {3, 22, 513}, {9, 0, 513}, {15, 0, 513},
      {2, 0, 4},    {6, 29, 4},   {10, 0, 4},   {4, 0, 2},   {5, 0, 2},    {12, 0, 2},  {7, 21, 8},
      {11, 0, 8},   {18, 0, 8},   {8, 0, 34},   {0, 0, 0},   {13, 0, 0},   {19, 0, 0},  {255, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data_type) + "/" + std::to_string(c.sub_type));
    EXPECT_EQ(GetEngineServices().GetDataTypeSize(c.data_type, c.sub_type), c.size);
  }
}

// Services of a fake engine root: remembers the socket number and reports it with the next error, as the engine
// manager does.
class FakeEngineRoot : public TZODAVEEngineServices {
 public:
  void RaiseError(uint16_t error_code, const TZODAVEErrorContext& context, int32_t session_id) override {
    TZODAVEErrorContext recorded = context;
    recorded.socket_error = socket_error_;
    socket_error_ = 0;
    last_session_ = session_id;
    throw EZODAVEEngineError(error_code, "Engine text", recorded);
  }
  void SetSocketErrorNumber(int32_t error_code) override { socket_error_ = error_code; }
  std::string DataExtension() const override { return ".dat"; }
  const TZODAVEFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const override {
    return name == "TWICE" ? &twice_ : nullptr;
  }
  std::optional<std::vector<uint8_t>> CustomFunction(const TZODAVECustomFunctionCall& call) override {
    return std::vector<uint8_t>(call.FunctionName.begin(), call.FunctionName.end());
  }

  int32_t last_session_ = -1;  // Session id of the last raised error.

 private:
  int32_t socket_error_ = 0;  // Pending socket error number.
  TZODAVEFunctionDefinition twice_{.FunctionName = "TWICE", .ResultType = 6, .ParamCount = 1};
};

TEST(EngineServices, InstalledServicesServeUntilTheScopeEnds) {
  FakeEngineRoot root;
  {
    TScopedEngineServices installed(root);
    EXPECT_EQ(&GetEngineServices(), &root);
    EXPECT_EQ(GetEngineServices().DataExtension(), ".dat");
    ASSERT_NE(GetEngineServices().GetFunctionDefinitionByName("TWICE"), nullptr);
    EXPECT_EQ(GetEngineServices().GetFunctionDefinitionByName("TWICE")->ResultType, 6);
    EXPECT_EQ(GetEngineServices().CustomFunction({.FunctionName = "AB"}), (std::vector<uint8_t>{'A', 'B'}));
    GetEngineServices().SetSocketErrorNumber(111);
    try {
      RaiseEngineError(11280, ImportContext(), 5);
      FAIL() << "RaiseEngineError returned";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.Message(), "ZODAVE Engine Error # 11280 Engine text");
      EXPECT_EQ(e.SocketErrorCode(), 111);
      EXPECT_EQ(e.ErrorColumn(), 12);
    }
    EXPECT_EQ(root.last_session_, 5);
  }
  EXPECT_NE(&GetEngineServices(), &root);
  EXPECT_EQ(GetEngineServices().DataExtension(), "");
}

TEST(EngineServices, InstallReturnsThePreviousServices) {
  FakeEngineRoot first;
  FakeEngineRoot second;
  EXPECT_EQ(InstallEngineServices(&first), nullptr);
  EXPECT_EQ(InstallEngineServices(&second), &first);
  EXPECT_EQ(InstallEngineServices(nullptr), &second);
  EXPECT_EQ(GetEngineServices().DataExtension(), "");
}

// An override that returns from RaiseError breaks its contract; the caller is still stopped by the default error.
class ReturningServices : public TZODAVEEngineServices {
 public:
  void RaiseError(uint16_t, const TZODAVEErrorContext&, int32_t) override {}
};

TEST(EngineServices, ARaiseThatReturnsStillRaises) {
  ReturningServices services;
  TScopedEngineServices installed(services);
  EXPECT_THROW(RaiseEngineError(10051, ImportContext()), EZODAVEEngineError);
}

// Services whose socket error number is taken only once the test lets it through, noting whether the services had
// been withdrawn meanwhile.
class HeldSocketErrors : public TZODAVEEngineServices {
 public:
  void SetSocketErrorNumber(int32_t error_code) override {
    std::unique_lock lock(mutex_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    withdrawn_while_inside_ = withdrawn_.load();
    number_ = error_code;
  }
  void WaitUntilInside() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inside_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::atomic<bool> withdrawn_{false};
  bool withdrawn_while_inside_ = false;
  int32_t number_ = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
};

// Another engine's socket hands its error number to the installed services while the engine that installed them
// withdraws and goes (a server engine stopping in a process whose remote clients lose their connections): the
// withdrawal returns only after that call, so the services are never used once their owner may have freed them.
TEST(EngineServices, AWithdrawalWaitsForASocketErrorNumberBeingHandedOver) {
  HeldSocketErrors services;
  InstallEngineServices(&services);
  std::thread socket([] { ReportSocketErrorNumber(10054); });
  services.WaitUntilInside();
  std::atomic<bool> withdrawing{false};
  std::thread owner([&] {
    withdrawing = true;
    EXPECT_EQ(InstallEngineServices(nullptr), &services);
    services.withdrawn_ = true;
  });
  while (!withdrawing) std::this_thread::yield();
  services.Release();
  socket.join();
  owner.join();
  EXPECT_EQ(services.number_, 10054);
  EXPECT_FALSE(services.withdrawn_while_inside_) << "the services were withdrawn while a call was inside them";
  EXPECT_EQ(GetEngineServices().DataExtension(), "");
}

// The same as a churn: services made, installed, withdrawn and freed again and again while another thread keeps
// reporting socket errors (the address and thread sanitizers see a use after the free).
TEST(EngineServices, ServicesFreedRightAfterTheirWithdrawalAreNeverCalledAgain) {
  std::atomic<bool> done{false};
  std::thread socket([&] {
    while (!done) ReportSocketErrorNumber(111);
  });
  for (int round = 0; round < 2000; ++round) {
    auto services = std::make_unique<FakeEngineRoot>();
    InstallEngineServices(services.get());
    EXPECT_EQ(InstallEngineServices(nullptr), services.get());
  }
  done = true;
  socket.join();
  EXPECT_EQ(GetEngineServices().DataExtension(), "");
}

}  // namespace
}  // namespace orvelle::db
