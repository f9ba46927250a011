// The page "eBay-Einstellungen": the token instructions with "Token erzeugen"
// and "Token einlesen", the privacy link, and the accounts of TblAccounts: the
// grid with its navigator and the controls bound to the current account.
//
// Main thread only.
#pragma once

#include "app/core/main_model.h"
#include "app/window/window_page.h"

namespace orvelle::app::window {

class PageEbayPreferences : public WindowPage {
 public:
  PageEbayPreferences(TFrmMain &controller, PageHost &host, QWidget *parent = nullptr);
  ~PageEbayPreferences() override;

  void ShowModel() override;
  void TakeModel() override;
  void SetRunning(bool running) override;
};

}  // namespace orvelle::app::window
