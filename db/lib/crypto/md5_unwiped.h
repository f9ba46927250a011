// MD5 digests of bytes that hold no secret, for a caller that hashes them often (a record's hash at every record
// written): the digest MD5Buffer gives, without its care for secrets. MD5Buffer and MD5Transform copy the message
// into working words on the stack and wipe them after each block, since a password or a key may pass through
// them; here the block's words are read from the bytes as each step asks for them, and the copy of the last
// block, with its padding, is left on the stack. Nothing may go through this path that is not as plain in the
// caller's memory already.
//
// Nothing here fails, raises or allocates; thread-safe (no shared state).
#pragma once

#include <cstddef>

#include "db/lib/crypto/md5.h"

namespace orvelle::db {

// The digest of `count` bytes at `data`, equal to MD5Buffer's. REQUIRES: the bytes are no secret (see above).
void MD5BufferUnwiped(const void* data, std::size_t count, TMD5Digest& digest);

}  // namespace orvelle::db
