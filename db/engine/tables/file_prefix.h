// The 25 bytes that open the header of every table file (data, index and BLOB file), little-endian:
//
//   offset  width  field          meaning
//   0       4      UpdateStamp    signed counter, raised by 1 whenever the header is written; other users compare
//                                 it to notice that the file changed
//   4       4      (zero)
//   8       1      VersionNum     file format version: 6 (below 6: an older format to upgrade)
//   9       16     FileSignature  MD5 digest of the engine's signature text ("VWRMDL_CPS" unless changed)
//
// A file is accepted when its version is 6 and its signature is the digest of the engine's current signature or
// of "VWRMDL_CPS".
#pragma once

#include <cstdint>

#include "db/engine/errors/error_messages.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {

class TZODAVEEngineManager;

inline constexpr int32_t kFilePrefixSize = 25;
inline constexpr uint8_t kTableFileVersion = 6;

struct TZODAVEFilePrefix {
  int32_t UpdateStamp = 0;     // Raised with every header write.
  uint8_t VersionNum = 0;      // Format version.
  TMD5Digest FileSignature{};  // Digest of the engine signature the file was made under.
};

void PackFilePrefix(const TZODAVEFilePrefix& prefix, uint8_t* dest);
TZODAVEFilePrefix UnpackFilePrefix(const uint8_t* source);

// The prefix of a new file: version 6 and the engine's signature digest.
TZODAVEFilePrefix NewFilePrefix(const TZODAVEEngineManager& engine);

// 0 when the engine accepts the prefix; else the error to raise: 12035 for an older version, 12036 for an unknown
// version or a signature that is neither the engine's nor the default one.
uint16_t CheckFilePrefix(const TZODAVEFilePrefix& prefix, const TZODAVEEngineManager& engine);

}  // namespace orvelle::db
