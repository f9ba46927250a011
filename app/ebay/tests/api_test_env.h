// The surroundings of one TDMApi for the eBay module's own tests (the test program registers the application
// environment: start-up with the German preset): Berlin time, XDG_DATA_HOME and HOME in a private folder, the fixed clock 2024-05-03 14:05:09, a private data folder with a settings file,
// recording seams, a database module, and a fake Trading server on 127.0.0.1 serving the fixture accounts.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "app/tests/support/controller_harness.h"
#include "app/database/dm_database.h"
#include "app/ebay/dm_api.h"
#include "app/tests/support/recording_seams.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/tests/fake_trading_server.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::app::testing {

// The [eBay] section of a settings file with real-looking keys and the endpoint `trading_url`.
inline std::string KeysSection(const std::string& trading_url) {
  return "[eBay]\r\nAppID=Orvelle-Test-PRD-0a1b2c3d4\r\nDevID=dev-4711\r\nCertID=PRD-cert-0815\r\n"
         "RuName=Orvelle_Test-OrvelleT-Test-abcde\r\nTradingUrl=" +
         trading_url + "\r\n";
}

// A port on 127.0.0.1 that nobody listens on (bound once, then closed).
inline int ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// The permission bits of a file or folder; -1 when it does not exist.
inline int ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

class ApiTestEnv {
 public:
  ApiTestEnv() : zone_("Europe/Berlin") {
    rtl::SetTestClock(rtl::EncodeDateTime(2024, 5, 3, 14, 5, 9, 0));
    dmdb_.emplace(seams.dialogs, seams.cursor, folder_.path());
    api.emplace(seams.dialogs, seams.cursor, seams.event_pump);
    api->Bind(*dmdb_, DataFolder());
    api->SetOnLog([this](const std::string& line) { log.push_back(line); });
    api->SetOnEbayError([this](const std::string& line) { errors.push_back(line); });
    server.AddFixtureAccounts();
  }
  ~ApiTestEnv() {
    api.reset();
    dmdb_.reset();
    rtl::ClearTestClock();
  }

  // The data folder, ending in "/".
  std::string DataFolder() const { return folder_.path() + "/data/"; }
  std::string SettingsFile() const { return folder_.path() + "/Orvelle.ini"; }

  // Writes `text` as the settings file and loads the keys from it; returns what LoadKeys answered.
  std::string LoadKeys(const std::string& text) {
    test_support::WriteFileBytes(SettingsFile(), text);
    return api->LoadKeys(SettingsFile());
  }
  // Keys that are complete, with the fake server as endpoint.
  void LoadServerKeys() { EXPECT_EQ(LoadKeys(KeysSection(server.TradingUrl())), ""); }

 private:
  test_support::ScopedTimeZone zone_;
  test_support::TempDir folder_{"app-ebay"};
  test_support::ScopedEnv xdg_data_home_{"XDG_DATA_HOME", folder_.File("xdg").c_str()};
  test_support::ScopedEnv home_{"HOME", folder_.File("home").c_str()};
  std::optional<TDMDB> dmdb_;

 public:
  RecordingSeams seams;
  ebay::testing::FakeTradingServer server;
  std::optional<TDMApi> api;
  std::vector<std::string> log;     // OnLog lines
  std::vector<std::string> errors;  // OnEbayError lines
};

}  // namespace orvelle::app::testing
