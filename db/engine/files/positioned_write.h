// WriteAtKnownPosition: an engine file's write (TZODAVEEngineFile::Write) for a caller that knows the file's
// position already, so that a guard on the file (write_hook.h) is told that position without a seek to ask the file
// for it: a seek takes the shared file's section and the system layer's handle table, and a journalled commit's
// table files write a few dozen times per commit.
#pragma once

#include <cstdint>

namespace orvelle::db {

class TZODAVEEngineFile;

// Writes num_bytes at the file's position, which is `position` (0 bytes: cuts the file there), calling the file's
// guard first when one is set, as TZODAVEEngineFile::Write does. Raises 9218 on a short write or when the file is
// closed; a guard that raises stops the write before anything of it is done. REQUIRES: `position` is the file's
// position (GetPos), and the caller holds the file's section as for Write.
void WriteAtKnownPosition(TZODAVEEngineFile& file, int64_t position, const void* buffer, int32_t num_bytes);

}  // namespace orvelle::db
