// Ranges, the active index chosen by position or name, and the record counts and positions derived from them.
#include <algorithm>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_keys.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {

// Both bounds are stored before the range is activated; the filters are then refreshed and the
// current record repositioned, since it may lie outside the new range.
void TZODAVECursor::SetRange(bool keys_provided, const uint8_t* begin_buffer, int32_t begin_field_count,
                             const uint8_t* end_buffer, int32_t end_field_count) {
  if (IsRemote()) return RemoteSetRange(keys_provided, begin_buffer, begin_field_count, end_buffer, end_field_count);
  TZODAVEReadFrame frame(*this);
  // One bound as a whole key: copied or built from a record, then a prefix (or any key of a non-unique index)
  // completed to the lowest / highest key that starts with it. A missing bound is all zero bytes.
  const auto bound = [&](const uint8_t* buffer, int32_t field_count, bool lowest, TZODAVEKeyBuffer& key) {
    // The one buffer serves both bounds in turn, so it is zeroed lest bytes of the begin key show
    // up in the end key.
    key.fill(0);
    if (buffer == nullptr) return;
    if (keys_provided) {
      std::copy_n(buffer, key_size_, key.begin());
    } else {
      GetKeyValues(buffer, key.data());
    }
    // With three key fields, a count of 1 or 2 is a prefix; 0, 3 or more is taken as the whole
    // key, which a unique index uses exactly as given.
    const bool prefix = field_count >= 1 && field_count < key_field_count_;
    if (!prefix && key_unique_) return;
    const int32_t fields = prefix ? field_count : key_field_count_;
    // For a count of 1 of three fields, filling starts right after the first field, so the range
    // takes in every key that shares it.
    const int32_t from = KeyLengthOfFields(KeyLayout(), fields);
    if (lowest) {
      FillMinimumKey(key.data(), from);
    } else {
      FillMaximumKey(key.data(), from);
    }
  };
  TZODAVEKeyBuffer key{};
  bound(begin_buffer, begin_field_count, /*lowest=*/true, key);
  SetBeginKey(key.data());
  bound(end_buffer, end_field_count, /*lowest=*/false, key);
  SetEndKey(key.data());
  ActivateRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
  frame.End();
}

void TZODAVECursor::ResetRange() {
  if (IsRemote()) return RemoteResetRange();
  TZODAVEReadFrame frame(*this);
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
  frame.End();
}

void TZODAVECursor::SetBeginKey(const uint8_t* key) {
  begin_buffer_.fill(0);
  std::copy_n(key, key_size_, begin_buffer_.begin());
}

void TZODAVECursor::SetEndKey(const uint8_t* key) {
  end_buffer_.fill(0);
  std::copy_n(key, key_size_, end_buffer_.begin());
}

// Resets only the range's own state; callers refresh the filters and reposition afterwards.
void TZODAVECursor::ClearRange() {
  begin_buffer_.fill(0);
  end_buffer_.fill(0);
  begin_sequence_number_ = 1;
  end_sequence_number_ = TotalRecordCount();
  range_in_effect_ = false;
}

void TZODAVECursor::SetIndexPos(uint8_t value) {
  if (IsRemote()) RaiseCursorError(ZODAVE_REMOTECONNECT);
  if (value == index_pos_) return;
  TZODAVEReadFrame frame(*this);
  // The stored bounds are keys of the index being left, so they go before the switch. Choosing the
  // index already active returns above and keeps its range.
  ClearRange();
  InternalSetIndexPos(value);
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
  frame.End();
}

void TZODAVECursor::SetIndexName(std::string_view value) {
  if (IsRemote()) return RemoteSetIndexName(value);
  // Under physical navigation a matching name is not enough to return early; the position still
  // has to be set.
  if (!IsPhysicalNavigation() && CompareNames(value, index_name_) == 0) return;
  const uint8_t count = IndexCount();
  for (uint8_t pos = 0; pos <= count; ++pos) {
    if (CompareNames(value, GetIndexDefinition(pos).IndexName) == 0) {
      SetIndexPos(pos);
      return;
    }
  }
  // Reached before anything has changed, so the former index and range stay in effect.
  RaiseCursorError(ZODAVE_INVALIDINDEXNAME, {.index_name = std::string(value)});
}

int32_t TZODAVECursor::GetRecordNumber() const {
  if (IsRemote()) return sequence_number_;
  if (GetRecordCount() == 0 || sequence_number_ <= 0) return 0;
  // Counted from the start of the range: with a begin of 101, sequence number 105 gives 5.
  return sequence_number_ - begin_sequence_number_ + 1;
}

}  // namespace orvelle::db
