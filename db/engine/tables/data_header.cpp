/*
 * Converts the data file's header between TZODAVEDataHeader and its fixed 512-byte stored form.
 * PackDataHeader and UnpackDataHeader are mirror images built on the same literal offsets, so a
 * field that is moved or widened in one has to change in the other and in the layout table of the
 * header file. Neither touches a file, and neither reports an error: judging the values is left to
 * the caller.
 */
#include "db/engine/tables/data_header.h"

#include "db/engine/definitions/record_text.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

TZODAVEHeaderBytes PackDataHeader(const TZODAVEDataHeader& header) {
  // Zero-filled first, so bytes 198 to 511, which no line below writes, are stored as zero.
  TZODAVEHeaderBytes bytes{};
  uint8_t* p = bytes.data();
  PackFilePrefix(header.Prefix, p);
  PutLittleEndian<int32_t>(p + 25, header.NextFreeRecord);
  PutLittleEndian<int32_t>(p + 29, header.NextEndingRecord);
  PutLittleEndian<int32_t>(p + 33, header.LastRecordID);
  PutLittleEndian<int32_t>(p + 37, header.LastAutoIncID);
  PutLittleEndian<int32_t>(p + 41, header.RecordCount);
  PutLittleEndian<uint16_t>(p + 45, header.RecordLength);
  PutLittleEndian<uint16_t>(p + 47, header.FieldCount);
  PutLittleEndian<uint16_t>(p + 49, header.BlobFieldCount);
  PutLittleEndian<int32_t>(p + 51, header.BlobBlockSize);
  PutLittleEndian<int32_t>(p + 55, header.LastBlobSignature);
  PutLittleEndian<int32_t>(p + 59, header.IndexPageSize);
  // Written exactly as held, already reduced by kLastUpdatedBias; the bias is not applied here.
  PutLittleEndianDouble(p + 63, header.LastUpdated);
  // One length byte plus kDescriptionWidth bytes fill offsets 71 to 171, which is why Encrypted
  // sits at 172.
  PutRecordText(p + 71, header.Description, kDescriptionWidth);
  p[172] = header.Encrypted ? 1 : 0;
  PutLittleEndian<int32_t>(p + 173, header.Digest.A);
  PutLittleEndian<int32_t>(p + 177, header.Digest.B);
  PutLittleEndian<int32_t>(p + 181, header.Digest.C);
  PutLittleEndian<int32_t>(p + 185, header.Digest.D);
  PutLittleEndian<int32_t>(p + 189, header.LocaleID);
  PutLittleEndian<uint16_t>(p + 193, header.UserMajorVersion);
  PutLittleEndian<uint16_t>(p + 195, header.UserMinorVersion);
  p[197] = header.IsDirty ? 1 : 0;
  return bytes;
}

TZODAVEDataHeader UnpackDataHeader(const TZODAVEHeaderBytes& bytes) {
  const uint8_t* p = bytes.data();
  TZODAVEDataHeader header;
  header.Prefix = UnpackFilePrefix(p);
  header.NextFreeRecord = GetLittleEndian<int32_t>(p + 25);
  header.NextEndingRecord = GetLittleEndian<int32_t>(p + 29);
  header.LastRecordID = GetLittleEndian<int32_t>(p + 33);
  header.LastAutoIncID = GetLittleEndian<int32_t>(p + 37);
  header.RecordCount = GetLittleEndian<int32_t>(p + 41);
  header.RecordLength = GetLittleEndian<uint16_t>(p + 45);
  header.FieldCount = GetLittleEndian<uint16_t>(p + 47);
  header.BlobFieldCount = GetLittleEndian<uint16_t>(p + 49);
  header.BlobBlockSize = GetLittleEndian<int32_t>(p + 51);
  header.LastBlobSignature = GetLittleEndian<int32_t>(p + 55);
  header.IndexPageSize = GetLittleEndian<int32_t>(p + 59);
  header.LastUpdated = GetLittleEndianDouble(p + 63);
  bool overlong = false;
  header.Description = GetRecordText(p + 71, kDescriptionWidth, overlong);
  // Any nonzero byte reads as true, although packing writes only 0 or 1.
  header.Encrypted = p[172] != 0;
  header.Digest = {GetLittleEndian<int32_t>(p + 173), GetLittleEndian<int32_t>(p + 177),
                   GetLittleEndian<int32_t>(p + 181), GetLittleEndian<int32_t>(p + 185)};
  header.LocaleID = GetLittleEndian<int32_t>(p + 189);
  header.UserMajorVersion = GetLittleEndian<uint16_t>(p + 193);
  header.UserMinorVersion = GetLittleEndian<uint16_t>(p + 195);
  header.IsDirty = p[197] != 0;
  return header;
}

}  // namespace orvelle::db
