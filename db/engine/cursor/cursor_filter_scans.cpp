// Judging records by reading them: the filter scans in physical order, in batches that give the table read lock
// back so that writers get in, and the field callback of filter evaluation.
//
// A scan visits the set bits of its bitmap in ascending order. It works in batches of max(1, N div
// max(1, MaxReadLockCount)) records (N: the records to visit; a MaxReadLockCount of 0 counts as 1), and after each
// batch gives the table read lock back (unless the session uses strict change detection, whose read lock spans the
// whole operation). The next block-cache miss takes the lock again and, when another user changed the table
// meanwhile, drops the cached blocks, so the records of the next batch are read as they now stand. To keep that
// true, the data file's read-ahead of a scan covers the set bits of the running batch only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/engine/cursor/active_index_scope.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/filter_scan_terms.h"
#include "db/engine/cursor/record_slots.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/events/engine_session.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

// The most members a scan whose judge only reads lists at its start (4 bytes each).
constexpr int32_t kListedScanMembers = 1 << 16;

// Whether the record passes the tree: any non-zero 16-bit value is true.
bool TreePasses(TZODAVEExprToken* tree, const uint8_t* record_buffer, uint32_t locale_id,
                const TZODAVEEvaluateFieldEvent& field_values) {
  EvaluateExprTree(tree, record_buffer, locale_id, field_values);
  return tree->Value() != nullptr && tree->ValueBufferSize() >= 2 && GetLittleEndian<uint16_t>(tree->Value()) != 0;
}

// The verdicts of a filter scan on the records it judged, in the order it visited them (ascending): a record that
// passed as its number, one that failed as its number negated.
class JudgedMembers {
 public:
  explicit JudgedMembers(int32_t room) { verdicts_.reserve(static_cast<std::size_t>(std::max(room, 0))); }

  void Note(int32_t number, bool passes) {
    verdicts_.push_back(passes ? number : -number);
    if (passes) ++passed_;
  }

  // Leaves in bitmap, of the judged members, those that passed. When fewer passed than failed and the set holds
  // the judged members only (a scan ended by an error leaves the members it did not visit), the set is emptied and
  // the ones that passed are set again.
  void ApplyTo(TZODAVESparseBitmap& bitmap) const {
    const auto judged = static_cast<int32_t>(verdicts_.size());
    if (passed_ < judged - passed_ && !bitmap.OwnsObjects() && bitmap.TotalBitsSet() == judged) {
      bitmap.ClearBits();
      for (const int32_t verdict : verdicts_) {
        if (verdict > 0) bitmap.SetBit(verdict);
      }
      return;
    }
    for (const int32_t verdict : verdicts_) {
      if (verdict < 0) bitmap.ClearBit(-verdict);
    }
  }

 private:
  std::vector<int32_t> verdicts_;
  int32_t passed_ = 0;
};

}  // namespace

void TZODAVECursor::ScanSetBits(TZODAVESparseBitmap& bitmap,
                                const std::function<void(int32_t, const uint8_t*)>& judge, bool copy_record) {
  const bool strict = database_manager_.Session().StrictChangeDetection();
  // A scan of many records lets writers in between its batches, also when the caller held the lock for a run of
  // reads: the caller's hold (the lock its refresh took, held since) covers the first batch, whose records then
  // need no lock of their own, and ends with it as every batch's lock does.
  const auto give_back_read_lock = [this, strict] {
    if (strict) return;
    if (read_hold_) {
      EndReadHold();
    } else {
      ReadUnlockTable();
    }
  };
  // After the index is back (the scope below has ended).
  const auto restore = [this] {
    scan_read_ahead_ = nullptr;
    UpdateFiltersInEffect();
  };
  try {
    const ActiveIndexScope physical_order(*this, kPhysicalOrderPos);
    // The record the judge reads: a copy (ReadRecord's), taken straight out of the cache where the cache can give
    // one, which does to the cache what the loan and its return would (a hit, the record first in the
    // most-recently-used list) at a fraction of their cost; otherwise through a loan of the record, as before.
    std::vector<uint8_t> copy(static_cast<size_t>(record_size_), 0);
    // A judge that only reads adds no member on the way: the scan walks the members listed once at its start (a
    // search of the set per record cost more than the rest of the visit but the read), and the members it clears
    // behind it are those it has passed. A judge that may write to the table follows the set as it changes.
    // The list is kept to a bounded size: a larger set is followed as it stands.
    std::vector<int32_t> members;
    const int32_t set_size = bitmap.TotalBitsSet();
    const bool listed = !copy_record && set_size <= kListedScanMembers;
    if (listed) {
      members.reserve(static_cast<std::size_t>(set_size));
      bitmap.AppendMembers(members);
    }
    std::size_t listed_next = 0;  // The position in members after the record being visited.
    const auto next_member = [&](int32_t& number) {
      if (!listed) return bitmap.NextBitSet(number);
      if (listed_next == members.size()) return false;
      number = members[listed_next++];
      return true;
    };
    const int32_t lock_count = std::max<int32_t>(1, database_manager_.Engine().Settings().MaxReadLockCount);
    const int32_t batch = std::max(1, set_size / lock_count);
    ScanReadAhead read_ahead{&bitmap, 0, 0};
    scan_read_ahead_ = &read_ahead;
    int32_t read_in_batch = 0;
    for (int32_t number = 0; next_member(number);) {
      if (read_in_batch == 0) {
        // The batch ends at its last set bit (a batch of one record at the record itself).
        int32_t last = number;
        if (batch > 1 && listed) {
          last = members[std::min(listed_next - 1 + static_cast<std::size_t>(batch - 1), members.size() - 1)];
        } else if (batch > 1) {
          last = number - 1;
          int32_t counted = 0;
          bitmap.NextBitsSet(last, counted, batch);
        }
        read_ahead.batch_end = last;
      }
      read_ahead.reading = number;
      try {
        if (number > table_manager_->PhysicalRecordsUsed()) {
          bitmap.ClearBit(number);  // No such slot: nothing there can pass.
        } else {
          FetchRecordsAhead(number, kReadDirectionForward);
          int32_t restarts = 0;
          // ReadRecord tries a refused read once more before it counts here as a restart.
          while (!ReadRecord(number, /*read_ahead=*/true, /*keep_number=*/false, kReadDirectionForward, copy.data())) {
            CountRestart(restarts);
          }
          if (GetRecordStatus(copy.data()) == kRecordDeleted) {
            bitmap.ClearBit(number);
          } else if (judge) {
            judge(number, copy.data());
          }
        }
      } catch (const EZODAVEEngineError& e) {
        // The record changed or went under the judging: it does not pass, the scan goes on.
        if (e.ErrorCode() != ZODAVE_KEYORRECDELETED) throw;
        bitmap.ClearBit(number);
      }
      if (++read_in_batch == batch) {
        read_in_batch = 0;
        give_back_read_lock();
      }
    }
  } catch (...) {
    try {
      restore();
      give_back_read_lock();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the error that ended the scan is the one to report.
    }
    throw;
  }
  restore();
  give_back_read_lock();
}

int32_t TZODAVECursor::ScanReadAheadCount(int32_t max_records) const {
  const ScanReadAhead& scan = *scan_read_ahead_;
  const int64_t window_end =
      std::min<int64_t>(scan.batch_end, int64_t{scan.reading} + std::max(max_records, 1) - 1);
  int32_t last = scan.reading;
  for (int32_t value = scan.reading; scan.bits->NextBitSet(value) && value <= window_end;) last = value;
  return last - scan.reading + 1;
}

void TZODAVECursor::EvaluateFilterScan(TZODAVESparseBitmap& bitmap, TZODAVEExprToken* tree,
                                       const TZODAVEFilterEvent& callback, TZODAVEExprOperator upper_operator) {
  if (upper_operator != TZODAVEExprOperator::eoAND) bitmap.SetBits();
  if (!callback && tree != nullptr) {
    // One field source for the whole scan.
    const TZODAVEEvaluateFieldEvent field_values{[this](const uint8_t* record, TZODAVEExprToken& field_token) {
      EvaluateFilterField(record, field_token);
    }};
    const TZODAVEFilterScanTerms::TermEvaluator evaluate = [&](TZODAVEExprToken* term, const uint8_t* record) {
      return TreePasses(term, record, locale_id_, field_values);
    };
    // The fields whose value the evaluator would read as their slot holds it (EvaluateFieldValue): stored, not
    // hidden, and read while no computed field is being calculated (which leaves a field token as it is).
    const TZODAVEFilterScanTerms::FieldLookup slot_field = [this](uint16_t field_number) {
      const TZODAVEFieldDefinition* definition = altering_structure_
                                                     ? table_manager_->GetFieldDefinitionByNumber(field_number)
                                                     : table_manager_->GetFieldDefinitionByPos(field_number);
      const bool readable =
          definition != nullptr && !calculating_fields_ && !definition->ExpressionField && !IsHiddenField(*definition);
      return readable ? definition : nullptr;
    };
    // Planned at the first record judged, when the evaluator would first have walked the tree.
    std::optional<TZODAVEFilterScanTerms> terms;
    // The verdicts go to the set once the scan is over (also when it ends by an error): the records that pass, or
    // those that fail when they are fewer.
    JudgedMembers judged(bitmap.BitCount() <= kListedScanMembers ? bitmap.BitCount() : 0);
    // The tree only reads: it judges the scan's copy of each record.
    try {
      ScanSetBits(
          bitmap,
          [&](int32_t number, const uint8_t* record) {
            if (!terms) terms.emplace(tree, slot_field);
            judged.Note(number, terms->Passes(record, evaluate));
          },
          /*copy_record=*/false);
    } catch (...) {
      try {
        judged.ApplyTo(bitmap);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the error that ended the scan is the one to report.
      }
      throw;
    }
    judged.ApplyTo(bitmap);
    return;
  }
  // A callback may write through a cursor while it judges: it gets a copy of the record.
  ScanSetBits(
      bitmap,
      [&](int32_t number, const uint8_t* record) { EvaluateFilterRecord(record, number, callback, tree, &bitmap); },
      /*copy_record=*/static_cast<bool>(callback));
}

void TZODAVECursor::RemoveDeletedFromBitmap(TZODAVESparseBitmap& bitmap) {
  ScanSetBits(bitmap, {}, /*copy_record=*/false);
}

bool TZODAVECursor::EvaluateFilterRecord(const uint8_t* record_buffer, int32_t record_number,
                                         const TZODAVEFilterEvent& callback, TZODAVEExprToken* tree,
                                         TZODAVESparseBitmap* bitmap) {
  bool passes = true;
  if (callback) {
    passes = callback(static_cast<TZODAVEDatabaseCursor*>(this), record_size_, record_buffer, record_number);
  } else if (tree != nullptr) {
    const TZODAVEEvaluateFieldEvent field_values{[this](const uint8_t* record, TZODAVEExprToken& field_token) {
      EvaluateFilterField(record, field_token);
    }};
    passes = TreePasses(tree, record_buffer, locale_id_, field_values);
  }
  if (!passes && bitmap != nullptr) bitmap->ClearBit(record_number);
  return passes;
}

void TZODAVECursor::EvaluateFilterField(const uint8_t* record_buffer, TZODAVEExprToken& token) {
  // The evaluator reaches the cursor's services (TEXTSEARCH, TEXTOCCURS) through the token's data source.
  if (token.DataSource() == nullptr) token.SetDataSource(&EvaluatorServices());
  // The evaluator's field source: strings sized to their text, an empty BLOB 0 bytes (a memo one zero byte).
  EvaluateFieldValue(record_buffer, token);
}

}  // namespace orvelle::db
