// What the request handlers of the main port share: the session's objects looked up by the handles a request
// names, and lists of names read from a request.
//
// A handle the session does not have (0, a closed object, another session's) raises engine error 11308
// (ZODAVE_REMOTEINVREQUEST), as does a count of names below 0 or larger than the request still holds (each name
// takes at least its 4 length bytes), before anything is allocated for it.
//
// Thread safety: the worker's thread, under the session's lock.
#pragma once

#include <cstdint>

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVEDatabaseManager;
class TZODAVEEngineManager;
class TZODAVEFrameReader;
class TZODAVEServerSession;

TZODAVEDatabaseManager& RequestDatabase(TZODAVEServerSession& session, int32_t handle);

// Reads a count (4 bytes) and that many names (strings) into names.
void UnpackNameList(TZODAVEFrameReader& in, TZODAVEEngineManager& engine, rtl::StringList& names);

}  // namespace orvelle::db
