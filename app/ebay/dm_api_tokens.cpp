// The sign-in calls of TDMApi: the session id for the sign-in page and the user token fetched for it.
//
// Both go through the component `eBay` without a user token (the calls need none, and the token of the account
// read last must not travel with another user's sign-in). Their requests are not cleared: only the one element
// each call sets is filled.
#include <string>

#include "app/ebay/dm_api.h"
#include "app/util/globals.h"
#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/session_settings.h"
#include "ebay/schema/trading_schema.h"

namespace orvelle::app {

std::string TDMApi::GetSessionId(const std::string& ru_name) {
  if (!missing_keys_.empty()) {
    if (on_ebay_error_) on_ebay_error_(missing_keys_);
    return "";
  }
  AbortIfBusy(*ebay_);
  session_->SetToken("");
  ebay_->GetSessionID().Request()->RuName()->SetValue(ru_name);
  if (!ebay_->Call()) {
    // The error lines go to the protocol and, so that the user does not sign in for nothing, into a dialog (one
    // line below the other, as for a failed token fetch).
    std::string lines;
    LineHandler forward = on_ebay_error_;
    on_ebay_error_ = [&lines, &forward](const std::string& text) {
      lines += lines.empty() ? text : "\r" + text;
      if (forward) forward(text);
    };
    try {
      eBayError(*ebay_);
    } catch (...) {
      on_ebay_error_ = std::move(forward);
      throw;
    }
    on_ebay_error_ = std::move(forward);
    if (!lines.empty()) dialogs_->TaskDialog(DialogKind::Error, "", lines, {DialogButton::Ok});
    return "";
  }
  WriteDebugProtocol(*ebay_, true);
  WriteDebugProtocol(*ebay_, false);
  const auto& session_id = *ebay_->GetSessionID().Response()->SessionID();
  return session_id.IsNull() ? std::string() : session_id.GetValue();
}

bool TDMApi::FetchToken(const std::string& name, const std::string& session_id) {
  if (!missing_keys_.empty()) {
    if (on_ebay_error_) on_ebay_error_(missing_keys_);
    return false;
  }
  AbortIfBusy(*ebay_);
  const ScopedHourglass hourglass(*cursor_);
  // The account's name names it in the error line of a failed call; it is held for the call only.
  struct AdminUsernameScope {
    ebay::TeBaySession& session;
    ~AdminUsernameScope() { session.SetAdminUsername(""); }
  } admin_username{*session_};
  session_->SetAdminUsername(name);
  session_->SetToken("");
  ebay_->FetchToken().Request()->SessionID()->SetValue(session_id);
  if (!ebay_->Call()) {
    eBayError(*ebay_);
    return false;
  }
  WriteDebugProtocol(*ebay_, true);
  WriteDebugProtocol(*ebay_, false);
  ebay::TeBayT_FetchTokenResponse& response = *ebay_->FetchToken().Response();
  token_ = response.eBayAuthToken()->IsNull() ? std::string() : response.eBayAuthToken()->GetValue();
  token_expiration_time_ =
      response.HardExpirationTime()->IsNull() ? 0 : response.HardExpirationTime()->AsLocalDateTime();
  return true;
}

}  // namespace orvelle::app
