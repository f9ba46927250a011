// The registration of the password dialog that sessions show through IDBSession, and the answers of error events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/db_session.h"
#include "platform/data/update_types.h"

namespace orvelle::data {
namespace {

// Password dialogs are registered as one function for the whole process, and ShowPasswordDialog
// runs it with a session and returns its answer. This session records the calls it receives, so
// the tests can check what a dialog did and in which order. Since the registration outlives a
// test, the dialog tests clear it when they finish.
class RecordingSession : public IDBSession {
 public:
  void AddPassword(std::string_view password) override { calls.push_back("add " + std::string(password)); }
  void RemovePassword(std::string_view password) override { calls.push_back("remove " + std::string(password)); }
  void RemoveAllPasswords() override { calls.push_back("remove all"); }
  std::vector<std::string> calls;
};

TEST(PasswordDialogTest, RegisteredDialogAnswersForTheSession) {
  RecordingSession session;
  // An empty function removes the registration, whatever ran before.
  SetPasswordDialog({});
  EXPECT_FALSE(HasPasswordDialog());
  EXPECT_FALSE(ShowPasswordDialog(session)) << "no dialog: no password was given";

  struct Case {
    bool answer;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{true, {"remove all", "add geheim"}}, {false, {"remove all"}}};
  for (const Case& c : cases) {
    session.calls.clear();
    // The dialog refers to the current case, which lives in the array, so it must be cleared
    // before the array goes out of scope.
    SetPasswordDialog([&c](IDBSession& s) {
      s.RemoveAllPasswords();
      if (c.answer) s.AddPassword("geheim");
      return c.answer;
    });
    EXPECT_TRUE(HasPasswordDialog());
    EXPECT_EQ(ShowPasswordDialog(session), c.answer);
    EXPECT_EQ(session.calls, c.calls);
  }
  SetPasswordDialog({});
  EXPECT_FALSE(HasPasswordDialog());
}

TEST(PasswordDialogTest, ADialogReplacedWhileItRunsFinishesWithItsOwnState) {
  // The running dialog registers another one; its own captured state must stay alive until it returns.
  RecordingSession session;
  auto text = std::make_shared<std::string>("erster");
  SetPasswordDialog([text](IDBSession& s) {
    SetPasswordDialog([](IDBSession& other) {
      other.AddPassword("zweiter");
      return false;
    });
    s.AddPassword(*text);
    return true;
  });
  // With the test's own reference dropped, only the registered function keeps the text alive.
  text.reset();
  EXPECT_TRUE(ShowPasswordDialog(session));
  // The first call answered true from the old dialog although the replacement was already
  // registered; this one runs the replacement.
  EXPECT_FALSE(ShowPasswordDialog(session));
  EXPECT_EQ(session.calls, (std::vector<std::string>{"add erster", "add zweiter"}));
  SetPasswordDialog({});
}

TEST(PasswordDialogTest, DataActionOrdinals) {
  // The numeric values are pinned, so reordering the enumeration fails here.
  EXPECT_EQ(static_cast<int>(daFail), 0);
  EXPECT_EQ(static_cast<int>(daAbort), 1);
  EXPECT_EQ(static_cast<int>(daRetry), 2);
}

}  // namespace
}  // namespace orvelle::data
