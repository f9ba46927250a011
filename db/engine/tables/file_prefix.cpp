/*
 * Converts the first 25 bytes of a table file to and from a struct, fills in the prefix of a new
 * file, and judges a prefix that was read back by returning an error code, which leaves the
 * raising to the caller.
 */
#include "db/engine/tables/file_prefix.h"

#include <cstring>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

void PutDigest(uint8_t* dest, const TMD5Digest& digest) {
  PutLittleEndian<int32_t>(dest, digest.A);
  PutLittleEndian<int32_t>(dest + 4, digest.B);
  PutLittleEndian<int32_t>(dest + 8, digest.C);
  PutLittleEndian<int32_t>(dest + 12, digest.D);
}

TMD5Digest GetDigest(const uint8_t* source) {
  return {GetLittleEndian<int32_t>(source), GetLittleEndian<int32_t>(source + 4),
          GetLittleEndian<int32_t>(source + 8), GetLittleEndian<int32_t>(source + 12)};
}

}  // namespace

void PackFilePrefix(const TZODAVEFilePrefix& prefix, uint8_t* dest) {
  // Clearing first fixes bytes 4 to 7, which no field fills, at zero.
  std::memset(dest, 0, kFilePrefixSize);
  PutLittleEndian<int32_t>(dest, prefix.UpdateStamp);
  dest[8] = prefix.VersionNum;
  PutDigest(dest + 9, prefix.FileSignature);
}

TZODAVEFilePrefix UnpackFilePrefix(const uint8_t* source) {
  return {GetLittleEndian<int32_t>(source), source[8], GetDigest(source + 9)};
}

TZODAVEFilePrefix NewFilePrefix(const TZODAVEEngineManager& engine) {
  return {0, kTableFileVersion, engine.SignatureDigest()};
}

uint16_t CheckFilePrefix(const TZODAVEFilePrefix& prefix, const TZODAVEEngineManager& engine) {
  // Version comes before signature, so an older file is reported as old even when its signature
  // would fail too.
  if (prefix.VersionNum != kTableFileVersion) {
    return ValidVersion(prefix.VersionNum) ? ZODAVE_OLDVERSION : ZODAVE_BADSIGNATURE;
  }
  TMD5Digest default_digest;
  MD5String(TZODAVEEngineManager::kDefaultSignature, default_digest);
  // Either digest is enough: files made under the default signature still open after the engine's
  // own signature is changed.
  if (!SameMD5Digest(prefix.FileSignature, engine.SignatureDigest()) &&
      !SameMD5Digest(prefix.FileSignature, default_digest)) {
    return ZODAVE_BADSIGNATURE;
  }
  return 0;
}

}  // namespace orvelle::db
