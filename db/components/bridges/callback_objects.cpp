// The component objects behind the engine objects of a hook (see callback_objects.h).
#include "db/components/bridges/callback_objects.h"

#include "db/components/engine/engine_instance.h"
#include "db/components/bridges/record_dataset.h"
#include "db/components/session/session.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/session/session_manager.h"

namespace orvelle::db {

// Maps the engine objects passed to a hook onto component objects, making each at most once while
// the engine object keeps it. The session comes first, because the database lookup searches that
// session's list and gives null for a null session. Both try the program's own components, then
// the kept object, and only then create one; records have no such list and start with the kept
// object.
TZODAVECallbackDatabase::TZODAVECallbackDatabase(std::unique_ptr<TZODAVEDatabase> database)
    : database_(std::move(database)) {}

TZODAVECallbackDatabase::~TZODAVECallbackDatabase() = default;

TZODAVESession* CallbackSessionOf(const TZODAVEEngineInstance& instance, TZODAVEEngineSession* engine_session) {
  // The cast yields null for a null argument as well as for an engine session of another class, so
  // both end here without a component.
  auto* session_manager = dynamic_cast<TZODAVESessionManager*>(engine_session);
  if (session_manager == nullptr) return nullptr;
  for (int i = 0; i < instance.SessionCount(); ++i) {
    TZODAVESession& session = instance.GetSession(i);
    if (session.EngineSession() == session_manager) return &session;
  }
  if (auto* kept = dynamic_cast<TZODAVESession*>(session_manager->CallbackSessionObject()); kept != nullptr) {
    return kept;
  }
  auto session = std::make_unique<TZODAVESession>();
  // The reference is taken before the move empties the pointer; the object itself stays at the
  // same heap address under its new owner.
  TZODAVESession& attached = *session;
  session_manager->SetCallbackSessionObject(std::move(session));
  attached.Attach(*session_manager);
  return &attached;
}

TZODAVEDatabase* CallbackDatabaseOf(TZODAVESession* session, TZODAVEDatabaseManager* engine_database) {
  if (session == nullptr || engine_database == nullptr) return nullptr;
  for (int i = 0; i < session->DatabaseCount(); ++i) {
    TZODAVEDatabase& database = session->Databases(i);
    if (database.Handle() == engine_database) return &database;
  }
  if (auto* kept = dynamic_cast<TZODAVECallbackDatabase*>(engine_database->CallbackDatabaseObject());
      kept != nullptr) {
    return &kept->Database();
  }
  auto database = std::make_unique<TZODAVEDatabase>();
  database->SetSessionName(session->SessionName());
  database->AcquireHandle(*engine_database);
  auto holder = std::make_unique<TZODAVECallbackDatabase>(std::move(database));
  TZODAVEDatabase& made = holder->Database();
  engine_database->SetCallbackDatabaseObject(std::move(holder));
  return &made;
}

zodavetb::TZODAVERecord& CallbackRecordOf(TZODAVECursor& cursor) {
  if (zodavetb::TZODAVERecord* kept = ExistingCallbackRecordOf(cursor); kept != nullptr) return *kept;
  auto record = std::make_unique<zodavetb::TZODAVERecord>();
  zodavetb::TZODAVERecord& made = *record;
  cursor.SetCallbackRecordObject(std::move(record));
  return made;
}

// Never creates a record, so ErrorBridge can use it to end an open edit without making an object
// just for that check.
zodavetb::TZODAVERecord* ExistingCallbackRecordOf(const TZODAVECursor& cursor) {
  return dynamic_cast<zodavetb::TZODAVERecord*>(cursor.CallbackRecordObject());
}

}  // namespace orvelle::db
