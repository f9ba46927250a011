// The old table formats as the upgrade reads them: headers, field and index definitions packed by Python's struct
// from the layouts (scrambled by Python for the encrypted rows) are read back by our unpackers, and the conversions
// of old definitions into the current ones.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/old_formats.h"
#include "db/engine/cursor/old_table_keys.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/text/collation_table.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/crypto/md5.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

// Packs one old data header, one field definition, the index header area and the BLOB header of `version` from
// the layouts, scrambling what an encrypted table scrambles; prints each as a line of hex.
constexpr const char* kPackScript = R"PY(
import struct, sys
version, encrypted = int(sys.argv[1]), sys.argv[2] == "1"
hu, hd, du, dd = (int(x) for x in sys.argv[3:7])
def scramble(b, up, down):
    return bytes(x ^ ((down - i) & 0xFF) ^ ((up + i) & 0xFF) for i, x in enumerate(b))
def string(raw, width):
    return bytes([len(raw)]) + raw + bytes(width - len(raw))
def header_string(raw, width):
    chars = scramble(raw, hu, hd) if encrypted else raw
    return bytes([len(raw)]) + chars + bytes(width - len(raw))
desc = "Bestände".encode("cp1252")
header = struct.pack("<iiBiiiHHH", 77, 100, version, 3, 5, 41, 96, 1, 1) + struct.pack("<d", 45000.25)
header += header_string(desc, 50) + bytes([1 if encrypted else 0]) + header_string(b"geheim", 15)
header += struct.pack("<HHHHB", 0x0407, 1, 2, 3, 0)
header += struct.pack("<i", 9 if version >= 4 else 0) + bytes(11)
assert len(header) == 127
early = version <= 2
field = struct.pack("<H", 7) + string("Größe".encode("cp1252"), 30) + string(b"size of the item", 50)
if early:
    field += struct.pack("<BBBBHBB", 8, 0, 0, 2, 40, 1, 0)
else:
    field += struct.pack("<BBBBBBHBB", 8, 0, 0, 2, 0, 3, 40, 1, 2)
field += string(b"1,5", 50) + string(b"99,5", 50) + string(b"2,25", 50)
field += bytes((265 if early else 768) - len(field))
if encrypted:
    field = scramble(field, du, dd)
area = bytearray(2560 if early else 4096)
struct.pack_into("<i", area, 0, 1234)
area[13] = 1
for pos, (name, unique, fields) in enumerate([(b"", 1, [1]), (b"ByName", 0, [2, 3])]):
    keys = struct.pack("<16H", *(fields + [0] * (16 - len(fields))))
    if early:
        d = string(name, 30) + struct.pack("<BBBBB", 10 + pos, 1, 0, unique, len(fields)) + keys + bytes(8)
        assert len(d) == 76
        area[14 + 76 * pos:14 + 76 * (pos + 1)] = d
    else:
        d = string(name, 30) + struct.pack("<HBBBBB", 300 + pos, 1, 1, unique, 2, len(fields)) + bytes(16) + keys
        d += bytes(34)
        assert len(d) == 120
        area[14 + 120 * pos:14 + 120 * (pos + 1)] = d
if not early:
    area[3978] = 1
    if version == 5:
        area[3891] = 2
        struct.pack_into("<16H", area, 3908, 2, 3, *([0] * 14))
        struct.pack_into("<i", area, 3950, 4)
area = bytes(area)
if encrypted:
    area = scramble(area, du, dd)
blob = bytearray(512)
struct.pack_into("<i", blob, 0, 55)
struct.pack_into("<ii", blob, 9, 712, 1012)
blob = scramble(bytes(blob), du, dd) if encrypted else bytes(blob)
for part in (header, field, area, blob):
    print(part.hex())
)PY";

// Reads two hex digits at a time, so "4d00" gives the bytes 0x4D and 0x00. The condition i + 1 <
// size drops an odd last character, and an empty string gives an empty vector. std::stoi throws on
// a pair that does not start as a hex number.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The four parts in the order in which the script prints them. All four stay empty when the
// script's output could not be split as expected.
struct Packed {
  std::vector<uint8_t> header, field, area, blob;
};

// Python does both the packing and the scrambling, so the C++ readers are compared with a second
// implementation and not with their own inverse. The script keeps the two seeds apart: the header
// seed covers just the description and password characters, the data seed covers the field, index
// and BLOB units.
Packed PackWithPython(uint8_t version, bool encrypted) {
  // The order of the arguments must match sys.argv in the script: version, encrypted flag, then up
  // and down of the header seed, then up and down of the data seed.
  const std::string out = test_support::PythonOutput(
      kPackScript, {},
      {std::to_string(version), encrypted ? "1" : "0", std::to_string(kOldHeaderSeed.up),
       std::to_string(kOldHeaderSeed.down), std::to_string(kOldDataSeed.up), std::to_string(kOldDataSeed.down)});
  std::vector<std::vector<uint8_t>> lines;
  size_t start = 0;
  // A line counts once its '\n' is found; text after the last newline is ignored.
  for (size_t end = out.find('\n'); end != std::string::npos; start = end + 1, end = out.find('\n', start)) {
    lines.push_back(FromHex(out.substr(start, end - start)));
  }
  // Any other number of lines returns empty parts, which the caller's size check on the header (0
  // instead of 127) turns into a test failure.
  if (lines.size() != 4) return {};
  return {lines[0], lines[1], lines[2], lines[3]};
}

struct LayoutCase {
  const char* name;
  uint8_t version;
  bool encrypted;
};

TEST(OldFormatsTest, ReadsTheLayoutsThatStructPacks) {
  // The versions sit on both sides of each layout change: up to 2 a field takes 265 bytes and the
  // index area 2560, from 3 on 768 and 4096. Version 4 adds the last BLOB signature to the header,
  // and version 5 the text index entries to the index area. Both sizes are also run scrambled.
  const std::vector<LayoutCase> cases = {
      {"version 0", 0, false}, {"version 2, encrypted", 2, true}, {"version 3", 3, false},
      {"version 4, encrypted", 4, true}, {"version 5", 5, false}, {"version 5, encrypted", 5, true},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Packed packed = PackWithPython(c.version, c.encrypted);
    // These are ASSERTs because the code below takes spans and scrambles by these sizes; a short
    // part would be read out of bounds. A failure leaves the whole test, so later cases do not
    // run.
    ASSERT_EQ(packed.header.size(), 127u);
    ASSERT_EQ(packed.field.size(), static_cast<size_t>(OldFieldDefinitionSize(c.version)));
    ASSERT_EQ(packed.area.size(), static_cast<size_t>(OldIndexHeaderSize(c.version)));
    ASSERT_EQ(packed.blob.size(), 512u);

    // The header is passed in as packed, even for encrypted cases. Its length bytes and encrypted
    // flag are in plain form and just the characters of the two strings are scrambled, so the
    // unpacker itself has to restore them. The other three parts are unscrambled by the test
    // first.
    const TOldDataHeader header = UnpackOldDataHeader(std::span(packed.header).first<kOldDataHeaderSize>());
    EXPECT_EQ(header.UpdateStamp, 77);
    EXPECT_EQ(header.BlobBlockSize, 100);
    EXPECT_EQ(header.VersionNum, c.version);
    EXPECT_EQ(header.NextFreeRecord, 3);
    EXPECT_EQ(header.NextEndingRecord, 5);
    EXPECT_EQ(header.LastRecordID, 41);
    EXPECT_EQ(header.RecordLength, 96);
    EXPECT_EQ(header.FieldCount, 1);
    EXPECT_EQ(header.BlobFieldCount, 1);
    EXPECT_EQ(header.Encrypted, c.encrypted);
    EXPECT_EQ(header.Description, "Best\xE4nde");  // Raw Windows-1252 bytes, unscrambled.
    EXPECT_EQ(header.Password, "geheim");
    EXPECT_EQ(header.LanguageID, 0x0407);
    EXPECT_EQ(header.SortID, 1);
    EXPECT_EQ(header.UserMajorVersion, 2);
    EXPECT_EQ(header.UserMinorVersion, 3);
    EXPECT_EQ(header.LastBlobSignature, c.version >= 4 ? 9 : 0);

    // The view in the current layout.
    TMD5Digest signature{};
    // An arbitrary digest, used to see that the view carries the caller's signature unchanged.
    MD5String("VWRMDL_CPS", signature);
    const TZODAVEDataHeader view = OldDataHeaderView(header, signature);
    EXPECT_EQ(view.Prefix.VersionNum, c.version);
    EXPECT_EQ(MD5DigestBytes(view.Prefix.FileSignature), MD5DigestBytes(signature));
    // The old header has one counter, LastRecordID; the view reports its 41 as the last
    // auto-increment value.
    EXPECT_EQ(view.LastAutoIncID, 41);
    // The old header packs no index page size, so the view has to supply this value itself, the
    // same for every version tested.
    EXPECT_EQ(view.IndexPageSize, 4096);
    EXPECT_EQ(view.LastUpdated, 45000.25);
    EXPECT_EQ(view.Description, "Best\xC3\xA4nde");
    EXPECT_EQ(view.LocaleID, static_cast<int32_t>(MakeLocaleID(0x0407, 1)));
    EXPECT_EQ(MD5DigestBytes(view.Digest), MD5DigestBytes(TMD5Digest{}));

    // ScrambleOldUnit works in place, so it gets a copy. Scrambling is an XOR with a mask that
    // depends on the position and the seed, so applying it a second time from the same start
    // restores the bytes.
    std::vector<uint8_t> field_bytes = packed.field;
    if (c.encrypted) {
      ScrambleOldUnit(field_bytes.data(), static_cast<size_t>(OldScrambledDefinitionBytes(1, c.version)),
                      kOldDataSeed);
    }
    const TOldFieldDefinition field = UnpackOldFieldDefinition(field_bytes, c.version);
    EXPECT_EQ(field.FieldNum, 7);
    // The literal is split because "e" is a hex digit and would otherwise be taken into the \xDF
    // escape.
    EXPECT_EQ(field.FieldName, "Gr\xF6\xDF" "e");
    EXPECT_EQ(field.Description, "size of the item");
    EXPECT_EQ(field.DataType, kDataTypeBcd);
    EXPECT_EQ(field.Decimals, 2);
    // The early layout has no byte for the BCD places, and the expected value equals Decimals, 2.
    // The later layout packs a separate 3.
    EXPECT_EQ(field.BcdPlaces, c.version <= 2 ? 2 : 3);
    EXPECT_EQ(field.Offset, 40);
    EXPECT_TRUE(field.Required);
    // The script packs a 2 for version 3 as well, but the reader must report 0 there: the byte
    // counts from version 4 on.
    EXPECT_EQ(field.CharCase, c.version >= 4 ? 2 : 0);
    EXPECT_EQ(field.Minimum, "1,5");
    EXPECT_EQ(field.Maximum, "99,5");
    EXPECT_EQ(field.Default, "2,25");

    std::vector<uint8_t> area = packed.area;
    if (c.encrypted) ScrambleOldUnit(area.data(), area.size(), kOldDataSeed);
    const TOldIndexHeader index = UnpackOldIndexHeader(area, c.version);
    EXPECT_EQ(index.UpdateStamp, 1234);
    // The stored count leaves out the unnamed definition at position 0, so a count of 1 means two
    // definitions. Both checks must hold before Definitions[1] is used.
    ASSERT_EQ(index.IndexCount, 1);
    ASSERT_EQ(index.Definitions.size(), 2u);
    EXPECT_EQ(index.Definitions[1].IndexName, "ByName");
    // The key size is one byte in the early layout (10 + 1) and two bytes later; 300 + 1 does not
    // fit in one byte, so a reader that takes too few bytes fails here.
    EXPECT_EQ(index.Definitions[1].KeySize, c.version <= 2 ? 11 : 301);
    EXPECT_TRUE(index.Definitions[1].KeyDescending);
    EXPECT_EQ(index.Definitions[1].KeyCaseInsensitive, c.version > 2);
    EXPECT_FALSE(index.Definitions[1].KeyUnique);
    EXPECT_TRUE(index.Definitions[0].KeyUnique);
    // The early definition has no compression byte, hence 0.
    EXPECT_EQ(index.Definitions[1].KeyCompressionType, c.version <= 2 ? 0 : 2);
    EXPECT_EQ(index.Definitions[1].KeyFieldCount, 2);
    EXPECT_EQ(index.Definitions[1].KeyFields[0], 2);
    EXPECT_EQ(index.Definitions[1].KeyFields[1], 3);
    EXPECT_EQ(index.Definitions[1].KeyFields[2], 0);
    EXPECT_EQ(index.AutoPrimaryIndex, c.version >= 3);
    EXPECT_EQ(index.FirstTextParamPage, c.version == 5 ? 4 : 0);
    EXPECT_EQ(index.TextKeyFieldCount, c.version == 5 ? 2 : 0);

    std::vector<uint8_t> blob = packed.blob;
    if (c.encrypted) ScrambleOldUnit(blob.data(), blob.size(), kOldDataSeed);
    const TOldBlobHeader blob_header = UnpackOldBlobHeader(blob);
    EXPECT_EQ(blob_header.UpdateStamp, 55);
    // These stay byte offsets as stored, despite the field names; OldBlobOffsetToBlock turns such
    // an offset into a block number.
    EXPECT_EQ(blob_header.NextFreeBlock, 712);
    EXPECT_EQ(blob_header.NextEndingBlock, 1012);
  }
}

// ----- Conversions into the current definitions -----

TOldFieldDefinition OldField(const char* name, uint8_t type, uint8_t sub_type, uint8_t length = 0) {
  TOldFieldDefinition field;
  field.FieldNum = 1;
  field.FieldName = name;
  field.DataType = type;
  field.SubType = sub_type;
  field.Length = length;
  // Set to 1 for every case, so that the conversion shows which versions keep it: the cases expect
  // 0 up to version 3 and 1 from version 4.
  field.CharCase = 1;
  return field;
}

// One old definition with its expected conversion. data_size is the size in the new definition and
// old_stored_size the room taken in the old record; they differ by more than one byte where the
// format of the value changed, as for BCD in version 4 (34 against 9).
struct FieldCase {
  const char* name;
  TOldFieldDefinition old;
  uint8_t version;
  std::string field_name;   // After the conversion.
  bool renamed;
  uint8_t sub_type;
  int32_t data_size;
  int32_t old_stored_size;  // Bytes in the old record from the offset.
  uint8_t char_case;
};

TEST(OldFormatsTest, ConvertsFieldDefinitions) {
  // Thirty characters fill the old name field completely.
  const std::string long_name(30, 'n');
  const std::vector<FieldCase> cases = {
      {"reserved name in other case", OldField("recordhash", kDataTypeInteger, 0), 3, "_recordhash", true, 0, 4, 5,
       0},
      {"reserved RecordID", OldField("RECORDID", kDataTypeString, 0, 10), 4, "_RECORDID", true, 0, 11, 12, 1},
      {"name that only starts like a reserved one", OldField("RecordIDs", kDataTypeInteger, 0), 5, "RecordIDs",
       false, 0, 4, 5, 1},
      {"Windows-1252 name", OldField("Gr\xF6\xDF" "e", kDataTypeFloat, 0), 1, "Gr\xC3\xB6\xC3\x9F" "e", false, 0, 8,
       9, 0},
      {"UTF-8 name kept", OldField("Gr\xC3\xB6\xC3\x9F" "e", kDataTypeFloat, 0), 5, "Gr\xC3\xB6\xC3\x9F" "e", false,
       0, 8, 9, 1},
      {"graphic BLOB", OldField("Pic", kDataTypeBlob, kSubTypeGraphic), 2, "Pic", false, kSubTypeGraphic, 8, 5, 0},
      {"BLOB of an unknown sub-type", OldField("Raw", kDataTypeBlob, 5), 4, "Raw", false, 0, 8, 9, 1},
      {"BLOB of version 5", OldField("Memo", kDataTypeBlob, kSubTypeMemo), 5, "Memo", false, kSubTypeMemo, 8, 9, 1},
      {"auto-increment", OldField("ID", kDataTypeInteger, kSubTypeAutoInc), 0, "ID", false, kSubTypeAutoInc, 4, 4,
       0},
      {"BCD of version 4", OldField("Price", kDataTypeBcd, 0), 4, "Price", false, 0, 34, 9, 1},
      {"BCD of version 5", OldField("Price", kDataTypeBcd, 0), 5, "Price", false, 0, 34, 35, 1},
      {"long reserved-looking name", OldField(long_name.c_str(), kDataTypeDate, 0), 3, long_name, false, 0, 4, 5, 0},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, so that a rename in one case cannot show up in the next.
    bool renamed = false;
    const TZODAVEFieldDefinition field = ConvertOldFieldDefinition(c.old, c.version, 25, renamed);
    EXPECT_EQ(field.FieldName, c.field_name);
    EXPECT_EQ(renamed, c.renamed);
    EXPECT_EQ(field.SubType, c.sub_type);
    EXPECT_EQ(field.DataSize, c.data_size);
    EXPECT_EQ(field.Offset, 25);
    EXPECT_EQ(field.CharCase, c.char_case);
    EXPECT_EQ(field.Compression, 0);
    // Computed from the old definition, not the converted one, since it describes where the value
    // lies in the old record.
    EXPECT_EQ(OldStoredFieldSize(c.old, c.version), c.old_stored_size);
  }
}

TEST(OldFormatsTest, ConvertsIndexesTextsAndReferences) {
  // Definition texts: UTF-8 kept, Windows-1252 converted, both cut on a character boundary.
  EXPECT_EQ(OldDefinitionText("abc", 100), "abc");
  // 0x80 is the euro sign in Windows-1252, but in UTF-8 it cannot start a character, so the text
  // is converted: one byte becomes three.
  EXPECT_EQ(OldDefinitionText("\x80 5", 100), "\xE2\x82\xAC 5");
  EXPECT_EQ(OldDefinitionText("a\xE4", 2), "a");  // "ä" takes two bytes: it does not fit after "a".
  EXPECT_EQ(OldString(reinterpret_cast<const uint8_t*>("\x09" "abc"), 3), "abc");  // Length byte above the width.

  TOldIndexDefinition old;
  old.IndexName = "ByName";
  old.KeySize = 40;
  old.KeyDescending = true;
  old.KeyCompressionType = 3;
  old.KeyFieldCount = 2;
  old.KeyFields[0] = 2;
  old.KeyFields[1] = 5;
  // One version from each side of the layout change. The old definition holds compression 3 in
  // both runs, but version 2 must give 0.
  for (const uint8_t version : {uint8_t{2}, uint8_t{4}}) {
    SCOPED_TRACE(version);
    const TZODAVEIndexDefinition index = ConvertOldIndexDefinition(old, version);
    EXPECT_EQ(index.IndexName, "ByName");
    EXPECT_EQ(index.KeyCompressionType, version <= 2 ? 0 : 3);
    EXPECT_EQ(index.KeyFieldCount, 2);
    EXPECT_EQ(index.KeyFields[1], 5);
    EXPECT_EQ(index.KeyFields[2], 0);
    EXPECT_TRUE(index.KeyDescendingFields[0]);
    // The old index has one descending flag for the whole key. It is spread over the per-field
    // flags up to the last one checked, well beyond the two fields in use.
    EXPECT_TRUE(index.KeyDescendingFields[127]);
    EXPECT_FALSE(index.NoKeyStatistics);
  }

  TOldIndexHeader header;
  header.TextKeyFieldCount = 1;
  header.TextKeyFields[0] = 3;
  // Version 2 has no text index to carry over, so the result is a default definition even though
  // the header lists a text field.
  EXPECT_EQ(UpgradedTextIndex(header, 2), TZODAVEIndexDefinition{});
  const TZODAVEIndexDefinition v4 = UpgradedTextIndex(header, 4);
  EXPECT_EQ(v4.IndexName, "Sys Text");
  EXPECT_EQ(v4.KeySize, 68);
  EXPECT_EQ(v4.KeyCompressionType, 3);
  EXPECT_TRUE(v4.NoKeyStatistics);
  // The same header gives no key fields for version 4 but one for version 5: the text field list
  // is taken over from version 5 on, the version for which the script packs it.
  EXPECT_EQ(v4.KeyFieldCount, 0);
  const TZODAVEIndexDefinition v5 = UpgradedTextIndex(header, 5);
  EXPECT_EQ(v5.KeyFieldCount, 1);
  EXPECT_EQ(v5.KeyFields[0], 3);

  // Byte offsets of a file whose block size (100) is no multiple of 8.
  EXPECT_EQ(OldBlobOffsetToBlock(512, 100), 1);
  // The blocks start after the 512-byte header and are numbered from 1: (612 - 512) / 100 + 1 = 2,
  // and offset 1012 gives 500 / 100 + 1 = 6.
  EXPECT_EQ(OldBlobOffsetToBlock(612, 100), 2);
  EXPECT_EQ(OldBlobOffsetToBlock(1012, 100), 6);
  // The scrambled definition bytes: modulo 65,536 up to version 3.
  EXPECT_EQ(OldScrambledDefinitionBytes(100, 3), 100 * 768 % 65536);
  // 100 * 768 is 76,800. Version 4 covers all of it, while version 3 wraps to 11,264, so the
  // definition bytes after that point are left unscrambled in such a file.
  EXPECT_EQ(OldScrambledDefinitionBytes(100, 4), 100 * 768);
  // 26,500 bytes, below 65,536, so the wrap does not show here.
  EXPECT_EQ(OldScrambledDefinitionBytes(100, 2), 100 * 265);
}

}  // namespace
}  // namespace orvelle::db
