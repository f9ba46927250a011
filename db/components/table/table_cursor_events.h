// Installs a table's event forwarders on the cursor of one operation and clears the cursor's handlers again on
// every path out. A forwarder is installed only while its event is assigned, and the operation passes the engine
// the matching Send... flag, so unassigned events cost nothing. Internal to the table's .cpp files.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/components/table/table.h"
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

class TZODAVETable::CursorEvents {
 public:
  explicit CursorEvents(TZODAVECursor& cursor) : cursor_(cursor) {}
  ~CursorEvents() {
    cursor_.OnProgress = nullptr;
    cursor_.OnSteppedProgress = nullptr;
    cursor_.OnLog = nullptr;
    cursor_.OnDataLost = nullptr;
  }
  CursorEvents(const CursorEvents&) = delete;
  CursorEvents& operator=(const CursorEvents&) = delete;

  // Each returns whether the event is assigned (and its forwarder installed).
  template <typename Event, typename Forward>
  bool Progress(const Event& event, Forward forward) {
    if (!event) return false;
    cursor_.OnProgress = forward;
    return true;
  }
  template <typename Event, typename Forward>
  bool SteppedProgress(const Event& event, Forward forward) {
    if (!event) return false;
    cursor_.OnSteppedProgress = forward;
    return true;
  }
  template <typename Event, typename Forward>
  bool Log(const Event& event, Forward forward) {
    if (!event) return false;
    cursor_.OnLog = forward;
    return true;
  }
  template <typename Event, typename Forward>
  bool DataLost(const Event& event, Forward forward) {
    if (!event) return false;
    cursor_.OnDataLost = forward;
    return true;
  }

 private:
  TZODAVECursor& cursor_;  // The operation's cursor (borrowed).
};

}  // namespace orvelle::db
