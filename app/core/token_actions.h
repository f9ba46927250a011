// The hand-over of the two token actions of the page "eBay-Einstellungen" ("Token erzeugen", "Token einlesen").
//
// The controller owns the entry points (ActCreateTokenExecute, ActFetchTokenExecute): it refuses them while a run
// is in progress and hands every exception to rtl::HandleException. The eBay module implements the actions on the
// current record of TDMDB's TblAccounts; it may also read TFrmMain::Running() itself.
//
// Main thread only.
#pragma once

namespace orvelle::app {

class TokenActions {
 public:
  virtual ~TokenActions() = default;
  // "Token erzeugen": the sign-in session id, the sign-in page in the browser and on the clipboard.
  virtual void CreateToken() = 0;
  // "Token einlesen": the token of the stored session id into the current account.
  virtual void FetchToken() = 0;
};

}  // namespace orvelle::app
