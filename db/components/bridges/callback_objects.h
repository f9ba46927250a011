// The component objects the engine's hooks hand to handlers: for an engine session the session component, for an
// open database the database component, for a cursor the record object (record_dataset.h).
//
// Which object a bridge receives:
//   session   the session listed with the engine instance whose engine session it is (the program's own), else
//             the engine session's callback object, else a new session without owner, attached to the engine
//             session (TZODAVESession::Attach) and kept as its CallbackSessionObject: freed with the engine
//             session, after the engine session's databases.
//   database  the database of that session whose open database it is, else the open database's callback object,
//             else a new database holding the open database (AcquireHandle) in that session, kept as the open
//             database's CallbackDatabaseObject through TZODAVECallbackDatabase: freed when the open database
//             resets or goes, and it leaves its session's list then.
//   record    the cursor's CallbackRecordObject, made on first need; freed when the cursor closes.
//
// Thread safety: the engine operation's thread; the objects belong to the engine objects they are kept on.
#pragma once

#include <memory>

#include "db/components/session/database.h"
#include "db/engine/root/callback_object.h"

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEDatabaseManager;
class TZODAVEEngineInstance;
class TZODAVEEngineSession;
class TZODAVESession;
namespace zodavetb {
class TZODAVERecord;
}

// The holder an open database keeps for the bridges: owns the database component made for it.
class TZODAVECallbackDatabase : public TZODAVECallbackObject {
 public:
  // Takes `database`. REQUIRES: not null.
  explicit TZODAVECallbackDatabase(std::unique_ptr<TZODAVEDatabase> database);
  // Frees the database component, which lets go of the open database and leaves its session. Never raises.
  ~TZODAVECallbackDatabase() override;

  TZODAVEDatabase& Database() const { return *database_; }

 private:
  std::unique_ptr<TZODAVEDatabase> database_;  // The database component (owned).
};

// See the top. Null for a null engine session.
TZODAVESession* CallbackSessionOf(const TZODAVEEngineInstance& instance, TZODAVEEngineSession* engine_session);
// See the top. Null when `session` or `engine_database` is null.
TZODAVEDatabase* CallbackDatabaseOf(TZODAVESession* session, TZODAVEDatabaseManager* engine_database);
// The cursor's record object, made when missing.
zodavetb::TZODAVERecord& CallbackRecordOf(TZODAVECursor& cursor);
// The cursor's record object, or null when it has none.
zodavetb::TZODAVERecord* ExistingCallbackRecordOf(const TZODAVECursor& cursor);

}  // namespace orvelle::db
