// Seeded churn of the tree operations: records written and deleted at random through the record writer over two
// tables whose indexes span the matrix (page size 1,024 with keys of 337 bytes, two entries per page, for deep trees
// and upper pages that are their parent's only entry; page size 4,096 with short keys; compression 0 to 3, unique
// and non-unique keys, ascending and descending fields, with and without key statistics). At every checkpoint the
// cursor's own VerifyIndexPage must hold for every tree, and after a flush the independent walker
// (tests/tools/idxwalk.py) must pass and list exactly the keys of the test's model, a multiset of (key, record
// number) per index.
//
// The two mixed phases run half as many operations as the growth phase. ORVELLE_BTREE_CHURN_ROUNDS=N (N >= 2)
// multiplies the operations of every phase by N, the mixed phases then as long as the growth, for a longer run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/env_count.h"

namespace orvelle::db {
namespace {

using engine_testing::Field;
using engine_testing::Index;

// For each (data file, index file, model file) in sys.argv[4:], compares the walker's entries of every index with
// the model ({"<pos>": [[key hex, record number], ...]}); prints one line per checkpoint: "ok" or what differs.
constexpr std::string_view kCompare = R"(
import json
for files, r, broken in idxwalk.walk_each(sys.argv[4:], 3):
    if broken:
        print("broken: " + broken)
        continue
    with open(files[2]) as f:
        model = json.load(f)
    problems = []
    for pos, entries in model.items():
        found = sorted(tuple(e) for e in r["indexes"].get(pos, []))
        expected = sorted(tuple(e) for e in entries)
        if found != expected:
            missing = sorted(set(expected) - set(found))[:3]
            extra = sorted(set(found) - set(expected))[:3]
            problems.append("index %s: %d entries, model %d; missing %s; extra %s" % (
                pos, len(found), len(expected), missing, extra))
        if not entries and r["roots"][pos] != 0:
            problems.append("index %s: empty with root page %d" % (pos, r["roots"][pos]))
    if r["unreachable"]:
        problems.append("%d pages in no tree and no chain" % r["unreachable"])
    print("; ".join(problems) if problems else "ok")
)";

// The table's files and the model at each checkpoint, walked together at the end.
struct Checkpoints {
  engine_testing::TableSnapshots snapshots;
  std::vector<std::string> names;  // "<table>: <checkpoint>".

  // Every checkpoint must pass the walker and match its model.
  void Verify() const {
    const std::vector<std::string> lines = snapshots.Walk(kCompare);
    ASSERT_EQ(lines.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(lines[i], "ok");
    }
  }
};

int Rounds() { return test_support::EnvCount("ORVELLE_BTREE_CHURN_ROUNDS", 1); }

// One table of the matrix: the unique field (1) and the non-unique field (2) with their value makers.
struct Matrix {
  const char* name;
  int32_t page_size;
  std::vector<TZODAVEFieldDefinition> fields;
  int grow;  // Records the first phase grows to.
};

// A secondary index on `field` with the given compression, order and statistics.
TZODAVEIndexDefinition Secondary(const std::string& name, uint16_t field, bool unique, uint8_t compression,
                                 bool descending, bool no_statistics) {
  TZODAVEIndexDefinition index = Index(name, {field}, unique);
  index.KeyCompressionType = compression;
  index.KeyDescendingFields[0] = descending;
  index.KeyDescending = descending;
  index.NoKeyStatistics = no_statistics;
  return index;
}

class Churn {
 public:
  Churn(engine_testing::CursorRig& rig, const Matrix& matrix, uint32_t seed)
      : rig_(rig), matrix_(matrix), random_(seed) {
    TZODAVECursor& creator = rig.Cursor(matrix.name);
    creator.SetExclusive(true);
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = Index("", {1}, /*unique=*/true);
    // Every compression; per compression a unique and a non-unique index, the orders and statistics alternating,
    // and for compressions 1 and 2 the other two combinations as well.
    uint8_t count = 0;
    for (uint8_t compression = 0; compression <= 3; ++compression) {
      const bool odd = compression % 2 == 1;
      const std::string suffix = std::to_string(compression);
      indexes[++count] = Secondary("U" + suffix, 1, true, compression, odd, !odd);
      indexes[++count] = Secondary("N" + suffix, 2, false, compression, !odd, odd);
      if (compression == 1 || compression == 2) {
        indexes[++count] = Secondary("UX" + suffix, 1, true, compression, !odd, odd);
        indexes[++count] = Secondary("NX" + suffix, 2, false, compression, odd, !odd);
      }
    }
    std::vector<TZODAVEFieldDefinition> fields = matrix.fields;
    creator.CreateTable(0, 1, 0, false, "", "", matrix.page_size, 512, 0, nullptr, {}, {}, false, fields, count,
                        indexes, false);
    creator.Destroy();
    cursor_ = &rig.Cursor(matrix.name);
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    models_.resize(static_cast<size_t>(count) + 1);
  }

  // Writes (insert_percent) or deletes random records until `operations` are done.
  void Phase(int operations, int insert_percent) {
    engine_testing::RecordWriter writer(*cursor_);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < operations; ++i) {
      if (live_.empty() || percent(random_) < insert_percent) {
        Insert(writer);
      } else {
        Delete(writer, std::uniform_int_distribution<size_t>(0, live_.size() - 1)(random_));
      }
    }
  }
  // Deletes every record.
  void Empty() {
    engine_testing::RecordWriter writer(*cursor_);
    while (!live_.empty()) Delete(writer, std::uniform_int_distribution<size_t>(0, live_.size() - 1)(random_));
  }
  // Checks every tree through the cursor (VerifyIndexPage), flushes, and keeps the files and the model for the
  // walk at the end.
  void Check(Checkpoints& checkpoints, const std::string& checkpoint) {
    SCOPED_TRACE(checkpoint);
    for (size_t pos = 0; pos < models_.size(); ++pos) {
      cursor_->InternalSetIndexPos(static_cast<uint8_t>(pos));
      const int32_t root = cursor_->GetRootPageNumber();
      EXPECT_EQ(root == 0, models_[pos].empty()) << "index " << pos;
      if (root != 0) {
        EXPECT_TRUE(cursor_->VerifyIndexPage(root, nullptr, -1)) << "index " << pos;
      }
    }
    cursor_->InternalSetIndexPos(0);
    engine_testing::RecordWriter(*cursor_).Flush();
    const std::string table = matrix_.name;
    std::ostringstream model;
    model << "{";
    for (size_t pos = 0; pos < models_.size(); ++pos) {
      model << (pos > 0 ? ", " : "") << "\"" << pos << "\": [";
      bool first = true;
      for (const auto& [key, number] : models_[pos]) {
        model << (first ? "" : ", ") << "[\"" << key << "\", " << number << "]";
        first = false;
      }
      model << "]";
    }
    model << "}";
    const std::string text = model.str();
    checkpoints.snapshots.Take(rig_.Path(table + ".dat"), rig_.Path(table + ".idx"), &text);
    checkpoints.names.push_back(table + ": " + checkpoint);
  }

 private:
  struct Record {
    int32_t number;
    std::vector<std::string> keys;  // Hex key per index position.
  };

  std::string RandomText(uint16_t length, bool short_mostly) {
    std::uniform_int_distribution<int> coin(0, 1);
    const int most = short_mostly && coin(random_) == 0 ? std::min<int>(length, 6) : length;
    const int size = std::uniform_int_distribution<int>(1, most)(random_);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string text;
    for (int i = 0; i < size; ++i) text.push_back(static_cast<char>(letter(random_)));
    return text;
  }
  // The field's value bytes (DataSize bytes) for a text or integer field; empty text means null.
  std::vector<uint8_t> Value(const TZODAVEFieldDefinition& field, bool unique) {
    std::vector<uint8_t> bytes(std::max<size_t>(field.Length + 1, 4), 0);
    if (field.DataType == kDataTypeInteger) {
      const int32_t value = unique ? static_cast<int32_t>(random_())
                                   : std::uniform_int_distribution<int32_t>(-3, 3)(random_);
      PutLittleEndian<int32_t>(bytes.data(), value);
      return bytes;
    }
    // Non-unique texts come from a small pool so that equal values are common.
    std::string text;
    if (unique) {
      text = RandomText(field.Length, true);
    } else if (std::uniform_int_distribution<int>(0, 4)(random_) != 0) {
      text = std::string(1 + random_() % 3, 'k') + "pool" + std::to_string(random_() % 5);
    }
    std::memcpy(bytes.data(), text.data(), std::min<size_t>(text.size(), field.Length));
    return bytes;
  }
  std::string KeyHex(const uint8_t* record) {
    std::vector<uint8_t> key(kMaxKeySize, 0);
    cursor_->GetKeyValues(record, key.data());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < cursor_->KeySize(); ++i) {
      hex.push_back(kDigits[key[i] >> 4]);
      hex.push_back(kDigits[key[i] & 15]);
    }
    return hex;
  }
  void Insert(engine_testing::RecordWriter& writer) {
    std::vector<uint8_t> record = writer.NewRecord();
    const std::vector<TZODAVEFieldDefinition>& fields = matrix_.fields;
    std::string unique_key;
    // A unique value not in use (an empty text is null, which the unique index holds once at most).
    for (;;) {
      std::vector<uint8_t> value = Value(fields[0], true);
      cursor_->PutField(1, record.data(), value.data());
      cursor_->InternalSetIndexPos(0);
      unique_key = KeyHex(record.data());
      if (!unique_keys_.contains(unique_key)) break;
    }
    std::vector<uint8_t> other = Value(fields[1], false);
    bool blank = other[0] == 0 && fields[1].DataType != kDataTypeInteger;
    cursor_->PutField(2, record.data(), blank ? nullptr : other.data());
    TZODAVECursor::PutRecordID(record.data(), cursor_->NextRecordID());
    const int32_t number = writer.Write(record);
    Record written{number, {}};
    for (size_t pos = 0; pos < models_.size(); ++pos) {
      cursor_->InternalSetIndexPos(static_cast<uint8_t>(pos));
      written.keys.push_back(KeyHex(record.data()));
      models_[pos].insert({written.keys.back(), number});
    }
    cursor_->InternalSetIndexPos(0);
    unique_keys_.insert(unique_key);
    live_.push_back(std::move(written));
  }
  void Delete(engine_testing::RecordWriter& writer, size_t which) {
    Record record = std::move(live_[which]);
    live_[which] = std::move(live_.back());
    live_.pop_back();
    writer.Delete(record.number);
    for (size_t pos = 0; pos < models_.size(); ++pos) models_[pos].erase({record.keys[pos], record.number});
    unique_keys_.erase(record.keys[0]);
  }

  engine_testing::CursorRig& rig_;
  const Matrix& matrix_;
  std::mt19937 random_;
  TZODAVECursor* cursor_ = nullptr;
  std::vector<std::set<std::pair<std::string, int32_t>>> models_;  // Per index position.
  std::vector<Record> live_;
  std::set<std::string> unique_keys_;  // Primary keys in use.
};

TEST(BTreeChurn, RandomInsertsAndDeletesKeepEveryTreeSound) {
  const Matrix matrices[] = {
      // Keys of 337 bytes: a unique text of 335 characters, a non-unique one of 331 and its RecordID.
      {"deep", 1024, {Field(1, "U", kDataTypeString, 335), Field(2, "N", kDataTypeString, 331)}, 250},
      // Short keys: a unique integer, a non-unique text of 12 characters.
      {"wide", 4096, {Field(1, "U", kDataTypeInteger), Field(2, "N", kDataTypeString, 12)}, 1200},
  };
  const int rounds = Rounds();
  engine_testing::CursorRig rig;
  Checkpoints checkpoints;
  for (const Matrix& matrix : matrices) {
    SCOPED_TRACE(matrix.name);
    Churn churn(rig, matrix, /*seed=*/20261213u + static_cast<uint32_t>(matrix.page_size));
    const int grow = matrix.grow * rounds;
    const int mixed = rounds == 1 ? grow / 2 : grow;
    churn.Phase(grow, 100);
    churn.Check(checkpoints, "grown");
    churn.Phase(mixed, 40);
    churn.Check(checkpoints, "mostly deleted");
    churn.Phase(mixed, 65);
    churn.Check(checkpoints, "grown again");
    churn.Empty();
    churn.Check(checkpoints, "emptied");
    churn.Phase(grow / 3, 70);
    churn.Check(checkpoints, "refilled");
  }
  checkpoints.Verify();
}

}  // namespace
}  // namespace orvelle::db
