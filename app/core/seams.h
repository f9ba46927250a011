// What the application's logic needs of the outside world, as small interfaces the controller borrows.
//
// The window (or, in tests, the recording fakes of app/tests/support) implements them; the logic never touches
// Qt, the real clipboard or a mail program directly. The clock is rtl's (clock.h: Now, SetTestClock) and programs
// start through platform/desktop's Launcher (SetLauncher in tests): those seams exist already and are not wrapped
// again here.
//
// All of it runs on the main thread. Every interface is borrowed: AppSeams holds raw pointers to objects that
// outlive the controller that uses them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace orvelle::app {

// The dialog kinds of the application; the window titles them "Warnung", "Fehler", "Informationen", "Bestätigen".
enum class DialogKind { Warning, Error, Information, Confirmation };
enum class DialogButton { Ok, Cancel, Yes, No };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A task dialog titled by `kind`; `text` keeps its CR line breaks (the window shows them as breaks). Blocks
  // until the user answers and returns the button pressed (the first of `buttons` when the dialog is closed).
  virtual DialogButton TaskDialog(DialogKind kind, const std::string& header, const std::string& text,
                                  const std::vector<DialogButton>& buttons) = 0;
  // The plain message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() = 0;
};

// One e-mail with the export file attached.
struct MailMessage {
  std::string to;               // the recipient's address
  std::string subject;          // UTF-8
  std::string body;             // UTF-8 (the file's full path)
  std::string attachment_path;  // the file to attach
};

class Mail {
 public:
  virtual ~Mail() = default;
  // Sends `message` (or hands it to the user's mail program). Returns "" on success, else a German detail such
  // as "Ungültige Empfängeradresse" for the protocol line "Fehler beim E-Mail-Versand: %s". Never raises.
  virtual std::string Send(const MailMessage& message) = 0;
};

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Processes the window's pending events once (input, paint, posted calls), then returns.
  virtual void ProcessMessages() = 0;
};

class Cursor {
 public:
  virtual ~Cursor() = default;
  // The hourglass is a state, not a counter: true shows it, false restores the default cursor.
  virtual void SetHourglass(bool on) = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  // The folder of the running executable (of /proc/self/exe), ending in "/".
  virtual std::string ExecutableFolder() = 0;
  // The command line's parameters without the program name.
  virtual std::vector<std::string> Arguments() = 0;
  // The value of an environment variable ("" when unset).
  virtual std::string Variable(const std::string& name) = 0;
};

class UpdateCheck {
 public:
  virtual ~UpdateCheck() = default;
  // Checks the product's update file at `url`; `show_messages` false shows a dialog only when an update exists.
  virtual void Check(const std::string& url, bool show_messages) = 0;
};

// The eBay reader (implemented by the eBay module as TDMApi). Both reading operations expect the current record of
// TDMDB's TblAccounts to be the account being read, fill TblSell / TblBuy and call TDMDB's log functions.
class TransactionReader {
 public:
  virtual ~TransactionReader() = default;
  virtual bool GetSellerTransactions(const std::string& account, const std::string& token, bool include_updates,
                                     rtl::TDateTime dat_to) = 0;
  virtual bool GetMyEbayBuying(const std::string& account, const std::string& token, bool include_updates) = 0;
  // Token actions: the sign-in session id ("" on failure) and the token fetched for it.
  virtual std::string GetSessionId(const std::string& ru_name) = 0;
  virtual bool FetchToken(const std::string& name, const std::string& session_id) = 0;
  virtual std::string Token() const = 0;
  virtual rtl::TDateTime TokenExpirationTime() const = 0;
  virtual bool DebugProtocol() const = 0;
  virtual void SetDebugProtocol(bool on) = 0;
  // The eBay client's version text ("4.59.1331").
  virtual std::string Version() const = 0;
  // Where the reader's log lines and eBay errors go (the protocol); set by start-up.
  using LineHandler = std::function<void(const std::string& line)>;
  virtual void SetOnLog(LineHandler handler) = 0;
  virtual void SetOnEbayError(LineHandler handler) = 0;
  // Reads the application's eBay keys from the settings file; returns "" or what is missing.
  virtual std::string LoadKeys(const std::string& settings_file) = 0;
};

// The seams one controller uses. Every pointer is borrowed and must outlive the controller; none may be null.
struct AppSeams {
  Dialogs* dialogs = nullptr;
  Clipboard* clipboard = nullptr;
  Mail* mail = nullptr;
  EventPump* event_pump = nullptr;
  Cursor* cursor = nullptr;
  Environment* environment = nullptr;
  UpdateCheck* update_check = nullptr;
  TransactionReader* reader = nullptr;
};

}  // namespace orvelle::app
