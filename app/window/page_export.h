// The page "Exportieren": the two account check lists with their start buttons
// and the protocol memo.
//
// The check lists LbxAccountsSell and LbxAccountsBuy show the controller's
// lists in the controller's order (sorted there) and write back the check
// states the user changed; BtnStartSell and BtnStartBuy start a run and are
// disabled while one is in progress. The memo EdtProtocol (read-only, no
// wrapping, both scroll bars, not in the tab order) shows the model's protocol:
// lines the model appended are appended, so a long protocol is not rebuilt at
// every event the run processes.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/core/main_model.h"
#include "app/window/model_binding.h"
#include "app/window/window_page.h"

namespace Ui {
class TabExport;
}

namespace orvelle::app::window {

class PageExport : public WindowPage {
 public:
  PageExport(TFrmMain &controller, PageHost &host, QWidget *parent = nullptr);
  ~PageExport() override;

  void ShowModel() override;
  void TakeModel() override;
  void SetRunning(bool running) override;

 private:
  void ShowProtocol();

  std::unique_ptr<Ui::TabExport> ui_;  // The page's widgets (owned by the page).
  ModelBindings bindings_;             // The two account lists on the model.
  size_t protocol_lines_ = 0;          // Lines of the model's protocol the memo shows.
  std::string first_line_;             // The first of them, and the last: the model's protocol still begins
  std::string last_line_;              // with what the memo shows when both are where they were.
};

}  // namespace orvelle::app::window
