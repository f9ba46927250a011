// The engine component's server administration, locale queries and text-index helpers: the active-engine rule, a
// client engine that answers with empty lists and ignores changes, a server engine whose administration reaches a
// recording server with rights masks and days counted from 1, and the server log read through the log events with
// the record's bytes checked against Python's struct.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/components/engine/engine_component.h"
#include "db/components/engine/record_layouts.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/fake_server_manager.h"
#include "db/components/engine/zodave_string_list.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

::testing::Environment* const engine_services_admin_engine_environment = testing::RegisterEngineEnvironment();

using testing::TEngineFixture;

// Calls the engine component's administration, locale and text-index methods in three states:
// inactive, active as a client and active as a server. For the server state the fixture installs a
// recording server whose state lives in server_, so a test can read what the engine wrote there,
// or change it and see what the engine reads back. The factory has to be installed before
// activation, which creates the server manager. EveryOperation supplies one shared list of calls
// for the inactive and the client state.
class ServerAdministration : public TEngineFixture {
 protected:
  void TearDown() override {
    TEngineFixture::TearDown();  // Deactivates: the fake server is freed while server_ still exists.
    // The engine instance outlives the fixture, so the factory is withdrawn before server_ is
    // destroyed; otherwise a later activation could reach a dead object.
    Instance().Handle().SetServerManagerFactory({});
  }

  // Makes the engine a server engine over the recording server and activates it.
  void ActivateServer() {
    // The order matters: activation makes the server manager from the installed factory, and only
    // for an engine whose type is already etServer.
    test::InstallFakeServer(Instance().Handle(), server_);
    Engine().SetEngineType(etServer);
    Engine().SetActive(true);
  }

  test::FakeServerState server_;  // Outlives the engine's server manager (freed in TearDown).
};

// Copies the list into a vector, so that a failed comparison prints the items.
std::vector<std::string> Items(const rtl::StringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

// One call of every operation group, for the active-engine rule and the client engine.
struct Operation {
  std::string name;
  // Takes the engine as an argument and keeps its scratch variables inside the call, so one list
  // serves engines in different states.
  std::function<void(TZODAVEEngine&)> call;
};

std::vector<Operation> EveryOperation() {
  // Value-initialised, so no day and no month is selected.
  const TEventDays days{};
  const TEventMonths months{};
  return {
      {"GetServerUserNames", [](TZODAVEEngine& e) { rtl::StringList l; e.GetServerUserNames(l); }},
      {"AddServerUser", [](TZODAVEEngine& e) { e.AddServerUser("U", "P", "D", false, 1); }},
      {"GetServerDatabaseNames", [](TZODAVEEngine& e) { rtl::StringList l; e.GetServerDatabaseNames(l); }},
      {"AddServerDatabase", [](TZODAVEEngine& e) { e.AddServerDatabase("Db", "D", "/srv/db"); }},
      {"AddServerDatabaseUser", [](TZODAVEEngine& e) { e.AddServerDatabaseUser("Db", "U", TDatabaseRights{drRead}); }},
      {"GetServerProcedureNames", [](TZODAVEEngine& e) { rtl::StringList l; e.GetServerProcedureNames(l); }},
      {"AddServerProcedure", [](TZODAVEEngine& e) { e.AddServerProcedure("Proc", "D"); }},
      {"GetServerEventNames", [](TZODAVEEngine& e) { rtl::StringList l; e.GetServerEventNames(l); }},
      {"AddServerEvent",
       [days, months](TZODAVEEngine& e) {
         // The two arrays are captured by value because the returned functions outlive this
         // function's locals.
         e.AddServerEvent("Ev", "D", rtDaily, 0, 0, 0, 0, 0, days, md1st, wdSunday, months);
       }},
      {"GetServerConfig",
       [](TZODAVEEngine& e) {
         bool deny = false;
         uint16_t a = 0, b = 0, c = 0, d = 0, f = 0;
         std::string temp;
         rtl::StringList authorized, blocked;
         e.GetServerConfig(deny, a, b, c, d, f, temp, authorized, blocked);
       }},
      {"GetServerLogCount", [](TZODAVEEngine& e) { e.GetServerLogCount(); }},
      {"StartMainServer", [](TZODAVEEngine& e) { e.StartMainServer(); }},
      {"GetServerSessionCount", [](TZODAVEEngine& e) { e.GetServerSessionCount(); }},
      {"RemoveServerSession", [](TZODAVEEngine& e) { e.RemoveServerSession(1); }},
      {"IsValidLocale", [](TZODAVEEngine& e) { e.IsValidLocale(0); }},
      {"GetLocaleNames", [](TZODAVEEngine& e) { rtl::StringList l; e.GetLocaleNames(l); }},
  };
}

// The fixture, unlike EngineErrorTest, does not activate the engine in SetUp, so these calls meet
// an inactive one.
TEST_F(ServerAdministration, EveryOperationNeedsAnActiveEngine) {
  for (const Operation& op : EveryOperation()) {
    SCOPED_TRACE(op.name);
    try {
      op.call(Engine());
      ADD_FAILURE() << "no error";
    } catch (const data::EDatabaseError& e) {
      // The text is compared exactly, so an operation that fails for another reason does not pass
      // as obeying the rule.
      EXPECT_EQ(e.Message(), "Cannot perform this operation when the engine is not active");
    }
  }
}

TEST_F(ServerAdministration, AClientEngineAnswersEmptyAndIgnoresChanges) {
  // No engine type is set and no server is installed, so the engine runs as a client.
  Engine().SetActive(true);
  for (const Operation& op : EveryOperation()) {
    SCOPED_TRACE(op.name);
    // Calls that would change a server, such as AddServerUser, must return quietly here, though
    // there is nothing to change.
    EXPECT_NO_THROW(op.call(Engine()));
  }
  struct ListCase {
    std::string name;
    std::function<void(rtl::StringList&)> fill;
  };
  const std::vector<ListCase> lists = {
      {"users", [&](rtl::StringList& l) { Engine().GetServerUserNames(l); }},
      {"databases", [&](rtl::StringList& l) { Engine().GetServerDatabaseNames(l); }},
      {"database users", [&](rtl::StringList& l) { Engine().GetServerDatabaseUserNames("Db", l); }},
      {"procedures", [&](rtl::StringList& l) { Engine().GetServerProcedureNames(l); }},
      {"procedure users", [&](rtl::StringList& l) { Engine().GetServerProcedureUserNames("Proc", l); }},
      {"events", [&](rtl::StringList& l) { Engine().GetServerEventNames(l); }},
  };
  for (const ListCase& c : lists) {
    SCOPED_TRACE(c.name);
    rtl::StringList list;
    // The stale entry tells a list that was cleared from one that was merely left alone: without
    // it, a method that did nothing would pass too.
    list.Add("left over");
    c.fill(list);
    EXPECT_EQ(list.Count(), 0);
  }
  // Non-empty starting values serve the same purpose as the stale list entry: they must be
  // overwritten with empty text.
  std::string password = "old", description = "old";
  bool admin = true;
  uint16_t max_connections = 9;
  Engine().GetServerUser("U", password, description, admin, max_connections);
  EXPECT_EQ(password, "");
  EXPECT_EQ(description, "");
  std::string procedure_description = "old";
  Engine().GetServerProcedure("Proc", procedure_description);
  EXPECT_EQ(procedure_description, "");
  EXPECT_EQ(Engine().GetServerSessionCount(), 0);
  EXPECT_EQ(Engine().GetServerUpTime(), 0);
  int32_t id = 5;
  rtl::TDateTime created = 0, last = 0;
  std::string user = "kept", address, last_address;
  bool encrypted = false;
  // Here the rule differs from GetServerUser: the result is false and the user argument keeps the
  // caller's value, so a caller has to test the result before using the outputs.
  EXPECT_FALSE(Engine().GetServerSessionInfo(0, id, created, last, user, address, encrypted, last_address));
  EXPECT_EQ(user, "kept");
  EXPECT_EQ(Engine().GetServerLogCount(), 0);
  // A client has no log, yet asking for record 1 gives a blank record instead of an error.
  const TLogRecord record = Engine().GetServerLogRecord(1);
  EXPECT_EQ(record.Text, "");
  EXPECT_EQ(record.DateTime, 0);
}

TEST_F(ServerAdministration, AServerEngineForwardsWithRightsMasksAndDaysCountedFromOne) {
  ActivateServer();
  EXPECT_EQ(server_.created_with, "DBSRVR");
  // Activation starts the admin server before the main server; the recorded calls fix that order.
  EXPECT_EQ(server_.calls, (std::vector<std::string>{"StartAdminServer", "StartMainServer"}));
  test::FakeServerConfiguration& config = server_.configuration;

  Engine().AddServerUser("Ann", "pw", "Admin user", true, 3);
  // Stops here if the user is missing, because operator[] on the next line would insert a blank
  // one.
  ASSERT_TRUE(config.users.contains("Ann"));
  EXPECT_EQ(config.users["Ann"].UserPassword, "pw");
  std::string password, description;
  bool admin = false;
  uint16_t max_connections = 0;
  Engine().GetServerUser("Ann", password, description, admin, max_connections);
  EXPECT_EQ((std::vector<std::string>{password, description}), (std::vector<std::string>{"pw", "Admin user"}));
  EXPECT_TRUE(admin);
  EXPECT_EQ(max_connections, 3);

  Engine().AddServerDatabase("Sales", "Sales data", "/srv/sales");
  Engine().AddServerDatabaseUser("Sales", "Ann", TDatabaseRights{drRead, drUpdate, drRestore});
  // A right becomes the bit at its place in the enumeration: drRead is bit 0, drUpdate bit 2 and
  // drRestore bit 10, so the mask is 1 + 4 + 1024 = 1029.
  EXPECT_EQ(config.database_users["Sales/Ann"], (1u << 0) | (1u << 2) | (1u << 10));
  // Written straight into the server's store. 0xFFFFF800 sets bits 11 to 31, which stand for no
  // right, and bit 1 is drInsert, the one right that must come back.
  config.database_users["Sales/Ann"] = 0xFFFFF800u | (1u << 1);  // Stray bits above drRestore are ignored.
  TDatabaseRights rights;
  Engine().GetServerDatabaseUser("Sales", "Ann", rights);
  EXPECT_EQ(rights, TDatabaseRights{drInsert});
  rtl::StringList names;
  Engine().GetServerDatabaseUserNames("Sales", names);
  EXPECT_EQ(Items(names), (std::vector<std::string>{"Ann"}));

  Engine().AddServerProcedure("Recalc", "Recalculate");
  Engine().AddServerProcedureUser("Recalc", "Ann", TProcedureRights{prExecute});
  EXPECT_EQ(config.procedure_users["Recalc/Ann"], 1u);
  // Sets every bit except bit 0, the one for prExecute, so reading must give an empty set.
  config.procedure_users["Recalc/Ann"] = 0xFFFFFFFEu;
  // Starts with the right set, so the empty result below proves that the set is replaced and not
  // added to.
  TProcedureRights procedure_rights{prExecute};
  Engine().GetServerProcedureUser("Recalc", "Ann", procedure_rights);
  EXPECT_EQ(procedure_rights, TProcedureRights{});

  TEventDays days{};
  days[1] = true;
  TEventMonths months{};
  months[11] = true;
  // The two day arguments lie at the upper end of their ranges: md31st must be stored as 31 and
  // wdSaturday as 7, where numbering from 0 would give 30 and 6.
  Engine().AddServerEvent("Nightly", "Backup", rtMonthly, 45000, 46000, 0.25, 0.5, 7, days, md31st, wdSaturday,
                          months);
  ASSERT_TRUE(config.events.contains("Nightly"));
  const TZODAVEServerEvent stored = config.events["Nightly"];
  EXPECT_EQ(stored.EventDayOfMonth, 31);
  EXPECT_EQ(stored.EventDayOfWeek, 7);
  EXPECT_EQ(stored.EventRunType, static_cast<uint8_t>(rtMonthly));
  EXPECT_EQ(stored.EventDays, days);
  EXPECT_EQ(stored.EventMonths, months);
  // Now the lower end in the other direction: a stored 1 must be read as md1st and as wdSunday.
  config.events["Nightly"].EventDayOfMonth = 1;
  config.events["Nightly"].EventDayOfWeek = 1;
  // AddServerEvent has no argument for the last run, so the test puts it into the store itself.
  config.events["Nightly"].EventLastRun = 45500.5;
  std::string event_description;
  // The outputs start with values other than the expected ones, such as rtOnce against rtMonthly
  // and md15th against md1st, so an argument that is not filled in fails its check.
  TEventRunType run_type = rtOnce;
  rtl::TDateTime start_date = 0, end_date = 0, start_time = 0, end_time = 0, last_run = 0;
  uint16_t interval = 0;
  TEventDays read_days{};
  TEventMonths read_months{};
  TEventDayOfMonth day_of_month = md15th;
  TEventDayOfWeek day_of_week = wdFriday;
  Engine().GetServerEvent("Nightly", event_description, run_type, start_date, end_date, start_time, end_time, interval,
                          read_days, day_of_month, day_of_week, read_months, last_run);
  EXPECT_EQ(day_of_month, md1st);
  EXPECT_EQ(day_of_week, wdSunday);
  EXPECT_EQ(event_description, "Backup");
  EXPECT_EQ(run_type, rtMonthly);
  EXPECT_EQ((std::vector<double>{start_date, end_date, start_time, end_time, last_run}),
            (std::vector<double>{45000, 46000, 0.25, 0.5, 45500.5}));
  EXPECT_EQ(interval, 7);
  EXPECT_EQ(read_days, days);
  EXPECT_EQ(read_months, months);

  rtl::StringList authorized, blocked;
  authorized.Add("127.0.0.*");
  // The five numbers differ from one another, so two settings swapped on the way in or out would
  // show in the comparison below.
  Engine().ModifyServerConfig(true, 50, 120, 30, 600, 8, "/srv/tmp", authorized, blocked);
  EXPECT_EQ(config.config.MaxConnections, 50);
  EXPECT_EQ(config.authorized_addresses, (std::vector<std::string>{"127.0.0.*"}));
  bool deny = false;
  uint16_t max = 0, timeout = 0, interval_s = 0, expires = 0, dead = 0;
  std::string temp;
  rtl::StringList read_authorized, read_blocked;
  Engine().GetServerConfig(deny, max, timeout, interval_s, expires, dead, temp, read_authorized, read_blocked);
  EXPECT_TRUE(deny);
  EXPECT_EQ((std::vector<int>{max, timeout, interval_s, expires, dead}), (std::vector<int>{50, 120, 30, 600, 8}));
  EXPECT_EQ(temp, "/srv/tmp");
  EXPECT_EQ(Items(read_authorized), (std::vector<std::string>{"127.0.0.*"}));

  int32_t id = 0;
  rtl::TDateTime created = 0, last = 0;
  std::string user, address, last_address;
  bool encrypted = false;
  // The first argument is the session's position and not its identifier: position 2 answers with
  // identifier 41, which the disconnect call below takes.
  EXPECT_TRUE(Engine().GetServerSessionInfo(2, id, created, last, user, address, encrypted, last_address));
  EXPECT_EQ(id, 41);
  EXPECT_EQ((std::vector<std::string>{user, address, last_address}),
            (std::vector<std::string>{"Admin", "127.0.0.1", "127.0.0.2"}));
  EXPECT_TRUE(encrypted);
  EXPECT_TRUE(Engine().DisconnectServerSession(41));
  // The two calls return different results, which shows that the server's answer is passed on and
  // not replaced by a constant.
  EXPECT_FALSE(Engine().RemoveServerSession(40));
  EXPECT_EQ(Engine().GetServerSessionCount(), 4);
  EXPECT_EQ(Engine().GetServerMemoryUsage(), 2.25);

  // Failures of the server operations arrive as engine errors naming the object.
  try {
    // No user of this name has been added, so the server refuses, and the error has to carry the
    // name as its context.
    Engine().DeleteServerUser("Nobody");
    ADD_FAILURE() << "no error";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11291);
    EXPECT_EQ(e.ErrorUserName(), "Nobody");
  }
}

// Python packs the log record the test hands the engine: the 416 bytes of the server's log entry.
constexpr std::string_view kPackLogRecord = R"py(
import struct
def text(s, width):
    b = s.encode()
    return bytes([len(b)]) + b.ljust(width - 1, b"\0")
print(struct.pack("<dBB256sqq61s?31sH31sII", 45000.75, 2, 12, text("Invalid login from 127.0.0.1", 256),
                  45100, 45000, text("127.0.0.1", 61), True, text("Müller", 31), 17,
                  text("REQUEST_LOGIN", 31), 4242, 7).hex())
)py";

TEST_F(ServerAdministration, TheServerLogIsReadThroughTheLogEvents) {
  std::vector<int32_t> numbers;
  // The handler is assigned on the engine component, but the sender it receives is the engine
  // instance.
  Engine().SetOnServerLogCount([](rtl::Object* sender, int32_t& count) {
    EXPECT_EQ(sender, GetEngineInstance());
    count = 12;
  });
  Engine().SetOnServerLogRecord([&numbers](rtl::Object*, int32_t number, TLogRecord& record) {
    numbers.push_back(number);
    // The fields repeat the values packed by the Python script. The script has plain numbers for
    // the category and the event type, so the comparison also pins lcError to 2 and leInvalidLogin
    // to 12.
    record = {.DateTime = 45000.75, .Category = static_cast<uint8_t>(lcError),
              .EventType = static_cast<uint8_t>(leInvalidLogin), .Text = "Invalid login from 127.0.0.1",
              .ServerVersion = 45100, .ClientVersion = 45000, .ClientAddress = "127.0.0.1",
              .ClientEncrypted = true, .ClientUser = "Müller", .ClientRequest = 17,
              .ClientRequestName = "REQUEST_LOGIN", .ClientThread = 4242, .ClientSession = 7};
  });
  ActivateServer();
  EXPECT_EQ(Engine().GetServerLogCount(), 12);
  const TLogRecord record = Engine().GetServerLogRecord(5);
  // One entry means that one read calls the handler once, with the number unchanged.
  EXPECT_EQ(numbers, std::vector<int32_t>{5});
  const auto bytes = PackLogRecord(record);
  // 416 bytes give 832 hex digits; cutting there drops the newline that Python's print adds.
  // "Müller" has six letters but seven UTF-8 bytes, so its length byte must be 7.
  EXPECT_EQ(test_support::Hex(bytes.data(), bytes.size()), test_support::PythonOutput(kPackLogRecord).substr(0, 832));
  // Unpacking must undo the packing, including the name with a multi-byte letter and the last
  // field of the record.
  const TLogRecord back = UnpackLogRecord(bytes);
  EXPECT_EQ(back.ClientUser, "Müller");
  EXPECT_EQ(back.ClientRequestName, "REQUEST_LOGIN");
  EXPECT_EQ(back.ClientSession, 7u);
}

TEST_F(ServerAdministration, LocaleQueriesOfTheRunningEngine) {
  Engine().SetActive(true);
  EXPECT_TRUE(Engine().IsValidLocale(0));
  // Locale names are matched without regard to case, while the conversion from an identifier gives
  // the listed spelling.
  EXPECT_TRUE(Engine().IsValidLocaleConstant("ansi standard"));
  EXPECT_FALSE(Engine().IsValidLocaleConstant("No Such Locale"));
  EXPECT_EQ(Engine().ConvertLocaleConstantToID("ANSI Standard"), 0u);
  EXPECT_EQ(Engine().ConvertIDToLocaleConstant(0), "ANSI Standard");
  rtl::StringList names;
  names.Add("left over");
  Engine().GetLocaleNames(names);
  // Guards the access to the first entry. The stale name added above must be gone, since "ANSI
  // Standard" is expected in its place.
  ASSERT_GE(names.Count(), 1);
  EXPECT_EQ(names.Strings(0), "ANSI Standard");
  // Every listed name leads back to its identifier and that identifier to the name.
  for (int i = 0; i < names.Count(); ++i) {
    SCOPED_TRACE(names.Strings(i));
    // The round trip also rules out two listed names with the same identifier, because the way
    // back could give only one of them.
    const uint32_t id = Engine().ConvertLocaleConstantToID(names.Strings(i));
    EXPECT_TRUE(Engine().IsValidLocale(id));
    EXPECT_EQ(Engine().ConvertIDToLocaleConstant(id), names.Strings(i));
  }
}

// The engine is not activated here: unlike the locale queries, these helpers are outside the
// active-engine rule.
TEST_F(ServerAdministration, TextIndexHelpersWorkWhileTheEngineIsInactive) {
  rtl::StringList stop_words;
  // The old text in space_chars must be replaced and not extended, which the exact comparison
  // below would show.
  std::string space_chars = "ignored", include_chars;
  Engine().GetDefaultTextIndexParams(stop_words, space_chars, include_chars);
  EXPECT_EQ(stop_words.Count(), 22);
  std::string want_space;
  // Byte 0 is left out; bytes 1 to 32 are the control characters and the space.
  for (int b = 1; b <= 32; ++b) want_space += static_cast<char>(b);
  // With these 13 characters the expected set has 45.
  want_space += "*+,-./:;<=>\\`";
  std::sort(want_space.begin(), want_space.end(),
            [](char a, char b) { return static_cast<uint8_t>(a) < static_cast<uint8_t>(b); });
  EXPECT_EQ(space_chars, want_space);
  std::string want_include;
  for (int b = 1; b <= 255; ++b) {
    // The set takes 10 digits, 52 letters, the underscore and the 127 bytes from 128 to 254, which
    // makes 190; 127 and 255 stay out.
    const bool word = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' ||
                      (b >= 128 && b <= 254);
    if (word) want_include += static_cast<char>(b);
  }
  // Bytes, not text: 128..254 stand alone, in code order.
  EXPECT_EQ(include_chars, want_include);

  TZODAVEStringList words;
  // The six words hold four different ones: the, cat, saw and other. "the" is kept, as no stop
  // words are passed to this call.
  Engine().BuildWordList("T", "F", "the cat saw the other cat", words, " ", want_include, /*Occurrences=*/true,
                         /*PartialWords=*/false);
  ASSERT_EQ(words.Count(), 4);
  int index = -1;
  ASSERT_TRUE(words.Find("cat", index));
  // With Occurrences set, the number kept with a word is how often it occurs: "cat" is the second
  // and the sixth word, which gives 2.
  EXPECT_EQ(WordNumber(words, index), 2u);
  // The text has "the" in lower case, so finding "THE" shows that the lookup ignores case.
  ASSERT_TRUE(words.Find("THE", index));
  EXPECT_EQ(WordNumber(words, index), 2u);
}

}  // namespace
}  // namespace orvelle::db
