/*
 * Sets up the one QApplication the window tests share, and for each test builds the controller,
 * the window over its form and the link from the fake event pump to the window.
 */
#include "app/window/tests/support/window_harness.h"

#include <QApplication>

#include "app/window/window_application.h"
#include "platform/testing/file_environment.h"

namespace orvelle::app::window::testing {
namespace {

class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static, because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "orvelle-window-test";
    static char *argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
    // The program's own look, so that sizes and screenshots are the program's.
    ApplyLook(*application_);
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<QApplication> application_;
};

}  // namespace

::testing::Environment *RegisterWindowEnvironment(std::source_location where) {
  ::testing::Environment *window = test_support::AddFileEnvironment<WindowEnvironment>(where);
  app::testing::RegisterApplicationEnvironment(where);
  return window;
}

WindowHarness::WindowHarness() = default;

// The window goes first, as it was built on the controller's form.
WindowHarness::~WindowHarness() { window_.reset(); }

TFrmMainWindow &WindowHarness::Create(std::vector<std::string> arguments) {
  harness_.Create(std::move(arguments));
  window_ = std::make_unique<TFrmMainWindow>(harness_.Form());
  // Set only once the window exists, since the callback dereferences window_.
  harness_.fakes.event_pump.on_process = [this] { window_->SyncFromModel(); };
  return *window_;
}

}  // namespace orvelle::app::window::testing
