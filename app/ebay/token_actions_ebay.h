// The two token actions of the page "eBay-Einstellungen" on the eBay module: "Token erzeugen" asks eBay for a
// sign-in session id, stores it as the current account's SID and opens eBay's sign-in page for it in the browser
// (the address also goes to the clipboard, for another browser); "Token einlesen" fetches the token of the stored
// session id and stores it with its expiry (local time).
//
// Both work on the current record of TDMDB's TblAccounts and refuse, each with an error dialog and nothing
// changed: while the eBay keys are missing ("eBay-Zugangsdaten fehlen", the module's missing-keys line), an account
// name of blanks only ("Accountname fehlt"), and for "Token einlesen" an account without SID ("Token wurde noch
// nicht erzeugt"). A failed call leaves its error line in the protocol and in an error dialog (the module's); after
// a failed session id request the SID is emptied and nothing is opened or copied, after a failed token fetch the
// record is unchanged.
//
// The sign-in address: the module's SignInUrl() + "?SignIn&runame=<RuName>&SessID=<session id>", both values
// percent-encoded (unreserved characters kept). It is opened through platform/desktop's OpenUrl.
//
// The controller refuses both actions while a run is in progress (app/core/token_actions.h). Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "app/core/seams.h"
#include "app/core/token_actions.h"

namespace orvelle::app {

class TDMApi;
class TDMDB;

// The dialog header of the refused actions while the eBay keys are missing.
inline constexpr const char* kMissingKeysHeader = "eBay-Zugangsdaten fehlen";

class TTokenActionsEbay : public TokenActions {
 public:
  // Borrows the module and the seams; each must outlive the actions.
  TTokenActionsEbay(TDMApi& api, Dialogs& dialogs, Clipboard& clipboard);

  // The database module whose TblAccounts the actions edit. REQUIRES: before the first action; `dmdb` outlives
  // the actions' use of it. Without it the actions do nothing.
  void Bind(TDMDB& dmdb) { dmdb_ = &dmdb; }

  void CreateToken() override;
  void FetchToken() override;

  // The sign-in page's address for `ru_name` and `session_id` below `sign_in_url`.
  static std::string SignInAddress(std::string_view sign_in_url, std::string_view ru_name,
                                   std::string_view session_id);

 private:
  // Shows the missing-keys dialog when the keys are missing; true then.
  bool RefusedForMissingKeys();
  void ShowError(const std::string& header, const std::string& text);

  TDMApi& api_;            // Borrowed.
  Dialogs& dialogs_;       // Borrowed.
  Clipboard& clipboard_;   // Borrowed.
  TDMDB* dmdb_ = nullptr;  // Borrowed (Bind).
};

}  // namespace orvelle::app
