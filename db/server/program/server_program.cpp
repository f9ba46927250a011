/*
 * Turns a settings file into checked values and runs one database server with them until the
 * caller's wait returns. The settings reach the engine by three routes: lock time-outs and caches
 * are written into its settings before it is initialised, the host's settings and the lock-file
 * name are arguments of that initialisation, and the login limits go to the server manager it
 * yields. The program log is the state shared with the engine, which reaches it through three
 * callbacks; a mutex guards it. A value out of range raises an exception that names its key, and
 * the run turns it into a message and status 1 before an engine exists.
 */
#include "db/server/program/server_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/root/engine_access.h"
#include "db/engine/root/server_password.h"
#include "db/lib/os/path_routines.h"
#include "db/server/manager/server_installer.h"
#include "db/server/manager/server_manager.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

constexpr std::string_view kSection = "Server";
// The engine's lock time-outs unless the settings name others.
constexpr int32_t kDefaultLockTimeout = 90;
// The log entries kept for the log requests; older ones stay only in the log file.
constexpr size_t kKeptLogEntries = 100000;

// A path of the settings file, against the settings file's folder when it is relative.
std::string SettingsPath(const std::filesystem::path& folder, const std::string& value) {
  // Delimiters are normalised first, so the test for an absolute path and the joining below both
  // see "/" separators.
  const std::filesystem::path path(NormalizePathDelimiters(value));
  // With the folder /etc/db, "../log/x.log" becomes /etc/log/x.log, since the ".." is resolved in
  // the text alone without touching the disk. An absolute path is returned without that step.
  return path.is_absolute() ? path.string() : (folder / path).lexically_normal().string();
}

// The folders of a list separated by ";", each trimmed; empty entries are left out.
std::vector<std::string> SplitFolderList(const std::string& list) {
  std::vector<std::string> folders;
  size_t start = 0;
  // The bound is inclusive so that the scan ends for every input: the last entry takes end = size,
  // which moves start to size + 1. For "a;b" the entries are [0,1) and [2,3), then start is 4 and
  // the loop stops. An empty list makes one pass, whose empty entry is dropped.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = rtl::Trim(list.substr(start, end - start));
    if (!folder.empty()) folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

// Reads a port as 32 bits and checks it before narrowing. Without the check 70000 would wrap to
// 4464 and the server would listen on a port nobody asked for. 0 passes and lets the system pick a
// free port.
uint16_t ReadPort(const rtl::IniFile& ini, std::string_view key, int32_t default_value) {
  const int32_t value = ini.ReadInteger(kSection, key, default_value);
  if (value < 0 || value > 65535) {
    throw rtl::Exception(ini.FileName() + ": " + std::string(key) + " is not a port number: " +
                         std::to_string(value));
  }
  return static_cast<uint16_t>(value);
}

// An integer setting of at least `minimum`.
int32_t ReadAtLeast(const rtl::IniFile& ini, std::string_view key, int32_t default_value, int32_t minimum) {
  const int32_t value = ini.ReadInteger(kSection, key, default_value);
  if (value < minimum) {
    throw rtl::Exception(ini.FileName() + ": " + std::string(key) + " is below " + std::to_string(minimum) + ": " +
                         std::to_string(value));
  }
  return value;
}

// A lock time-out of the engine in seconds (a 16-bit value).
uint16_t ReadLockTimeout(const rtl::IniFile& ini, std::string_view key) {
  // Read wider than the result so that 65536 is refused instead of wrapping to 0. Both ends of the
  // range, 0 and 65535, are accepted.
  const int32_t value = ini.ReadInteger(kSection, key, kDefaultLockTimeout);
  if (value < 0 || value > 65535) {
    throw rtl::Exception(ini.FileName() + ": " + std::string(key) + " is not a time-out in seconds: " +
                         std::to_string(value));
  }
  return static_cast<uint16_t>(value);
}

// A missing key and a key with an empty value give the same result, because the default of the
// read is itself empty.
std::string PasswordOrBuiltIn(const rtl::IniFile& ini, std::string_view key) {
  const std::string value = ini.ReadString(kSection, key, "");
  return value.empty() ? std::string(kBuiltInServerPassword) : value;
}

// The engine's cache settings: the key, where the program keeps it, the engine's setting.
struct CacheSetting {
  std::string_view key;
  uint32_t TServerProgramSettings::*program;
  uint32_t TZODAVEEngineSettings::*engine;
};
// Two loops walk this table: the settings reader fills the program's member, and the run copies it
// to the engine's member. A row must therefore pair the same quantity on both sides; a mix-up of
// size and count would compile, as all the members have one type.
constexpr CacheSetting kCacheSettings[] = {
    {"MaxDataBufferSize", &TServerProgramSettings::data_cache_size, &TZODAVEEngineSettings::MaxDataBufferSize},
    {"MaxDataBufferCount", &TServerProgramSettings::data_cache_count, &TZODAVEEngineSettings::MaxDataBufferCount},
    {"MaxIndexBufferSize", &TServerProgramSettings::index_cache_size, &TZODAVEEngineSettings::MaxIndexBufferSize},
    {"MaxIndexBufferCount", &TServerProgramSettings::index_cache_count,
     &TZODAVEEngineSettings::MaxIndexBufferCount},
    {"MaxBlobBufferSize", &TServerProgramSettings::blob_cache_size, &TZODAVEEngineSettings::MaxBlobBufferSize},
    {"MaxBlobBufferCount", &TServerProgramSettings::blob_cache_count, &TZODAVEEngineSettings::MaxBlobBufferCount},
};

// A cache setting: 0 to 2^31 - 1.
uint32_t ReadCacheSetting(const rtl::IniFile& ini, std::string_view key, uint32_t default_value) {
  // The 64-bit read keeps a value such as 2147483648 intact, so the range check sees it and
  // refuses it. 2147483647 is the largest value that passes, and 0 is accepted.
  const int64_t value = ini.ReadInt64(kSection, key, default_value);
  if (value < 0 || value > std::numeric_limits<int32_t>::max()) {
    throw rtl::Exception(ini.FileName() + ": " + std::string(key) + " is not a cache size: " + std::to_string(value));
  }
  return static_cast<uint32_t>(value);
}

std::string_view CategoryName(uint8_t category) {
  static constexpr std::string_view kNames[] = {"Information", "Warning", "Error"};
  // Categories 0, 1 and 2 index the table; a higher number gives "?" instead of reading past its
  // end.
  return category < std::size(kNames) ? kNames[category] : "?";
}

// The server's log as the program keeps it: a line per entry appended to the log file, the entries in memory.
class ProgramLog {
 public:
  // Opens (creates, owner-only) the log file for appending; raises rtl::Exception when it cannot.
  explicit ProgramLog(const std::string& path) : path_(path) {
    // O_APPEND puts each write at the current end of the file, so the lines of earlier runs are
    // kept. The mode 0600 applies only when the file is created; an existing file keeps its
    // permissions.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) throw rtl::Exception("Cannot open the log file " + path + ": " + rtl::SystemErrorMessage(errno));
  }
  ~ProgramLog() { ::close(fd_); }
  // Copying is ruled out because the destructor closes the descriptor: a second owner would close
  // it twice.
  ProgramLog(const ProgramLog&) = delete;
  ProgramLog& operator=(const ProgramLog&) = delete;

  // Formats the entry before taking the mutex, so threads hold each other up only for the write
  // and the store. The client part is added only when the record has a client address, and the
  // user within it only when one is named.
  void Add(const TZODAVELogRecord& record) {
    std::string line = rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", record.DateTime) + " " +
                       std::string(CategoryName(record.Category)) + " [" + std::to_string(record.EventType) + "] " +
                       record.Text;
    if (!record.ClientAddress.empty()) {
      line += " (client " + record.ClientAddress + (record.ClientUser.empty() ? "" : ", user " + record.ClientUser) +
              ", " + record.ClientRequestName + ", session " + std::to_string(record.ClientSession) + ")";
    }
    line += "\n";
    // One lock covers both the write and the store, so lines of different threads do not mix and
    // the file has the same order as the entries in memory.
    std::lock_guard lock(mutex_);
    // A failed write costs the file its line; the entry is kept in memory all the same.
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      // A write may be interrupted before it transfers anything, which is retried, or may take
      // only part of the line, in which case the next pass goes on from the bytes already done.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Dropping the oldest entry first keeps the size at the limit or below. It also moves every
    // remaining entry down by one number.
    if (records_.size() == kKeptLogEntries) records_.pop_front();
    records_.push_back(record);
  }
  int32_t Count() {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(records_.size());
  }
  // The number is a position counted from the oldest kept entry, starting at 0. For a number
  // outside the kept range the caller's record is left as it was.
  void Record(int32_t number, TZODAVELogRecord& record) {
    std::lock_guard lock(mutex_);
    if (number >= 0 && static_cast<size_t>(number) < records_.size()) record = records_[static_cast<size_t>(number)];
  }

 private:
  std::string path_;                        // The log file.
  int fd_ = -1;                             // Open for appending.
  std::mutex mutex_;                        // Guards the file's lines and records_.
  std::deque<TZODAVELogRecord> records_;    // The newest kKeptLogEntries entries, oldest first.
};

bool IsLoopback(std::string_view address) {
  return address.starts_with("127.") || address == "localhost";
}

// Warns (lcWarning, leServerStart) about a port that others can reach while the traffic cipher has the built-in
// password, which everybody knows.
void WarnAboutOpenPort(TZODAVEServerManager& manager, std::string_view port_name, std::string_view address) {
  // An empty address is not loopback, so it goes on to the warning and is worded there as "all
  // addresses". Needs the manager to hold its settings already, hence the calls after the engine's
  // initialisation.
  if (IsLoopback(address) || manager.Settings().encryption_password != kBuiltInServerPassword) return;
  const std::string text = "The " + std::string(port_name) + " port on " +
                           (address.empty() ? std::string("all addresses") : std::string(address)) +
                           " is reachable from other machines while the traffic is enciphered with the built-in "
                           "password: set EncryptionPassword";
  manager.LogEvent({.Category = lcWarning, .EventType = leServerStart, .Text = text});
}

// Asks the socket for its address and port instead of using the settings, so a configured port of
// 0 is printed as the port really bound. The port must have been started before.
void PrintPort(std::ostream& out, std::string_view name, TZODAVEServerSocket& port) {
  out << name << " " << port.SocketWrapper().LocalAddress() << ":" << port.SocketWrapper().LocalPort() << "\n";
}

}  // namespace

TServerProgramSettings ReadServerProgramSettings(const std::string& ini_path) {
  if (!std::filesystem::is_regular_file(ini_path)) throw rtl::Exception("No settings file " + ini_path);
  const rtl::IniFile ini(ini_path);
  // Made absolute before the parent is taken: for a bare "server.ini" the parent would otherwise
  // be empty, and the paths built from it would stay relative.
  const std::filesystem::path folder = std::filesystem::absolute(ini_path).parent_path();
  TServerProgramSettings settings;
  TZODAVEServerSettings& server = settings.server;
  server.server_name = ini.ReadString(kSection, "Name", "DBSRVR");
  server.server_description = ini.ReadString(kSection, "Description", "ZODAVE Database Server");
  server.main_address = ini.ReadString(kSection, "MainAddress", "127.0.0.1");
  server.main_port = ReadPort(ini, "MainPort", 12005);
  server.main_thread_cache_size = ini.ReadInteger(kSection, "MainThreadCacheSize", 10);
  server.admin_address = ini.ReadString(kSection, "AdminAddress", "127.0.0.1");
  server.admin_port = ReadPort(ini, "AdminPort", 12006);
  server.admin_thread_cache_size = ini.ReadInteger(kSection, "AdminThreadCacheSize", 1);
  server.encrypted_only = ini.ReadBool(kSection, "EncryptedOnly", false);
  server.encryption_password = PasswordOrBuiltIn(ini, "EncryptionPassword");
  server.config_file_name = SettingsPath(folder, ini.ReadString(kSection, "ConfigFile", "dbsrvr.scf"));
  server.config_password = PasswordOrBuiltIn(ini, "ConfigPassword");
  server.admin_password = ini.ReadString(kSection, "AdminPassword", "");
  server.max_message_size =
      ReadAtLeast(ini, "MaxMessageSize", kDefaultMaxMessageSize, kSmallestServerMessageSize);
  server.max_workers = ReadAtLeast(ini, "MaxWorkers", kDefaultServerMaxWorkers, 1);
  const TZODAVELoginLimits defaults;
  settings.login.timeout = ReadAtLeast(ini, "LoginTimeout", defaults.timeout, 1);
  settings.login.failures = ReadAtLeast(ini, "LoginFailures", defaults.failures, 1);
  settings.login.throttle_window = ReadAtLeast(ini, "LoginThrottleWindow", defaults.throttle_window, 1);
  for (const CacheSetting& cache : kCacheSettings) {
    // The member's present value, the engine's own default, serves as the default of the read, so
    // an absent key leaves it unchanged.
    settings.*cache.program = ReadCacheSetting(ini, cache.key, settings.*cache.program);
  }
  for (const std::string& part : SplitFolderList(ini.ReadString(kSection, "FileFolders", ""))) {
    server.file_folders.push_back(SettingsPath(folder, part));
  }
  settings.read_lock_timeout = ReadLockTimeout(ini, "TableReadLockTimeout");
  settings.write_lock_timeout = ReadLockTimeout(ini, "TableWriteLockTimeout");
  settings.trans_lock_timeout = ReadLockTimeout(ini, "TableTransLockTimeout");
  settings.log_file = SettingsPath(folder, ini.ReadString(kSection, "LogFile", "dbserver.log"));
  settings.lock_file = ini.ReadString(kSection, "LockFile", std::string(TZODAVEEngineManager::kDefaultLockFileName));
  return settings;
}

int RunServerProgram(const std::string& ini_path, std::ostream& out, std::ostream& err,
                     const std::function<void()>& wait_for_stop) {
  TServerProgramSettings settings;
  // Declared before the engine and so destroyed after it: the engine's callbacks hold a reference
  // to this pointer and may log until the engine is gone.
  std::unique_ptr<ProgramLog> log;
  try {
    settings = ReadServerProgramSettings(ini_path);
    log = std::make_unique<ProgramLog>(settings.log_file);
  } catch (const std::exception& error) {
    err << "dbserver: " << error.what() << "\n";
    return 1;
  }
  TZODAVEEngineManager engine;
  const TZODAVEEngineManagerHandOver hand_over(engine);
  InstallDatabaseServer(engine);
  engine.SetIsServer(true);
  TZODAVEEngineSettings& engine_settings = engine.Settings();
  engine_settings.ReadLockTimeout = settings.read_lock_timeout;
  engine_settings.WriteLockTimeout = settings.write_lock_timeout;
  engine_settings.TransLockTimeout = settings.trans_lock_timeout;
  // The callbacks are set before the initialisation, so that entries logged during it or during
  // the start of the ports reach the log as well.
  engine.OnServerLogEvent = [&log](const TZODAVELogRecord& record) { log->Add(record); };
  engine.OnServerLogCount = [&log](int32_t& count) { count = log->Count(); };
  engine.OnServerLogRecord = [&log](int32_t number, TZODAVELogRecord& record) { log->Record(number, record); };
  int status = 0;
  try {
    // Has to come before Initialize, since the caches are to be set before the engine starts.
    for (const CacheSetting& cache : kCacheSettings) engine.Settings().*cache.engine = settings.*cache.program;
    engine.Initialize(settings.lock_file, settings.server);
    auto* manager = dynamic_cast<TZODAVEServerManager*>(engine.ServerManager());
    if (manager == nullptr) throw rtl::Exception("The engine made no database server");
    // Set while no port is open, so that no login can arrive under other limits.
    manager->SetLoginLimits(settings.login);
    WarnAboutOpenPort(*manager, "main", settings.server.main_address);
    engine.StartMainServer();
    WarnAboutOpenPort(*manager, "admin", settings.server.admin_address);
    engine.StartAdminServer();
    PrintPort(out, "main", manager->MainServer());
    PrintPort(out, "admin", manager->AdminServer());
    // The wait below may last as long as the process. Without the flush, a parent reading the
    // ports through a pipe could wait for lines still held in the buffer.
    out.flush();
    wait_for_stop();
    engine.StopMainServer();
    engine.StopAdminServer();
  } catch (const std::exception& error) {
    err << "dbserver: " << error.what() << "\n";
    status = 1;
  }
  // Runs after a normal stop and after a failure alike, while the log still exists for anything
  // the engine reports on its way down.
  engine.Reset();
  return status;
}

}  // namespace orvelle::db
