// The filter keys: the sorted keys of a small visible set in the active index, and their upkeep after writes.
//
// The list holds one entry of KeySize bytes per visible record, in index order (CompareKeys). It exists only in
// index order without a range, when at most FilterIndexThreshhold per cent of the table's record slots are visible;
// then navigation moves through it by key instead of stepping over every invisible key of the index. Keys are
// unique within an index (a non-unique index ends its keys with the RecordID), so one key names one record.
#include <cstdint>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

bool TZODAVECursor::FilterKeysWanted() {
  const int32_t slots = table_manager_->PhysicalRecordsUsed();
  // The full-text index holds many keys per record: no single key names a visible record there.
  if (slots <= 0 || IsPhysicalNavigation() || index_pos_ == kTextIndexPos || range_in_effect_ ||
      filter_record_count_ <= 0) {
    return false;
  }
  const double visible_percent = static_cast<double>(filter_record_count_) / slots * 100;
  return visible_percent <= database_manager_.Engine().Settings().FilterIndexThreshhold;
}

void TZODAVECursor::BuildFilterKeys() {
  FreeFilterKeys();
  if (!filters_in_effect_ || !FilterKeysWanted()) return;
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    filter_keys_.Reset(key_size_);
    filter_keys_.Reserve(filter_record_count_);
    filter_key_index_pos_ = index_pos_;
    std::vector<uint8_t> record(static_cast<size_t>(record_size_), 0);
    TZODAVEKeyBuffer key{};
    bool refused = false;
    std::vector<int32_t> numbers;
    numbers.reserve(static_cast<size_t>(filter_record_count_));
    filter_bitmap_->AppendMembers(numbers);
    for (const int32_t number : numbers) {
      if (!ReadRecord(number, /*read_ahead=*/false, /*keep_number=*/false, kReadDirectionNone, record.data())) {
        refused = true;
        break;
      }
      // A slot another user freed since the bitmap was built has no key.
      if (GetRecordStatus(record.data()) != kRecordActive) continue;
      GetKeyValues(record.data(), key.data());
      filter_keys_.Append(key.data());
    }
    if (refused) continue;
    filter_keys_.Sort([this](const uint8_t* a, const uint8_t* b) { return CompareKeys(a, b, key_size_); });
    return;
  }
}

void TZODAVECursor::FreeFilterKeys() {
  filter_keys_.Clear();
  filter_key_pos_ = 0;
}

bool TZODAVECursor::FilterKeysInEffect() const {
  return filters_in_effect_ && !filter_keys_.empty() && filter_key_index_pos_ == index_pos_;
}

bool TZODAVECursor::FindFilterKey(const uint8_t* key, int32_t& position) const {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(filter_keys_.size()) - 1;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    const int32_t c = CompareKeys(filter_keys_[static_cast<size_t>(mid)].data(), key, key_size_);
    if (c == 0) {
      position = mid;
      return true;
    }
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  position = low;
  return false;
}

// The upkeep keeps the list equal to a fresh build: a write that takes the visible set above the threshold drops
// the list, one that brings it back under builds it (reading at most the threshold's share of the slots).
bool TZODAVECursor::FilterKeysNeedBuild() {
  if (!FilterKeysWanted()) {
    FreeFilterKeys();
    return false;
  }
  if (!filter_keys_.empty() && filter_key_index_pos_ == index_pos_) return false;
  BuildFilterKeys();
  return true;
}

void TZODAVECursor::UpdateFilterKey(int32_t record_number, const uint8_t* new_buffer, const uint8_t* old_buffer) {
  if (!filters_in_effect_ || FilterKeysNeedBuild() || filter_keys_.empty()) return;
  // Out of line with the key's room: a write where no list is kept (physical order, every write of a filtered
  // UPDATE's walk) returns above without setting up the room's frame.
  const auto update = [&]() __attribute__((noinline)) {
    TZODAVEKeyBuffer key{};
    int32_t position = 0;
    // The old key's entry goes (an append has no old record).
    if (old_buffer != nullptr) {
      GetKeyValues(old_buffer, key.data());
      if (FindFilterKey(key.data(), position)) filter_keys_.Erase(static_cast<size_t>(position));
    }
    if (!filter_bitmap_->BitSet(record_number)) return;
    key.fill(0);
    GetKeyValues(new_buffer, key.data());
    if (FindFilterKey(key.data(), position)) return;  // Listed already.
    filter_keys_.Insert(static_cast<size_t>(position), key.data());
  };
  update();
}

void TZODAVECursor::DeleteFilterKey(const uint8_t* record_buffer) {
  if (!filters_in_effect_ || FilterKeysNeedBuild() || filter_keys_.empty()) return;
  TZODAVEKeyBuffer key{};
  GetKeyValues(record_buffer, key.data());
  int32_t position = 0;
  if (FindFilterKey(key.data(), position)) filter_keys_.Erase(static_cast<size_t>(position));
}

}  // namespace orvelle::db
