// The page "Information": product, version, contact and path links, technical
// versions, the settings of the update check and of the debug protocol, and
// (while the eBay keys are missing) the missing-keys line, red and word-wrapped below the version: this is the
// page a new user sees first.
//
// The path labels show their folder shortened in the middle to 460 pixels; their hints and their captions' hints
// hold the full folder. "Jetzt prüfen" is disabled while a run is in progress.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/core/main_model.h"
#include "app/window/window_page.h"

class QLabel;

namespace Ui {
class PageInfo;
}

namespace orvelle::app::window {

class PageInfo : public WindowPage {
 public:
  PageInfo(TFrmMain &controller, PageHost &host, QWidget *parent = nullptr);
  ~PageInfo() override;

  void ShowModel() override;
  void TakeModel() override;
  void SetRunning(bool running) override;

 private:
  // Shows `folder` in a path label (shortened) and as the hint of the label and its caption.
  void ShowPath(QWidget &caption, QLabel &label, const std::string &folder);

  std::unique_ptr<Ui::PageInfo> ui_;  // The page's widgets.
  bool shown_auto_check_ = true;      // ChkAutoCheckUpdates as last shown from the model.
  bool shown_debug_ = false;          // ChkDebugProtocol as last shown from the model.
};

}  // namespace orvelle::app::window
