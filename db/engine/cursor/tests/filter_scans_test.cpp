// The filter scans: judging records by reading them in physical order. A scan with an expression tree or a record
// callback keeps exactly the live records the test's own model of the rows passes (deleted slots dropped), over
// every slot or over given candidates; an 8708 from the judging drops one record, any other error ends the scan
// with the cursor as it was, and no record read stays lent however the scan ends. The table read lock goes back
// after every batch of max(1, N div MaxReadLockCount) records (the fault layer's log counts the unlocks), and
// another user (the engine's test helper process, or a second database manager of this process) that changes
// records while the scan waits between two batches sees its changes judged: the changed record as it now stands,
// the deleted one dropped. Each read asks the cache for the record a few slots ahead.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tests/verified_tree.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tests/helper/cursor_commands.h"
#include "db/engine/tests/support/command_peer.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/base/sparse_bitmap.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;
using engine_testing::Index;
using engine_testing::RecordWriter;
using Op = TZODAVEExprOperator;
using Bits = std::set<int32_t>;

Bits SetBits(const TZODAVESparseBitmap& bitmap) {
  Bits bits;
  for (int32_t value = 0; bitmap.NextBitSet(value);) bits.insert(value);
  return bits;
}

std::unique_ptr<TZODAVESparseBitmap> BitmapOf(int32_t bit_count, const Bits& bits) {
  auto bitmap = std::make_unique<TZODAVESparseBitmap>(/*minimal=*/false, /*owns_objects=*/false);
  bitmap->SetBitCount(bit_count);
  for (const int32_t bit : bits) bitmap->SetBit(bit);
  return bitmap;
}

int32_t IntegerField(TZODAVECursor& cursor, uint16_t field, const uint8_t* record) {
  bool is_blank = false;
  uint8_t value[8] = {};
  cursor.GetField(field, record, is_blank, value);
  return GetLittleEndian<int32_t>(value);
}

// Unlock calls on the database's lock file since the log was cleared (the table read lock's slot among them).
int LockFileCalls(const TZODAVEFaultOSLayer& fault, TZODAVEOSCall kind) {
  int calls = 0;
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
    calls += call.kind == kind && call.path.ends_with(TZODAVEEngineManager::kDefaultLockFileName);
  }
  return calls;
}

// ----- Scans equal the rows judged one by one -----

enum : uint16_t { kFilterScansID = 1, kFilterScansQty, kFilterScansName, kPrice };

struct FilterScansRow {
  int32_t id;
  int32_t qty;
  std::optional<std::string> name;
  double price;
  bool deleted;
};

class FilterScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      TZODAVECursor& creator = rig_.Cursor("items");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{Field(kFilterScansID, "ID", kDataTypeInteger),
                                                 Field(kFilterScansQty, "Qty", kDataTypeInteger),
                                                 Field(kFilterScansName, "Name", kDataTypeString, 12),
                                                 Field(kPrice, "Price", kDataTypeFloat)};
      TZODAVEIndexDefinitions indexes{};
      indexes[kPrimaryIndexPos] = Index("ByID", {kFilterScansID}, /*unique=*/true);
      creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
      creator.Destroy();
    }
    cursor_ = &rig_.Cursor("items");
    cursor_->OpenCursor();
    static const char* const kNames[] = {"apple", "pear", "Apricot", "fig", "APE", "plum"};
    RecordWriter writer(*cursor_);
    for (int32_t i = 1; i <= 300; ++i) {
      FilterScansRow row{i, (i * 7) % 41, std::nullopt, (i % 50) / 10.0, false};
      if (i % 11 != 0) row.name = kNames[i % 6];
      std::vector<uint8_t> record = writer.NewRecord();
      uint8_t value[16] = {};
      PutLittleEndian<int32_t>(value, row.id);
      cursor_->PutField(kFilterScansID, record.data(), value);
      PutLittleEndian<int32_t>(value, row.qty);
      cursor_->PutField(kFilterScansQty, record.data(), value);
      PutLittleEndianDouble(value, row.price);
      cursor_->PutField(kPrice, record.data(), value);
      if (row.name) {
        std::memset(value, 0, sizeof value);
        std::memcpy(value, row.name->data(), row.name->size());
        cursor_->PutField(kFilterScansName, record.data(), value);
      }
      rows_[writer.Write(record)] = row;
    }
    for (auto& [number, row] : rows_) {
      if (row.id % 13 == 0) {
        writer.Delete(number);
        row.deleted = true;
      }
    }
    slots_ = cursor_->TableManager()->PhysicalRecordsUsed();
  }

  // The live records whose row passes.
  Bits Expected(const std::function<bool(const FilterScansRow&)>& passes, const std::optional<Bits>& candidates) const {
    Bits bits;
    for (const auto& [number, row] : rows_) {
      if (!row.deleted && passes(row) && (!candidates || candidates->contains(number))) bits.insert(number);
    }
    return bits;
  }

  const FilterScansRow& RowOfRecord(const uint8_t* record) {
    const int32_t id = IntegerField(*cursor_, kFilterScansID, record);
    for (const auto& [number, row] : rows_) {
      if (row.id == id) return row;
    }
    throw std::logic_error("no row with ID " + std::to_string(id));
  }

  CursorRig rig_;
  TZODAVECursor* cursor_ = nullptr;
  std::map<int32_t, FilterScansRow> rows_;  // By record number.
  int32_t slots_ = 0;
};

TEST_F(FilterScanTest, ScansKeepTheLiveRecordsTheRowsPass) {
  struct Case {
    const char* text;
    std::function<bool(const FilterScansRow&)> passes;
  };
  const auto upper_ap = [](const FilterScansRow& r) {
    if (!r.name) return false;
    std::string upper = *r.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.starts_with("AP");
  };
  const Case cases[] = {
      {"Qty > 20", [](const FilterScansRow& r) { return r.qty > 20; }},
      {"Name = 'pear'", [](const FilterScansRow& r) { return r.name == "pear"; }},
      {"Qty BETWEEN 5 AND 9 OR Name IS NULL", [](const FilterScansRow& r) { return (r.qty >= 5 && r.qty <= 9) || !r.name; }},
      {"UPPER(Name) LIKE 'AP%'", upper_ap},
      {"Price < 2.5 AND NOT (Qty = 3)", [](const FilterScansRow& r) { return r.price < 2.5 && r.qty != 3; }},
      {"ID * 2 > 500", [](const FilterScansRow& r) { return r.id * 2 > 500; }},
  };
  Bits every_third;
  for (int32_t number = 3; number <= slots_; number += 3) every_third.insert(number);
  ASSERT_TRUE(every_third.contains(39) && rows_.at(39).deleted);  // A deleted slot among the candidates.

  for (const Case& c : cases) {
    for (const bool with_candidates : {false, true}) {
      for (const bool by_callback : {false, true}) {
        for (const uint8_t index_pos : {kPrimaryIndexPos, kPhysicalOrderPos}) {
          SCOPED_TRACE(std::string(c.text) + (with_candidates ? ", among every third slot" : ", every slot") +
                       (by_callback ? ", by a callback" : ", by the tree") +
                       (index_pos == kPhysicalOrderPos ? ", from physical order" : ", from the primary index"));
          cursor_->InternalSetIndexPos(index_pos);
          const bool filters_in_effect = cursor_->FiltersInEffect();
          TZODAVEExprTreeHolder tree;
          ASSERT_NO_THROW(engine_testing::ParseOverPhysicalFields(*cursor_, c.text, tree, /*allow_unknown_types=*/true));
          TZODAVEFilterEvent callback;
          int calls = 0;
          if (by_callback) {
            callback = [&](TZODAVEBaseObject* owner, int32_t record_size, const uint8_t* record, int32_t) {
              EXPECT_EQ(owner, static_cast<TZODAVEBaseObject*>(static_cast<TZODAVEDatabaseCursor*>(cursor_)));
              EXPECT_EQ(record_size, cursor_->RecordSize());
              ++calls;
              return c.passes(RowOfRecord(record));
            };
          }
          const auto owned = BitmapOf(slots_, with_candidates ? every_third : Bits{});
          TZODAVESparseBitmap& bitmap = *owned;
          cursor_->StartRead();
          cursor_->EvaluateFilterScan(bitmap, by_callback ? nullptr : tree.get(), callback,
                                      with_candidates ? Op::eoAND : Op::eoNOTDEFINED);
          cursor_->ReadUnlockTable();
          EXPECT_EQ(SetBits(bitmap), Expected(c.passes, with_candidates ? std::optional(every_third) : std::nullopt));
          if (by_callback) {
            // Every live record visited is judged once; deleted slots are not.
            EXPECT_EQ(calls, static_cast<int>(Expected([](const FilterScansRow&) { return true; },
                                                       with_candidates ? std::optional(every_third) : std::nullopt)
                                                  .size()));
          }
          EXPECT_EQ(cursor_->IndexPos(), index_pos);
          EXPECT_EQ(cursor_->FiltersInEffect(), filters_in_effect);
        }
      }
    }
  }
}

TEST_F(FilterScanTest, ATreeScanKeepsThePassingRecordsWhateverTheirShare) {
  // The verdicts of a scan by the tree reach the set once it is over, by clearing the records that failed or, when
  // fewer passed, by setting the ones that passed again in the emptied set; a set too large to list is followed as
  // it stands. Either way the set ends with the live records that pass, and slots past the table's end drop out.
  struct Case {
    const char* text;
    std::function<bool(const FilterScansRow&)> passes;
  };
  const Case cases[] = {
      {"Qty > 1000", [](const FilterScansRow&) { return false; }},
      {"ID = 77", [](const FilterScansRow& r) { return r.id == 77; }},
      {"Name = 'pear'", [](const FilterScansRow& r) { return r.name == "pear"; }},
      {"Qty > 20", [](const FilterScansRow& r) { return r.qty > 20; }},
      {"Qty <> 5", [](const FilterScansRow& r) { return r.qty != 5; }},
      {"Qty >= 0", [](const FilterScansRow&) { return true; }},
  };
  constexpr int32_t kPastTheListedLimit = 70'000;  // More members than a scan lists at its start.
  for (const Case& c : cases) {
    for (const int32_t beyond : {0, 5, kPastTheListedLimit}) {
      SCOPED_TRACE(std::string(c.text) + ", " + std::to_string(beyond) + " slots past the end");
      TZODAVEExprTreeHolder tree;
      ASSERT_NO_THROW(engine_testing::ParseOverPhysicalFields(*cursor_, c.text, tree, /*allow_unknown_types=*/true));
      TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
      bitmap.SetBitCount(slots_ + beyond);
      cursor_->StartRead();
      cursor_->EvaluateFilterScan(bitmap, tree.get(), {}, Op::eoNOTDEFINED);
      cursor_->ReadUnlockTable();
      const Bits expected = Expected(c.passes, std::nullopt);
      EXPECT_EQ(SetBits(bitmap), expected);
      EXPECT_EQ(bitmap.TotalBitsSet(), static_cast<int32_t>(expected.size()));
      EXPECT_EQ(bitmap.BitCount(), slots_ + beyond);
      // Judged again within what it kept (an AND over the set as the scan left it): the same records.
      cursor_->StartRead();
      cursor_->EvaluateFilterScan(bitmap, tree.get(), {}, Op::eoAND);
      cursor_->ReadUnlockTable();
      EXPECT_EQ(SetBits(bitmap), expected);
    }
  }
}

TEST_F(FilterScanTest, AScanAsksTheCacheForTheRecordsAheadOfItsReads) {
  // Each read of a scan asks the data cache for the record a few slots on (so that its object is at hand when the
  // scan gets there): over every slot nearly every record is asked for once before its read; over candidates each
  // read asks once, for a slot it may pass over. The records kept are the same.
  constexpr uint64_t kSlotsAhead = 8;  // As far ahead as a read asks, at most.
  Bits every_third;
  for (int32_t number = 3; number <= slots_; number += 3) every_third.insert(number);
  for (const bool with_candidates : {false, true}) {
    SCOPED_TRACE(with_candidates ? "among every third slot" : "every slot");
    TZODAVEExprTreeHolder tree;
    ASSERT_NO_THROW(engine_testing::ParseOverPhysicalFields(*cursor_, "Qty > 20", tree, /*allow_unknown_types=*/true));
    const auto owned = BitmapOf(slots_, with_candidates ? every_third : Bits{});
    const auto reads = static_cast<uint64_t>(with_candidates ? every_third.size() : static_cast<size_t>(slots_));
    const TZODAVEDataFile& data = cursor_->TableManager()->DataFile();
    const uint32_t misses_before = data.CacheMisses();
    const uint64_t asked_before = data.Prefetches();
    cursor_->StartRead();
    cursor_->EvaluateFilterScan(*owned, tree.get(), {}, with_candidates ? Op::eoAND : Op::eoNOTDEFINED);
    cursor_->ReadUnlockTable();
    EXPECT_EQ(SetBits(*owned), Expected([](const FilterScansRow& r) { return r.qty > 20; },
                                        with_candidates ? std::optional(every_third) : std::nullopt));
    EXPECT_EQ(data.CacheMisses(), misses_before);  // The records were cached: the scan read nothing.
    const uint64_t asked = data.Prefetches() - asked_before;
    EXPECT_GE(asked, reads - kSlotsAhead);
    EXPECT_LE(asked, reads);
  }
}

TEST_F(FilterScanTest, AScanLeavesTheDataCacheAsLoansOfItsRecordsWould) {
  // A scan judges a copy of each record, taken straight out of the cache where the cache can give one: as a loan
  // of the record and its return would, each read counts a hit and puts the record first in the most-recently-used
  // list, nothing is read from the file and no record stays lent. Over candidates: they lead the list, the last
  // read first, and the other records follow in their order before the scan; the records kept are the same.
  const TZODAVEDataFile& data = cursor_->TableManager()->DataFile();
  const auto order = [&data] {
    std::vector<int32_t> numbers;
    for (const TZODAVEBuffer* b = data.FirstBuffer(); b != nullptr; b = b->NextBuffer()) numbers.push_back(b->Number());
    return numbers;
  };
  Bits every_third;
  for (int32_t number = 3; number <= slots_; number += 3) every_third.insert(number);
  TZODAVEExprTreeHolder tree;
  ASSERT_NO_THROW(engine_testing::ParseOverPhysicalFields(*cursor_, "Qty > 20", tree, /*allow_unknown_types=*/true));
  const auto scan = [&](const Bits& candidates) {
    const auto owned = BitmapOf(slots_, candidates);
    cursor_->StartRead();
    cursor_->EvaluateFilterScan(*owned, tree.get(), {}, candidates.empty() ? Op::eoNOTDEFINED : Op::eoAND);
    cursor_->ReadUnlockTable();
    return SetBits(*owned);
  };
  // Every record cached first.
  EXPECT_EQ(scan({}), Expected([](const FilterScansRow& r) { return r.qty > 20; }, std::nullopt));
  const std::vector<int32_t> before = order();
  ASSERT_EQ(before.size(), static_cast<std::size_t>(slots_));
  const uint32_t hits_before = data.CacheHits();
  const uint32_t misses_before = data.CacheMisses();
  EXPECT_EQ(scan(every_third), Expected([](const FilterScansRow& r) { return r.qty > 20; }, every_third));
  std::vector<int32_t> expected(every_third.rbegin(), every_third.rend());
  for (const int32_t number : before) {
    if (every_third.count(number) == 0) expected.push_back(number);
  }
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(data.CacheHits() - hits_before, static_cast<uint32_t>(every_third.size()));
  EXPECT_EQ(data.CacheMisses(), misses_before);
  for (int32_t number = 1; number <= slots_; ++number) {
    const TZODAVEBuffer* buffer = data.FindCachedBuffer(number);
    ASSERT_NE(buffer, nullptr) << "record " << number;
    EXPECT_EQ(buffer->UseCount(), 0) << "record " << number;
  }
}

TEST_F(FilterScanTest, RemovingDeletedRecordsKeepsTheLiveOnes) {
  Bits every_third;
  for (int32_t number = 3; number <= slots_; number += 3) every_third.insert(number);
  Bits all;
  for (int32_t number = 1; number <= slots_; ++number) all.insert(number);
  for (const Bits* given : {&all, &every_third}) {
    SCOPED_TRACE(given == &all ? "every slot" : "every third slot");
    const auto owned = BitmapOf(slots_, *given);
    TZODAVESparseBitmap& bitmap = *owned;
    cursor_->StartRead();
    cursor_->RemoveDeletedFromBitmap(bitmap);
    cursor_->ReadUnlockTable();
    EXPECT_EQ(SetBits(bitmap), Expected([](const FilterScansRow&) { return true; }, *given));
    EXPECT_EQ(cursor_->IndexPos(), kPrimaryIndexPos);
  }
}

TEST_F(FilterScanTest, EveryRecordAScanReadsIsGivenBackHoweverTheScanEnds) {
  // A tree judges the cached record in place, a callback a copy; either way no record stays lent after the scan,
  // when it completes and when the judging ends it, and the records the tree judged are unchanged.
  rig_.engine.Settings().MaxReadLockCount = 1;
  enum class Judge { kTree, kTreeOnAnUnknownField, kCallback, kCallbackRaising8708, kNone };
  struct Case {
    const char* name;
    Judge judge;
    uint16_t error;  // The error the scan ends with, 0 when it completes.
  };
  const Case cases[] = {
      {"a tree", Judge::kTree, 0},
      {"a tree whose field is not in the table", Judge::kTreeOnAnUnknownField, ZODAVE_OUTOFRANGE},
      {"a callback", Judge::kCallback, 0},
      {"a callback raising 8708 for every fifth ID", Judge::kCallbackRaising8708, 0},
      {"removing deleted records", Judge::kNone, 0},
  };
  TZODAVEDataFile& data_file = cursor_->TableManager()->DataFile();
  std::vector<uint8_t> before(static_cast<size_t>(slots_) * static_cast<size_t>(cursor_->RecordSize()));
  cursor_->StartRead();
  for (int32_t number = 1; number <= slots_; ++number) {
    ASSERT_TRUE(cursor_->ReadRecord(number, false, false, kReadDirectionNone,
                                    before.data() + static_cast<size_t>(number - 1) * cursor_->RecordSize()));
  }
  cursor_->ReadUnlockTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEExprTreeHolder tree;
    ASSERT_NO_THROW(engine_testing::ParseOverPhysicalFields(*cursor_, "Qty > 20", tree, /*allow_unknown_types=*/true));
    if (c.judge == Judge::kTreeOnAnUnknownField) tree->LeftExpToken()->SetFieldNumber(999);
    TZODAVEFilterEvent callback;
    if (c.judge == Judge::kCallback || c.judge == Judge::kCallbackRaising8708) {
      callback = [&](TZODAVEBaseObject*, int32_t, const uint8_t* record, int32_t) {
        const FilterScansRow& row = RowOfRecord(record);
        if (c.judge == Judge::kCallbackRaising8708 && row.id % 5 == 0) {
          cursor_->RaiseCursorError(ZODAVE_KEYORRECDELETED);
        }
        return row.qty > 20;
      };
    }
    const auto owned = BitmapOf(slots_, {});
    TZODAVESparseBitmap& bitmap = *owned;
    cursor_->StartRead();
    const uint16_t error = EngineErrorOf([&] {
      if (c.judge == Judge::kNone) {
        bitmap.SetBits();
        cursor_->RemoveDeletedFromBitmap(bitmap);
      } else {
        const bool by_tree = c.judge == Judge::kTree || c.judge == Judge::kTreeOnAnUnknownField;
        cursor_->EvaluateFilterScan(bitmap, by_tree ? tree.get() : nullptr, callback, Op::eoNOTDEFINED);
      }
    });
    cursor_->ReadUnlockTable();
    EXPECT_EQ(error, c.error);
    int32_t cached = 0;
    for (int32_t number = 1; number <= slots_; ++number) {
      const TZODAVEBuffer* record = data_file.FindCachedBuffer(number);
      if (record == nullptr) continue;
      ++cached;
      EXPECT_EQ(record->UseCount(), 0) << number;
      EXPECT_FALSE(record->IsDirty()) << number;
      EXPECT_EQ(std::memcmp(record->Buffer(), before.data() + static_cast<size_t>(number - 1) * cursor_->RecordSize(),
                            static_cast<size_t>(cursor_->RecordSize())),
                0)
          << number;
    }
    EXPECT_GT(cached, 0);
    if (c.error == 0) {
      const auto passes = [&](const FilterScansRow& r) {
        if (c.judge == Judge::kNone) return true;
        return r.qty > 20 && (c.judge != Judge::kCallbackRaising8708 || r.id % 5 != 0);
      };
      EXPECT_EQ(SetBits(bitmap), Expected(passes, std::nullopt));
    }
  }
}

TEST_F(FilterScanTest, RecordsOutsideTheTableAreDropped) {
  // A bitmap wider than the table: the slots past the end hold nothing and are not read (nor appended).
  TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
  bitmap.SetBitCount(slots_ + 5);
  cursor_->StartRead();
  cursor_->EvaluateFilterScan(bitmap, nullptr, {}, Op::eoNOTDEFINED);
  cursor_->ReadUnlockTable();
  EXPECT_EQ(SetBits(bitmap), Expected([](const FilterScansRow&) { return true; }, std::nullopt));
  EXPECT_EQ(cursor_->TableManager()->PhysicalRecordsUsed(), slots_);
}

TEST_F(FilterScanTest, JudgingErrors) {
  // 8708 drops its record and the scan goes on; any other error ends the scan, passes on, and leaves the cursor's
  // index and the table's read lock as they were before the scan.
  rig_.engine.Settings().MaxReadLockCount = 1;  // One batch: the error falls inside it, with the read lock held.
  struct Case {
    const char* name;
    std::function<void(int32_t id)> raise;
    uint16_t error;          // The error the scan ends with (0: it completes).
    bool other_exception;    // It ends with something other than an engine error.
  };
  const Case cases[] = {
      {"8708 for every fifth ID: those records drop out",
       [this](int32_t id) { if (id % 5 == 0) cursor_->RaiseCursorError(ZODAVE_KEYORRECDELETED); }, 0, false},
      {"another engine error ends the scan", [this](int32_t id) { if (id == 150) cursor_->RaiseCursorError(ZODAVE_INTERNALLIMIT); },
       ZODAVE_INTERNALLIMIT, false},
      {"any other exception ends the scan", [](int32_t id) { if (id == 150) throw std::runtime_error("stop"); }, 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cursor_->FreeBuffers(false, false, false);  // The first read misses and takes the read lock.
    rig_.fault.ClearCallLog();
    TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
    bitmap.SetBitCount(slots_);
    const TZODAVEFilterEvent callback = [&](TZODAVEBaseObject*, int32_t, const uint8_t* record, int32_t) {
      c.raise(IntegerField(*cursor_, kFilterScansID, record));
      return true;
    };
    cursor_->StartRead();
    if (c.other_exception) {
      EXPECT_THROW(cursor_->EvaluateFilterScan(bitmap, nullptr, callback, Op::eoNOTDEFINED), std::runtime_error);
    } else {
      EXPECT_EQ(EngineErrorOf([&] { cursor_->EvaluateFilterScan(bitmap, nullptr, callback, Op::eoNOTDEFINED); }),
                c.error);
    }
    EXPECT_EQ(LockFileCalls(rig_.fault, TZODAVEOSCall::kLock), 1);
    EXPECT_EQ(LockFileCalls(rig_.fault, TZODAVEOSCall::kUnlock), 1);  // Given back by the scan itself.
    cursor_->ReadUnlockTable();
    EXPECT_EQ(cursor_->IndexPos(), kPrimaryIndexPos);
    if (c.error == 0 && !c.other_exception) {
      EXPECT_EQ(SetBits(bitmap), Expected([](const FilterScansRow& r) { return r.id % 5 != 0; }, std::nullopt));
    }
  }
}

TEST_F(FilterScanTest, FieldSourceOfTheEvaluation) {
  // Strings take their length + 1, numbers their bytes, a NULL its flag; the token learns its source.
  std::vector<uint8_t> record(static_cast<size_t>(cursor_->RecordSize()), 0);
  cursor_->StartRead();
  ASSERT_TRUE(cursor_->ReadRecord(1, false, false, kReadDirectionNone, record.data()));
  cursor_->ReadUnlockTable();
  const FilterScansRow& row = rows_.at(1);
  TZODAVEExprToken name;
  name.SetFieldNumber(kFilterScansName);
  cursor_->EvaluateFilterField(record.data(), name);
  // The source is the cursor's face for the evaluator (TEXTSEARCH and TEXTOCCURS reach the cursor through it).
  EXPECT_EQ(name.DataSource(), static_cast<TZODAVEBaseObject*>(&cursor_->EvaluatorServices()));
  auto* services = dynamic_cast<TZODAVECursorEvaluatorServices*>(name.DataSource());
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(&services->Cursor(), cursor_);
  EXPECT_FALSE(name.IsNull());
  EXPECT_EQ(name.StringValue(), *row.name);
  EXPECT_EQ(name.DataSize(), static_cast<int32_t>(row.name->size()) + 1);
  TZODAVEExprToken qty;
  qty.SetFieldNumber(kFilterScansQty);
  TZODAVEBaseObject other;
  qty.SetDataSource(&other);
  cursor_->EvaluateFilterField(record.data(), qty);
  EXPECT_EQ(qty.DataSource(), &other);  // A source given stays.
  EXPECT_EQ(GetLittleEndian<int32_t>(qty.Value()), row.qty);
  std::vector<uint8_t> nameless = record;
  cursor_->PutField(kFilterScansName, nameless.data(), nullptr);
  cursor_->EvaluateFilterField(nameless.data(), name);
  EXPECT_TRUE(name.IsNull());
}

TEST(FilterScanBlobs, EmptyBlobsHaveNoBytesAndAMemoOneZeroByte) {
  CursorRig rig;
  {
    TZODAVECursor& creator = rig.Cursor("notes");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "Memo", kDataTypeBlob, 0, kSubTypeMemo),
                                               Field(2, "Picture", kDataTypeBlob, 0, kSubTypeGraphic)};
    TZODAVEIndexDefinitions indexes{};
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
    creator.Destroy();
  }
  TZODAVECursor& cursor = rig.Cursor("notes");
  cursor.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  struct Case {
    const char* name;
    uint16_t field;
    int32_t size;
  };
  for (const Case& c : {Case{"an empty memo: one zero byte", 1, 1}, Case{"an empty picture: no bytes", 2, 0}}) {
    SCOPED_TRACE(c.name);
    TZODAVEExprToken token;
    token.SetFieldNumber(c.field);
    cursor.EvaluateFilterField(record.data(), token);
    EXPECT_TRUE(token.IsNull());
    EXPECT_EQ(token.DataSize(), c.size);
    if (c.size > 0) {
      EXPECT_EQ(token.Value()[0], 0);
    }
  }
  // A memo with a value is read through the BLOB layer: a reference to a block the file does not hold is refused.
  std::vector<uint8_t> with_memo = record;
  const int32_t offset = cursor.GetPhysicalFieldDefinition(1).Offset;
  with_memo[static_cast<size_t>(offset)] = 1;
  PutLittleEndian<int32_t>(with_memo.data() + offset + 1, 5);
  TZODAVEExprToken memo;
  memo.SetFieldNumber(1);
  try {
    cursor.EvaluateFilterField(with_memo.data(), memo);
    ADD_FAILURE() << "a memo with a value was read";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ZODAVE_MEMOCORRUPT);
  }
}

// ----- The read lock between batches -----

constexpr int32_t kManyRecords = 1000;

// "many": ID (integer) and Pad (a text, left null), kManyRecords records with ID = record number, made through an
// exclusive cursor that is closed again.
void CreateMany(CursorRig& rig, int32_t records) {
  TZODAVECursor& creator = rig.Cursor("many");
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger), Field(2, "Pad", kDataTypeString, 20)};
  TZODAVEIndexDefinitions indexes{};
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
  creator.OpenCursor();
  RecordWriter writer(creator);
  for (int32_t n = 1; n <= records; ++n) {
    std::vector<uint8_t> record = writer.NewRecord();
    uint8_t id[4];
    PutLittleEndian<int32_t>(id, n);
    creator.PutField(1, record.data(), id);
    writer.Write(record);
  }
  writer.Flush();
  creator.Destroy();
}

TEST(FilterScanLocks, TheReadLockGoesBackAboutMaxReadLockCountTimes) {
  CursorRig rig;
  CreateMany(rig, kManyRecords);
  TZODAVECursor& cursor = rig.Cursor("many");
  cursor.OpenCursor();  // Shared: the read lock is taken by the first read that misses the cache.
  struct Case {
    const char* name;
    uint16_t max_read_lock_count;
    int32_t candidate_step;  // Every n-th record is a candidate (0: every record, no candidates).
    bool strict;
    int unlocks;
  };
  const Case cases[] = {
      {"100 (the default): batches of 10", 100, 0, false, 100},
      {"7: batches of 142, the last one short", 7, 0, false, 8},
      {"0 completes: one batch", 0, 0, false, 1},
      {"more than the records: one record a batch", 5000, 0, false, kManyRecords},
      {"10 over 200 candidates: batches of 20", 10, 5, false, 10},
      {"strict change detection keeps the read lock of the operation", 100, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.engine.Settings().MaxReadLockCount = c.max_read_lock_count;
    rig.session.strict_change_detection = c.strict;
    cursor.FreeBuffers(false, false, false);  // Cold: every batch's first read misses.
    Bits candidates;
    for (int32_t n = 1; c.candidate_step > 0 && n <= kManyRecords; n += c.candidate_step) candidates.insert(n);
    const auto owned = BitmapOf(kManyRecords, candidates);
    TZODAVESparseBitmap& bitmap = *owned;
    int visited = 0;
    const TZODAVEFilterEvent odd = [&](TZODAVEBaseObject*, int32_t, const uint8_t* record, int32_t number) {
      ++visited;
      EXPECT_EQ(IntegerField(cursor, 1, record), number);
      return number % 2 == 1;
    };
    cursor.StartRead();
    rig.fault.ClearCallLog();
    cursor.EvaluateFilterScan(bitmap, nullptr, odd, c.candidate_step > 0 ? Op::eoAND : Op::eoNOTDEFINED);
    EXPECT_EQ(LockFileCalls(rig.fault, TZODAVEOSCall::kUnlock), c.unlocks);
    cursor.ReadUnlockTable();
    EXPECT_EQ(visited, c.candidate_step > 0 ? static_cast<int>(candidates.size()) : kManyRecords);
    Bits odd_ones;
    for (int32_t n = 1; n <= kManyRecords; n += 2) {
      if (c.candidate_step == 0 || candidates.contains(n)) odd_ones.insert(n);
    }
    EXPECT_EQ(SetBits(bitmap), odd_ones);
  }
  rig.session.strict_change_detection = false;
}

// The other user of "many" (40 records): the engine's test helper in a process of its own, or a second database
// manager of this process, with its cursor open on the table.
struct ScanUsers {
  explicit ScanUsers(bool other_process) : other(other_process, rig.engine, rig.fault) {
    CreateMany(rig, 40);
    EXPECT_EQ(other.Do("cursor-open " + rig.dir.path() + "/ many"), "ok");
    // A lost hand-over fails within a bounded time instead of the default lock time-out.
    EXPECT_EQ(other.Do("cursor-settings 0 10 0 30"), "ok");
  }
  CursorRig rig;
  engine_testing::CommandPeer<CursorCommands> other;
};

TEST(FilterScanLocks, AnotherUserChangesRecordsBetweenTwoBatches) {
  engine_testing::WithEachPeer<ScanUsers>("a second database manager", [](ScanUsers& u) {
    u.rig.engine.Settings().MaxReadLockCount = 4;  // 40 records: batches of 10.
    TZODAVECursor& cursor = u.rig.Cursor("many");
    cursor.OpenCursor();
    // Record 11, the first of the second batch, is in this process's cache already (and no other record: the open
    // read ahead from the first): the scan reads it without taking the read lock, so while its callback waits the
    // other user can write.
    cursor.FreeBuffers(false, false, false);
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
    cursor.StartRead();
    ASSERT_TRUE(cursor.ReadRecord(11, false, false, kReadDirectionNone, record.data()));
    cursor.ReadUnlockTable();

    std::map<int32_t, int32_t> judged;  // Record number -> the ID it was judged with.
    const TZODAVEFilterEvent even = [&](TZODAVEBaseObject*, int32_t, const uint8_t* buffer, int32_t number) {
      const int32_t id = IntegerField(cursor, 1, buffer);
      judged[number] = id;
      if (number == 11) {
        // The pause: each answer comes once the other user's write is on disk.
        EXPECT_EQ(u.other.Do("cursor-modify 15 1000"), "ok");  // Now even: passes.
        EXPECT_EQ(u.other.Do("cursor-modify 16 1001"), "ok");  // Now odd: fails.
        EXPECT_EQ(u.other.Do("cursor-delete 18"), "ok");       // Was even: gone.
      }
      return id % 2 == 0;
    };
    TZODAVESparseBitmap bitmap(/*minimal=*/false, /*owns_objects=*/false);
    bitmap.SetBitCount(40);
    cursor.StartRead();
    cursor.EvaluateFilterScan(bitmap, nullptr, even, Op::eoNOTDEFINED);
    cursor.ReadUnlockTable();

    Bits expected;
    for (int32_t n = 2; n <= 40; n += 2) expected.insert(n);
    expected.erase(16);
    expected.erase(18);
    expected.insert(15);
    EXPECT_EQ(SetBits(bitmap), expected);
    EXPECT_EQ(judged.at(15), 1000);
    EXPECT_EQ(judged.at(16), 1001);
    EXPECT_FALSE(judged.contains(18));
    EXPECT_EQ(judged.size(), 39u);
  });
}

}  // namespace
}  // namespace orvelle::db
