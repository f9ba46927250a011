// The window's side of three of the controller's seams (app/core/seams.h): the
// clipboard, the event pump and the cursor. The dialogs are in qt_dialogs.h.
//
// Main thread only; a QApplication exists while any of them is used.
#pragma once

#include <functional>
#include <string>

#include "app/core/seams.h"

namespace orvelle::app::window {

// The system clipboard as UTF-8 text.
class QtClipboard : public Clipboard {
 public:
  void SetText(const std::string &text) override;
  std::string Text() override;
};

// Processes Qt's pending events once (QCoreApplication::processEvents). The
// sync hook (the window's SyncFromModel) runs first, so what the controller
// wrote into its model is shown before the events run.
class QtEventPump : public EventPump {
 public:
  void SetSyncHook(std::function<void()> hook) { sync_hook_ = std::move(hook); }
  void ProcessMessages() override;

 private:
  std::function<void()> sync_hook_;  // The window's SyncFromModel; empty before the window exists.
};

// The hourglass as Qt's override cursor: set once when it goes on, restored
// once when it goes off (Qt stacks override cursors, the controller's hourglass
// is a state).
class QtCursor : public Cursor {
 public:
  ~QtCursor() override;
  void SetHourglass(bool on) override;

 private:
  bool shown_ = false;  // The override cursor is set.
};

}  // namespace orvelle::app::window
