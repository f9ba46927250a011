// What a database manager needs of the cursors and SQL statement managers created on it. The cursor and statement
// classes derive from these bases; the database owns them in its lists and frees them through these bases.
//
// A member registers itself with its database on creation (AddCursor / AddStatementManager) and leaves it on
// destruction (RemoveCursor / RemoveStatementManager); the database's lists own the members, so freeing the
// database frees what is still registered.
//
// Thread safety: a member belongs to its database and is used by the database's thread only.
#pragma once

#include <cstdint>

#include "db/engine/database/database_events.h"
#include "db/lib/base/base_object.h"

namespace orvelle::db {

// The handlers a database installs on every cursor at once (the database server routes its sessions' events
// through them).
struct TZODAVECursorEventHandlers {
  TZODAVESteppedProgressEvent stepped_progress{};
  TZODAVELogEvent log{};
  TZODAVEProgressEvent progress{};
  TZODAVEDataLostEvent data_lost{};
  TZODAVEFilterEvent filter{};  // Installed through the cursor's filter event setter.
};

// The same for statement managers.
struct TZODAVEStatementEventHandlers {
  TZODAVESteppedProgressEvent stepped_progress{};
  TZODAVELogEvent log{};
  TZODAVEProgressEvent progress{};
  TZODAVEDataLostEvent data_lost{};
  TZODAVEAbortProgressEvent abort_progress{};
};

class TZODAVEDatabaseCursor : public TZODAVEHandleObject {
 public:
  // The server's handle of the cursor (remote sessions), 0 locally.
  virtual int32_t RemoteID() const = 0;
  // Drops the cursor's state (its table, filters, buffers): the database resets its cursors with Reset(true).
  virtual void Reset() = 0;
  // Installs the handlers (each may be empty).
  virtual void SetEventHandlers(const TZODAVECursorEventHandlers& handlers) = 0;
};

class TZODAVEDatabaseStatement : public TZODAVEHandleObject {
 public:
  // Frees the statement's prepared state; the statement stays registered with its database.
  virtual void Reset() = 0;
  // Installs the handlers (each may be empty).
  virtual void SetEventHandlers(const TZODAVEStatementEventHandlers& handlers) = 0;
};

}  // namespace orvelle::db
