// The headers of a table's three files as the cursor hands them out (a closed table's data header read straight
// from its file, with the signature and password checks), and the BLOB storage a table uses.
#include <cstdint>
#include <string>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::GetDataHeader(TZODAVEDataHeader& /*header*/, std::string& password) const {
  password.clear();
  RaiseNotBuilt("GetDataHeader");
}

void TZODAVECursor::GetIndexHeader(TZODAVEIndexHeader& /*header*/) const { RaiseNotBuilt("GetIndexHeader"); }

void TZODAVECursor::GetBlobHeader(TZODAVEBlobHeader& /*header*/) const { RaiseNotBuilt("GetBlobHeader"); }

int64_t TZODAVECursor::GetBlobSpaceUsed() { RaiseNotBuilt("GetBlobSpaceUsed"); }

}  // namespace orvelle::db
