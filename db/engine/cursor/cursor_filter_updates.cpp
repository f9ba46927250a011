// Building and keeping the cursor's filter bitmap: the range bitmap, the filters' builds in list order, the count,
// and the upkeep of single records after this cursor's writes.
//
// The sets, all numbered by record slot (1 .. PhysicalRecordsUsed):
//   range bitmap       the slots whose key in the active index lies within the range (only with a range)
//   each filter's      the slots that pass the filter; a fresh build starts from the range (eoAND) and, for a filter
//                      that uses existing bitmaps and is not answered by indexes alone, from the earlier active
//                      filters' result as well
//   filter bitmap      range AND every active filter: what the navigation walks; FilterRecordCount its members
// Upkeep after a write judges the one record against the range and each active filter and brings that record's
// member bit and the count up to date (CountFilterRecordsAfter); the result equals a fresh build. The sets are
// combined again whole only when more than that record may have changed since the last count (a build, a change of
// the active filters, or the judgements of several records in between).
#include <algorithm>
#include <iterator>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/filters/filter.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/data_record.h"

namespace orvelle::db {

namespace {

using Op = TZODAVEExprOperator;

// A set that holds every slot grows by setting each new slot while they are at most this many, or at most a
// kSlotsAddedShare-th of the slots; beyond, it is filled again whole.
constexpr int32_t kSlotsAddedOneByOne = 64;
constexpr int32_t kSlotsAddedShare = 32;

// Makes value reachable in bitmap (BitCount only grows here: a slot number never becomes invalid while a set is
// kept).
void CoverSlot(TZODAVESparseBitmap& bitmap, int32_t value) {
  if (bitmap.BitCount() < value) bitmap.SetBitCount(value);
}

}  // namespace

void TZODAVECursor::BuildRangeBitmap() {
  if (!range_in_effect_) return;
  NoteFilterSetsChanged();
  range_bitmap_->SetBitCount(filter_bitmap_->BitCount());
  range_bitmap_->ClearBits();
  ScanIndexRangeIntoBitmap(begin_buffer_.data(), end_buffer_.data(), *range_bitmap_);
}

void TZODAVECursor::UpdateFilter(TZODAVEFilter& filter) {
  const int32_t used = table_manager_->PhysicalRecordsUsed();
  if (!filter.IsActive() || used <= 0) return;
  filter_bitmap_->SetBitCount(used);
  BuildRangeBitmap();
  BuildFilterFromCandidates(filter);
}

void TZODAVECursor::BuildFilterFromCandidates(TZODAVEFilter& filter) {
  NoteFilterSetsChanged();
  const int32_t used = table_manager_->PhysicalRecordsUsed();
  TZODAVESparseBitmap& bitmap = *filter.FilterBitmap();
  Op upper_operator = Op::eoNOTDEFINED;
  if (range_in_effect_) {
    bitmap.Assign(*range_bitmap_);
    upper_operator = Op::eoAND;
  }
  bitmap.SetBitCount(used);
  // A filter that reads records reads only those the earlier active filters let through.
  if (filter.OptimizeLevel() != TZODAVEOptimizeLevel::olFull && filter.UseExistingBitmaps()) {
    for (const auto& earlier : filters_) {
      if (earlier.get() == &filter) break;
      if (!earlier->IsActive()) continue;
      if (upper_operator == Op::eoNOTDEFINED) {
        bitmap.Assign(*earlier->FilterBitmap());
        bitmap.SetBitCount(used);
        upper_operator = Op::eoAND;
      } else {
        bitmap.AndBits(*earlier->FilterBitmap());
      }
    }
  }
  filter.Update(upper_operator);
}

void TZODAVECursor::UpdateAllFilters() {
  const int32_t used = table_manager_->PhysicalRecordsUsed();
  if (!filters_in_effect_ || used <= 0) return;
  filter_bitmap_->SetBitCount(used);
  BuildRangeBitmap();
  for (const auto& filter : filters_) {
    if (filter->IsActive()) BuildFilterFromCandidates(*filter);
  }
}

void TZODAVECursor::ResetAllFilters() {
  if (!filters_in_effect_) return;
  for (const auto& filter : filters_) {
    if (filter->IsActive()) filter->Reset();
  }
}

void TZODAVECursor::CountFilterRecords() {
  if (!filters_in_effect_) return;
  const int32_t used = table_manager_->PhysicalRecordsUsed();
  const int32_t every_slot_to = std::exchange(filter_bitmap_every_slot_to_, 0);
  // Only the counts over active filters below leave the filter bitmap exactly their AND.
  NoteFilterSetsChanged();
  if (used <= 0) {
    filter_bitmap_->ClearBits();
    filter_bitmap_->SetBitCount(0);
    filter_record_count_ = 0;
    return;
  }
  const auto and_active_filters = [this] {
    for (const auto& filter : filters_) {
      if (filter->IsActive()) filter_bitmap_->AndBits(*filter->FilterBitmap());
    }
  };
  const auto first_active = std::find_if(filters_.begin(), filters_.end(),
                                         [](const std::unique_ptr<TZODAVEFilter>& f) { return f->IsActive(); });
  const bool every_slot = !range_in_effect_ && first_active == filters_.end();
  // Physical order switches between every slot (no filter) and a filtered set at each filter's activation and drop
  // (the SQL engine does it per execution): the two sets are kept apart, so that neither switch costs the table.
  if (!every_slot && every_slot_to > 0) {
    std::swap(filter_bitmap_, spare_filter_bitmap_);
    spare_every_slot_to_ = every_slot_to;
  }
  if (range_in_effect_) {
    filter_bitmap_->Assign(*range_bitmap_);
    filter_bitmap_->SetBitCount(used);
    and_active_filters();
    filter_bits_set_ = filter_bitmap_->TotalBitsSet();
    filter_record_count_ = std::min(filter_bits_set_, TotalRecordCount());
    filter_count_slots_ = used;
    filter_bits_changed_record_ = 0;
    return;
  }
  if (every_slot) {
    // Physical order alone reaches every slot; the records are the live ones. When the set already holds every
    // slot up to an earlier count, a table that grew by a few slots (an append) adds those alone, so that each
    // write costs its own slots rather than the whole table.
    int32_t held_to = every_slot_to;
    if (held_to == 0 && spare_every_slot_to_ > 0) {
      std::swap(filter_bitmap_, spare_filter_bitmap_);
      held_to = std::exchange(spare_every_slot_to_, 0);
    }
    filter_bitmap_->SetBitCount(used);
    const int32_t added_one_by_one = std::max(kSlotsAddedOneByOne, used / kSlotsAddedShare);
    if (held_to > 0 && held_to <= used && used - held_to <= added_one_by_one) {
      for (int32_t slot = held_to + 1; slot <= used; ++slot) filter_bitmap_->SetBit(slot);
    } else {
      filter_bitmap_->ClearBits();
      filter_bitmap_->SetBits();
    }
    filter_bitmap_every_slot_to_ = used;
    filter_record_count_ = TotalRecordCount();
    return;
  }
  // Every slot AND the filters is the first filter's set AND the others: a copy of a selective set costs its
  // members, where setting every slot first costs the whole table.
  const TZODAVESparseBitmap& first = *(*first_active)->FilterBitmap();
  filter_bitmap_->Assign(first);
  filter_bitmap_->SetBitCount(used);
  // A set kept over more slots than the table now uses loses the slots past the end (an AND with itself cuts).
  if (first.BitCount() > used) filter_bitmap_->AndBits(*filter_bitmap_);
  for (auto it = std::next(first_active); it != filters_.end(); ++it) {
    if ((*it)->IsActive()) filter_bitmap_->AndBits(*(*it)->FilterBitmap());
  }
  filter_bits_set_ = filter_bitmap_->TotalBitsSet();
  filter_record_count_ = filter_bits_set_;
  filter_count_slots_ = used;
  filter_bits_changed_record_ = 0;
}

void TZODAVECursor::CountFilterRecordsAfter(int32_t record_number) {
  if (!filters_in_effect_) return;
  const int32_t used = table_manager_->PhysicalRecordsUsed();
  const bool only_this_record =
      filter_bits_changed_record_ == 0 || filter_bits_changed_record_ == record_number;
  const bool any_active = std::any_of(filters_.begin(), filters_.end(),
                                      [](const std::unique_ptr<TZODAVEFilter>& f) { return f->IsActive(); });
  // A table that lost slots since the count has members to cut; physical order without a filter keeps its own
  // count of the slots (cheap already).
  if (!only_this_record || record_number <= 0 || record_number > used || used < filter_count_slots_ ||
      !any_active) {
    CountFilterRecords();
    return;
  }
  // Slots added since (appends) hold no member of the AND except the ones judged, and this is the only one.
  filter_bitmap_->SetBitCount(used);
  filter_count_slots_ = used;
  bool member = !range_in_effect_ || range_bitmap_->BitSet(record_number);
  for (const auto& filter : filters_) {
    if (member && filter->IsActive()) member = filter->FilterBitmap()->BitSet(record_number);
  }
  if (member != filter_bitmap_->BitSet(record_number)) {
    if (member) {
      filter_bitmap_->SetBit(record_number);
      ++filter_bits_set_;
    } else {
      filter_bitmap_->ClearBit(record_number);
      --filter_bits_set_;
    }
  }
  filter_record_count_ = range_in_effect_ ? std::min(filter_bits_set_, TotalRecordCount()) : filter_bits_set_;
  filter_bits_changed_record_ = 0;
}

void TZODAVECursor::NoteFilterBitsChanged(int32_t record_number) {
  if (filter_bits_changed_record_ == 0) {
    filter_bits_changed_record_ = record_number;
  } else if (filter_bits_changed_record_ != record_number) {
    filter_bits_changed_record_ = kFilterSetsChanged;
  }
}

bool TZODAVECursor::KeyWithinRange(const uint8_t* record_buffer) {
  TZODAVEKeyBuffer key;  // GetKeyValues writes the KeySize bytes compared.
  GetKeyValues(record_buffer, key.data());
  return CompareKeys(key.data(), begin_buffer_.data(), key_size_) >= 0 &&
         CompareKeys(key.data(), end_buffer_.data(), key_size_) <= 0;
}

void TZODAVECursor::JudgeRangeBit(int32_t record_number, bool within) {
  CoverSlot(*range_bitmap_, record_number);
  if (within) {
    range_bitmap_->SetBit(record_number);
  } else {
    range_bitmap_->ClearBit(record_number);
  }
}

bool TZODAVECursor::IsRecordVisible(int32_t record_number, const uint8_t* record_buffer) {
  if (table_manager_->PhysicalRecordsUsed() <= 0) return false;
  if (IsPhysicalNavigation()) return true;
  if (GetRecordStatus(record_buffer) == kRecordDeleted) {
    if (filters_in_effect_) DeleteRecordFromFilters(record_number);
    return false;
  }
  if (!filters_in_effect_) return !range_in_effect_ || KeyWithinRange(record_buffer);
  bool visible = true;
  if (range_in_effect_) {
    visible = KeyWithinRange(record_buffer);
    JudgeRangeBit(record_number, visible);
  }
  // Every active filter judges the record, so that each keeps its own bit of it current.
  for (const auto& filter : filters_) {
    if (filter->IsActive() && !filter->VerifyRecord(record_number, record_buffer)) visible = false;
  }
  // The record's bits now AND to visible: the filter bitmap differs from them only when its member bit does.
  if (visible != filter_bitmap_->BitSet(record_number)) NoteFilterBitsChanged(record_number);
  return visible;
}

void TZODAVECursor::UpdateRecordInFilters(int32_t record_number, const uint8_t* record_buffer) {
  const int32_t used = table_manager_->PhysicalRecordsUsed();
  // Record 0: a failed write of a cursor without a current record hands over no record to judge.
  if (!filters_in_effect_ || used <= 0 || record_number <= 0) return;
  filter_bitmap_->SetBitCount(used);
  NoteFilterBitsChanged(record_number);
  if (range_in_effect_) JudgeRangeBit(record_number, KeyWithinRange(record_buffer));
  for (const auto& filter : filters_) {
    if (filter->IsActive()) filter->UpdateRecord(record_number, record_buffer);
  }
}

void TZODAVECursor::DeleteRecordFromFilters(int32_t record_number) {
  if (!filters_in_effect_ || table_manager_->PhysicalRecordsUsed() <= 0 || record_number <= 0) return;
  NoteFilterBitsChanged(record_number);
  if (range_in_effect_) range_bitmap_->ClearBit(record_number);
  for (const auto& filter : filters_) {
    if (filter->IsActive()) filter->DeleteRecord(record_number);
  }
}

}  // namespace orvelle::db
