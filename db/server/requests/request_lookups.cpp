// Handle look-ups and name lists of the request handlers.
#include "db/server/requests/request_lookups.h"

#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/root/engine_manager.h"
#include "db/server/sessions/server_session.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

// The smallest item: its length alone.
constexpr int32_t kItemLengthBytes = 4;

}  // namespace

// Needs only the session, taking the engine that raises from its session manager, so it serves
// callers that have no request context.
TZODAVEDatabaseManager& RequestDatabase(TZODAVEServerSession& session, int32_t handle) {
  TZODAVEDatabaseManager* database = session.FindDatabase(handle);
  if (database == nullptr) session.SessionManager().EngineManager().RaiseError(ZODAVE_REMOTEINVREQUEST);
  return *database;
}

void UnpackNameList(TZODAVEFrameReader& in, TZODAVEEngineManager& engine, rtl::StringList& names) {
  const int32_t count = in.UnpackValue<int32_t>();
  // Bounds the count by what the remaining bytes could hold: with 40 left, at most 10 names.
  // Dividing avoids the overflow that multiplying a huge count could cause.
  if (count < 0 || count > in.Remaining() / kItemLengthBytes) engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    in.UnpackString(name);
    // Names are appended and the list is not cleared first, so entries the caller already had stay
    // in front.
    names.Add(name);
  }
}

}  // namespace orvelle::db
