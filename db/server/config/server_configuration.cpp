// The server's configuration: its file, the bootstrap administrator and every look-up and change.
#include "db/server/config/server_configuration.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "db/engine/events/log_record.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/private_directory.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/os/file_mask.h"
#include "db/lib/os/os_layer.h"
#include "db/lib/os/os_misc.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/os/system_info.h"
#include "db/server/config/config_file_format.h"
#include "db/server/config/secret_compare.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kConfigFileExtension = ".scf";
constexpr std::string_view kAdminFileExtension = ".admin";
constexpr size_t kAdminPasswordBytes = 16;

bool MatchesPattern(std::string_view text, std::string_view pattern) {
  return MatchWildcardMask(text, pattern, /*sql_mode=*/false, /*escape=*/"", /*case_sensitive=*/false);
}

bool SamePasswordWithoutCase(std::string_view a, std::string_view b) {
  return rtl::AnsiUpperCase(a) == rtl::AnsiUpperCase(b);
}

// 16 bytes of the system's random source as base64url without padding.
std::string RandomPassword() {
  std::array<char, kAdminPasswordBytes> bytes{};
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EZODAVEServerStartError("No random bytes for the administrator's password: " +
                                    SystemErrorMessage(errno));
    }
    done += static_cast<size_t>(got);
  }
  std::string text = rtl::Base64Encode(std::string_view(bytes.data(), bytes.size()));
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

void FillList(rtl::StringList& list, const auto& items) {
  list.Clear();
  for (const auto& [name, item] : items) list.Add(name);
}

void FillList(rtl::StringList& list, const std::vector<std::string>& texts) {
  list.Clear();
  for (const std::string& text : texts) list.Add(text);
}

std::vector<std::string> ListTexts(const rtl::StringList& list) { return list.ToVector(); }

TZODAVEConfigEvent EventFrom(const TZODAVEServerEvent& e) {
  TZODAVEConfigEvent event;
  event.Description = e.EventDescription;
  event.RunType = e.EventRunType;
  event.StartDate = e.EventStartDate;
  event.EndDate = e.EventEndDate;
  event.StartTime = e.EventStartTime;
  event.EndTime = e.EventEndTime;
  event.Interval = e.EventInterval;
  event.Days = e.EventDays;
  event.DayOfMonth = e.EventDayOfMonth;
  event.DayOfWeek = e.EventDayOfWeek;
  event.Months = e.EventMonths;
  return event;
}

}  // namespace

TZODAVEServerConfiguration::TZODAVEServerConfiguration(TZODAVEEngineManager& engine, TZODAVEOSLayer& os_layer,
                                                       TZODAVEConfigLogFunction log)
    : engine_(engine), os_layer_(os_layer), log_(std::move(log)), store_(os_layer) {
  Rekey(kBuiltInServerPassword);  // Until the server sets its own.
}

TZODAVEServerConfiguration::~TZODAVEServerConfiguration() = default;

void TZODAVEServerConfiguration::Log(uint8_t category, std::string_view text) {
  if (log_) log_(category, static_cast<uint8_t>(leConfiguration), text);
}

// --- File ---

void TZODAVEServerConfiguration::SetFileName(std::string_view file_name) {
  TZODAVECriticalSectionGuard guard(section_);
  std::string name = NormalizePathDelimiters(file_name);
  if (!name.empty() && name.front() != kPathDelimiter) name = AddTrailingPathDelimiter(CurrentDirectory()) + name;
  store_.SetFileName(std::filesystem::path(name).lexically_normal().string());
}

std::string TZODAVEServerConfiguration::FileName() {
  TZODAVECriticalSectionGuard guard(section_);
  return store_.FileName();
}

void TZODAVEServerConfiguration::SetPassword(std::string_view password) {
  TZODAVECriticalSectionGuard guard(section_);
  if (!SamePasswordWithoutCase(password, password_)) Rekey(password);
}

void TZODAVEServerConfiguration::Rekey(std::string_view password) {
  TMD5Digest digest;
  MD5String(password, digest);
  const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
  key_ = engine_.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
  digest_ = digest;
  password_ = password;
}

std::string TZODAVEServerConfiguration::Password() {
  TZODAVECriticalSectionGuard guard(section_);
  return password_;
}

void TZODAVEServerConfiguration::ReadFromFile() {
  TZODAVECriticalSectionGuard guard(section_);
  std::vector<uint8_t> bytes;
  std::string path = store_.FileName();
  try {
    const TZODAVEConfigSource source = store_.ReadNewest(bytes, path, kMaxConfigFileSize);
    if (source == TZODAVEConfigSource::kNone) {
      SetDefault();
    } else {
      if (source == TZODAVEConfigSource::kBackup)
        Log(static_cast<uint8_t>(lcWarning), "Configuration file \"" + store_.FileName() +
                                                 "\" is missing, reading its backup \"" + path + "\"");
      DecodeConfigFile(engine_, key_, std::move(bytes), content_);
    }
  } catch (const std::exception& e) {
    HandleUnreadable(path, e.what());
  }
  is_dirty_ = false;
}

void TZODAVEServerConfiguration::HandleUnreadable(const std::string& path, const std::string& reason) {
  const std::string kept = store_.KeepUnreadable(path);
  std::string text = "Configuration file corrupted or invalid, server starting using default settings - " + reason;
  text += kept.empty() ? "; the file \"" + path + "\" could not be set aside" : "; the file is kept as \"" + kept + "\"";
  Log(static_cast<uint8_t>(lcError), text);
  SetDefault();
}

bool TZODAVEServerConfiguration::WriteToFile() {
  TZODAVECriticalSectionGuard guard(section_);
  if (!is_dirty_) return true;
  try {
    store_.Replace(EncodeConfigFile(engine_, key_, content_));
    is_dirty_ = false;
    return true;
  } catch (const std::exception& e) {
    Log(static_cast<uint8_t>(lcError), std::string("Server could not save configuration file to disk - ") + e.what());
    return false;
  }
}

void TZODAVEServerConfiguration::Changed() {
  is_dirty_ = true;
  WriteToFile();
}

void TZODAVEServerConfiguration::SetDefault() {
  TZODAVECriticalSectionGuard guard(section_);
  auto& authorized = content_.AuthorizedAddresses;
  if (std::find(authorized.begin(), authorized.end(), "*") == authorized.end()) authorized.emplace_back("*");
  const TZODAVEConfigContent defaults;
  content_.DenyLogins = defaults.DenyLogins;
  content_.MaxConnections = defaults.MaxConnections;
  content_.Timeout = defaults.Timeout;
  content_.DeadSessionInterval = defaults.DeadSessionInterval;
  content_.DeadSessionExpires = defaults.DeadSessionExpires;
  content_.MaxDeadSessions = defaults.MaxDeadSessions;
  content_.TemporaryDirectory = DefaultPrivateDirectory(os_layer_);
}

void TZODAVEServerConfiguration::CheckTemporaryDirectory() {
  TZODAVECriticalSectionGuard guard(section_);
  const std::string folder = ExpandPath(content_.TemporaryDirectory);
  std::error_code error;
  if (!folder.empty()) {
    if (std::filesystem::is_directory(folder, error)) return;
    std::filesystem::create_directories(folder, error);
    if (!error) return;
  }
  content_.TemporaryDirectory = DefaultPrivateDirectory(os_layer_);
}

std::string TZODAVEServerConfiguration::AdminFileName() const {
  const std::string& name = store_.FileName();
  const bool has_extension = name.size() >= kConfigFileExtension.size() &&
                             rtl::SameText(std::string_view(name).substr(name.size() - kConfigFileExtension.size()),
                                           kConfigFileExtension);
  return (has_extension ? name.substr(0, name.size() - kConfigFileExtension.size()) : name) +
         std::string(kAdminFileExtension);
}

void TZODAVEServerConfiguration::EnsureAdministrator(std::string_view admin_password) {
  TZODAVECriticalSectionGuard guard(section_);
  for (const auto& [name, user] : content_.Users)
    if (user.Administrator) return;
  std::string password(admin_password);
  if (password.empty()) {
    const std::string file_name = AdminFileName();
    if (os_layer_.DiskFileExists(file_name))
      throw EZODAVEServerStartError("The server has no administrator and the password file \"" + file_name +
                                    "\" of an earlier start exists: take its password and delete it first");
    password = RandomPassword();
    const std::string text = std::string(kAdminName) + "\n" + password + "\n";
    const TZODAVEFileHandle file = os_layer_.CreatePrivateDiskFile(file_name);
    bool written = file != kInvalidFileHandle;
    if (written) {
      written = os_layer_.WriteDiskFile(file, text.data(), static_cast<int32_t>(text.size())) ==
                    static_cast<int32_t>(text.size()) &&
                os_layer_.FlushDiskFile(file);
      written = os_layer_.CloseDiskFile(file) && written;
      if (!written) (void)os_layer_.DeleteDiskFile(file_name);
    }
    if (!written)
      throw EZODAVEServerStartError("Cannot write the administrator's password file \"" + file_name +
                                    "\": " + SystemErrorMessage(LastOSError()));
    Log(static_cast<uint8_t>(lcWarning), "The server had no administrator: added \"" + std::string(kAdminName) +
                                             "\" with the password in the file \"" + file_name + "\"");
  }
  TZODAVEConfigUser admin;
  admin.FullName = kAdminFullName;
  admin.Password = std::move(password);
  admin.Description = kAdminDescription;
  admin.Administrator = true;
  // An "Admin" who is no administrator is made one with the new password.
  content_.Users.insert_or_assign(std::string(kAdminName), std::move(admin));
  Changed();
}

bool TZODAVEServerConfiguration::IsDirty() {
  TZODAVECriticalSectionGuard guard(section_);
  return is_dirty_;
}

// --- Settings ---

bool TZODAVEServerConfiguration::DenyLogins() {
  TZODAVECriticalSectionGuard guard(section_);
  return content_.DenyLogins;
}
uint16_t TZODAVEServerConfiguration::MaxConnections() {
  TZODAVECriticalSectionGuard guard(section_);
  return content_.MaxConnections;
}
uint16_t TZODAVEServerConfiguration::Timeout() {
  TZODAVECriticalSectionGuard guard(section_);
  return content_.Timeout;
}
uint16_t TZODAVEServerConfiguration::DeadSessionInterval() {
  TZODAVECriticalSectionGuard guard(section_);
  return content_.DeadSessionInterval;
}
uint16_t TZODAVEServerConfiguration::DeadSessionExpires() {
  TZODAVECriticalSectionGuard guard(section_);
  return content_.DeadSessionExpires;
}
uint16_t TZODAVEServerConfiguration::MaxDeadSessions() {
  TZODAVECriticalSectionGuard guard(section_);
  return content_.MaxDeadSessions;
}
std::string TZODAVEServerConfiguration::TemporaryDirectory() {
  TZODAVECriticalSectionGuard guard(section_);
  return content_.TemporaryDirectory;
}

// --- Users ---

void TZODAVEServerConfiguration::GetUserList(rtl::StringList& list) {
  TZODAVECriticalSectionGuard guard(section_);
  FillList(list, content_.Users);
}

bool TZODAVEServerConfiguration::GetUser(std::string_view user_name, TZODAVEServerUser& user) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Users.find(user_name);
  if (it == content_.Users.end()) return false;
  user.UserPassword = it->second.Password;
  user.UserDescription = it->second.Description;
  user.IsAdministrator = it->second.Administrator;
  user.MaxConnections = it->second.MaxConnections;
  return true;
}

bool TZODAVEServerConfiguration::AddUser(std::string_view user_name, const TZODAVEServerUser& user) {
  TZODAVECriticalSectionGuard guard(section_);
  TZODAVEConfigUser item;
  item.Password = user.UserPassword;
  item.Description = user.UserDescription;
  item.Administrator = user.IsAdministrator;
  item.MaxConnections = user.MaxConnections;
  if (!content_.Users.emplace(std::string(user_name), std::move(item)).second) return false;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::ModifyUser(std::string_view user_name, const TZODAVEServerUser& user) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Users.find(user_name);
  if (it == content_.Users.end()) return false;
  it->second.Password = user.UserPassword;
  it->second.Description = user.UserDescription;
  it->second.Administrator = user.IsAdministrator;
  it->second.MaxConnections = user.MaxConnections;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::ModifyUserPassword(std::string_view user_name, std::string_view user_password) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Users.find(user_name);
  if (it == content_.Users.end()) return false;
  it->second.Password = user_password;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::DeleteUser(std::string_view user_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Users.find(user_name);
  if (it == content_.Users.end()) return false;
  content_.Users.erase(it);
  Changed();
  return true;
}

// --- Databases ---

std::string TZODAVEServerConfiguration::ExpandPath(std::string_view path) const {
  std::string full = NormalizePathDelimiters(path);
  if (full.empty()) return full;
  if (full.front() != kPathDelimiter) full = store_.Folder() + full;
  return std::filesystem::path(full).lexically_normal().string();
}

bool TZODAVEServerConfiguration::PrepareDatabasePath(std::string_view path, std::string& stored,
                                                     bool& directory_error) {
  stored = NormalizePathDelimiters(path);
  if (stored.empty()) return true;
  std::error_code error;
  const std::string folder = ExpandPath(stored);
  if (std::filesystem::is_directory(folder, error)) return true;
  std::filesystem::create_directories(folder, error);
  if (!error && std::filesystem::is_directory(folder, error)) return true;
  directory_error = true;
  return false;
}

void TZODAVEServerConfiguration::GetAllDatabaseList(rtl::StringList& list) {
  TZODAVECriticalSectionGuard guard(section_);
  FillList(list, content_.Databases);
}

bool TZODAVEServerConfiguration::GetDatabase(std::string_view database_name, TZODAVEServerDatabase& database) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end()) return false;
  database.DatabaseDescription = it->second.Description;
  database.ServerPath = it->second.Path;
  return true;
}

bool TZODAVEServerConfiguration::AddDatabase(std::string_view database_name, const TZODAVEServerDatabase& database,
                                             bool& directory_error) {
  TZODAVECriticalSectionGuard guard(section_);
  if (content_.Databases.contains(database_name)) return false;
  TZODAVEConfigDatabase item;
  if (!PrepareDatabasePath(database.ServerPath, item.Path, directory_error)) return false;
  item.Description = database.DatabaseDescription;
  content_.Databases.emplace(std::string(database_name), std::move(item));
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::ModifyDatabase(std::string_view database_name,
                                                const TZODAVEServerDatabase& database, bool& directory_error) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end()) return false;
  std::string path;
  if (!PrepareDatabasePath(database.ServerPath, path, directory_error)) return false;
  it->second.Path = std::move(path);
  it->second.Description = database.DatabaseDescription;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::DeleteDatabase(std::string_view database_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end()) return false;
  content_.Databases.erase(it);
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::GetDatabaseUserList(std::string_view database_name, rtl::StringList& list) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end()) return false;
  FillList(list, it->second.AuthorizedUsers);
  return true;
}

namespace {

// The rights entries of a database or procedure: Get, Add, Modify, Delete.
bool GetRights(TZODAVEConfigRights& rights, std::string_view pattern, uint32_t& mask) {
  const auto it = rights.find(pattern);
  if (it == rights.end()) return false;
  mask = it->second;
  return true;
}

bool AddRights(TZODAVEConfigRights& rights, std::string_view pattern, uint32_t mask) {
  return rights.emplace(std::string(pattern), mask).second;
}

bool ModifyRights(TZODAVEConfigRights& rights, std::string_view pattern, uint32_t mask) {
  const auto it = rights.find(pattern);
  if (it == rights.end()) return false;
  it->second = mask;
  return true;
}

bool DeleteRights(TZODAVEConfigRights& rights, std::string_view pattern) {
  const auto it = rights.find(pattern);
  if (it == rights.end()) return false;
  rights.erase(it);
  return true;
}

}  // namespace

bool TZODAVEServerConfiguration::GetDatabaseUser(std::string_view database_name, std::string_view user_name,
                                                 uint32_t& rights) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  return it != content_.Databases.end() && GetRights(it->second.AuthorizedUsers, user_name, rights);
}

bool TZODAVEServerConfiguration::AddDatabaseUser(std::string_view database_name, std::string_view user_name,
                                                 uint32_t rights) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end() || !AddRights(it->second.AuthorizedUsers, user_name, rights)) return false;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::ModifyDatabaseUser(std::string_view database_name, std::string_view user_name,
                                                    uint32_t rights) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end() || !ModifyRights(it->second.AuthorizedUsers, user_name, rights)) return false;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::DeleteDatabaseUser(std::string_view database_name, std::string_view user_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end() || !DeleteRights(it->second.AuthorizedUsers, user_name)) return false;
  Changed();
  return true;
}

// --- Procedures ---

void TZODAVEServerConfiguration::GetAllProcedureList(rtl::StringList& list) {
  TZODAVECriticalSectionGuard guard(section_);
  FillList(list, content_.Procedures);
}

bool TZODAVEServerConfiguration::GetProcedure(std::string_view procedure_name, std::string& procedure_description) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  if (it == content_.Procedures.end()) return false;
  procedure_description = it->second.Description;
  return true;
}

bool TZODAVEServerConfiguration::AddProcedure(std::string_view procedure_name,
                                              std::string_view procedure_description) {
  TZODAVECriticalSectionGuard guard(section_);
  TZODAVEConfigProcedure item;
  item.Description = procedure_description;
  if (!content_.Procedures.emplace(std::string(procedure_name), std::move(item)).second) return false;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::ModifyProcedure(std::string_view procedure_name,
                                                 std::string_view procedure_description) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  if (it == content_.Procedures.end()) return false;
  it->second.Description = procedure_description;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::DeleteProcedure(std::string_view procedure_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  if (it == content_.Procedures.end()) return false;
  content_.Procedures.erase(it);
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::GetProcedureUserList(std::string_view procedure_name, rtl::StringList& list) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  if (it == content_.Procedures.end()) return false;
  FillList(list, it->second.AuthorizedUsers);
  return true;
}

bool TZODAVEServerConfiguration::GetProcedureUser(std::string_view procedure_name, std::string_view user_name,
                                                  uint32_t& rights) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  return it != content_.Procedures.end() && GetRights(it->second.AuthorizedUsers, user_name, rights);
}

bool TZODAVEServerConfiguration::AddProcedureUser(std::string_view procedure_name, std::string_view user_name,
                                                  uint32_t rights) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  if (it == content_.Procedures.end() || !AddRights(it->second.AuthorizedUsers, user_name, rights)) return false;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::ModifyProcedureUser(std::string_view procedure_name, std::string_view user_name,
                                                     uint32_t rights) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  if (it == content_.Procedures.end() || !ModifyRights(it->second.AuthorizedUsers, user_name, rights)) return false;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::DeleteProcedureUser(std::string_view procedure_name, std::string_view user_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  if (it == content_.Procedures.end() || !DeleteRights(it->second.AuthorizedUsers, user_name)) return false;
  Changed();
  return true;
}

// --- Events ---

void TZODAVEServerConfiguration::GetEventList(rtl::StringList& list) {
  TZODAVECriticalSectionGuard guard(section_);
  FillList(list, content_.Events);
}

bool TZODAVEServerConfiguration::GetEvent(std::string_view event_name, TZODAVEServerEvent& event) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Events.find(event_name);
  if (it == content_.Events.end()) return false;
  const TZODAVEConfigEvent& e = it->second;
  event.EventDescription = e.Description;
  event.EventRunType = e.RunType;
  event.EventStartDate = e.StartDate;
  event.EventEndDate = e.EndDate;
  event.EventStartTime = e.StartTime;
  event.EventEndTime = e.EndTime;
  event.EventInterval = e.Interval;
  event.EventDays = e.Days;
  event.EventDayOfMonth = e.DayOfMonth;
  event.EventDayOfWeek = e.DayOfWeek;
  event.EventMonths = e.Months;
  event.EventLastRun = e.LastRun;
  event.EventInProgress = e.InProgress;
  return true;
}

bool TZODAVEServerConfiguration::AddEvent(std::string_view event_name, const TZODAVEServerEvent& event) {
  TZODAVECriticalSectionGuard guard(section_);
  if (!content_.Events.emplace(std::string(event_name), EventFrom(event)).second) return false;
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::ModifyEvent(std::string_view event_name, const TZODAVEServerEvent& event) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Events.find(event_name);
  if (it == content_.Events.end()) return false;
  TZODAVEConfigEvent changed = EventFrom(event);
  changed.LastRun = it->second.LastRun;
  changed.InProgress = it->second.InProgress;
  changed.StartRun = it->second.StartRun;
  it->second = std::move(changed);
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::DeleteEvent(std::string_view event_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Events.find(event_name);
  if (it == content_.Events.end()) return false;
  content_.Events.erase(it);
  Changed();
  return true;
}

bool TZODAVEServerConfiguration::ModifyEventInProgress(std::string_view event_name, bool in_progress, double now) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Events.find(event_name);
  if (it == content_.Events.end()) return false;
  it->second.InProgress = in_progress;
  if (in_progress) it->second.StartRun = now;
  return true;
}

bool TZODAVEServerConfiguration::ModifyEventLastRun(std::string_view event_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Events.find(event_name);
  if (it == content_.Events.end()) return false;
  it->second.LastRun = it->second.StartRun;
  Changed();
  return true;
}

void TZODAVEServerConfiguration::TakeDueEvents(const TZODAVEEventDueFunction& is_due,
                                               const std::function<double()>& now, rtl::StringList& started) {
  TZODAVECriticalSectionGuard guard(section_);
  started.Clear();
  for (auto& [name, event] : content_.Events) {
    if (event.InProgress) continue;
    const double at = now();
    if (!is_due(event, at)) continue;
    event.InProgress = true;
    event.StartRun = at;
    started.Add(name);
  }
}

// --- Settings ---

void TZODAVEServerConfiguration::GetServer(TZODAVEServerConfig& config, rtl::StringList& authorized_addresses,
                                           rtl::StringList& blocked_addresses) {
  TZODAVECriticalSectionGuard guard(section_);
  config.DenyLogins = content_.DenyLogins;
  config.MaxConnections = content_.MaxConnections;
  config.ConnectTimeout = content_.Timeout;
  config.DeadSessionInterval = content_.DeadSessionInterval;
  config.DeadSessionExpires = content_.DeadSessionExpires;
  config.MaxDeadSessions = content_.MaxDeadSessions;
  config.TempDirectory = content_.TemporaryDirectory;
  FillList(authorized_addresses, content_.AuthorizedAddresses);
  FillList(blocked_addresses, content_.BlockedAddresses);
}

void TZODAVEServerConfiguration::ModifyServer(const TZODAVEServerConfig& config,
                                              const rtl::StringList& authorized_addresses,
                                              const rtl::StringList& blocked_addresses) {
  TZODAVECriticalSectionGuard guard(section_);
  content_.DenyLogins = config.DenyLogins;
  content_.MaxConnections = config.MaxConnections;
  content_.Timeout = config.ConnectTimeout;
  content_.DeadSessionInterval = config.DeadSessionInterval;
  content_.DeadSessionExpires = config.DeadSessionExpires;
  content_.MaxDeadSessions = config.MaxDeadSessions;
  content_.TemporaryDirectory = NormalizePathDelimiters(config.TempDirectory);
  content_.AuthorizedAddresses = ListTexts(authorized_addresses);
  content_.BlockedAddresses = ListTexts(blocked_addresses);
  Changed();
}

// --- What the server asks ---

uint32_t TZODAVEServerConfiguration::Authorize(const TZODAVEConfigRights& rights, std::string_view user_name) {
  for (const auto& [pattern, mask] : rights)
    if (MatchesPattern(user_name, pattern)) return mask;
  return 0;
}

void TZODAVEServerConfiguration::GetDatabaseList(std::string_view user_name, bool check_admin,
                                                 rtl::StringList& list) {
  TZODAVECriticalSectionGuard guard(section_);
  list.Clear();
  const bool all = !check_admin || CheckForAdministrator(user_name);
  for (const auto& [name, database] : content_.Databases)
    if (all || (Authorize(database.AuthorizedUsers, user_name) & kDatabaseRightRead) != 0) list.Add(name);
}

void TZODAVEServerConfiguration::GetProcedureList(std::string_view user_name, bool check_admin,
                                                  rtl::StringList& list) {
  TZODAVECriticalSectionGuard guard(section_);
  list.Clear();
  const bool all = !check_admin || CheckForAdministrator(user_name);
  for (const auto& [name, procedure] : content_.Procedures)
    if (all || (Authorize(procedure.AuthorizedUsers, user_name) & kProcedureRightExecute) != 0) list.Add(name);
}

bool TZODAVEServerConfiguration::CheckIPAddress(std::string_view address) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto matches = [address](const std::string& pattern) { return MatchesPattern(address, pattern); };
  const auto& authorized = content_.AuthorizedAddresses;
  const auto& blocked = content_.BlockedAddresses;
  return std::any_of(authorized.begin(), authorized.end(), matches) &&
         std::none_of(blocked.begin(), blocked.end(), matches);
}

bool TZODAVEServerConfiguration::LoginUser(std::string_view user_name, std::string_view password) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Users.find(user_name);
  return it != content_.Users.end() && SameSecret(it->second.Password, password);
}

bool TZODAVEServerConfiguration::CheckUserMaxConnections(std::string_view user_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Users.find(user_name);
  if (it == content_.Users.end()) return false;
  TZODAVEConfigUser& user = it->second;
  if (uint32_t{user.CurConnections} + 1 > user.MaxConnections) return false;
  ++user.CurConnections;
  return true;
}

void TZODAVEServerConfiguration::DisconnectUser(std::string_view user_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Users.find(user_name);
  if (it != content_.Users.end() && it->second.CurConnections > 0) --it->second.CurConnections;
}

bool TZODAVEServerConfiguration::CheckForAdministrator(std::string_view user_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Users.find(user_name);
  return it != content_.Users.end() && it->second.Administrator;
}

bool TZODAVEServerConfiguration::CheckForDatabase(std::string_view user_name, std::string_view database_name,
                                                  std::string& path) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end()) return false;
  if (!CheckForAdministrator(user_name) &&
      (Authorize(it->second.AuthorizedUsers, user_name) & kDatabaseRightRead) == 0)
    return false;
  path = ExpandPath(it->second.Path);
  return true;
}

uint32_t TZODAVEServerConfiguration::GetDatabaseRights(std::string_view user_name, std::string_view database_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Databases.find(database_name);
  if (it == content_.Databases.end()) return 0;
  if (CheckForAdministrator(user_name)) return GetAdminRights();
  return Authorize(it->second.AuthorizedUsers, user_name);
}

bool TZODAVEServerConfiguration::CheckForProcedure(std::string_view user_name, std::string_view procedure_name) {
  TZODAVECriticalSectionGuard guard(section_);
  const auto it = content_.Procedures.find(procedure_name);
  if (it == content_.Procedures.end()) return false;
  return CheckForAdministrator(user_name) ||
         (Authorize(it->second.AuthorizedUsers, user_name) & kProcedureRightExecute) != 0;
}

TZODAVEConfigContent TZODAVEServerConfiguration::Content() {
  TZODAVECriticalSectionGuard guard(section_);
  return content_;
}

}  // namespace orvelle::db
