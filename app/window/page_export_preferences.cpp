#include "app/window/page_export_preferences.h"

#include "app/core/frm_main.h"

namespace orvelle::app::window {

PageExportPreferences::PageExportPreferences(TransactionKind kind, TFrmMain &controller, PageHost &host,
                                             QWidget *parent)
    : WindowPage(controller, host, parent), kind_(kind) {
  setObjectName(kind == TransactionKind::Sell ? "TabExportPreferences" : "TabExportPreferencesBuy");
}

PageExportPreferences::~PageExportPreferences() = default;

void PageExportPreferences::ShowModel() {}

void PageExportPreferences::TakeModel() {}

void PageExportPreferences::SetRunning(bool running) { (void)running; }

}  // namespace orvelle::app::window
