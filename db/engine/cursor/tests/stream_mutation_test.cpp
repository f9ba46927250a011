// LoadFromStream over damaged streams: valid streams of a table with a field of every kind (modes 0, 1 and 2) are
// cut, flipped, overwritten and spliced with a fixed seed and count; each damaged stream is handed over in a block
// of exactly its size (a read beyond it stops the address sanitizer) and must either load or raise an engine error,
// never crash, hang or raise anything else. Afterwards each target table still verifies clean.
//
// ORVELLE_STREAM_MUTATIONS sets the number of damaged streams per mode (default 150; see README.md).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kSeed = 0x32'5EED;
constexpr int32_t kRows = 12;

int32_t MutationsPerMode() {
  const char* text = std::getenv("ORVELLE_STREAM_MUTATIONS");
  const int32_t count = text == nullptr ? 0 : std::atoi(text);
  return count > 0 ? count : 150;
}

// A field of every kind, each with a default so that a new record holds a value in all of them.
struct Kind {
  const char* name;
  uint8_t type;
  uint16_t length;
  uint8_t decimals;
  const char* default_text;
};
const Kind kKinds[] = {
    {"ID", kDataTypeInteger, 0, 0, ""},          {"Text", kDataTypeString, 12, 0, "abc"},
    {"Day", kDataTypeDate, 0, 0, "2001-02-03"},  {"Flag", kDataTypeBoolean, 0, 0, "true"},
    {"Small", kDataTypeSmallInt, 0, 0, "-5"},    {"Ratio", kDataTypeFloat, 0, 0, "2.5"},
    {"Price", kDataTypeBcd, 0, 2, "12.34"},      {"Raw", kDataTypeBytes, 5, 0, "xyz"},
    {"At", kDataTypeTime, 0, 0, "10:20:30"},     {"Stamp", kDataTypeTimeStamp, 0, 0, "2001-02-03 04:05:06"},
    {"Count", kDataTypeWord, 0, 0, "7"},         {"Var", kDataTypeVarBytes, 9, 0, ""},
    {"Big", kDataTypeLargeInt, 0, 0, "-9000000000"},
};
constexpr uint16_t kMemo = 14;

void CreateKinds(CursorRig& rig, const char* table) {
  std::vector<TZODAVEFieldDefinition> fields;
  for (const Kind& kind : kKinds) {
    TZODAVEFieldDefinition field = Field(static_cast<uint16_t>(fields.size() + 1), kind.name, kind.type, kind.length);
    field.Decimals = kind.decimals;
    field.Default = kind.default_text;
    fields.push_back(field);
  }
  fields.push_back(Field(kMemo, "Memo", kDataTypeBlob, 0, kSubTypeMemo));
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", {1}, /*unique=*/true);
  indexes[1] = Index("ByText", {2});
  TZODAVECursor& creator = rig.Cursor(table);
  creator.SetExclusive(true);
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 1, indexes, false);
  creator.Destroy();
}

TZODAVECursor& OpenKinds(CursorRig& rig, const char* table) {
  TZODAVECursor& cursor = rig.Cursor(table);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  return cursor;
}

void FillKinds(TZODAVECursor& cursor) {
  for (int32_t id = 1; id <= kRows; ++id) {
    Bytes record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    cursor.InitRecord(record.data());
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, id);
    cursor.PutField(1, record.data(), bytes);
    if (id % 4 == 0) cursor.PutField(2, record.data(), nullptr);
    if (id % 3 != 0) {
      engine_testing::SetBlobBytes(cursor, record, kMemo, std::string(static_cast<std::size_t>(id) * 90, 'm'));
    }
    cursor.AppendRecord(record.data());
    cursor.FreeAllBlobs(true, true);
  }
}

// One damage, chosen and placed by the generator.
Bytes Damage(const Bytes& stream, std::mt19937_64& random) {
  Bytes damaged = stream;
  auto at = [&](std::size_t size) { return size == 0 ? 0 : static_cast<std::size_t>(random() % size); };
  switch (random() % 6) {
    case 0:  // Cut short.
      damaged.resize(at(damaged.size()));
      break;
    case 1:  // A few bytes flipped.
      for (int i = 0, n = 1 + static_cast<int>(random() % 4); i < n && !damaged.empty(); ++i) {
        damaged[at(damaged.size())] ^= static_cast<uint8_t>(1 + random() % 255);
      }
      break;
    case 2: {  // A 4-byte count overwritten with a large or negative value.
      if (damaged.size() < 4) break;
      static constexpr uint32_t kValues[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x00010000u, 0xFFFFu};
      PutLittleEndian<uint32_t>(damaged.data() + at(damaged.size() - 3), kValues[random() % 5]);
      break;
    }
    case 3: {  // A range taken out.
      const std::size_t from = at(damaged.size());
      const std::size_t count = std::min<std::size_t>(1 + random() % 40, damaged.size() - from);
      damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(from),
                    damaged.begin() + static_cast<std::ptrdiff_t>(from + count));
      break;
    }
    case 4: {  // A range repeated.
      const std::size_t from = at(damaged.size());
      const std::size_t count = std::min<std::size_t>(1 + random() % 40, damaged.size() - from);
      const Bytes piece(damaged.begin() + static_cast<std::ptrdiff_t>(from),
                        damaged.begin() + static_cast<std::ptrdiff_t>(from + count));
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(from), piece.begin(), piece.end());
      break;
    }
    default: {  // Random bytes put in.
      Bytes noise(1 + random() % 16);
      for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at(damaged.size() + 1)), noise.begin(),
                     noise.end());
      break;
    }
  }
  return damaged;
}

struct Outcome {
  int32_t loaded = 0;
  int32_t stream_errors = 0;  // 11312 from the stream's own checks.
  int32_t other_errors = 0;   // Other engine errors (a key violation, a missing field, a conversion).
};

TEST(StreamMutation, DamagedStreamsLoadOrRaiseAnEngineError) {
  CursorRig rig;
  CreateKinds(rig, "kinds");
  TZODAVECursor& source = OpenKinds(rig, "kinds");
  FillKinds(source);
  // Mode 2 streams come from a cache of the table with a change, a deletion and an addition.
  TZODAVECursor& cache = source.GetCachedUpdatesCursor();
  {
    Bytes record(static_cast<std::size_t>(cache.RecordSize()), 0);
    cache.SetToBegin();
    ASSERT_EQ(cache.GetNextRecord(record.data()), 0);
    cache.DeleteRecord(record.data());
    ASSERT_EQ(cache.GetNextRecord(record.data()), 0);
    ASSERT_EQ(cache.GetCurrentRecord(record.data(), true), 0);
    cache.PutField(2, record.data(), reinterpret_cast<const uint8_t*>("changed\0\0\0\0\0\0"));
    cache.ModifyRecord(record.data());
    cache.InitRecord(record.data());
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, 100);
    cache.PutField(1, record.data(), bytes);
    cache.AppendRecord(record.data());
  }
  const int32_t mutations = MutationsPerMode();
  std::mt19937_64 random(kSeed);
  for (const uint8_t mode : {TZODAVECursor::kStreamValues, TZODAVECursor::kStreamRecords,
                             TZODAVECursor::kStreamChanges}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Bytes stream;
    if (mode == TZODAVECursor::kStreamChanges) {
      cache.SaveToStream(stream, mode, false);
    } else {
      source.SaveToStream(stream, mode, false);
    }
    const std::string target_name = "target" + std::to_string(mode);
    CreateKinds(rig, target_name.c_str());
    TZODAVECursor& target = OpenKinds(rig, target_name.c_str());
    Outcome outcome;
    for (int32_t i = 0; i < mutations; ++i) {
      // Mode 2 changes the records the stream names: the target holds the table's records again every time.
      if (i % 25 == 0 || mode == TZODAVECursor::kStreamChanges) {
        target.EmptyTable();
        Bytes full;
        source.SaveToStream(full, TZODAVECursor::kStreamRecords, false);
        if (mode == TZODAVECursor::kStreamChanges) {
          target.LoadFromStream(full.data(), static_cast<int32_t>(full.size()), TZODAVECursor::kStreamRecords,
                                false, false);
        }
      }
      const Bytes damaged = Damage(stream, random);
      std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<std::size_t>(damaged.size(), 1)]);
      std::copy(damaged.begin(), damaged.end(), block.get());
      try {
        target.LoadFromStream(block.get(), static_cast<int32_t>(damaged.size()), mode, false, false);
        ++outcome.loaded;
      } catch (const EZODAVEEngineError& e) {
        ++(e.ErrorCode() == ZODAVE_LOADSTREAMERROR ? outcome.stream_errors : outcome.other_errors);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "damaged stream " << i << " raised " << e.what();
      }
    }
    EXPECT_GT(outcome.loaded, 0);
    EXPECT_GT(outcome.stream_errors, 0);
    EXPECT_EQ(outcome.loaded + outcome.stream_errors + outcome.other_errors, mutations);
    // Whatever was loaded, the table's files are consistent.
    target.Destroy();
    TZODAVECursor& verifier = rig.Cursor(target_name);
    verifier.SetExclusive(true);
    std::string findings;
    verifier.OnLog = [&](std::string_view line) { findings += std::string(line) + "\n"; };
    const bool clean = verifier.RepairTable(/*verify_only=*/true, false, false, false, false, false);
    if (mode == TZODAVECursor::kStreamRecords) {
      // Mode 1 keeps the hash each record header carries (a cache compares it with the table's later), so a
      // damaged value shows as a checksum finding; nothing else may be wrong.
      std::istringstream lines(findings);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("Verification of table") == 0) continue;
        EXPECT_NE(line.find("Checksum for physical record"), std::string::npos) << line;
      }
    } else {
      EXPECT_TRUE(clean) << findings;
    }
    verifier.Destroy();
  }
}

}  // namespace
}  // namespace orvelle::db
