// One page of the main window's page stack, and what a page may ask of the
// window that holds it.
//
// The controller (app::TFrmMain) writes its model; the pages show it and write
// back what the user changed. The window keeps both in step around every event
// it forwards: first every page's TakeModel (controls → model), then the
// controller's method, then every page's ShowModel (model → controls). During a
// run the controller processes pending events through the event pump, and the
// window shows the model there as well, so the protocol and the lists follow
// the run as it goes.
//
// Main thread only.
#pragma once

#include <QWidget>
#include <functional>

namespace orvelle::app {
class TFrmMain;
}

namespace orvelle::app::window {

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Runs `event` (a call of the controller) with the model in step: every
  // page's controls into the model first, the model into every page's controls
  // afterwards. An exception of `event` goes to rtl::HandleException.
  virtual void Forward(const std::function<void()> &event) = 0;
  // The main window, as the parent of dialogs.
  virtual QWidget *DialogParent() = 0;
};

class WindowPage : public QWidget {
 public:
  // Borrows both; they outlive the page.
  WindowPage(TFrmMain &controller, PageHost &host, QWidget *parent = nullptr)
      : QWidget(parent), controller_(controller), host_(host) {}

  // Shows the model's values in the page's controls. Called often: a control
  // the user is editing keeps its text unless the model's value differs from
  // what the control last showed.
  virtual void ShowModel() = 0;
  // Writes what the user changed in the page's controls into the model.
  virtual void TakeModel() = 0;
  // A run started (true) or ended: the page's run-guarded controls are disabled
  // while it runs.
  virtual void SetRunning(bool running) { (void)running; }

 protected:
  TFrmMain &controller_;  // The window's controller (borrowed).
  PageHost &host_;        // The window holding the page (borrowed).
};

}  // namespace orvelle::app::window
