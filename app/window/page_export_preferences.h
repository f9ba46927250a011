// The pages "Export-Einstellungen Verkäufe" and "Export-Einstellungen Käufe":
// the options of one kind of export (ExportPageOptions), the field list
// reordered by dragging, and the two browse buttons.
//
// The controls carry the model's names with the page's suffix ("Sell" or
// "Buy": ChkExportHeaderSell, CbxExportEncodingBuy, ...). Every option is bound
// to the model (model_binding.h); the field list's drag goes to the
// controller's LbxFieldsDragOver / LbxFieldsDragDrop; the browse buttons start
// the folder dialog and the application dialog at the edit's text and put a
// chosen path into the edit.
//
// Main thread only.
#pragma once

#include "app/core/main_model.h"
#include "app/window/model_binding.h"
#include "app/window/window_page.h"

namespace orvelle::app::window {

class FieldListWidget;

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
  // The control named `name` followed by the page's suffix.
  template <typename T>
  T *Control(const char *name) const;
  void BindOptions();
  void BrowseExportPath();
  void BrowseApplication();

  TransactionKind kind_;     // Which page this is.
  ModelBindings bindings_;   // The option controls and the field list on the model.
  FieldListWidget *fields_;  // LbxFields (owned by the page).
};

}  // namespace orvelle::app::window
