// The pages "Export-Einstellungen Verkäufe" and "Export-Einstellungen Käufe":
// the options of one kind of export (ExportPageOptions), the field list
// reordered by dragging, and the two browse buttons.
//
// Main thread only.
#pragma once

#include "app/core/main_model.h"
#include "app/window/window_page.h"

namespace orvelle::app::window {

class PageExportPreferences : public WindowPage {
 public:
  // `kind`: the sales page (TabExportPreferences) or the purchases page
  // (TabExportPreferencesBuy).
  PageExportPreferences(TransactionKind kind, TFrmMain &controller, PageHost &host, QWidget *parent = nullptr);
  ~PageExportPreferences() override;

  void ShowModel() override;
  void TakeModel() override;
  void SetRunning(bool running) override;

 private:
  TransactionKind kind_;  // Which page this is.
};

}  // namespace orvelle::app::window
