// Record hashes of many records at once: for tables whose hash covers the whole record and tables whose hash covers
// a copy of some fields (BLOB fields, hidden fields of a result set), every count of records from none to past two
// full sets of lanes gives each record the hash the cursor computes for it alone, and the record bytes after the
// header hash as Python's hashlib hashes them. Tables of many runs of fields, and of records wider than the room
// the helper keeps for one copy in itself, hash as the others do. A result set's records whose fields fill them
// from the header on hash in place where their padding is zero: alone, in full sets of lanes and mixed with
// records whose padding is not; records with a hidden field or a BLOB slot of random bytes hash their copies.
#include "db/engine/cursor/record_hashes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/lib/crypto/md5.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;

struct RecordHashesCase {
  std::string name;
  bool with_blob;   // The table has a BLOB field (its reference is left out of the hash).
  bool hidden;      // Its ID field is hidden (left out in a result set).
  bool result_set;  // The cursor is a result set's.
  bool as_bytes;    // The record hashes as its bytes after the header (no field is left out).
  int32_t name_length = 20;  // Characters of the Name field.
  int32_t extra_fields = 0;  // Integer fields after the others, every second one hidden.
  // The record's bytes behind its last field (its padding): random, zero, or zero in every second record from the
  // second one on.
  enum class Padding { kRandom, kZero, kZeroInEverySecond } padding = Padding::kRandom;
};

// Whether record `n` of a case has its padding zeroed.
bool PaddingZeroed(const RecordHashesCase& c, std::size_t n) {
  return c.padding == RecordHashesCase::Padding::kZero ||
         (c.padding == RecordHashesCase::Padding::kZeroInEverySecond && n % 2 == 1);
}

// The fields of a case: TestFields with the case's Name length and extra fields, the slots one behind the other.
std::vector<TZODAVEFieldDefinition> HashedTableFields(const RecordHashesCase& c) {
  std::vector<TZODAVEFieldDefinition> fields = engine_testing::TestFields(c.with_blob);
  fields[0].Hidden = c.hidden;
  fields[1].Length = c.name_length;
  for (int32_t i = 0; i < c.extra_fields; ++i) {
    TZODAVEFieldDefinition extra;
    extra.FieldName = "Extra" + std::to_string(i);
    extra.DataType = kDataTypeInteger;
    extra.Hidden = i % 2 == 1;
    fields.push_back(extra);
  }
  engine_testing::LayOutFields(fields, fields[0].Offset);
  return fields;
}

TEST(RecordHashes, ManyAtOnceEqualOneAtATime) {
  const RecordHashesCase cases[] = {
      {.name = "plain fields", .with_blob = false, .hidden = false, .result_set = false, .as_bytes = true},
      {.name = "a BLOB field", .with_blob = true, .hidden = false, .result_set = false, .as_bytes = false},
      // A result set's hash is over a copy of the fields' slots: the record's other bytes are left out.
      {.name = "a result set", .with_blob = false, .hidden = false, .result_set = true, .as_bytes = false},
      {.name = "a result set with a hidden field", .with_blob = false, .hidden = true, .result_set = true,
       .as_bytes = false},
      {.name = "a result set with a hidden and a BLOB field", .with_blob = true, .hidden = true, .result_set = true,
       .as_bytes = false},
      // Runs of fields: more than the helper keeps in itself (every second extra field hidden).
      {.name = "a result set of many runs of fields", .with_blob = false, .hidden = true, .result_set = true,
       .as_bytes = false, .extra_fields = 24},
      {.name = "a BLOB field and many runs of fields", .with_blob = true, .hidden = false, .result_set = false,
       .as_bytes = false, .extra_fields = 19},
      // Records wider than the room for one copy the helper keeps in itself.
      {.name = "a wide result set", .with_blob = false, .hidden = false, .result_set = true, .as_bytes = false,
       .name_length = 500, .extra_fields = 120},
      {.name = "a wide result set of many runs", .with_blob = true, .hidden = true, .result_set = true,
       .as_bytes = false, .name_length = 500, .extra_fields = 130},
      {.name = "wide plain fields", .with_blob = false, .hidden = false, .result_set = false, .as_bytes = true,
       .name_length = 500, .extra_fields = 120},
      // A result set's fields in one run from the header on: records whose padding is zero are their own copies.
      {.name = "a result set, padding zero", .with_blob = false, .hidden = false, .result_set = true,
       .as_bytes = true, .padding = RecordHashesCase::Padding::kZero},
      {.name = "a result set, padding zero in every second record", .with_blob = false, .hidden = false,
       .result_set = true, .as_bytes = false, .padding = RecordHashesCase::Padding::kZeroInEverySecond},
      {.name = "a result set with a long text, padding zero", .with_blob = false, .hidden = false,
       .result_set = true, .as_bytes = true, .name_length = 500, .padding = RecordHashesCase::Padding::kZero},
      // Fields that leave out more than the padding (a hidden field, a BLOB field's slot) take the copy where the
      // bytes left out are not zero, whatever the padding holds.
      {.name = "a result set with a hidden field, padding zero", .with_blob = false, .hidden = true,
       .result_set = true, .as_bytes = false, .padding = RecordHashesCase::Padding::kZero},
      {.name = "a result set with a BLOB field, padding zero", .with_blob = true, .hidden = false,
       .result_set = true, .as_bytes = false, .padding = RecordHashesCase::Padding::kZero},
      {.name = "a result set of many runs, padding zero", .with_blob = false, .hidden = true, .result_set = true,
       .as_bytes = false, .extra_fields = 24, .padding = RecordHashesCase::Padding::kZero},
  };
  for (const RecordHashesCase& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    const std::vector<TZODAVEFieldDefinition> fields = HashedTableFields(c);
    TZODAVETableManager& created =
        rig.database->CreateTable("hashed", {}, fields, 0, engine_testing::TestIndexes(), /*is_temporary=*/false,
                                  /*use_temporary_flag=*/false, /*is_result_set=*/c.result_set);
    rig.database->CloseTable(created, false, false, false, false);
    TZODAVECursor& cursor = rig.Cursor("hashed");
    cursor.SetResultSet(c.result_set);
    cursor.OpenCursor();
    const auto size = static_cast<std::size_t>(cursor.PhysicalRecordSize());
    ASSERT_GE(size, static_cast<std::size_t>(kRecordHeaderSize));
    // Records of random bytes: the fields, the gaps a copy zeroes and the header the hash never reads alike.
    std::mt19937 random(64);
    constexpr std::size_t kRecordsHashed = 2 * kMD5Lanes + 3;
    std::vector<std::vector<uint8_t>> records(kRecordsHashed, std::vector<uint8_t>(size));
    std::vector<const uint8_t*> pointers;
    std::string after_headers;
    // The padding: the bytes behind the last field's slot.
    const std::size_t fields_end = static_cast<std::size_t>(fields.back().Offset + fields.back().DataSize + 1);
    // A case of zeroed padding has some.
    if (c.padding != RecordHashesCase::Padding::kRandom) {
      ASSERT_LT(fields_end, size);
    }
    for (std::size_t n = 0; n < records.size(); ++n) {
      std::vector<uint8_t>& record = records[n];
      for (uint8_t& byte : record) byte = static_cast<uint8_t>(random());
      if (PaddingZeroed(c, n)) std::fill(record.begin() + static_cast<std::ptrdiff_t>(fields_end), record.end(), 0);
      pointers.push_back(record.data());
      after_headers.append(record.begin() + kRecordHeaderSize, record.end());
    }
    TZODAVERecordHashes hashes(cursor);
    for (std::size_t count = 0; count <= kRecordsHashed; ++count) {
      SCOPED_TRACE(testing::Message() << count << " records");
      // Digests past the records asked for stay as they were.
      std::vector<TMD5Digest> digests(kRecordsHashed + 1, TMD5Digest{1, 2, 3, 4});
      hashes.CalcRecordHashes(pointers.data(), count, digests.data());
      for (std::size_t n = 0; n < count; ++n) {
        EXPECT_TRUE(SameMD5Digest(digests[n], cursor.CalcRecordHash(pointers[n]))) << "record " << n;
      }
      for (std::size_t n = count; n < digests.size(); ++n) {
        EXPECT_TRUE(SameMD5Digest(digests[n], TMD5Digest{1, 2, 3, 4})) << "past the records: " << n;
      }
    }
    std::vector<TMD5Digest> digests(kRecordsHashed);
    hashes.CalcRecordHashes(pointers.data(), kRecordsHashed, digests.data());
    // Python prints the digest of each record's bytes after the header, the records one behind the other.
    const std::string expected = test_support::PythonOutput(
        "import hashlib, sys\n"
        "data = sys.stdin.buffer.read()\n"
        "size = int(sys.argv[1])\n"
        "for at in range(0, len(data), size):\n"
        "    print(hashlib.md5(data[at:at + size]).hexdigest().upper())\n",
        after_headers, {std::to_string(size - kRecordHeaderSize)});
    std::string ours;
    for (const TMD5Digest& digest : digests) ours += MD5DigestToHex(digest) + "\n";
    if (c.as_bytes) {
      EXPECT_EQ(ours, expected);
    } else {
      // The copy zeroes what the hash leaves out: the first record does not hash as its own bytes.
      EXPECT_NE(ours.substr(0, 33), expected.substr(0, 33));
    }
    cursor.CloseCursor();
  }
}

}  // namespace
}  // namespace orvelle::db
