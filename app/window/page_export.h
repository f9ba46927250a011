// The page "Exportieren": the two account check lists with their start buttons
// and the protocol memo.
//
// Main thread only.
#pragma once

#include "app/core/main_model.h"
#include "app/window/window_page.h"

namespace orvelle::app::window {

class PageExport : public WindowPage {
 public:
  PageExport(TFrmMain &controller, PageHost &host, QWidget *parent = nullptr);
  ~PageExport() override;

  void ShowModel() override;
  void TakeModel() override;
  void SetRunning(bool running) override;
};

}  // namespace orvelle::app::window
