#include "platform/data/db_session.h"

#include <utility>

namespace orvelle::data {
namespace {

TPasswordDialogFunc& RegisteredDialog() {
  static TPasswordDialogFunc dialog;
  return dialog;
}

}  // namespace

void SetPasswordDialog(TPasswordDialogFunc dialog) { RegisteredDialog() = std::move(dialog); }

bool HasPasswordDialog() { return static_cast<bool>(RegisteredDialog()); }

bool ShowPasswordDialog(IDBSession& session) {
  const TPasswordDialogFunc& dialog = RegisteredDialog();
  return dialog ? dialog(session) : false;
}

}  // namespace orvelle::data
