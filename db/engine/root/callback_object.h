// TZODAVECallbackObject: the abstract base of the objects that the layer above the engine keeps on engine objects
// for the engine's hooks: the record object of a cursor (CallbackRecordObject, CacheCallbackRecordObject) and the
// database object of an open database (CallbackDatabaseObject).
//
// Ownership: the engine object owns such an object through this base and frees it with itself or when it lets go
// of its state (a cursor on close, a database on reset). The engine never calls into it otherwise; what it is for
// is the owner's business. A derived object's destructor may let go of what it borrowed from the layer above
// (leave a list it joined), but must not call back into the engine object that frees it.
//
// Thread safety: none of its own; it belongs to the engine object's thread.
#pragma once

#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVECallbackObject : public TZODAVEBaseObject {
 public:
  // Abstract: only the layer above makes these objects.
  ~TZODAVECallbackObject() override = 0;

 protected:
  TZODAVECallbackObject() = default;
};

inline TZODAVECallbackObject::~TZODAVECallbackObject() = default;

}  // namespace orvelle::db
