// The session component: its defaults and clamps, the settings it hands its engine session, its messages, the
// automatic names, the password question and the order in which sessions and the engine come up and go down.
#include "db/components/session/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/root/server_password.h"
#include "db/engine/session/private_directory.h"
#include "db/engine/session/session_manager.h"
#include "platform/data/db_errors.h"
#include "platform/data/db_session.h"
#include "platform/rtl/component.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using testing::DatabaseErrorOf;
using testing::TEngineFixture;

::testing::Environment* const session_engine_environment = testing::RegisterEngineEnvironment();


// A form: the owner of the components a test places on it.
class OwnerForm : public rtl::Component {};

// Owns the sessions a test makes without an owner component. They sit in sessions_ until teardown,
// so a test that needs several in one run must give them different names: a name that another
// living session holds is refused, whatever its case.
class SessionTest : public TEngineFixture {
 protected:
  // GoogleTest calls TearDown before it destroys the fixture object. Left to the destructor,
  // sessions_ would be emptied only after the base class has taken the engine down, so the vector
  // is cleared here first.
  void TearDown() override {
    sessions_.clear();
    TEngineFixture::TearDown();
  }
  // A session without owner, freed by the fixture (before the engine is reset).
  TZODAVESession& NewSession(std::string_view name) {
    // The session goes into the vector before it gets its name. When SetSessionName raises, as for
    // a duplicate name, the new session already has an owner and is freed at teardown instead of
    // leaking.
    sessions_.push_back(std::make_unique<TZODAVESession>());
    if (!name.empty()) sessions_.back()->SetSessionName(name);
    return *sessions_.back();
  }
  // Holds pointers rather than sessions, so a reference returned by NewSession stays valid when
  // later calls make the vector grow.
  std::vector<std::unique_ptr<TZODAVESession>> sessions_;
};

// A setting's value as it reads back, for the table of defaults.
using Value = std::variant<bool, int64_t, std::string>;

// Reads a fresh, unnamed and inactive session. The table mixes types through Value, whose
// comparison needs the same alternative on both sides: integers are widened to int64_t, texts are
// built as std::string, and the two enum settings are reduced to a bool because Value has no
// alternative for them.
TEST_F(SessionTest, EverySettingStartsAtItsDefault) {
  TZODAVESession& s = NewSession("");
  const std::string private_dir = DefaultPrivateDirectory(Instance().Handle().OSLayer());
  const struct {
    const char* name;
    Value actual;
    Value expected;
  } rows[] = {
      {"EngineVersion", s.EngineVersion(), std::string("4.51 Build 1")},
      {"Active", s.Active(), false},
      {"AutoSessionName", s.AutoSessionName(), false},
      {"ForceBufferFlush", s.ForceBufferFlush(), false},
      {"KeepConnections", s.KeepConnections(), true},
      {"LockRetryCount", int64_t{s.LockRetryCount()}, int64_t{15}},
      {"LockWaitTime", int64_t{s.LockWaitTime()}, int64_t{100}},
      {"LockProtocol", s.LockProtocol() == lpPessimistic, true},
      {"ProgressSteps", int64_t{s.ProgressSteps()}, int64_t{20}},
      {"SessionName", s.SessionName(), std::string()},
      {"StrictChangeDetection", s.StrictChangeDetection(), false},
      {"SessionType", s.SessionType() == stLocal, true},
      {"RemoteEncryption", s.RemoteEncryption(), false},
      {"RemoteEncryptionPassword", s.RemoteEncryptionPassword(), std::string(kBuiltInServerPassword)},
      {"RemoteCompression", int64_t{s.RemoteCompression()}, int64_t{0}},
      {"RemoteHost", s.RemoteHost(), std::string()},
      {"RemoteAddress", s.RemoteAddress(), std::string("127.0.0.1")},
      {"RemotePort", int64_t{s.RemotePort()}, int64_t{12005}},
      {"RemoteService", s.RemoteService(), std::string()},
      {"RemoteTrace", s.RemoteTrace(), false},
      {"RemoteUser", s.RemoteUser(), std::string()},
      {"RemotePassword", s.RemotePassword(), std::string()},
      {"RemoteTimeout", int64_t{s.RemoteTimeout()}, int64_t{300}},
      {"RemotePing", s.RemotePing(), true},
      {"RemotePingInterval", int64_t{s.RemotePingInterval()}, int64_t{60}},
      {"StoreActive", s.StoreActive(), true},
      {"PrivateDir", s.PrivateDir(), private_dir},
      {"SessionNumber", int64_t{s.SessionNumber()}, int64_t{-1}},
      {"DatabaseCount", int64_t{s.DatabaseCount()}, int64_t{0}},
      {"CurrentRemoteUser", s.CurrentRemoteUser(), std::string()},
      {"CurrentRemoteID", int64_t{s.CurrentRemoteID()}, int64_t{0}},
  };
  // EXPECT_EQ does not stop the test, so one run reports each wrong default, and the trace adds
  // the setting's name to the message.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actual, row.expected);
  }
  // The PrivateDir row compares two results of the same rule and would also pass if both were
  // empty or the bare temporary directory. These two checks pin the expected value itself.
  EXPECT_FALSE(private_dir.empty());
  EXPECT_NE(private_dir, "/tmp/");
}

// Two different rules for values out of range: the remote times are raised to their minimum (10
// becomes 60, 5 becomes 30), while a step count above 100 is dropped and the earlier value stays.
TEST_F(SessionTest, ClampsRaiseTheRemoteTimesAndIgnoreTooManyProgressSteps) {
  TZODAVESession& s = NewSession("Clamps");
  const struct {
    const char* name;
    std::function<void()> set;
    std::function<int64_t()> read;
    int64_t expected;
  } rows[] = {
      {"RemoteTimeout 10 stores 60", [&] { s.SetRemoteTimeout(10); }, [&] { return s.RemoteTimeout(); }, 60},
      {"RemoteTimeout 61 stays", [&] { s.SetRemoteTimeout(61); }, [&] { return s.RemoteTimeout(); }, 61},
      {"RemotePingInterval 5 stores 30", [&] { s.SetRemotePingInterval(5); },
       [&] { return s.RemotePingInterval(); }, 30},
      {"RemotePingInterval 31 stays", [&] { s.SetRemotePingInterval(31); },
       [&] { return s.RemotePingInterval(); }, 31},
      {"ProgressSteps 100 stays", [&] { s.SetProgressSteps(100); }, [&] { return s.ProgressSteps(); }, 100},
      {"ProgressSteps 150 keeps the old value", [&] { s.SetProgressSteps(150); }, [&] { return s.ProgressSteps(); },
       100},
      {"ProgressSteps 0 stays", [&] { s.SetProgressSteps(0); }, [&] { return s.ProgressSteps(); }, 0},
  };
  // The rows share one session and run in table order. The row that sets 150 expects 100 because
  // the row before it stored 100, so the ProgressSteps rows must keep their order.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.set();
    EXPECT_EQ(row.read(), row.expected);
  }
}

// Covers both ways a setting reaches the engine session: values set beforehand are handed over by
// Open, and values set afterwards are passed on by the setter itself.
TEST_F(SessionTest, SettingsReachTheEngineSessionAtActivationAndAtOnceWhileActive) {
  TZODAVESession& s = NewSession("Werte");
  test_support::TempDir dir{"orvelle-session-private"};
  s.SetPrivateDir(dir.path());
  s.SetStrictChangeDetection(true);
  s.SetForceBufferFlush(true);
  s.SetLockRetryCount(3);
  s.SetLockWaitTime(250);
  s.SetLockProtocol(lpOptimistic);
  s.SetProgressSteps(10);
  s.SetRemoteTimeout(90);
  s.Open();
  // The engine session is reached after Open, and the reference is used for the rest of the test,
  // so the session must stay open until the last row has run.
  TZODAVESessionManager& engine = *s.EngineSession();
  // The engine session's name is the session name, an underscore and SessionNumber. Without
  // automatic naming that number is -1, which gives "Werte_-1".
  EXPECT_EQ(engine.Name(), "Werte_-1");
  // The directory was given without a closing slash; the engine session holds it with one.
  EXPECT_EQ(engine.PrivateDirectory(), dir.path() + "/");
  EXPECT_TRUE(engine.StrictChangeDetection());
  EXPECT_TRUE(engine.ForceBufferFlush());
  EXPECT_EQ(engine.LockRetries(), 3);
  EXPECT_EQ(engine.LockWait(), 250);
  // The engine session keeps the protocol as a number: optimistic reads back as 1 here,
  // pessimistic as 0 in the table below.
  EXPECT_EQ(engine.LockProtocol(), 1);
  EXPECT_EQ(engine.Progress(), 10);
  EXPECT_FALSE(engine.IsRemote());

  // While active each change goes straight to the engine session.
  const struct {
    const char* name;
    std::function<void()> change;
    std::function<bool()> reached;
  } rows[] = {
      {"StrictChangeDetection", [&] { s.SetStrictChangeDetection(false); },
       [&] { return !engine.StrictChangeDetection(); }},
      {"ForceBufferFlush", [&] { s.SetForceBufferFlush(false); }, [&] { return !engine.ForceBufferFlush(); }},
      {"LockRetryCount", [&] { s.SetLockRetryCount(0); }, [&] { return engine.LockRetries() == 0; }},
      {"LockWaitTime", [&] { s.SetLockWaitTime(5); }, [&] { return engine.LockWait() == 5; }},
      {"LockProtocol", [&] { s.SetLockProtocol(lpPessimistic); }, [&] { return engine.LockProtocol() == 0; }},
      {"ProgressSteps", [&] { s.SetProgressSteps(50); }, [&] { return engine.Progress() == 50; }},
      {"ProgressSteps above 100 ignored", [&] { s.SetProgressSteps(101); },
       [&] { return engine.Progress() == 50; }},
      {"PrivateDir", [&] { s.SetPrivateDir("/var/tmp/orvelle-x"); },
       [&] { return engine.PrivateDirectory() == "/var/tmp/orvelle-x/"; }},
      {"RemoteCompression", [&] { s.SetRemoteCompression(9); },
       [&] { return engine.RemoteConnection().Compression == 9; }},
      {"RemoteTrace", [&] { s.SetRemoteTrace(true); }, [&] { return engine.RemoteConnection().Tracing; }},
      {"RemoteTimeout", [&] { s.SetRemoteTimeout(20); }, [&] { return engine.RemoteConnection().TimeOut == 60; }},
      {"RemotePing", [&] { s.SetRemotePing(false); }, [&] { return !engine.RemoteConnection().Ping; }},
      {"RemotePingInterval", [&] { s.SetRemotePingInterval(1); },
       [&] { return engine.RemoteConnection().PingInterval == 30; }},
  };
  // Rows build on each other: the one that sets 101 steps expects the 50 left by the row before.
  // The clamps apply on this path too, so a timeout of 20 reaches the engine session as 60 and a
  // ping interval of 1 as 30.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    EXPECT_TRUE(row.reached());
  }
}

// Nine rows produce seven different messages, since the active and the inactive session message
// each appear twice. The actions run in table order and leave their sessions behind for the rows
// that follow.
TEST_F(SessionTest, TheSevenMessages) {
  // Lives through the whole table on purpose. The session that one row names automatically stays
  // on this form, and a later row needs it there to be refused when it places a second session on
  // the same form.
  OwnerForm form;
  const struct {
    const char* name;
    std::function<void()> action;
    std::string message;
  } rows[] = {
      {"a connection setting changed while active",
       [&] {
         TZODAVESession& s = NewSession("Aktiv");
         s.Open();
         s.SetRemotePort(12005);  // The same value passes.
         // A changed value is what counts as an operation on the active session, so the port has
         // to differ from the default 12005 to raise the error.
         s.SetRemotePort(1);
       },
       "Cannot perform this operation on an active session"},
      {"the session name changed while active",
       [&] {
         TZODAVESession& s = NewSession("Aktiv2");
         s.Open();
         s.SetSessionName("Aktiv2");
         s.SetSessionName("Anders");
       },
       "Cannot perform this operation on an active session"},
      {"a password while inactive", [&] { NewSession("Passiv").AddPassword("x"); },
       "Cannot perform this operation on an inactive session"},
      {"remote administration while inactive",
       [&] {
         // The list is only an output argument; the call is refused because the session was never
         // opened.
         rtl::StringList names;
         NewSession("Passiv2").GetRemoteUserNames(names);
       },
       "Cannot perform this operation on an inactive session"},
      {"the name of an automatically named session",
       [&] {
         auto* s = new TZODAVESession(&form);
         s->SetAutoSessionName(true);
         // While automatic naming is on, the name is derived from the component name and the
         // session number, so setting one by hand is refused even though the session is not open.
         s->SetSessionName("Fest");
       },
       "Cannot perform this operation on the active auto-session"},
      {"activation without a name", [&] { NewSession("").Open(); }, "Session name is missing"},
      {"a name another session holds (without case)", [&] { NewSession("Doppelt"); NewSession("DOPPELT"); },
       "Session name 'DOPPELT' already exists"},
      {"a second session on an owner with an automatically named one", [&] { new TZODAVESession(&form); },
       "This auto-session already exists"},
      {"automatic naming while the owner holds another session",
       [&] {
         // A separate form, because the shared one already holds an automatically named session
         // and would refuse a further session in the constructor. Both sessions made here belong
         // to it and go with it when the error unwinds the action.
         OwnerForm other;
         new TZODAVESession(&other);
         auto* second = new TZODAVESession(&other);
         second->SetAutoSessionName(true);
       },
       "The active auto-session can be the only active session"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DatabaseErrorOf(row.action), row.message);
  }
}

// Open brings up the engine before it looks at the name. The failure therefore leaves the engine
// active and the session inactive, and the session's startup event has already fired by then.
TEST_F(SessionTest, AnEmptyNameFailsAfterTheEngineWasActivated) {
  TZODAVESession& s = NewSession("");
  std::vector<std::string> order;
  s.OnStartup = [&](TZODAVESession& sender) {
    EXPECT_EQ(&sender, &s);
    order.push_back(Instance().Active() ? "startup, engine active" : "startup, engine inactive");
  };
  EXPECT_EQ(DatabaseErrorOf([&] { s.Open(); }), "Session name is missing");
  EXPECT_TRUE(Instance().Active());
  EXPECT_FALSE(s.Active());
  // Comparing the whole vector also proves that the event fired exactly once.
  EXPECT_EQ(order, std::vector<std::string>{"startup, engine active"});
}

// An automatic name is the component name, an underscore and SessionNumber plus one: number 0 on
// "DataSession" gives "DataSession_1". The sessions and databases here belong to their forms, so
// nothing is deleted by hand.
TEST_F(SessionTest, AutomaticNamesFollowTheComponentNameAndReuseTheLowestFreeNumber) {
  OwnerForm form;
  OwnerForm other_form;
  auto* first = new TZODAVESession(&form);
  first->SetName("DataSession");
  // Placed on the form before the session is named automatically, to show that switching automatic
  // naming on also takes over databases that are already there.
  auto* database = new TZODAVEDatabase(&form);
  first->SetAutoSessionName(true);
  EXPECT_EQ(first->SessionNumber(), 0);
  EXPECT_EQ(first->SessionName(), "DataSession_1");
  EXPECT_EQ(database->SessionName(), "DataSession_1");
  EXPECT_EQ(database->Session(), first);

  // Renaming the component renames the session as long as automatic naming is on, and the
  // databases joined to it follow. The number stays 0, so the suffix stays 1.
  first->SetName("Other");
  EXPECT_EQ(first->SessionName(), "Other_1");
  EXPECT_EQ(database->SessionName(), "Other_1");

  // A database placed on the form later joins the automatically named session.
  auto* later = new TZODAVEDatabase(&form);
  EXPECT_EQ(later->Session(), first);
  EXPECT_EQ(later->SessionName(), "Other_1");

  // Needs a form of its own, because an owner with an automatically named session accepts no
  // second one. Number 0 is still taken by the first session, so this one gets number 1 and the
  // suffix 2.
  auto* second = new TZODAVESession(&other_form);
  second->SetName("Zweite");
  second->SetAutoSessionName(true);
  EXPECT_EQ(second->SessionName(), "Zweite_2");
  first->SetAutoSessionName(false);  // Number 0 is free again; the name stays.
  EXPECT_EQ(first->SessionName(), "Other_1");
  OwnerForm third_form;
  auto* third = new TZODAVESession(&third_form);
  third->SetName("Dritte");
  third->SetAutoSessionName(true);
  // The lowest free number is used, not the next higher one: number 1 is still held by the second
  // session, yet the third gets 0. Its name ends in _1 like "Other_1", and the different component
  // names keep the two apart.
  EXPECT_EQ(third->SessionNumber(), 0);
  EXPECT_EQ(third->SessionName(), "Dritte_1");
  third->Open();
  // Two numbers meet in this name: the automatic name already ends in number plus one, and the
  // engine session appends the plain number, so number 0 gives "Dritte_1_0".
  EXPECT_EQ(third->EngineSession()->Name(), "Dritte_1_0");
}

// A password dialog that adds a password through the session's IDBSession and says whether to try again.
class PasswordDialog {
 public:
  // The callback is registered for the whole process and captures this object, so the object must
  // stay at its address until the destructor unregisters it.
  explicit PasswordDialog(bool answer) {
    data::SetPasswordDialog([this, answer](data::IDBSession& session) {
      ++shown;
      session.AddPassword("geheim");
      return answer;
    });
  }
  // An empty function removes the callback. Without it, the next session that asks for a password
  // would call into a destroyed object.
  ~PasswordDialog() { data::SetPasswordDialog({}); }
  // A copy would not be the object the callback points to, and its destructor would unregister the
  // dialog while the original is still in use.
  PasswordDialog(const PasswordDialog&) = delete;
  PasswordDialog& operator=(const PasswordDialog&) = delete;
  int shown = 0;
};

// The question goes to the session's handler first, then to the registered dialog, and on a server
// engine without a handler to nobody. In the handler rows a dialog is registered as well, and its
// count of 0 proves that the handler's answer settles the question.
TEST_F(SessionTest, GetPasswordAsksTheHandlerElseTheDialogExceptOnAServerEngine) {
  const struct {
    const char* name;
    bool handler;
    bool handler_answer;
    TEngineType engine_type;
    int dialog;  // -1 none registered, 0 answers false, 1 answers true.
    bool expected;
    // How often one question shows the dialog; the loop asks twice and doubles it.
    int shown;
  } rows[] = {
      {"the handler's answer, true", true, true, etClient, 1, true, 0},
      {"the handler's answer, false", true, false, etServer, 1, false, 0},
      {"a server engine asks nobody", false, false, etServer, 1, false, 0},
      {"the dialog adds a password and answers true", false, false, etClient, 1, true, 1},
      {"the dialog answers false", false, false, etClient, 0, false, 1},
      {"no dialog registered", false, false, etClient, -1, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Instance().SetEngineType(row.engine_type);
    // Closed sessions stay in sessions_ and keep their names, so the vector's size makes each name
    // unique: the first row gets "Passwort0", the second "Passwort1".
    TZODAVESession& s = NewSession(std::string("Passwort") + std::to_string(sessions_.size()));
    if (row.handler) {
      s.OnPassword = [&row](TZODAVESession&, bool& go_on) {
        // The answer starts out as false, so a handler that leaves it alone declines.
        EXPECT_FALSE(go_on);
        go_on = row.handler_answer;
      };
    }
    // Declared inside the loop so that the dialog is unregistered before the next row; the last
    // row relies on finding none.
    std::unique_ptr<PasswordDialog> dialog;
    if (row.dialog >= 0) dialog = std::make_unique<PasswordDialog>(row.dialog == 1);
    s.Open();
    EXPECT_EQ(s.GetPassword(), row.expected);
    // The engine session's own question is the same one.
    EXPECT_EQ(s.EngineSession()->AskForPassword(), row.expected);
    // Asked once through the session and once through its engine session, so a row with shown 1
    // expects 2. Without a dialog the count is taken as 0.
    EXPECT_EQ(dialog ? dialog->shown : 0, row.shown * 2);
    // The dialog adds its password before it answers, so the engine session knows it even in the
    // row where the answer is false.
    if (row.shown > 0) {
      EXPECT_TRUE(s.EngineSession()->CheckForPassword("geheim"));
    }
    s.Close();
    // The engine goes down at the end of a row so that the next one sets its engine type before
    // Open starts the engine again.
    Instance().SetActive(false);
  }
}

TEST_F(SessionTest, PasswordsGoToTheEngineSession) {
  TZODAVESession& s = NewSession("Kennwort");
  // The session must be open first, since an inactive session refuses AddPassword.
  s.Open();
  s.AddPassword("eins");
  s.AddPassword("zwei");
  EXPECT_TRUE(s.EngineSession()->CheckForPassword("eins"));
  s.RemovePassword("eins");
  EXPECT_FALSE(s.EngineSession()->CheckForPassword("eins"));
  // Removing one password leaves the others in place.
  EXPECT_TRUE(s.EngineSession()->CheckForPassword("zwei"));
  s.RemoveAllPasswords();
  EXPECT_FALSE(s.EngineSession()->CheckForPassword("zwei"));
}

// A single Open starts the engine, the opened session and the default session; a single
// deactivation of the engine takes them down again. The handlers write into one shared list, so
// the final comparison fixes the order across all of them.
TEST_F(SessionTest, ActivationOrderOfEngineDefaultSessionAndSecondSession) {
  std::vector<std::string> order;
  Instance().SetOnStartup([&](rtl::Object* sender) {
    EXPECT_EQ(sender, &Instance());
    order.push_back(std::string("engine startup, initialised ") + (Instance().Handle().Initialized() ? "1" : "0"));
  });
  Instance().SetOnShutdown([&](rtl::Object*) {
    order.push_back(std::string("engine shutdown, initialised ") + (Instance().Handle().Initialized() ? "1" : "0"));
  });
  TZODAVESession& default_session = *GetDefaultSession();
  default_session.OnStartup = [&](TZODAVESession&) { order.push_back("default startup"); };
  default_session.OnShutdown = [&](TZODAVESession&) { order.push_back("default shutdown"); };
  TZODAVESession& second = NewSession("Zweite");
  second.OnStartup = [&](TZODAVESession&) { order.push_back("second startup"); };
  second.OnShutdown = [&](TZODAVESession&) { order.push_back("second shutdown"); };

  second.Open();
  EXPECT_TRUE(default_session.Active());
  // Neither session is named automatically, so both engine names end in the number -1.
  EXPECT_EQ(default_session.EngineSession()->Name(), "Default_-1");
  EXPECT_EQ(second.EngineSession()->Name(), "Zweite_-1");

  // A session wrapping an engine session handed in by the engine (its callback object, which the engine session
  // owns) is left alone by the sweep: it goes with its engine session when the engine resets.
  TZODAVESessionManager& handed_in = Instance().Handle().StartSession();
  handed_in.SetName("Ausgeliehen");
  auto* attached = new TZODAVESession();
  // Ownership passes to the engine session here, before Attach, so the wrapper has an owner even
  // if attaching raises. It must not be put into sessions_ or deleted by the test.
  handed_in.SetCallbackSessionObject(std::unique_ptr<rtl::Object>(attached));
  attached->Attach(handed_in);
  // Attaching takes over the engine session's name as it stands, without the number that Open
  // would append.
  EXPECT_EQ(attached->SessionName(), "Ausgeliehen");
  EXPECT_TRUE(attached->Active());
  EXPECT_TRUE(attached->AcquiredHandle());
  attached->OnShutdown = [&](TZODAVESession&) { order.push_back("attached shutdown"); };

  // The wrapper is destroyed during this call and the pointer to it dangles afterwards, which is
  // why the check below looks for it by name.
  Instance().SetActive(false);
  EXPECT_FALSE(default_session.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(Instance().FindSession("Ausgeliehen"), nullptr);
  // The engine's own events lie outside its initialised state: startup fires before initialisation
  // and shutdown after it has ended. The attached session comes after the two swept ones because
  // it goes with its engine session.
  EXPECT_EQ(order, (std::vector<std::string>{"engine startup, initialised 0", "second startup", "default startup",
                                             "second shutdown", "default shutdown", "attached shutdown",
                                             "engine shutdown, initialised 0"}));
  // The default session is not in sessions_ and is not freed with them. Its handlers refer to the
  // local list, so they are removed before that list goes out of scope.
  default_session.OnStartup = nullptr;
  default_session.OnShutdown = nullptr;
}

// An empty name means the default session. For an unknown name FindSession returns null, whereas
// GetSessionByName raises.
TEST_F(SessionTest, FindSessionIgnoresCaseAndAnUnknownNameIsNotValid) {
  NewSession("Zweite");
  EXPECT_EQ(Instance().FindSession(""), GetDefaultSession());
  EXPECT_EQ(Instance().FindSession("default"), GetDefaultSession());
  EXPECT_EQ(Instance().FindSession("ZWEITE"), sessions_.back().get());
  EXPECT_EQ(Instance().FindSession("Dritte"), nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { Instance().GetSessionByName("Dritte"); }), "Session name 'Dritte' is not valid");
}

TEST_F(SessionTest, OpenSessionFindsOrMakesAnActiveSessionAndTheNamesAreListed) {
  TZODAVESession& made = Instance().OpenSession("Neu");
  EXPECT_TRUE(made.Active());
  // The second call differs only in case and returns the same object, so no further session is
  // made.
  EXPECT_EQ(&Instance().OpenSession("NEU"), &made);
  TZODAVESession& handle_user = NewSession("Griff");
  EXPECT_FALSE(handle_user.Active());
  EXPECT_EQ(handle_user.Handle().Name(), "Griff_-1");  // Reading the handle activates.
  rtl::StringList names;
  // An entry from before the call, to show that GetSessionNames replaces the list's contents
  // instead of appending to them.
  names.Add("alt");
  Instance().GetSessionNames(names);
  EXPECT_EQ(names.IndexOf("alt"), -1);
  EXPECT_EQ(names[0], "Default");
  EXPECT_GE(names.IndexOf("Neu"), 1);
  EXPECT_GE(names.IndexOf("Griff"), 1);
  EXPECT_EQ(names.Count(), Instance().SessionCount());
  // OpenSession made this session outside sessions_, so the test has to free it itself.
  delete &made;
}

// Progress reports pass only for an attached session on a server engine. The user name and address
// depend on something else: they are readable while the inside-engine guard is held, and the
// client row expects them as well.
TEST_F(SessionTest, ProcedureProgressAndTheServerUserBelongToAnAttachedSessionInsideTheEngine) {
  const struct {
    const char* name;
    TEngineType engine_type;
    bool attached;
    bool reported;
  } rows[] = {
      {"client engine, attached", etClient, true, false},
      {"server engine, own session", etServer, false, false},
      {"server engine, attached", etServer, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Instance().SetEngineType(row.engine_type);
    // Attached rows never call Open, so the engine is started explicitly before a session is taken
    // from it.
    Instance().SetActive(true);
    TZODAVESessionManager& engine_session = Instance().Handle().StartSession();
    engine_session.RemoteConnection().UserName = "anna";
    engine_session.RemoteConnection().Address = "10.0.0.9";
    std::vector<std::string> reports;
    engine_session.OnProcedureProgress = [&](std::string_view status, uint16_t percent, bool& abort) {
      reports.push_back(std::string(status) + " " + std::to_string(percent));
      // Setting the flag shows that the callback's answer travels back to the caller of
      // SendProcedureProgress.
      abort = true;
    };
    // An attached session gets its name from the engine session. The other row opens an engine
    // session of its own, so the callback set above belongs to a different one and stays silent.
    TZODAVESession& s = NewSession(row.attached ? "" : "Eigen");
    if (row.attached) {
      s.Attach(engine_session);
    } else {
      s.Open();
    }
    bool abort = false;
    s.SendProcedureProgress("halb", 50, abort);
    EXPECT_EQ(abort, row.reported);
    EXPECT_EQ(reports.size(), row.reported ? 1u : 0u);
    if (row.attached) {
      EXPECT_EQ(s.CurrentServerUser(), "");
      {
        // Limited to this block, so the check after it sees the guard released and the address
        // empty again.
        TZODAVEInsideEngineGuard inside(&engine_session);
        EXPECT_EQ(s.CurrentServerUser(), "anna");
        EXPECT_EQ(s.CurrentServerUserAddress(), "10.0.0.9");
      }
      EXPECT_EQ(s.CurrentServerUserAddress(), "");
    }
    // The wrapper goes before the engine is deactivated, while the engine session it is attached
    // to still exists.
    sessions_.pop_back();
    Instance().SetActive(false);
  }
}

// Active set while the form is loading is only noted, and EndLoading carries it out. Properties
// can thus be loaded in any order without a session opening before its name is there.
TEST_F(SessionTest, LoadingRemembersActiveUntilLoaded) {
  OwnerForm form;
  auto* s = new TZODAVESession(&form);
  form.BeginLoading();
  s->SetSessionName("Geladen");
  s->SetActive(true);
  EXPECT_FALSE(s->Active());
  form.EndLoading();
  EXPECT_TRUE(s->Active());
}

TEST_F(SessionTest, AnOwnedSessionFreedByItsOwnerLeavesTheEngineInstance) {
  // The instance already counts sessions such as the default one, so the test compares with this
  // number instead of a fixed one.
  const int before = Instance().SessionCount();
  {
    // The inner scope destroys the form while its session is still open; the session must leave
    // the instance's list on that path too, without a Close.
    OwnerForm form;
    auto* s = new TZODAVESession(&form);
    s->SetSessionName("Besitz");
    s->Open();
    EXPECT_EQ(Instance().SessionCount(), before + 1);
  }
  EXPECT_EQ(Instance().SessionCount(), before);
  EXPECT_EQ(Instance().FindSession("Besitz"), nullptr);
}

}  // namespace
}  // namespace orvelle::db
