// The changed BLOB values a record write may store. A write stores every changed value its cursor holds open (not
// the private copies), as the values a user changed for the record written; a value changed on another record
// buffer of the same cursor would go into that record (and be marked stored for its own). Several new record buffers
// cannot be told apart by their record number (0 in each), so a write first checks that the record it was given
// names each changed value: one of its BLOB fields holds minus that value's handle.
#pragma once

#include <cstdint>
#include <vector>

namespace orvelle::db {

class TZODAVEBlobBuffer;
class TZODAVECursor;

// Raises 8963 (changed values of different records) unless each buffer of `changed` is named by a physical BLOB
// field of `record_buffer`. Reads the record only; nothing changes.
void CheckRecordNamesChangedBlobs(TZODAVECursor& cursor, const std::vector<TZODAVEBlobBuffer*>& changed,
                                  const uint8_t* record_buffer);

}  // namespace orvelle::db
