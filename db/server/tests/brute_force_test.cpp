// Guessing passwords against the real server program: a client that tries passwords in a loop from one address
// meets the login throttle (LoginFailures failed logins within LoginThrottleWindow): from then on every attempt from
// that address is refused, the right password among them, on new connections and on the other port too, and the
// lock is logged once; the right password from another loopback address logs in meanwhile, and that address's own
// failures are counted apart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/lib/net/tests/loopback_support.h"
#include "db/server/tests/support/session_client.h"
#include "short_timeout_server.h"

namespace orvelle::db {
namespace {

using short_timeout::kAdminPassword;
using short_timeout::ShortTimeoutServer;
using wire_test::SessionClient;

constexpr int kFailures = 5;

// The number of times `text` occurs in `log`.
size_t Occurrences(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

class BruteForce : public ::testing::Test {
 protected:
  // A connected client of a port from `address` ("" for 127.0.0.1); null when that address cannot connect here.
  std::unique_ptr<SessionClient> Connected(bool admin_port, const std::string& address = {}) {
    auto client = std::make_unique<SessionClient>(engine_, admin_port ? server_.admin_port() : server_.main_port(),
                                                  std::string(kBuiltInServerPassword), address);
    if (!client->Socket().Connected()) return nullptr;
    EXPECT_EQ(client->Connect(45100, /*encrypted=*/admin_port).result, 0);
    return client;
  }

  void TearDown() override {
    if (HasFailure()) server_.ReportAfterFailure();
  }

  ShortTimeoutServer server_{"LoginFailures=" + std::to_string(kFailures) + "\nLoginThrottleWindow=600\n"};
  TZODAVEEngineManager engine_;
};

TEST_F(BruteForce, AGuessingClientMeetsTheThrottleWhileAnotherAddressLogsIn) {
  ORVELLE_REQUIRE_SHORT_TIMEOUT_SERVER(server_);
  // The guesses of a dictionary, the right one in the middle; a new connection after every fourth.
  std::vector<std::string> guesses = {"passwort", "123456", "admin", "Geheim", "geheim1", "qwertz", "hallo",
                                      "letmein", "sommer", "geheim!", "master", "0000"};
  guesses.insert(guesses.begin() + 8, kAdminPassword);
  std::unique_ptr<SessionClient> guesser;
  std::vector<uint16_t> answers;
  for (size_t i = 0; i < guesses.size(); ++i) {
    if (i % 4 == 0) {
      guesser = Connected(/*admin_port=*/false);
      ASSERT_NE(guesser, nullptr);
    }
    answers.push_back(guesser->Login("Admin", guesses[i]));
  }
  EXPECT_EQ(answers, std::vector<uint16_t>(guesses.size(), ZODAVE_REMOTEINVLOGIN))
      << "every guess refused, the right one (the ninth) too: the address was locked after the fifth";
  ASSERT_TRUE(loopback::WaitUntil([&] { return Occurrences(server_.LogText(), "Login throttled") >= 1; },
                                  "the lock logged"));

  struct Attempt {
    const char* name;
    bool admin_port;
    std::string address;
    std::string password;
    uint16_t answer;
  };
  const Attempt attempts[] = {
      {"the right password on the administration port, same address", true, "", kAdminPassword,
       ZODAVE_REMOTEINVLOGIN},
      {"the right password on a new connection, same address", false, "", kAdminPassword, ZODAVE_REMOTEINVLOGIN},
      {"a wrong password from 127.0.0.2", false, "127.0.0.2", "falsch", ZODAVE_REMOTEINVLOGIN},
      {"the right password from 127.0.0.2", false, "127.0.0.2", kAdminPassword, 0},
      {"the right password from 127.0.0.3 on the administration port", true, "127.0.0.3", kAdminPassword, 0},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    auto client = Connected(attempt.admin_port, attempt.address);
    if (client == nullptr) GTEST_SKIP() << "no connection from " << attempt.address << " on this machine";
    EXPECT_EQ(client->Login("Admin", attempt.password), attempt.answer);
    if (attempt.answer == 0) {
      EXPECT_EQ(client->Call(attempt.admin_port ? REQUEST_GETSERVERNAME : REQUEST_GETDBNAMES), 0) << "and works";
    }
  }
  EXPECT_EQ(Occurrences(server_.LogText(), "Login throttled"), 1u) << "one lock, logged once";
  EXPECT_EQ(server_.Stop(), 0) << server_.errors();
}

}  // namespace
}  // namespace orvelle::db
