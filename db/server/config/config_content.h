// What the server's configuration holds: the settings, the address patterns and the named items (users, databases,
// procedures, scheduled events), as the configuration file stores them and the server consults them.
//
// Names. Users, databases, procedures, events and the user patterns of an item are kept sorted without case: two
// names are ordered by their bytes after AnsiUpperCase (never by the process locale), so "*" sorts before letters
// and "a*" after it. A name that equals one present without case is a duplicate and is ignored; the first spelling
// stays.
//
// Paths (a database's folder, the temporary directory) are held with "/"; the file stores a database's folder with
// "\" (see config_file_format.h).
//
// Thread safety: plain values; the configuration (server_configuration.h) guards them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::db {

// The server's order of names: bytes after AnsiUpperCase. Transparent, so a std::string_view finds a key.
struct TZODAVEServerNameOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Items by name, in the server's order of names.
template <class T>
using TZODAVEServerNamed = std::map<std::string, T, TZODAVEServerNameOrder>;

// The user patterns of a database or procedure with their rights masks.
using TZODAVEConfigRights = TZODAVEServerNamed<uint32_t>;

// Database rights (bit n = right n); an administrator holds all eleven.
inline constexpr uint32_t kDatabaseRightRead = 1;
inline constexpr uint32_t kAdministratorRights = 2047;
// Procedure rights: bit 0 executes.
inline constexpr uint32_t kProcedureRightExecute = 1;
// Connections a user may hold unless set otherwise.
inline constexpr uint16_t kDefaultUserMaxConnections = 100;

struct TZODAVEConfigUser {
  std::string FullName{};
  std::string Password{};
  std::string Description{};
  bool Administrator = false;
  uint16_t MaxConnections = kDefaultUserMaxConnections;
  uint16_t CurConnections = 0;  // Logged-in connections now; never stored.
};

struct TZODAVEConfigDatabase {
  std::string Description{};
  std::string Path{};  // As given ("/"), not expanded; empty: none.
  TZODAVEConfigRights AuthorizedUsers{};
};

struct TZODAVEConfigProcedure {
  std::string Description{};
  TZODAVEConfigRights AuthorizedUsers{};
};

struct TZODAVEConfigEvent {
  std::string Description{};
  uint8_t RunType = 0;            // TEventRunType: once, hourly, daily, weekly, monthly, minute.
  double StartDate = 0;           // Date window: only the date parts count.
  double EndDate = 0;
  double StartTime = 0;           // Time-of-day window: only the time parts count.
  double EndTime = 0;
  uint16_t Interval = 0;          // Minutes, hours, days or weeks between runs.
  std::array<bool, 7> Days{};     // Sunday first.
  uint8_t DayOfMonth = 0;         // 1..31 that day; 32..35 the n-th DayOfWeek; 36 the last DayOfWeek.
  uint8_t DayOfWeek = 0;          // 1 Sunday .. 7 Saturday.
  std::array<bool, 12> Months{};  // January first.
  double LastRun = 0;             // Start of the last completed run; 0 never.
  bool InProgress = false;        // A run goes on; never stored.
  double StartRun = 0;            // When that run started; never stored.
};

// The settings and everything named. Defaults: a new configuration's (no patterns, no items).
struct TZODAVEConfigContent {
  std::vector<std::string> AuthorizedAddresses{};
  std::vector<std::string> BlockedAddresses{};
  bool DenyLogins = false;
  uint16_t MaxConnections = 5;
  uint16_t Timeout = 300;
  uint16_t DeadSessionInterval = 30;
  uint16_t DeadSessionExpires = 43200;
  uint16_t MaxDeadSessions = 64;
  std::string TemporaryDirectory{};
  TZODAVEServerNamed<TZODAVEConfigUser> Users{};
  TZODAVEServerNamed<TZODAVEConfigDatabase> Databases{};
  TZODAVEServerNamed<TZODAVEConfigProcedure> Procedures{};
  TZODAVEServerNamed<TZODAVEConfigEvent> Events{};
};

}  // namespace orvelle::db
