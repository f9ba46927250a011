// The active index's state, index keys, their comparison and completion, and re-reading the current record.
#include "db/engine/cursor/cursor.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/engine/cursor/index_definition_loads.h"
#include "db/engine/cursor/index_keys.h"

namespace orvelle::db {

namespace {

// IndexDefinitionLoadsByThread.
thread_local int64_t index_definition_loads = 0;

// An empty record: numbered 0, `size` zero bytes.
void MakeEmptyRecord(TZODAVERecord& record, int32_t size) {
  record.SetSize(size);
  std::memset(record.Buffer(), 0, static_cast<std::size_t>(size));
  record.SetNumber(0);
}

}  // namespace

TZODAVEIndexKeyLayout TZODAVECursor::KeyLayout() const {
  return {.index_pos = index_pos_,
          .key_size = key_size_,
          .key_fields = {key_field_definitions_.data(), key_field_count_},
          .descending_fields = {key_descending_fields_.data(), key_field_count_},
          .unique = key_unique_,
          .case_insensitive = key_case_insensitive_,
          .locale = locale_id_,
          .char_map = char_map_};
}

int64_t IndexDefinitionLoadsByThread() { return index_definition_loads; }

void TZODAVECursor::LoadIndexDefinition() {
  ++index_definition_loads;
  // Only the first key_field_count_ field numbers, directions and definitions are set (and read); the definitions
  // behind the count are null. A write switches indexes several times per record, so a load copies no more than the
  // index's own fields and clears no more than the former index's fields behind them: the two have as many fields
  // mostly, and nothing is cleared.
  const std::size_t former = std::min<std::size_t>(key_field_count_, kMaxKeyFields);
  const auto clear_from = [&](std::size_t from) {
    for (std::size_t i = from; i < former; ++i) key_field_definitions_[i] = nullptr;
  };
  if (index_pos_ == kPhysicalOrderPos || index_pos_ == kNoIndexPos) {
    clear_from(0);
    index_name_.clear();
    key_size_ = 0;
    key_field_count_ = 0;
    key_compression_type_ = icNone;
    key_descending_ = false;
    key_unique_ = false;
    key_case_insensitive_ = false;
    no_key_statistics_ = false;
    RateKeyOrder();
    return;
  }
  // The definitions this load set so far: a load that fails leaves them and nulls behind them, as a load that
  // cleared the former ones first would.
  std::size_t set = 0;
  try {
    const TZODAVEIndexDefinition& definition = GetIndexDefinition(index_pos_);
    index_name_ = definition.IndexName;
    key_size_ = definition.KeySize;
    // The full-text slot's keys have their own layout and no key fields to resolve.
    key_field_count_ = index_pos_ == kTextIndexPos ? 0 : definition.KeyFieldCount;
    key_compression_type_ = definition.KeyCompressionType;
    key_descending_ = definition.KeyDescending;
    key_unique_ = definition.KeyUnique;
    key_case_insensitive_ = definition.KeyCaseInsensitive;
    no_key_statistics_ = definition.NoKeyStatistics;
    // Each key field's number, direction and physical definition in one pass: an index has a few key fields, which
    // one loop copies without the two block copies and their calls per load. The same pass rates the key order
    // (RateKeyOrder's answer, without building the layout).
    const auto fields = std::min<std::size_t>(key_field_count_, kMaxKeyFields);
    bool as_bytes = index_pos_ != kTextIndexPos;
    for (; set < fields; ++set) {
      const uint16_t field = definition.KeyFields[set];
      key_fields_[set] = field;
      key_descending_fields_[set] = definition.KeyDescendingFields[set];
      key_field_definitions_[set] = &GetPhysicalFieldDefinition(field);
      as_bytes =
          as_bytes && KeyFieldComparesAsBytes(key_field_definitions_[set], key_descending_fields_[set], locale_id_);
    }
    key_order_bytes_ = as_bytes;
  } catch (...) {
    clear_from(set);
    throw;
  }
  clear_from(set);
  assert(key_order_bytes_ == KeysCompareAsBytes(KeyLayout()));
}

void TZODAVECursor::RateKeyOrder() {
  // Without an index (physical order, or none yet at an open) no key is compared, and the key state may still be a
  // former index's until LoadIndexDefinition empties it: its empty layout compares as bytes.
  key_order_bytes_ =
      index_pos_ == kPhysicalOrderPos || index_pos_ == kNoIndexPos || KeysCompareAsBytes(KeyLayout());
}

void TZODAVECursor::InternalSetIndexPos(uint8_t value) {
  index_pos_ = value;
  LoadIndexDefinition();
  // Physical navigation always walks the filter bitmap, index order only with an active filter. Operations that
  // work on another index for a while (writes, ratings, scans) leave the flag as it belongs to the filters, and the
  // filters' sets as they are.
  UpdateFiltersInEffectForIndex();
}

void TZODAVECursor::GetKeyValues(const uint8_t* record_buffer, uint8_t* key_buffer) {
  BuildIndexKey(KeyLayout(), record_buffer, key_buffer);
}

int32_t TZODAVECursor::CompareKeys(const uint8_t* key_a, const uint8_t* key_b, int32_t compare_length) const {
  const int32_t length = std::clamp<int32_t>(compare_length, 0, kMaxKeySize);
  return CompareIndexKeys(KeyLayout(), key_a, key_b, static_cast<uint16_t>(length));
}

bool TZODAVECursor::CompareCurrentRecordToKey(const uint8_t* key_buffer, int32_t compare_length) {
  TZODAVEKeyBuffer current_key{};
  GetKeyValues(current_record_->Buffer(), current_key.data());
  return CompareKeys(key_buffer, current_key.data(), compare_length) == 0;
}

const uint8_t* TZODAVECursor::GetCurrentKey() const {
  if (current_page_ == nullptr || cur_key_counter_ < 1 || cur_key_counter_ > current_page_->NumberOfKeys()) {
    return nullptr;
  }
  return current_page_->GetKey(cur_key_counter_);
}

void TZODAVECursor::SetMinimumKey(uint8_t* key) const { SetMinimumIndexKey(KeyLayout(), key); }

void TZODAVECursor::SetMaximumKey(uint8_t* key) const { SetMaximumIndexKey(KeyLayout(), key); }

void TZODAVECursor::FillMinimumKey(uint8_t* key, int32_t from) const {
  FillMinimumIndexKey(KeyLayout(), key, static_cast<uint16_t>(std::clamp<int32_t>(from, 0, kMaxKeySize)));
}

void TZODAVECursor::FillMaximumKey(uint8_t* key, int32_t from) const {
  FillMaximumIndexKey(KeyLayout(), key, static_cast<uint16_t>(std::clamp<int32_t>(from, 0, kMaxKeySize)));
}

bool TZODAVECursor::IndexIsUnique(uint8_t index_pos) const { return GetIndexDefinition(index_pos).KeyUnique; }

bool TZODAVECursor::IndexExists(std::string_view new_name) const { return TableManager()->IndexExists(new_name); }

void TZODAVECursor::SetIndexDefinition(uint8_t index_pos, const TZODAVEIndexDefinition& definition) {
  TableManager()->SetIndexDefinition(index_pos, definition);
  if (index_pos == index_pos_) LoadIndexDefinition();
}

void TZODAVECursor::UpdateIndexDefinition(uint8_t index_pos, const TZODAVEIndexDefinition& definition) {
  TableManager()->UpdateIndexDefinition(index_pos, definition);
  if (index_pos == index_pos_) LoadIndexDefinition();
}

void TZODAVECursor::FetchRecordsAhead(int32_t number, uint8_t direction) {
  // A walk in physical order reads the slots after (before) this one next: their cache objects are asked for a few
  // reads early, so that each read finds its record's bytes at hand instead of waiting for memory. Slots the walk
  // passes over (not in its filter) cost an unused fetch; slots past the file's ends are not cached.
  const int64_t step = direction == kReadDirectionBackward ? -1 : 1;
  const auto ahead = [&](int32_t distance) {
    return static_cast<int32_t>(std::clamp<int64_t>(number + step * distance, 0, INT32_MAX));
  };
  table_manager_->PrefetchRecord(ahead(kRecordsFetchedAhead), record_size_, ahead(kRecordSlotsFetchedAhead));
}

void TZODAVECursor::RefreshCurrentRecord(uint8_t direction) {
  TZODAVERecord& record = *current_record_;
  // ReadRecord reads once more when the table changed underneath; a record it cannot give leaves an empty one. A
  // walk's direction reaches the block cache as its read-ahead direction: a miss reads the run of slots the walk
  // will read next (GetReadAheadCount), so that the records after it come from the cache, without a lock or a
  // file access each.
  const int32_t number = GetPhysicalRecordNumber();
  if (number > 0 && direction != kReadDirectionNone && IsPhysicalNavigation()) FetchRecordsAhead(number, direction);
  if (number > 0) {
    // The current record is the cursor's own work record, which its file never lends: no write mark owes it a
    // copy, and it mostly has the cursor's size already.
    if (record.Size() != record_size_) record.SetSize(record_size_);
    if (ReadRecord(number, /*read_ahead=*/direction != kReadDirectionNone, /*keep_number=*/false, direction,
                   record.Buffer())) {
      record.SetNumber(number);
    } else {
      MakeEmptyRecord(record, record_size_);
    }
  } else {
    MakeEmptyRecord(record, record_size_);
  }
  CalculateExpressionFields(record.Buffer());
}

void TZODAVECursor::SetCurrentRecord(int32_t rec_number) {
  TZODAVERecord& record = *current_record_;
  if (rec_number < 1 || rec_number > TableManager()->PhysicalRecordsUsed()) {
    MakeEmptyRecord(record, record_size_);
  } else {
    StartRead();
    try {
      cur_record_number_ = rec_number;
      if (record.Size() != record_size_) record.SetSize(record_size_);
      if (ReadRecord(rec_number, false, false, kReadDirectionNone, record.Buffer())) {
        record.SetNumber(rec_number);
      } else {
        MakeEmptyRecord(record, record_size_);
      }
      bof_ = false;
      eof_ = false;
    } catch (...) {
      ReadUnlockTable();
      throw;
    }
    ReadUnlockTable();
  }
  CalculateExpressionFields(record.Buffer());
}

}  // namespace orvelle::db
