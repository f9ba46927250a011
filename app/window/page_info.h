// The page "Information": product, version, contact and path links, technical
// versions, the settings of the update check and of the debug protocol, and
// (while the eBay keys are missing) the missing-keys line.
//
// Main thread only.
#pragma once

#include "app/core/main_model.h"
#include "app/window/window_page.h"

namespace orvelle::app::window {

class PageInfo : public WindowPage {
 public:
  PageInfo(TFrmMain &controller, PageHost &host, QWidget *parent = nullptr);
  ~PageInfo() override;

  void ShowModel() override;
  void TakeModel() override;
  void SetRunning(bool running) override;
};

}  // namespace orvelle::app::window
