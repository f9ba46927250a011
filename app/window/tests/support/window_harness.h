// The main window over a ControllerHarness, for the window's tests (Qt's
// offscreen platform).
//
// RegisterWindowEnvironment() makes the test program's QApplication and starts
// the application once (it registers the application environment of
// app/tests/support too). A WindowHarness then gives one test its own
// controller (private folders, fixed clock, recording seams, fake reader) and
// the window over it; the recording event pump shows the model in the window
// before it returns, as the window's own pump does.
//
// Main thread only.
#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "app/tests/support/controller_harness.h"
#include "app/window/frm_main_window.h"

namespace orvelle::app::window::testing {

// Registers the window tests' environment with GoogleTest for the calling file
// (at namespace scope).
::testing::Environment *RegisterWindowEnvironment(
    std::source_location where = std::source_location::current());

class WindowHarness {
 public:
  WindowHarness();
  ~WindowHarness();
  WindowHarness(const WindowHarness &) = delete;
  WindowHarness &operator=(const WindowHarness &) = delete;

  // The controller's FormCreate with `arguments`, then the window over it (not
  // yet shown).
  TFrmMainWindow &Create(std::vector<std::string> arguments = {});
  TFrmMainWindow &Window() { return *window_; }
  app::testing::ControllerHarness &Harness() { return harness_; }
  TFrmMain &Form() { return harness_.Form(); }
  MainModel &Model() { return harness_.Model(); }

  // The widget of `name` (objectName) inside the window, cast to T; fails the
  // test (and returns null) when there is none or it is of another type.
  template <typename T>
  T *Find(const std::string &name);

 private:
  app::testing::ControllerHarness harness_;
  std::unique_ptr<TFrmMainWindow> window_;
};

template <typename T>
T *WindowHarness::Find(const std::string &name) {
  T *widget = window_->findChild<T *>(QString::fromStdString(name));
  EXPECT_NE(widget, nullptr) << "no widget " << name;
  return widget;
}

}  // namespace orvelle::app::window::testing
