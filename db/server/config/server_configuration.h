// TZODAVEServerConfiguration: what the database server keeps between runs (address patterns, connection and
// dead-session settings, temporary directory, users, databases and procedures with their per-user rights,
// scheduled events), read from its file at start-up and written back after every change.
//
// Life cycle (the server manager drives it):
//   construct      a new configuration's settings (config_content.h), no patterns, no items, the built-in file
//                  password until SetPassword.
//   SetFileName, SetPassword
//   ReadFromFile   the file (or, when only it is left, its backup); a file that cannot be read is renamed aside to
//                  "<file>.unreadable" (numbered when taken), logged, and the defaults are added to what was read.
//   EnsureAdministrator   without any administrator, adds the bootstrap administrator (see below) and writes.
//   CheckTemporaryDirectory
//   ... every change writes the file at once (config_file_store.h: never a partial file) ...
//   destroy        nothing written: the owner calls WriteToFile first (it writes only when a change is unsaved).
//
// Bootstrap administrator. No password is built in. When, after reading, no user is an administrator, the user
// "Admin" ("Server Administrator", the default description) is added with the given administrator password; with
// an empty one, with a random one (16 bytes of the system's random source in base64url without padding), written
// to "<file name without .scf>.admin" beside the file (created new, owner-only: the user and the password on two
// lines) and logged as a warning naming that file, never the password. When that file exists already the start is
// refused (EZODAVEServerStartError naming it): someone has not collected the last one.
//
// Log: the configuration reports through the log function given at construction (category, event type, text):
// unreadable files and failed writes as errors, the backup read in place of the file and the bootstrap password
// file as warnings, all as leConfiguration.
//
// Names compare without case (config_content.h); passwords exactly, in constant time. A "\" in a path from a file,
// a peer or an administrator is read as "/"; relative paths are expanded against the file's folder.
//
// Thread safety: every public operation takes the configuration's re-entrant lock for its whole duration, the file
// I/O included; any thread may call it. The log function is called with the lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/engine/codec/cipher.h"
#include "db/engine/events/server_manager.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/threads/critical_section.h"
#include "db/server/config/config_content.h"
#include "db/server/config/config_file_store.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

class TZODAVEEngineManager;
class TZODAVEOSLayer;

// The server cannot start; the message says why.
class EZODAVEServerStartError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Writes one server log entry: TLogCategory and TLogEventType ordinals and the text.
using TZODAVEConfigLogFunction = std::function<void(uint8_t category, uint8_t event_type, std::string_view text)>;

// Decides whether an event is due at `now` (scheduled events).
using TZODAVEEventDueFunction = std::function<bool(const TZODAVEConfigEvent& event, double now)>;

class TZODAVEServerConfiguration final : public IZODAVEServerConfiguration {
 public:
  // The bootstrap administrator's name, full name and description.
  static constexpr std::string_view kAdminName = "Admin";
  static constexpr std::string_view kAdminFullName = "Server Administrator";
  static constexpr std::string_view kAdminDescription =
      "Default Administrator - For security reasons please remove after establishing existing users and "
      "administrators";

  // REQUIRES: engine (cipher and compressor) and os_layer outlive the configuration.
  TZODAVEServerConfiguration(TZODAVEEngineManager& engine, TZODAVEOSLayer& os_layer, TZODAVEConfigLogFunction log);
  ~TZODAVEServerConfiguration() override;

  // --- File ---
  // The file's name ("\" read as "/"); a relative name is taken against the working folder.
  void SetFileName(std::string_view file_name);
  std::string FileName();
  // Re-keys the file's cipher unless `password` equals the current one without case.
  void SetPassword(std::string_view password);
  std::string Password();
  // See the life cycle. Never raises (except std::bad_alloc).
  void ReadFromFile();
  // Writes when a change is unsaved; false (logged) when the write failed, the change then stays unsaved.
  bool WriteToFile();
  // Adds the defaults: the address pattern "*" and the default settings; the temporary directory becomes the
  // system's. Items already present stay; no user is added.
  void SetDefault();
  // Makes the temporary directory with its parents when missing; when that fails, the system's temporary folder is
  // used instead.
  void CheckTemporaryDirectory();
  // See "Bootstrap administrator". Raises EZODAVEServerStartError when the password file exists already or
  // cannot be written.
  void EnsureAdministrator(std::string_view admin_password);
  bool IsDirty();

  // --- Settings ---
  bool DenyLogins();
  uint16_t MaxConnections();
  uint16_t Timeout();
  uint16_t DeadSessionInterval();
  uint16_t DeadSessionExpires();
  uint16_t MaxDeadSessions();
  std::string TemporaryDirectory();

  // --- IZODAVEServerConfiguration ---
  void GetUserList(rtl::StringList& list) override;
  bool GetUser(std::string_view user_name, TZODAVEServerUser& user) override;
  bool AddUser(std::string_view user_name, const TZODAVEServerUser& user) override;
  bool ModifyUser(std::string_view user_name, const TZODAVEServerUser& user) override;
  bool ModifyUserPassword(std::string_view user_name, std::string_view user_password) override;
  bool DeleteUser(std::string_view user_name) override;
  void GetAllDatabaseList(rtl::StringList& list) override;
  bool GetDatabase(std::string_view database_name, TZODAVEServerDatabase& database) override;
  bool AddDatabase(std::string_view database_name, const TZODAVEServerDatabase& database,
                   bool& directory_error) override;
  bool ModifyDatabase(std::string_view database_name, const TZODAVEServerDatabase& database,
                      bool& directory_error) override;
  bool DeleteDatabase(std::string_view database_name) override;
  bool GetDatabaseUserList(std::string_view database_name, rtl::StringList& list) override;
  bool GetDatabaseUser(std::string_view database_name, std::string_view user_name, uint32_t& rights) override;
  bool AddDatabaseUser(std::string_view database_name, std::string_view user_name, uint32_t rights) override;
  bool ModifyDatabaseUser(std::string_view database_name, std::string_view user_name, uint32_t rights) override;
  bool DeleteDatabaseUser(std::string_view database_name, std::string_view user_name) override;
  void GetAllProcedureList(rtl::StringList& list) override;
  bool GetProcedure(std::string_view procedure_name, std::string& procedure_description) override;
  bool AddProcedure(std::string_view procedure_name, std::string_view procedure_description) override;
  bool ModifyProcedure(std::string_view procedure_name, std::string_view procedure_description) override;
  bool DeleteProcedure(std::string_view procedure_name) override;
  bool GetProcedureUserList(std::string_view procedure_name, rtl::StringList& list) override;
  bool GetProcedureUser(std::string_view procedure_name, std::string_view user_name, uint32_t& rights) override;
  bool AddProcedureUser(std::string_view procedure_name, std::string_view user_name, uint32_t rights) override;
  bool ModifyProcedureUser(std::string_view procedure_name, std::string_view user_name, uint32_t rights) override;
  bool DeleteProcedureUser(std::string_view procedure_name, std::string_view user_name) override;
  void GetEventList(rtl::StringList& list) override;
  bool GetEvent(std::string_view event_name, TZODAVEServerEvent& event) override;
  bool AddEvent(std::string_view event_name, const TZODAVEServerEvent& event) override;
  bool ModifyEvent(std::string_view event_name, const TZODAVEServerEvent& event) override;
  bool DeleteEvent(std::string_view event_name) override;
  void GetServer(TZODAVEServerConfig& config, rtl::StringList& authorized_addresses,
                 rtl::StringList& blocked_addresses) override;
  void ModifyServer(const TZODAVEServerConfig& config, const rtl::StringList& authorized_addresses,
                    const rtl::StringList& blocked_addresses) override;

  // --- What the server asks ---
  // The names a user may see: all, or with check_admin and a user who is no administrator those with read rights.
  void GetDatabaseList(std::string_view user_name, bool check_admin, rtl::StringList& list);
  void GetProcedureList(std::string_view user_name, bool check_admin, rtl::StringList& list);
  // The address matches an authorized pattern and no blocked one (an empty authorized list refuses every address).
  bool CheckIPAddress(std::string_view address);
  // The user exists and `password` equals the stored one exactly (compared in constant time).
  bool LoginUser(std::string_view user_name, std::string_view password);
  // Counts a connection of the user in when the user's maximum allows it; false otherwise or when unknown.
  bool CheckUserMaxConnections(std::string_view user_name);
  // Counts a connection of the user out (never below 0).
  void DisconnectUser(std::string_view user_name);
  bool CheckForAdministrator(std::string_view user_name);
  static constexpr uint32_t GetAdminRights() { return kAdministratorRights; }
  // The database is known and the user an administrator or allowed to read it: `path` receives its folder as a
  // full path.
  bool CheckForDatabase(std::string_view user_name, std::string_view database_name, std::string& path);
  // Administrator: all rights; else the rights of the first pattern, in the server's order, that the user matches;
  // 0 for an unknown database or no match.
  uint32_t GetDatabaseRights(std::string_view user_name, std::string_view database_name);
  // The procedure is known and the user an administrator or allowed to execute it.
  bool CheckForProcedure(std::string_view user_name, std::string_view procedure_name);

  // --- Scheduled events' state (memory only, except LastRun) ---
  // Sets InProgress; setting it also sets StartRun to `now`. False for an unknown event.
  bool ModifyEventInProgress(std::string_view event_name, bool in_progress, double now);
  // LastRun = StartRun, written. False for an unknown event.
  bool ModifyEventLastRun(std::string_view event_name);
  // For each event in name order that is not in progress and that `is_due` finds due at now(): sets InProgress and
  // StartRun, and adds its name to `started`. The timer's check; `now` is read once per event.
  void TakeDueEvents(const TZODAVEEventDueFunction& is_due, const std::function<double()>& now,
                     rtl::StringList& started);

  // A copy of what the configuration holds (for tests and diagnostics).
  TZODAVEConfigContent Content();

 private:
  // Stores the password with its digest and a new cipher context. REQUIRES: section_ held (or construction).
  void Rekey(std::string_view password);
  // Marks a change and writes it. REQUIRES: section_ held.
  void Changed();
  // The rights of the first pattern `user_name` matches, 0 when none. REQUIRES: section_ held.
  static uint32_t Authorize(const TZODAVEConfigRights& rights, std::string_view user_name);
  // Expands a path against the file's folder. REQUIRES: section_ held.
  std::string ExpandPath(std::string_view path) const;
  // Applies the path rule of AddDatabase and ModifyDatabase. REQUIRES: section_ held.
  bool PrepareDatabasePath(std::string_view path, std::string& stored, bool& directory_error);
  // What ReadFromFile does once a file was found unreadable. REQUIRES: section_ held.
  void HandleUnreadable(const std::string& path, const std::string& reason);
  void Log(uint8_t category, std::string_view text);
  // The bootstrap administrator's password file's name.
  std::string AdminFileName() const;

  TZODAVEEngineManager& engine_;       // Cipher and compressor (borrowed).
  TZODAVEOSLayer& os_layer_;           // Every file access (borrowed).
  TZODAVEConfigLogFunction log_;       // The server log.
  TZODAVECriticalSection section_;     // Guards everything below.
  TZODAVEConfigFileStore store_;       // The file and its backup.
  std::string password_;               // The file password.
  TMD5Digest digest_{};                // Its MD5 digest.
  TZODAVECipherData key_;              // The cipher context made from the digest.
  TZODAVEConfigContent content_;       // What the configuration holds.
  bool is_dirty_ = false;              // A change is not written yet.
};

}  // namespace orvelle::db
