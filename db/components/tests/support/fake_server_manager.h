// A recording stand-in for the database server behind a server engine: the engine manager makes it through the
// factory that Install puts in place, and the engine component's administration reaches it through the engine's
// delegations. It keeps what it is given in plain maps and answers from them, so a test sees the values exactly
// as the engine hands them on (rights masks, days counted from 1).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/events/server_manager.h"
#include "db/engine/root/engine_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::test {

// Tests can fill the public maps beforehand and read them afterwards. Each override logs its name
// in `calls`, even when it then fails, and most go on to one map through the private templates,
// where the bool result tells whether the name fitted the operation. Names are plain std::string
// keys, so they match exactly, including case.
class FakeServerConfiguration : public IZODAVEServerConfiguration {
 public:
  std::vector<std::string> calls;                       // The calls made, in order.
  std::map<std::string, TZODAVEServerUser> users;
  std::map<std::string, TZODAVEServerDatabase> databases;
  std::map<std::string, uint32_t> database_users;       // "database/user" -> rights mask.
  std::map<std::string, std::string> procedures;
  std::map<std::string, uint32_t> procedure_users;      // "procedure/user" -> rights mask.
  std::map<std::string, TZODAVEServerEvent> events;
  TZODAVEServerConfig config;
  std::vector<std::string> authorized_addresses;
  std::vector<std::string> blocked_addresses;

  void GetUserList(rtl::StringList& list) override { Keys("GetUserList", users, list); }
  bool GetUser(std::string_view n, TZODAVEServerUser& u) override { return Get("GetUser", users, n, u); }
  bool AddUser(std::string_view n, const TZODAVEServerUser& u) override { return Add("AddUser", users, n, u); }
  bool ModifyUser(std::string_view n, const TZODAVEServerUser& u) override { return Put("ModifyUser", users, n, u); }
  // Changes the password alone, where ModifyUser replaces the whole record, so the user's other
  // fields survive. An unknown name is logged but adds no user.
  bool ModifyUserPassword(std::string_view n, std::string_view p) override {
    calls.push_back("ModifyUserPassword");
    const auto it = users.find(std::string(n));
    if (it == users.end()) return false;
    it->second.UserPassword = std::string(p);
    return true;
  }
  bool DeleteUser(std::string_view n) override { return Erase("DeleteUser", users, n); }

  void GetAllDatabaseList(rtl::StringList& list) override { Keys("GetAllDatabaseList", databases, list); }
  bool GetDatabase(std::string_view n, TZODAVEServerDatabase& d) override { return Get("GetDatabase", databases, n, d); }
  // No folder is checked, so directory_error is cleared on every call and a false result means
  // that the name is taken already.
  bool AddDatabase(std::string_view n, const TZODAVEServerDatabase& d, bool& directory_error) override {
    directory_error = false;
    return Add("AddDatabase", databases, n, d);
  }
  bool ModifyDatabase(std::string_view n, const TZODAVEServerDatabase& d, bool& directory_error) override {
    directory_error = false;
    return Put("ModifyDatabase", databases, n, d);
  }
  // Rights stored for the database stay in database_users: GetDatabaseUserList then returns false,
  // while GetDatabaseUser still finds the pair.
  bool DeleteDatabase(std::string_view n) override { return Erase("DeleteDatabase", databases, n); }
  // The databases map decides whether the call succeeds, so a known database without users gives
  // true and adds nothing to the list.
  bool GetDatabaseUserList(std::string_view n, rtl::StringList& list) override {
    return Members("GetDatabaseUserList", databases.contains(std::string(n)), database_users, n, list);
  }
  bool GetDatabaseUser(std::string_view d, std::string_view u, uint32_t& r) override {
    return Get("GetDatabaseUser", database_users, Pair(d, u), r);
  }
  // Only the pair is checked, so a test can grant rights without first adding the database or the
  // user.
  bool AddDatabaseUser(std::string_view d, std::string_view u, uint32_t r) override {
    return Add("AddDatabaseUser", database_users, Pair(d, u), r);
  }
  bool ModifyDatabaseUser(std::string_view d, std::string_view u, uint32_t r) override {
    return Put("ModifyDatabaseUser", database_users, Pair(d, u), r);
  }
  bool DeleteDatabaseUser(std::string_view d, std::string_view u) override {
    return Erase("DeleteDatabaseUser", database_users, Pair(d, u));
  }

  void GetAllProcedureList(rtl::StringList& list) override { Keys("GetAllProcedureList", procedures, list); }
  bool GetProcedure(std::string_view n, std::string& d) override { return Get("GetProcedure", procedures, n, d); }
  // The second argument becomes a std::string because Add deduces T from both the map and the
  // value, and the two must agree for the call to compile.
  bool AddProcedure(std::string_view n, std::string_view d) override {
    return Add("AddProcedure", procedures, n, std::string(d));
  }
  bool ModifyProcedure(std::string_view n, std::string_view d) override {
    return Put("ModifyProcedure", procedures, n, std::string(d));
  }
  bool DeleteProcedure(std::string_view n) override { return Erase("DeleteProcedure", procedures, n); }
  bool GetProcedureUserList(std::string_view n, rtl::StringList& list) override {
    return Members("GetProcedureUserList", procedures.contains(std::string(n)), procedure_users, n, list);
  }
  bool GetProcedureUser(std::string_view p, std::string_view u, uint32_t& r) override {
    return Get("GetProcedureUser", procedure_users, Pair(p, u), r);
  }
  bool AddProcedureUser(std::string_view p, std::string_view u, uint32_t r) override {
    return Add("AddProcedureUser", procedure_users, Pair(p, u), r);
  }
  bool ModifyProcedureUser(std::string_view p, std::string_view u, uint32_t r) override {
    return Put("ModifyProcedureUser", procedure_users, Pair(p, u), r);
  }
  bool DeleteProcedureUser(std::string_view p, std::string_view u) override {
    return Erase("DeleteProcedureUser", procedure_users, Pair(p, u));
  }

  void GetEventList(rtl::StringList& list) override { Keys("GetEventList", events, list); }
  bool GetEvent(std::string_view n, TZODAVEServerEvent& e) override { return Get("GetEvent", events, n, e); }
  bool AddEvent(std::string_view n, const TZODAVEServerEvent& e) override { return Add("AddEvent", events, n, e); }
  bool ModifyEvent(std::string_view n, const TZODAVEServerEvent& e) override { return Put("ModifyEvent", events, n, e); }
  bool DeleteEvent(std::string_view n) override { return Erase("DeleteEvent", events, n); }

  // The addresses are appended to whatever the caller's two lists hold already; nothing is cleared
  // here.
  void GetServer(TZODAVEServerConfig& c, rtl::StringList& authorized, rtl::StringList& blocked) override {
    calls.push_back("GetServer");
    c = config;
    for (const std::string& a : authorized_addresses) authorized.Add(a);
    for (const std::string& b : blocked_addresses) blocked.Add(b);
  }
  void ModifyServer(const TZODAVEServerConfig& c, const rtl::StringList& authorized,
                    const rtl::StringList& blocked) override {
    calls.push_back("ModifyServer");
    config = c;
    // The stored addresses are replaced as a whole, so passing two empty lists removes all of
    // them.
    authorized_addresses.clear();
    blocked_addresses.clear();
    for (int i = 0; i < authorized.Count(); ++i) authorized_addresses.push_back(authorized.Strings(i));
    for (int i = 0; i < blocked.Count(); ++i) blocked_addresses.push_back(blocked.Strings(i));
  }

 private:
  // Joins owner and user into one map key: "Sales" and "Ann" give "Sales/Ann". Names must not
  // contain "/" themselves, since "a/b" with "c" and "a" with "b/c" would share a key.
  static std::string Pair(std::string_view a, std::string_view b) { return std::string(a) + "/" + std::string(b); }
  // Hands the keys over in the map's order, ascending by name and not in the order of adding, and
  // leaves earlier entries of the list in place.
  template <typename T>
  void Keys(const char* call, const std::map<std::string, T>& map, rtl::StringList& list) {
    calls.push_back(call);
    for (const auto& entry : map) list.Add(entry.first);
  }
  // On a miss `value` keeps what the caller had in it, so the result must be looked at first.
  template <typename T>
  bool Get(const char* call, const std::map<std::string, T>& map, std::string_view key, T& value) {
    calls.push_back(call);
    const auto it = map.find(std::string(key));
    if (it == map.end()) return false;
    value = it->second;
    return true;
  }
  // emplace leaves an existing entry alone, so adding a name twice returns false and keeps the
  // first value.
  template <typename T>
  bool Add(const char* call, std::map<std::string, T>& map, std::string_view key, const T& value) {
    calls.push_back(call);
    return map.emplace(std::string(key), value).second;
  }
  // The counterpart of Add: it changes an entry that is there and never creates one. Assigning
  // through operator[] instead would insert an unknown name and report no failure.
  template <typename T>
  bool Put(const char* call, std::map<std::string, T>& map, std::string_view key, const T& value) {
    calls.push_back(call);
    const auto it = map.find(std::string(key));
    if (it == map.end()) return false;
    it->second = value;
    return true;
  }
  template <typename T>
  bool Erase(const char* call, std::map<std::string, T>& map, std::string_view key) {
    calls.push_back(call);
    return map.erase(std::string(key)) == 1;
  }
  // Picks one owner's users out of the joined keys. `exists` comes from the caller, as the pairs
  // alone cannot tell an unknown owner from one without users.
  bool Members(const char* call, bool exists, const std::map<std::string, uint32_t>& pairs, std::string_view owner,
               rtl::StringList& list) {
    calls.push_back(call);
    if (!exists) return false;
    // The "/" belongs to the prefix so that "Sales" does not pick up "SalesOld/Ann". For
    // "Sales/Ann" the prefix has 6 characters, and substr(6) leaves "Ann".
    const std::string prefix = std::string(owner) + "/";
    for (const auto& entry : pairs)
      if (entry.first.starts_with(prefix)) list.Add(entry.first.substr(prefix.size()));
    return true;
  }
};

// What the fake server manager shares with the test: its configuration and the listener and status calls.
struct FakeServerState {
  // Kept outside the manager, which is handed to the engine, so that the recorded data can still
  // be read after the manager is gone.
  FakeServerConfiguration configuration;
  std::vector<std::string> calls;  // Listener starts and stops, session calls.
  std::string created_with;        // The server name of the settings it was made with.
};

class FakeServerManager : public IZODAVEServerManager {
 public:
  explicit FakeServerManager(FakeServerState& state) : state_(state) {}

  std::string Name() const override { return "TESTSRVR"; }
  IZODAVEServerConfiguration& Configuration() override { return state_.configuration; }
  void SetDeadSessionTimerInterval(uint32_t) override {}
  void StartAdminServer() override { state_.calls.push_back("StartAdminServer"); }
  void StopAdminServer() override { state_.calls.push_back("StopAdminServer"); }
  void StartMainServer() override { state_.calls.push_back("StartMainServer"); }
  void StopMainServer() override { state_.calls.push_back("StopMainServer"); }
  // This and the other fractional constants are exact in a double, so a test can compare them for
  // equality.
  double GetUTCDateTime() override { return 45000.5; }
  int64_t GetUpTime() override { return 7200; }
  double GetMemoryUsage() override { return 2.25; }
  int32_t GetServerSessionCount() override { return 4; }
  int32_t GetConnectedServerSessionCount() override { return 3; }
  bool GetServerSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) override {
    state_.calls.push_back("GetServerSessionInfo " + std::to_string(session_num));
    // Number and ID are separate values: number 2 is the one that answers, and its record carries
    // ID 41. Any other number returns false and leaves `info` untouched.
    if (session_num != 2) return false;
    info = {.SessionID = 41, .CreatedOn = 45000.25, .LastConnectedOn = 45000.75, .UserName = "Admin",
            .UserAddress = "127.0.0.1", .IsEncryptedSession = true, .LastUserAddress = "127.0.0.2"};
    return true;
  }
  bool DisconnectServerSession(int32_t session_id) override {
    state_.calls.push_back("DisconnectServerSession " + std::to_string(session_id));
    // True just for the ID that GetServerSessionInfo reports under number 2. The session is not
    // removed, so a second call succeeds too.
    return session_id == 41;
  }
  bool RemoveServerSession(int32_t session_id) override {
    state_.calls.push_back("RemoveServerSession " + std::to_string(session_id));
    return session_id == 41;
  }

 private:
  FakeServerState& state_;  // Borrowed; outlives the server manager.
};

// Makes `engine` a server engine whose server manager is a FakeServerManager over `state`.
// REQUIRES: state outlives the engine's server manager (until the engine's Reset).
inline void InstallFakeServer(TZODAVEEngineManager& engine, FakeServerState& state) {
  // The factory holds a reference to `state`, not a copy, and runs when the engine makes its
  // server manager; until then created_with stays as the test left it.
  engine.SetServerManagerFactory([&state](const TZODAVEServerSettings& settings) {
    state.created_with = settings.server_name;
    return std::make_unique<FakeServerManager>(state);
  });
}

}  // namespace orvelle::db::test
