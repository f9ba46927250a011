// Engine events, custom functions and the server's administration and events, against a fake server manager.
#include "db/engine/events/engine_events.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/engine_services.h"

namespace orvelle::db {
namespace {

// Session reduced to the inside-engine flag, so that a test can preset the flag, read it while a
// handler runs and check it after the call.
class FakeSession : public TZODAVEEngineSession {
 public:
  bool InsideEngine() const noexcept override { return inside_; }
  void SetInsideEngine(bool value) noexcept override { inside_ = value; }

 private:
  bool inside_ = false;
};

// --- Trigger-type calls ---

struct TriggerCase {
  // Named in the failure output through SCOPED_TRACE, since the same expectations run for every
  // row.
  const char* name;
  // Assigns the event of the call; the handler runs `body`.
  std::function<void(TZODAVEEngineEvents&, std::function<void()> body)> assign;
  // Fires the call for `session`.
  std::function<void(TZODAVEEngineEvents&, TZODAVEEngineSession*)> fire;
};

// Builds one row per call. The handler that assign installs compares its arguments with the
// literals that fire passes and then runs body, so an argument lost or swapped on the way fails
// inside the handler. Change a literal in one lambda and its partner must change too.
std::vector<TriggerCase> TriggerCases() {
  // Static because the returned lambdas use it without a capture and after this function has
  // returned. Its address is what the Trigger handler compares.
  static uint8_t record[8] = {};
  // Static for the same reason as record. The handler recognizes it by its text, seen through the
  // std::exception reference.
  static const std::runtime_error failure("write failed");
  return {
      {"Trigger",
       [](TZODAVEEngineEvents& e, std::function<void()> body) {
         // Takes its own copy of body: the parameter of assign is gone once assign returns, while
         // the handler stays in the events object until fire calls it.
         e.OnTrigger = [body](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*,
                              int32_t number, uint8_t* buffer, uint8_t* old_buffer) {
           EXPECT_EQ(type, 3);
           EXPECT_EQ(number, 17);
           // Compares addresses, not bytes: the handler must get the caller's own buffer, and a
           // missing old buffer must arrive as null.
           EXPECT_EQ(buffer, record);
           EXPECT_EQ(old_buffer, nullptr);
           body();
         };
       },
       [](TZODAVEEngineEvents& e, TZODAVEEngineSession* s) { e.Trigger(3, s, nullptr, nullptr, 17, record, nullptr); }},
      {"Error",
       [](TZODAVEEngineEvents& e, std::function<void()> body) {
         e.OnError = [body](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*, int32_t,
                            uint8_t*, const std::exception& error, uint8_t& response) {
           EXPECT_EQ(type, 1);
           EXPECT_STREQ(error.what(), "write failed");
           // Checked before anything writes to it: a handler that leaves the response alone must
           // find 0 there, the same value Error returns without a handler.
           EXPECT_EQ(response, 0);
           body();
         };
       },
       [](TZODAVEEngineEvents& e, TZODAVEEngineSession* s) { e.Error(1, s, nullptr, nullptr, 5, record, failure); }},
      {"RecordLockTrigger",
       [](TZODAVEEngineEvents& e, std::function<void()> body) {
         e.OnRecordLockTrigger = [body](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*,
                                        int32_t number) {
           EXPECT_EQ(type, 1);
           EXPECT_EQ(number, 9);
           body();
         };
       },
       [](TZODAVEEngineEvents& e, TZODAVEEngineSession* s) { e.RecordLockTrigger(1, s, nullptr, nullptr, 9); }},
      {"TransactionTrigger",
       [](TZODAVEEngineEvents& e, std::function<void()> body) {
         e.OnTransactionTrigger = [body](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager*,
                                         const rtl::StringList* tables) {
           EXPECT_EQ(type, 2);
           // A transaction without a table list reaches the handler as a null pointer, not as an
           // empty list.
           EXPECT_EQ(tables, nullptr);
           body();
         };
       },
       [](TZODAVEEngineEvents& e, TZODAVEEngineSession* s) { e.TransactionTrigger(2, s, nullptr, nullptr); }},
      {"SQLTrigger",
       [](TZODAVEEngineEvents& e, std::function<void()> body) {
         // The type comes third here, after session and database, whereas the other four events
         // take it first.
         e.OnSQLTrigger = [body](TZODAVEEngineSession*, TZODAVEDatabaseManager*, uint8_t type, std::string_view sql,
                                 double time, int32_t rows) {
           EXPECT_EQ(type, 4);
           EXPECT_EQ(sql, "DELETE FROM t");
           // 0.5 has an exact binary form, so comparing for equality is sound.
           EXPECT_EQ(time, 0.5);
           EXPECT_EQ(rows, 12);
           body();
         };
       },
       [](TZODAVEEngineEvents& e, TZODAVEEngineSession* s) { e.SQLTrigger(s, nullptr, 4, "DELETE FROM t", 0.5, 12); }},
  };
}

// Runs 5 calls x 2 starting flags x 2 outcomes = 20 combinations. In each one the call is fired
// without a handler, then with a handler and a session, then with a handler and no session.
TEST(EngineEvents, TriggerCallsSetTheInsideEngineFlagAndPutItBackOnEveryPath) {
  for (const TriggerCase& c : TriggerCases()) {
    SCOPED_TRACE(c.name);
    // Starting with the flag already true covers a trigger fired from inside another one:
    // afterwards the flag must be true again, so simply clearing it to false would fail here.
    for (const bool was_inside : {false, true}) {
      for (const bool raises : {false, true}) {
        SCOPED_TRACE(testing::Message() << "was inside " << was_inside << ", raises " << raises);
        // Made anew for each combination, so that neither a handler nor a flag left by the
        // previous one can influence the result.
        TZODAVEEngineEvents events;
        FakeSession session;
        session.SetInsideEngine(was_inside);
        c.fire(events, &session);  // Unassigned: nothing happens.
        EXPECT_EQ(session.InsideEngine(), was_inside);

        int calls = 0;
        bool inside_during_call = false;
        c.assign(events, [&] {
          // The count and the flag are taken before the throw, so both are known on the raising
          // path as well.
          ++calls;
          inside_during_call = session.InsideEngine();
          if (raises) throw std::runtime_error("handler failed");
        });
        // Expects the handler's exception to reach the caller when the handler raises, and a quiet
        // return otherwise.
        const auto fire = [&](TZODAVEEngineSession* s) {
          if (raises) {
            EXPECT_THROW(c.fire(events, s), std::runtime_error);
          } else {
            EXPECT_NO_THROW(c.fire(events, s));
          }
        };
        fire(&session);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(inside_during_call);
        // Holds after a normal return and after an exception alike: the old value is put back,
        // whichever way the handler ended.
        EXPECT_EQ(session.InsideEngine(), was_inside);
        fire(nullptr);  // Without a session there is no flag to set.
        // 1 call with the session plus 1 without it: a null session skips the flag but not the
        // handler.
        EXPECT_EQ(calls, 2);
      }
    }
  }
}

// The byte the handler writes through its reference parameter is what Error returns. Without a
// handler the result is 0.
TEST(EngineEvents, TheErrorHandlersResponseComesBack) {
  TZODAVEEngineEvents events;
  const std::runtime_error failure("key violation");
  EXPECT_EQ(events.Error(0, nullptr, nullptr, nullptr, 1, nullptr, failure), 0);
  for (const uint8_t response : {0, 1, 2}) {
    // Widened to int because a uint8_t would be streamed as a character, and 0, 1 and 2 are not
    // printable.
    SCOPED_TRACE(static_cast<int>(response));
    // Assigning again replaces the handler of the previous round; the response is captured by
    // value for this round.
    events.OnError = [response](uint8_t, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*, int32_t,
                                uint8_t*, const std::exception&, uint8_t& r) { r = response; };
    EXPECT_EQ(events.Error(0, nullptr, nullptr, nullptr, 1, nullptr, failure), response);
  }
}

// --- Custom functions ---

std::unique_ptr<TZODAVEFunctionDefinition> Definition(std::string name, uint8_t result_type, uint8_t param_count = 0) {
  // Sets only the three fields the tests look at; the others keep their defaults.
  auto definition = std::make_unique<TZODAVEFunctionDefinition>();
  definition->FunctionName = std::move(name);
  definition->ResultType = result_type;
  definition->ParamCount = param_count;
  return definition;
}

// The handler is asked during Initialize, and what it delivers is numbered from 1. Four entries
// are pushed, the null one takes no position, so three remain: "Verdoppeln" at 1, the name with
// the umlaut at 2 and "VERDOPPELN" at 3.
TEST(EngineEvents, CustomFunctionsAreTakenAtInitializeAndFoundByPositionAndName) {
  TZODAVEEngineManager engine;
  engine.OnGetCustomFunctions = [](std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& definitions) {
    definitions.push_back(Definition("Verdoppeln", 6, 1));
    definitions.push_back(nullptr);  // Left out.
    // UTF-8 bytes written as escapes. The literal is split before the last letter because "e" is
    // itself a hexadecimal digit and would otherwise be read as part of the escape \x9F.
    definitions.push_back(Definition("Gr\xC3\xB6\xC3\x9F" "e", 7));
    definitions.push_back(Definition("VERDOPPELN", 1));  // The first of a name wins.
  };
  // Assigning the handler does not run it: there are no functions before Initialize.
  EXPECT_EQ(engine.FunctionCount(), 0);
  engine.Initialize("zodave.lck");
  // Ends the test on a wrong count, because the tables below rely on these positions.
  ASSERT_EQ(engine.FunctionCount(), 3);

  struct PosCase {
    int32_t pos;
    const char* name;  // nullptr: no definition.
  };
  // Takes the first and last valid position and the values around them: 0 and -1 below the range,
  // 4 just past the three functions, 1025 past the most an engine takes.
  for (const PosCase& c : {PosCase{0, nullptr}, PosCase{1, "Verdoppeln"}, PosCase{3, "VERDOPPELN"},
                           PosCase{4, nullptr}, PosCase{-1, nullptr}, PosCase{1025, nullptr}}) {
    SCOPED_TRACE(c.pos);
    const TZODAVEFunctionDefinition* definition = engine.GetFunctionDefinitionByPos(c.pos);
    if (c.name == nullptr) {
      EXPECT_EQ(definition, nullptr);
    } else {
      // Must be fatal: the next line dereferences the pointer.
      ASSERT_NE(definition, nullptr);
      EXPECT_EQ(definition->FunctionName, c.name);
    }
  }

  struct NameCase {
    const char* asked;
    int32_t pos;  // 0: not found.
  };
  // Case is ignored beyond ASCII too: the bytes C3 96 and C3 B6 are the capital and the small form
  // of the same umlaut. A mere beginning of a name and the empty name find nothing.
  for (const NameCase& c : {NameCase{"verdoppeln", 1}, NameCase{"VerDoppeln", 1}, NameCase{"GR\xC3\x96\xC3\x9F" "E", 2},
                            NameCase{"gr\xC3\xB6\xC3\x9F" "e", 2}, NameCase{"Verdoppel", 0}, NameCase{"", 0}}) {
    SCOPED_TRACE(c.asked);
    // Compares pointers, so lookup by name must give the very object that lookup by position
    // gives. "verdoppeln" has to yield position 1 although position 3 matches as well.
    EXPECT_EQ(engine.GetFunctionDefinitionByName(c.asked),
              c.pos == 0 ? nullptr : engine.GetFunctionDefinitionByPos(c.pos));
  }

  // Reset drops the definitions taken at Initialize, so a position that was valid before gives
  // null.
  engine.Reset();
  EXPECT_EQ(engine.FunctionCount(), 0);
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(1), nullptr);
}

// Covers three limits: the number of functions, the length of a name in bytes and the number of
// parameters. Whatever exceeds one is cut down without an error.
TEST(EngineEvents, AtMost1024FunctionsAreTakenEachAsItsRecordHoldsIt) {
  TZODAVEEngineManager engine;
  // 127 bytes of x, 2 of the umlaut and 4 of "tail" make 133. A cut at 128 bytes would keep half
  // of the umlaut, so the whole character has to go and 127 bytes remain.
  const std::string long_name = std::string(127, 'x') + "\xC3\xA4" + "tail";  // The cut falls inside the umlaut.
  engine.OnGetCustomFunctions = [&](std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& definitions) {
    definitions.push_back(Definition(long_name, 6, 200));
    // Pushes 1029 more, 1030 in all. The long name takes position 1, so F1 is at 2 and F1023 at
    // 1024; F1024 is the first one left out.
    for (int i = 1; i < 1030; ++i) definitions.push_back(Definition("F" + std::to_string(i), 6));
  };
  engine.Initialize("zodave.lck");
  EXPECT_EQ(engine.FunctionCount(), 1024);
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(1)->FunctionName, std::string(127, 'x'));
  // 200 parameters were asked for; the definition keeps 64.
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(1)->ParamCount, 64);
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(1024)->FunctionName, "F1023");
  EXPECT_EQ(engine.GetFunctionDefinitionByName("F1024"), nullptr);

  // A handler that raises leaves no definition; the exception reaches the caller of Initialize.
  engine.OnGetCustomFunctions = [](std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& definitions) {
    // Pushed before the throw, so that there is a partial list which must not survive.
    definitions.push_back(Definition("Halb", 6));
    throw std::runtime_error("no functions");
  };
  EXPECT_THROW(engine.Initialize("zodave.lck"), std::runtime_error);
  // Neither "Halb" nor any of the 1024 functions from the first Initialize is left, although Reset
  // was not called in between.
  EXPECT_EQ(engine.FunctionCount(), 0);
}

// Reaches the same engine by the other route, through GetEngineServices, for looking up a
// definition as well as for running a function. It covers no handler, a result, a null argument
// and a raising handler, in that order.
TEST(EngineEvents, CustomFunctionsServeTheRuntimeLibraryThroughTheEngineServices) {
  TZODAVEEngineManager engine;
  engine.OnGetCustomFunctions = [](std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& definitions) {
    definitions.push_back(Definition("Verdoppeln", 6, 1));
  };
  engine.Initialize("zodave.lck");
  // Built from this engine before the services are fetched and kept to the end of the test; the
  // services then answer with this engine's definitions.
  TZODAVEEngineManagerHandOver hand_over(engine);
  TZODAVEEngineServices& services = GetEngineServices();
  // The same object again, found without regard to case.
  EXPECT_EQ(services.GetFunctionDefinitionByName("VERDOPPELN"), engine.GetFunctionDefinitionByPos(1));

  // One integer argument in the engine parameter format: [flag 1][4 bytes little-endian].
  TZODAVEFieldDefinition param{.FieldNum = 1, .FieldName = "Param_1", .DataType = 6, .DataSize = 4, .Offset = 0};
  const TZODAVEFieldDefinition* params[] = {&param};
  // The flag at Offset 0 is 1, so the argument is not null. The value starts one byte later: 21,
  // 0, 0, 0 is the integer 21, lowest byte first.
  const uint8_t values[] = {1, 21, 0, 0, 0};
  // Asks for result type 6, the type the function was defined with above.
  const TZODAVECustomFunctionCall call{.FunctionName = "VERDOPPELN",
                                       .InParamDefinitions = params,
                                       .InRecordBuffer = values,
                                       .ResultDataType = 6};
  EXPECT_FALSE(services.CustomFunction(call).has_value());  // No handler: no result.

  engine.OnCustomFunction = [](const TZODAVECustomFunctionCall& c) -> std::optional<std::vector<uint8_t>> {
    // The count is checked before the first definition is used, so a call with other arguments
    // gives a null result instead of reading past the end.
    if (c.FunctionName != "VERDOPPELN" || c.InParamDefinitions.size() != 1) return std::nullopt;
    const TZODAVEFieldDefinition& p = *c.InParamDefinitions[0];
    if (c.InRecordBuffer[p.Offset] == 0) return std::nullopt;  // Null argument: null result.
    // Doubles the lowest byte only, which is enough here: 21 * 2 = 42 still fits into one byte.
    const uint8_t doubled = static_cast<uint8_t>(c.InRecordBuffer[p.Offset + 1] * 2);
    // The result is the bare four-byte value, without the leading flag that a parameter has; a
    // null result is expressed by the empty optional instead.
    return std::vector<uint8_t>{doubled, 0, 0, 0};
  };
  EXPECT_EQ(services.CustomFunction(call), (std::vector<uint8_t>{42, 0, 0, 0}));
  const uint8_t null_values[] = {0, 0, 0, 0, 0};
  // Differs from the first call only in its buffer, whose flag byte is 0, so the missing result
  // can only come from the null argument.
  TZODAVECustomFunctionCall null_call = call;
  null_call.InRecordBuffer = null_values;
  EXPECT_FALSE(services.CustomFunction(null_call).has_value());

  engine.OnCustomFunction = [](const TZODAVECustomFunctionCall&) -> std::optional<std::vector<uint8_t>> {
    throw std::runtime_error("function failed");
  };
  // The function's exception goes through the services to the caller; it is not turned into a null
  // result.
  EXPECT_THROW(services.CustomFunction(call), std::runtime_error);
}

// --- Server administration and events, against a fake server manager ---

// An in-memory configuration that records every call.
class FakeConfiguration : public IZODAVEServerConfiguration {
 public:
  // Lets a test show that a request was refused before the configuration was asked: the list is
  // then still empty.
  std::vector<std::string> calls;  // Names of the calls made.
  std::map<std::string, TZODAVEServerUser> users;
  std::map<std::string, TZODAVEServerDatabase> databases;
  // The key is what Pair builds, for example "Lager/Anna"; the value holds the rights as bits.
  std::map<std::string, uint32_t> database_users;  // "database/user".
  std::map<std::string, std::string> procedures;
  std::map<std::string, uint32_t> procedure_users;  // "procedure/user".
  std::map<std::string, TZODAVEServerEvent> events;
  TZODAVEServerConfig config;
  std::vector<std::string> authorized{"*"};
  std::vector<std::string> blocked;
  bool folder_fails = false;  // Add/ModifyDatabase cannot make the data folder.

  // Keys only appends. That a caller gets a list without its old entries is therefore the work of
  // the delegation.
  void GetUserList(rtl::StringList& list) override { Keys("GetUserList", users, list); }
  bool GetUser(std::string_view n, TZODAVEServerUser& u) override { return Get("GetUser", users, n, u); }
  bool AddUser(std::string_view n, const TZODAVEServerUser& u) override { return Add("AddUser", users, n, u); }
  bool ModifyUser(std::string_view n, const TZODAVEServerUser& u) override { return Modify("ModifyUser", users, n, u); }
  bool ModifyUserPassword(std::string_view n, std::string_view p) override {
    calls.push_back("ModifyUserPassword");
    auto it = users.find(std::string(n));
    // An unknown user gives False, which the engine reports as 11291.
    if (it == users.end()) return false;
    // Replaces the password alone; description, administrator flag and connection limit stay as
    // they are.
    it->second.UserPassword = p;
    return true;
  }
  bool DeleteUser(std::string_view n) override { return Delete("DeleteUser", users, n); }

  void GetAllDatabaseList(rtl::StringList& list) override { Keys("GetAllDatabaseList", databases, list); }
  bool GetDatabase(std::string_view n, TZODAVEServerDatabase& d) override {
    return Get("GetDatabase", databases, n, d);
  }
  bool AddDatabase(std::string_view n, const TZODAVEServerDatabase& d, bool& directory_error) override {
    // Written on success too, so the caller always reads a defined value.
    directory_error = folder_fails;
    // With a failing folder the second operand is not evaluated, so nothing is stored. False
    // together with directory_error means 11293, False without it means the name exists, 11295.
    return !folder_fails && Add("AddDatabase", databases, n, d);
  }
  bool ModifyDatabase(std::string_view n, const TZODAVEServerDatabase& d, bool& directory_error) override {
    // The folder matters only for a configured database. An unknown one leaves directory_error
    // False and fails in Modify, so it is reported as 11294 and not as 11293.
    directory_error = folder_fails && databases.contains(std::string(n));
    return !directory_error && Modify("ModifyDatabase", databases, n, d);
  }
  bool DeleteDatabase(std::string_view n) override { return Delete("DeleteDatabase", databases, n); }
  bool GetDatabaseUserList(std::string_view n, rtl::StringList& list) override {
    calls.push_back("GetDatabaseUserList");
    // False stands for an unknown database; a known one without users returns True and adds no
    // names.
    if (!databases.contains(std::string(n))) return false;
    // Picks the keys that begin with the database name and a slash. For "Lager" the key
    // "Lager/Anna" is cut after 5 + 1 characters, leaving "Anna". The slash in the prefix keeps a
    // longer name such as "Lager2" from matching.
    for (const auto& [key, rights] : database_users)
      if (key.starts_with(std::string(n) + "/")) list.Add(key.substr(n.size() + 1));
    return true;
  }
  bool GetDatabaseUser(std::string_view d, std::string_view u, uint32_t& r) override {
    // Looks for the pair only and does not notice that the database itself is missing. The engine
    // has to check the database first to tell 11294 from 11297.
    return Get("GetDatabaseUser", database_users, Pair(d, u), r);
  }
  bool AddDatabaseUser(std::string_view d, std::string_view u, uint32_t r) override {
    return Add("AddDatabaseUser", database_users, Pair(d, u), r);
  }
  bool ModifyDatabaseUser(std::string_view d, std::string_view u, uint32_t r) override {
    return Modify("ModifyDatabaseUser", database_users, Pair(d, u), r);
  }
  bool DeleteDatabaseUser(std::string_view d, std::string_view u) override {
    return Delete("DeleteDatabaseUser", database_users, Pair(d, u));
  }

  void GetAllProcedureList(rtl::StringList& list) override { Keys("GetAllProcedureList", procedures, list); }
  bool GetProcedure(std::string_view n, std::string& d) override { return Get("GetProcedure", procedures, n, d); }
  bool AddProcedure(std::string_view n, std::string_view d) override {
    return Add("AddProcedure", procedures, n, std::string(d));
  }
  bool ModifyProcedure(std::string_view n, std::string_view d) override {
    return Modify("ModifyProcedure", procedures, n, std::string(d));
  }
  bool DeleteProcedure(std::string_view n) override { return Delete("DeleteProcedure", procedures, n); }
  // Adds no names to the list; whether the procedure exists is all that the tests ask of it.
  bool GetProcedureUserList(std::string_view n, rtl::StringList&) override {
    calls.push_back("GetProcedureUserList");
    return procedures.contains(std::string(n));
  }
  bool GetProcedureUser(std::string_view p, std::string_view u, uint32_t& r) override {
    // As with database users, a missing pair gives False whether the procedure or only the
    // authorization is absent.
    return Get("GetProcedureUser", procedure_users, Pair(p, u), r);
  }
  bool AddProcedureUser(std::string_view p, std::string_view u, uint32_t r) override {
    return Add("AddProcedureUser", procedure_users, Pair(p, u), r);
  }
  bool ModifyProcedureUser(std::string_view p, std::string_view u, uint32_t r) override {
    return Modify("ModifyProcedureUser", procedure_users, Pair(p, u), r);
  }
  bool DeleteProcedureUser(std::string_view p, std::string_view u) override {
    return Delete("DeleteProcedureUser", procedure_users, Pair(p, u));
  }

  void GetEventList(rtl::StringList& list) override { Keys("GetEventList", events, list); }
  bool GetEvent(std::string_view n, TZODAVEServerEvent& e) override { return Get("GetEvent", events, n, e); }
  bool AddEvent(std::string_view n, const TZODAVEServerEvent& e) override { return Add("AddEvent", events, n, e); }
  bool ModifyEvent(std::string_view n, const TZODAVEServerEvent& e) override {
    return Modify("ModifyEvent", events, n, e);
  }
  bool DeleteEvent(std::string_view n) override { return Delete("DeleteEvent", events, n); }

  void GetServer(TZODAVEServerConfig& c, rtl::StringList& a, rtl::StringList& b) override {
    calls.push_back("GetServer");
    c = config;
    // Appends to what the caller passed, so entries left in the lists would stay if the engine did
    // not empty them first.
    a.AddStrings(authorized);
    b.AddStrings(blocked);
  }
  void ModifyServer(const TZODAVEServerConfig& c, const rtl::StringList& a, const rtl::StringList& b) override {
    calls.push_back("ModifyServer");
    // Stores the settings exactly as received. An adjusted ConnectTimeout read from here was
    // therefore adjusted by the engine.
    config = c;
    authorized = a.ToVector();
    blocked = b.ToVector();
  }

 private:
  // Joins both names into one map key, "Lager" and "Anna" becoming "Lager/Anna". Names used in
  // these tests must not contain a slash, or two pairs could share a key.
  static std::string Pair(std::string_view a, std::string_view b) { return std::string(a) + "/" + std::string(b); }
  // Records the call, then appends the names in the sorted order of the map.
  template <class Map>
  void Keys(const char* call, const Map& map, rtl::StringList& list) {
    calls.push_back(call);
    for (const auto& entry : map) list.Add(entry.first);
  }
  // Copies the whole entry, for a scheduled event including EventInProgress. When the name is
  // missing, value stays untouched.
  template <class Map, class Value>
  bool Get(const char* call, const Map& map, std::string_view name, Value& value) {
    calls.push_back(call);
    auto it = map.find(std::string(name));
    if (it == map.end()) return false;
    value = it->second;
    return true;
  }
  // emplace does not overwrite: for a name already there it leaves the old entry alone and its
  // second member is False, which is the result an Add needs.
  template <class Map, class Value>
  bool Add(const char* call, Map& map, std::string_view name, const Value& value) {
    calls.push_back(call);
    return map.emplace(std::string(name), value).second;
  }
  // Searches with find because indexing the map would create the missing entry, and an unknown
  // name has to fail.
  template <class Map, class Value>
  bool Modify(const char* call, Map& map, std::string_view name, const Value& value) {
    calls.push_back(call);
    auto it = map.find(std::string(name));
    if (it == map.end()) return false;
    it->second = value;
    return true;
  }
  // erase returns the number of entries removed, 0 or 1 in a map, so False means the name was
  // unknown.
  template <class Map>
  bool Delete(const char* call, Map& map, std::string_view name) {
    calls.push_back(call);
    return map.erase(std::string(name)) == 1;
  }
};

// What the test sees of the fake server manager, which the engine owns.
struct ServerProbe {
  // Kept here and not in the server manager, so that the stored data survives Reset and is there
  // for the next server manager.
  FakeConfiguration configuration;
  std::vector<std::string> calls;      // Calls of the server manager itself.
  // In milliseconds, while DeadSessionInterval is in seconds: 45 there arrives as 45000 here.
  uint32_t dead_session_interval = 0;  // Last interval given to the dead-session timer.
  // Together with destroyed it shows how long the engine keeps its server manager: after Reset and
  // a second Initialize, created is 2 and destroyed 1.
  int created = 0;
  int destroyed = 0;
  std::string created_with;            // The server name of the settings it was made with.
};

// Keeps nothing of its own and writes everything to the probe, which a test can still read once
// the engine has freed the object. Its figures differ from 0, so a forwarded result cannot be
// mistaken for that of an engine without a server manager.
class FakeServerManager : public IZODAVEServerManager {
 public:
  explicit FakeServerManager(ServerProbe& probe) : probe_(probe) { ++probe_.created; }
  ~FakeServerManager() override { ++probe_.destroyed; }

  // Fixed, and not taken from the settings, so the name stays the same after an Initialize without
  // settings. Tests expect it as the remote name of the errors.
  std::string Name() const override { return "Zentrale"; }
  IZODAVEServerConfiguration& Configuration() override { return probe_.configuration; }
  void SetDeadSessionTimerInterval(uint32_t milliseconds) override { probe_.dead_session_interval = milliseconds; }
  void StartAdminServer() override { probe_.calls.push_back("StartAdminServer"); }
  void StopAdminServer() override { probe_.calls.push_back("StopAdminServer"); }
  void StartMainServer() override { probe_.calls.push_back("StartMainServer"); }
  void StopMainServer() override { probe_.calls.push_back("StopMainServer"); }
  double GetUTCDateTime() override { return 45000.25; }
  int64_t GetUpTime() override { return 3600; }
  double GetMemoryUsage() override { return 1.5; }
  int32_t GetServerSessionCount() override { return 3; }
  int32_t GetConnectedServerSessionCount() override { return 2; }
  bool GetServerSessionInfo(int32_t session_num, TZODAVEServerSessionInfo& info) override {
    // There is exactly one session, at position 1 with ID 77; any other position gives False and
    // leaves info unchanged.
    if (session_num != 1) return false;
    info.SessionID = 77;
    info.UserName = "Admin";
    return true;
  }
  // Only the ID of that one session succeeds, which lets the tests see the ID arrive and the
  // result come back.
  bool DisconnectServerSession(int32_t session_id) override { return session_id == 77; }
  bool RemoveServerSession(int32_t session_id) override { return session_id == 77; }

 private:
  ServerProbe& probe_;  // Borrowed; outlives the server manager.
};

// An engine with a server manager factory that makes fake server managers.
struct ServerEngine {
  // The server flag and the factory have to be set before Initialize, since that is where the
  // server manager is made.
  explicit ServerEngine(bool is_server) {
    engine.SetIsServer(is_server);
    // The factory captures this and writes to the probe on each use, also on a later Initialize,
    // so the object must stay where it was built.
    engine.SetServerManagerFactory([this](const TZODAVEServerSettings& settings) {
      probe.created_with = settings.server_name;
      return std::make_unique<FakeServerManager>(probe);
    });
    engine.Initialize("zodave.lck", TZODAVEServerSettings{.server_name = "Zentrale"});
  }
  ServerProbe probe;  // Declared first: outlives the engine's server manager.
  TZODAVEEngineManager engine;
};

// The engine error that `action` raises; fails when it raises none.
EZODAVEEngineError ErrorOf(const std::function<void()>& action) {
  // Catches engine errors only; an exception of another type travels on and fails the test. The
  // error is returned as a copy, which remains valid after the handler ends.
  try {
    action();
  } catch (const EZODAVEEngineError& e) {
    return e;
  }
  // Not fatal, because FAIL can be used only in functions that return void. The error with code 0
  // below then fails the caller's comparison of codes as well.
  ADD_FAILURE() << "no engine error raised";
  return EZODAVEEngineError(0, "");
}

TEST(EngineEvents, AReservedDatabaseNameIsRefusedWithoutTouchingTheConfiguration) {
  ServerEngine server(/*is_server=*/true);
  // Both reserved names in differing case, and the empty name, which gets the same code.
  for (const char* name : {"memory", "MEMORY", "Remote_Query", "remote_query", ""}) {
    SCOPED_TRACE(name);
    // The folder is given and the fake could store the database, so the name is the only ground
    // for refusal.
    const EZODAVEEngineError e = ErrorOf([&] { server.engine.AddServerDatabase(name, {.ServerPath = "/srv/x"}); });
    EXPECT_EQ(e.ErrorCode(), ZODAVE_REMOTEINVDB);
    EXPECT_EQ(e.ErrorRemoteName(), "Zentrale");
  }
  // The name is checked before the configuration is called at all, not merely before something is
  // stored.
  EXPECT_TRUE(server.probe.configuration.calls.empty());
  EXPECT_TRUE(server.probe.configuration.databases.empty());
}

// Follows one failing call through both places where its details appear: the exception with its
// message text, and the last error kept by the engine.
TEST(EngineEvents, AnUnknownUserIsReportedWithItsNameAndTheServersName) {
  ServerEngine server(/*is_server=*/true);
  TZODAVEServerUser user;
  const EZODAVEEngineError e = ErrorOf([&] { server.engine.GetServerUser("Niemand", user); });
  EXPECT_EQ(e.ErrorCode(), ZODAVE_REMOTENOUSER);
  // Looks for the name in its quotes and leaves the rest of the wording open.
  EXPECT_NE(std::string(e.what()).find("'Niemand'"), std::string::npos) << e.what();
  EXPECT_NE(std::string(e.what()).find("'Zentrale'"), std::string::npos) << e.what();
  // Raised through the engine manager: it is the engine's last error.
  EXPECT_EQ(server.engine.LastErrorNumber(), ZODAVE_REMOTENOUSER);
  EXPECT_EQ(server.engine.LastErrorContext().user_name, "Niemand");
  EXPECT_EQ(server.engine.LastErrorContext().remote_name, "Zentrale");
}

// Table of failing calls with the code and the names each has to report. Since every action fails,
// none changes the configuration, and the rows do not depend on their order.
TEST(EngineEvents, FailedConfigurationCallsBecomeEngineErrors) {
  ServerEngine server(/*is_server=*/true);
  TZODAVEEngineManager& engine = server.engine;
  FakeConfiguration& config = server.probe.configuration;
  // Written straight into the maps. Anna, Lager, Abschluss and Nachts exist; Bert, Archiv, Start
  // and Mittags, used in the table, do not.
  config.users["Anna"] = {};
  config.databases["Lager"] = {};
  config.database_users["Lager/Anna"] = 1;
  config.procedures["Abschluss"] = "";
  config.procedure_users["Abschluss/Anna"] = 1;
  config.events["Nachts"] = {};

  struct ErrorCase {
    const char* name;
    std::function<void()> action;
    // Given as a number in the table, so the numeric values themselves are pinned and not just the
    // names of the constants.
    uint16_t code;
    TZODAVEErrorContext context;  // The names expected besides the remote name.
  };
  // These serve the calls as arguments. The lambdas hold references to them, so they are declared
  // ahead of the table and live as long as it does.
  TZODAVEServerUser user;
  TZODAVEServerDatabase database;
  TZODAVEServerEvent event;
  std::string text;
  uint32_t rights = 0;
  rtl::StringList list;
  // Some rows settle which check comes first. A blank user pattern on the unknown database
  // "Archiv" expects 11296, while "Anna" on the same database expects 11294; "Start" does the same
  // for procedures with 11302 and 11300.
  const ErrorCase cases[] = {
      {"add user without name", [&] { engine.AddServerUser("", user); }, 11290, {}},
      {"add existing user", [&] { engine.AddServerUser("Anna", user); }, 11292, {.user_name = "Anna"}},
      {"modify unknown user", [&] { engine.ModifyServerUser("Bert", user); }, 11291, {.user_name = "Bert"}},
      {"password of unknown user", [&] { engine.ModifyServerUserPassword("Bert", "x"); }, 11291,
       {.user_name = "Bert"}},
      {"delete unknown user", [&] { engine.DeleteServerUser("Bert"); }, 11291, {.user_name = "Bert"}},
      {"get unknown database", [&] { engine.GetServerDatabase("Archiv", database); }, 11294,
       {.database_name = "Archiv"}},
      {"add existing database", [&] { engine.AddServerDatabase("Lager", database); }, 11295,
       {.database_name = "Lager"}},
      {"modify unknown database", [&] { engine.ModifyServerDatabase("Archiv", database); }, 11294,
       {.database_name = "Archiv"}},
      {"delete unknown database", [&] { engine.DeleteServerDatabase("Archiv"); }, 11294,
       {.database_name = "Archiv"}},
      {"users of unknown database", [&] { engine.GetServerDatabaseUserNames("Archiv", list); }, 11294,
       {.database_name = "Archiv"}},
      {"user of unknown database", [&] { engine.GetServerDatabaseUser("Archiv", "Anna", rights); }, 11294,
       {.database_name = "Archiv"}},
      {"unauthorized database user", [&] { engine.GetServerDatabaseUser("Lager", "Bert", rights); }, 11297,
       {.user_name = "Bert", .database_name = "Lager"}},
      {"authorize a blank pattern", [&] { engine.AddServerDatabaseUser("Archiv", "", 3); }, 11296,
       {.database_name = "Archiv"}},
      {"authorize twice", [&] { engine.AddServerDatabaseUser("Lager", "Anna", 3); }, 11298,
       {.user_name = "Anna", .database_name = "Lager"}},
      {"modify unauthorized", [&] { engine.ModifyServerDatabaseUser("Lager", "Bert", 3); }, 11297,
       {.user_name = "Bert", .database_name = "Lager"}},
      {"delete unauthorized", [&] { engine.DeleteServerDatabaseUser("Lager", "Bert"); }, 11297,
       {.user_name = "Bert", .database_name = "Lager"}},
      {"add procedure without name", [&] { engine.AddServerProcedure("", "d"); }, 11299, {}},
      {"add existing procedure", [&] { engine.AddServerProcedure("Abschluss", "d"); }, 11301,
       {.procedure_name = "Abschluss"}},
      {"get unknown procedure", [&] { engine.GetServerProcedure("Start", text); }, 11300,
       {.procedure_name = "Start"}},
      {"users of unknown procedure", [&] { engine.GetServerProcedureUserNames("Start", list); }, 11300,
       {.procedure_name = "Start"}},
      {"unauthorized procedure user", [&] { engine.GetServerProcedureUser("Abschluss", "Bert", rights); }, 11303,
       {.user_name = "Bert", .procedure_name = "Abschluss"}},
      {"blank procedure user pattern", [&] { engine.AddServerProcedureUser("Start", "", 1); }, 11302,
       {.procedure_name = "Start"}},
      {"procedure user twice", [&] { engine.AddServerProcedureUser("Abschluss", "Anna", 1); }, 11304,
       {.user_name = "Anna", .procedure_name = "Abschluss"}},
      {"user of unknown procedure", [&] { engine.DeleteServerProcedureUser("Start", "Anna"); }, 11300,
       {.procedure_name = "Start"}},
      {"add event without name", [&] { engine.AddServerEvent("", event); }, 11305, {}},
      {"add existing event", [&] { engine.AddServerEvent("Nachts", event); }, 11307, {.event_name = "Nachts"}},
      {"modify unknown event", [&] { engine.ModifyServerEvent("Mittags", event); }, 11306,
       {.event_name = "Mittags"}},
      {"delete unknown event", [&] { engine.DeleteServerEvent("Mittags"); }, 11306, {.event_name = "Mittags"}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EZODAVEEngineError e = ErrorOf(c.action);
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_EQ(e.ErrorRemoteName(), "Zentrale");
    // A name the row does not list is expected to be empty, so a name carried over from an earlier
    // error would be noticed.
    EXPECT_EQ(e.ErrorUserName(), c.context.user_name);
    EXPECT_EQ(e.ErrorDatabaseName(), c.context.database_name);
    // The procedure and event names are read from the engine's last error, which also shows that
    // each failure was recorded there.
    EXPECT_EQ(engine.LastErrorContext().procedure_name, c.context.procedure_name);
    EXPECT_EQ(engine.LastErrorContext().event_name, c.context.event_name);
  }

  // A data folder that cannot be made: 11293 on add and modify.
  config.folder_fails = true;
  // The switch is turned on only after the table: with it on, adding the existing "Lager" would
  // give the folder error instead of 11295.
  EXPECT_EQ(ErrorOf([&] { engine.AddServerDatabase("Neu", database); }).ErrorCode(), ZODAVE_REMOTEINVDB);
  // "Lager" is configured, which is needed to get as far as the folder; an unknown database would
  // give 11294.
  EXPECT_EQ(ErrorOf([&] { engine.ModifyServerDatabase("Lager", database); }).ErrorCode(), ZODAVE_REMOTEINVDB);
}

// Walks through the successful calls and ends with the life of the server manager over Reset and a
// second Initialize.
TEST(EngineEvents, ServerAdministrationForwardsToTheServerManager) {
  ServerEngine server(/*is_server=*/true);
  TZODAVEEngineManager& engine = server.engine;
  EXPECT_EQ(server.probe.created, 1);
  EXPECT_EQ(server.probe.created_with, "Zentrale");
  // Fatal, because without a server manager everything below would quietly do nothing.
  ASSERT_NE(engine.ServerManager(), nullptr);

  engine.AddServerUser("Anna", {.UserPassword = "geheim", .IsAdministrator = true, .MaxConnections = 4});
  engine.ModifyServerUserPassword("Anna", "neu");
  TZODAVEServerUser user;
  engine.GetServerUser("Anna", user);
  // The new password next to the old administrator flag shows that only the password was replaced.
  EXPECT_EQ(user.UserPassword, "neu");
  EXPECT_TRUE(user.IsAdministrator);
  engine.AddServerDatabase("Lager", {.DatabaseDescription = "Waren", .ServerPath = "/srv/lager"});
  // Rights 5 is binary 101, database rights 0 and 2; the same number has to come back below.
  engine.AddServerDatabaseUser("Lager", "Anna", 5);
  uint32_t rights = 0;
  engine.GetServerDatabaseUser("Lager", "Anna", rights);
  EXPECT_EQ(rights, 5u);
  rtl::StringList names;
  // The fake only appends, so this entry disappears only if the engine empties the list before it
  // asks.
  names.Add("left over");
  engine.GetServerUserNames(names);
  EXPECT_EQ(names.ToVector(), std::vector<std::string>{"Anna"});
  // Uses the list again while it still holds "Anna"; without emptying it first there would be two
  // entries.
  engine.GetServerDatabaseUserNames("Lager", names);
  EXPECT_EQ(names.ToVector(), std::vector<std::string>{"Anna"});

  // The event's in-progress flag is not passed on.
  server.probe.configuration.events["Nachts"] = {.EventDescription = "Sicherung", .EventInterval = 5,
                                                 .EventInProgress = true};
  TZODAVEServerEvent event;
  engine.GetServerEvent("Nachts", event);
  EXPECT_EQ(event.EventDescription, "Sicherung");
  EXPECT_EQ(event.EventInterval, 5);
  // The stored event has the flag set and the fake copies it, so the engine must keep it from the
  // caller, whose own value False stays.
  EXPECT_FALSE(event.EventInProgress);

  // A connect time-out below 60 seconds is stored as 60; the dead-session timer gets the interval in ms.
  struct TimeoutCase {
    uint16_t given;
    uint16_t stored;
  };
  // Values on both sides of the limit: 30 is raised, 60 and 90 stay. 0 is raised to 60 as well and
  // does not mean "no time-out".
  for (const TimeoutCase& c : {TimeoutCase{30, 60}, TimeoutCase{0, 60}, TimeoutCase{60, 60}, TimeoutCase{90, 90}}) {
    SCOPED_TRACE(c.given);
    rtl::StringList authorized;
    authorized.Add("127.0.0.1");
    engine.ModifyServerConfig({.ConnectTimeout = c.given, .DeadSessionInterval = 45}, authorized, rtl::StringList());
    EXPECT_EQ(server.probe.configuration.config.ConnectTimeout, c.stored);
    // 45 seconds * 1000 = 45000 milliseconds.
    EXPECT_EQ(server.probe.dead_session_interval, 45000u);
    TZODAVEServerConfig read;
    rtl::StringList read_authorized;
    rtl::StringList read_blocked;
    read_blocked.Add("left over");
    engine.GetServerConfig(read, read_authorized, read_blocked);
    EXPECT_EQ(read.ConnectTimeout, c.stored);
    // The pattern "*" the fake starts with is gone: ModifyServerConfig replaces the address lists
    // and does not add to them.
    EXPECT_EQ(read_authorized.ToVector(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(read_blocked.Empty());
  }

  // Starts one server and stops the other, so a mix-up of main and admin or of start and stop
  // shows in the recorded calls.
  engine.StartMainServer();
  engine.StopAdminServer();
  EXPECT_EQ(server.probe.calls, (std::vector<std::string>{"StartMainServer", "StopAdminServer"}));
  // 45000.25 and 1.5 are exact in binary and pass through unchanged, so they can be compared for
  // equality.
  EXPECT_EQ(engine.GetServerUTCDateTime(), 45000.25);
  EXPECT_EQ(engine.GetServerUpTime(), 3600);
  EXPECT_EQ(engine.GetServerMemoryUsage(), 1.5);
  EXPECT_EQ(engine.GetServerSessionCount(), 3);
  EXPECT_EQ(engine.GetServerConnectedSessionCount(), 2);
  TZODAVEServerSessionInfo info;
  EXPECT_TRUE(engine.GetServerSessionInfo(1, info));
  EXPECT_EQ(info.SessionID, 77);
  // A position without a session is reported by the result False and raises no error; the same
  // holds for an unknown session ID below.
  EXPECT_FALSE(engine.GetServerSessionInfo(2, info));
  EXPECT_TRUE(engine.DisconnectServerSession(77));
  EXPECT_FALSE(engine.RemoveServerSession(78));

  // Reset frees the server manager; Initialize makes a new one.
  engine.Reset();
  EXPECT_EQ(server.probe.destroyed, 1);
  EXPECT_EQ(engine.ServerManager(), nullptr);
  // No factory is set again: Reset frees the server manager but keeps the factory installed.
  engine.Initialize("zodave.lck");
  EXPECT_EQ(server.probe.created, 2);
}

// The factory is installed here too, so only the missing server flag keeps the engine from making
// a server manager and from doing any of the work.
TEST(EngineEvents, OnAnEngineThatIsNoServerListsComeBackEmptyAndNothingIsDone) {
  ServerEngine client(/*is_server=*/false);
  TZODAVEEngineManager& engine = client.engine;
  EXPECT_EQ(client.probe.created, 0);
  EXPECT_EQ(engine.ServerManager(), nullptr);

  // Counts every handler that runs; it has to be 0 at the end although the handlers are assigned.
  int fired = 0;
  engine.OnServerStart = [&] { ++fired; };
  engine.OnServerStop = [&] { ++fired; };
  // Would report 7, so the 0 expected further down shows that the handler was not asked.
  engine.OnServerLogCount = [&](int32_t& count) { count = 7, ++fired; };
  engine.OnServerConnect = [&](bool, std::string_view, std::unique_ptr<rtl::Object>& data) {
    data = std::make_unique<rtl::Object>(), ++fired;
  };
  engine.OnServerProcedure = [&](TZODAVEEngineSession*, std::string_view, const TZODAVEParamSet&,
                                 TZODAVEParamSet&) { ++fired; };

  using Lister = std::function<void(rtl::StringList&)>;
  // Each row fills one list through a different operation, so that all of them get the same check
  // with a list that is not empty beforehand.
  const std::pair<const char*, Lister> listers[] = {
      {"users", [&](rtl::StringList& l) { engine.GetServerUserNames(l); }},
      {"databases", [&](rtl::StringList& l) { engine.GetServerDatabaseNames(l); }},
      {"database users", [&](rtl::StringList& l) { engine.GetServerDatabaseUserNames("Lager", l); }},
      {"procedures", [&](rtl::StringList& l) { engine.GetServerProcedureNames(l); }},
      {"procedure users", [&](rtl::StringList& l) { engine.GetServerProcedureUserNames("Abschluss", l); }},
      {"events", [&](rtl::StringList& l) { engine.GetServerEventNames(l); }},
      {"authorized addresses", [&](rtl::StringList& l) {
         // The settings and the blocked list are needed only for the call; this row looks at the
         // authorized addresses.
         TZODAVEServerConfig config;
         rtl::StringList blocked;
         engine.GetServerConfig(config, l, blocked);
       }},
  };
  for (const auto& [name, lister] : listers) {
    SCOPED_TRACE(name);
    rtl::StringList list;
    list.Add("left over");
    lister(list);
    EXPECT_TRUE(list.Empty());
  }

  // Nothing raises and nothing is done, even for calls that would fail on a server.
  TZODAVEServerUser user{.UserPassword = "unchanged"};
  engine.AddServerUser("", user);
  engine.AddServerDatabase("memory", {});
  engine.GetServerUser("Niemand", user);
  // The record is left as the caller filled it; it is not reset to defaults.
  EXPECT_EQ(user.UserPassword, "unchanged");
  engine.ModifyServerConfig({.ConnectTimeout = 30}, rtl::StringList(), rtl::StringList());
  engine.StartMainServer();
  EXPECT_EQ(engine.GetServerUTCDateTime(), 0);
  EXPECT_EQ(engine.GetServerUpTime(), 0);
  EXPECT_EQ(engine.GetServerMemoryUsage(), 0);
  EXPECT_EQ(engine.GetServerSessionCount(), 0);
  EXPECT_EQ(engine.GetServerConnectedSessionCount(), 0);
  TZODAVEServerSessionInfo info;
  EXPECT_FALSE(engine.GetServerSessionInfo(1, info));
  EXPECT_FALSE(engine.DisconnectServerSession(77));
  EXPECT_FALSE(engine.RemoveServerSession(77));

  engine.ServerStart();
  engine.ServerStop();
  EXPECT_EQ(engine.GetServerLogCount(), 0);
  EXPECT_EQ(engine.ServerConnect(false, "10.0.0.1"), nullptr);
  TZODAVEParamSet out;
  // Filled beforehand, because the results are emptied even where no procedure runs.
  out.values = {1, 2, 3};
  // The null session does no harm here, as the call ends before the handler and its flag.
  engine.ServerProcedure(nullptr, "Abschluss", TZODAVEParamSet(), out);
  EXPECT_TRUE(out.values.empty());
  EXPECT_EQ(fired, 0);
  // None of the calls left an error behind, not even the ones with an empty or reserved name.
  EXPECT_EQ(engine.LastErrorNumber(), 0);
  EXPECT_EQ(client.probe.created, 0);
}

// First fires events without handlers and expects neutral results, then follows a connection from
// connect to logout and collects what the handlers saw in one list.
TEST(EngineEvents, ServerEventsReachTheirHandlersOnAServerEngine) {
  ServerEngine server(/*is_server=*/true);
  TZODAVEEngineManager& engine = server.engine;
  std::vector<std::string> seen;
  // Unassigned: the neutral results.
  EXPECT_EQ(engine.GetServerLogCount(), 0);
  EXPECT_EQ(engine.GetServerLogRecord(1).Text, "");
  EXPECT_EQ(engine.ServerConnect(true, "10.0.0.1"), nullptr);
  bool completed = false;
  // Without a handler the flag keeps the caller's value, so the event does not count as completed.
  engine.ServerScheduledEvent("Nachts", completed);
  EXPECT_FALSE(completed);

  engine.OnServerStart = [&] { seen.push_back("start"); };
  engine.OnServerStop = [&] { seen.push_back("stop"); };
  engine.OnServerLogEvent = [&](const TZODAVELogRecord& r) { seen.push_back("log " + r.Text); };
  engine.OnServerLogCount = [&](int32_t& count) { count = 7; };
  engine.OnServerLogRecord = [&](int32_t number, TZODAVELogRecord& r) {
    EXPECT_EQ(r.ClientSession, 0u);  // Default-filled first.
    r.Text = "Eintrag " + std::to_string(number);
  };
  engine.OnServerConnect = [&](bool encrypted, std::string_view address, std::unique_ptr<rtl::Object>& data) {
    seen.push_back(std::string("connect ") + (encrypted ? "encrypted " : "") + std::string(address));
    data = std::make_unique<rtl::Object>();
  };
  engine.OnServerLogin = [&](std::string_view name, rtl::Object* data) {
    seen.push_back("login " + std::string(name) + (data != nullptr ? " with data" : ""));
  };
  engine.OnServerLogout = [&](std::unique_ptr<rtl::Object>& data) {
    // Frees the object through the reference to the caller's pointer, which is why data is null
    // after ServerLogout.
    data.reset();
    seen.push_back("logout");
  };
  engine.OnServerScheduledEvent = [&](std::string_view name, bool& done) {
    seen.push_back("event " + std::string(name));
    done = true;
  };

  engine.ServerStart();
  engine.LogServerEvent({.Text = "hallo"});
  EXPECT_EQ(engine.GetServerLogCount(), 7);
  EXPECT_EQ(engine.GetServerLogRecord(3).Text, "Eintrag 3");
  std::unique_ptr<rtl::Object> data = engine.ServerConnect(true, "10.0.0.1");
  ASSERT_NE(data, nullptr);
  // Passes a plain pointer: the login handler may use the object, but data still owns it.
  engine.ServerLogin("Anna", data.get());
  engine.ServerLogout(data);
  EXPECT_EQ(data, nullptr);
  engine.ServerScheduledEvent("Nachts", completed);
  EXPECT_TRUE(completed);
  engine.ServerStop();
  engine.Reset();
  engine.ServerStop();  // No server manager any more: nothing.
  // The order is checked as well. "stop" appears once although ServerStop was called twice, since
  // the second call came after Reset. The handlers for log count and log record add nothing to the
  // list.
  EXPECT_EQ(seen, (std::vector<std::string>{"start", "log hallo", "connect encrypted 10.0.0.1",
                                            "login Anna with data", "logout", "event Nachts", "stop"}));
}

// Runs the handler once to success and once to an exception; both times the flag must be set
// inside and cleared afterwards, and the results must be empty on entry.
TEST(EngineEvents, AServerProcedureRunsWithTheInsideEngineFlagSet) {
  ServerEngine server(/*is_server=*/true);
  TZODAVEEngineManager& engine = server.engine;
  FakeSession session;
  bool inside_during_call = false;
  engine.OnServerProcedure = [&](TZODAVEEngineSession* s, std::string_view name, const TZODAVEParamSet& in,
                                 TZODAVEParamSet& out) {
    inside_during_call = s->InsideEngine();
    // All three parts must be empty. In the first call this removes the blob put in below, in the
    // second the values that "Echo" returned.
    EXPECT_TRUE(out.definitions.empty() && out.values.empty() && out.blobs.empty());
    if (name == "Fehler") throw std::runtime_error("procedure failed");
    out.values = in.values;
  };
  TZODAVEParamSet in;
  in.values = {1, 42};
  TZODAVEParamSet out;
  out.blobs = {"left over"};
  engine.ServerProcedure(&session, "Echo", in, out);
  EXPECT_TRUE(inside_during_call);
  EXPECT_FALSE(session.InsideEngine());
  EXPECT_EQ(out.values, in.values);
  EXPECT_TRUE(out.blobs.empty());

  // Cleared so that the second call has to prove the flag anew; otherwise the True of the first
  // would still stand.
  inside_during_call = false;
  EXPECT_THROW(engine.ServerProcedure(&session, "Fehler", in, out), std::runtime_error);
  EXPECT_TRUE(inside_during_call);
  // The flag is put back although the handler left through an exception.
  EXPECT_FALSE(session.InsideEngine());
}

}  // namespace
}  // namespace orvelle::db
