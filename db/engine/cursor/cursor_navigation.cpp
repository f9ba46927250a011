// Navigation: moves to the first, last, next and prior record of the active order and the record reads that go with
// them.
//
// Physical order walks the filter bitmap (without filters every slot of the data file is in it, deleted slots
// included; RecordCount is the live count). Index order walks the active index's leaf level through the tree
// searches; a read refused because the table changed starts the move over (from the root, or by key from the
// record last read), at most as often as the searches allow before they call the tree damaged.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db {

namespace {

// |n| of a move in 64 bits (|INT32_MIN| does not fit 32 bits).
int64_t Magnitude(int32_t n) { return n < 0 ? -static_cast<int64_t>(n) : static_cast<int64_t>(n); }

bool SameHash(const TMD5Digest& a, const TMD5Digest& b) {
  return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D;
}

// The result of a read at the ends: 8709 without a current record, else 8705 / 8706.
uint16_t EndResult(bool bof, bool eof) {
  if (bof && eof) return ZODAVE_NOCURRREC;
  if (bof) return ZODAVE_BOF;
  if (eof) return ZODAVE_EOF;
  return 0;
}

}  // namespace

// ----- Public moves and reads -----

// SetToEdge, the read and the check that follow leave the cursor on the first (last) record it can see. When no
// such record can lie beyond it, the step off the edge that SetToBegin (SetToEnd) takes next only sets BOF (EOF)
// and stands on the same entry again, and its read reads the same record again: then only the end is set. That is
// so in physical order (the set's first or last member, every member visible; the block cache's lock refreshes
// nothing) and in index order without filters and range on the first entry of a leaf without left sibling (the
// last entry of one without right sibling).
void TZODAVECursor::SetToBegin() {
  if (IsRemote()) return RemoteStateRequest(REQUEST_SETTOBEGIN, /*positioned=*/false);
  TZODAVEReadFrame frame(*this);
  SetToFirst();
  RefreshCurrentRecord(kReadDirectionForward);
  VerifyCurrentRecord(kReadDirectionForward);
  const bool at_edge = !bof_ && !eof_ &&
                       (IsPhysicalNavigation() || (!filters_in_effect_ && !range_in_effect_ &&
                                                   cur_key_counter_ == 1 && current_page_->LeftNumber() == 0));
  if (at_edge) {
    bof_ = true;
    if (IsPhysicalNavigation()) sequence_number_ = 0;
  } else {
    MoveBy(-1);
    RefreshCurrentRecord(kReadDirectionBackward);
    VerifyCurrentRecord(kReadDirectionBackward);
  }
  frame.End();
}

void TZODAVECursor::SetToEnd() {
  if (IsRemote()) return RemoteStateRequest(REQUEST_SETTOEND, /*positioned=*/false);
  TZODAVEReadFrame frame(*this);
  SetToLast();
  RefreshCurrentRecord(kReadDirectionBackward);
  VerifyCurrentRecord(kReadDirectionBackward);
  const bool at_edge = !bof_ && !eof_ &&
                       (IsPhysicalNavigation() ||
                        (!filters_in_effect_ && !range_in_effect_ &&
                         cur_key_counter_ == current_page_->NumberOfKeys() && current_page_->RightNumber() == 0));
  if (at_edge) {
    eof_ = true;
    if (IsPhysicalNavigation()) sequence_number_ = 0;
  } else {
    MoveBy(1);
    RefreshCurrentRecord(kReadDirectionForward);
    VerifyCurrentRecord(kReadDirectionForward);
  }
  frame.End();
}

bool TZODAVECursor::SetToRecordNumber(int32_t value) {
  if (IsRemote()) return RemoteSetToRecordNumber(value);
  TZODAVEReadFrame frame(*this);
  SetToSequenceNumber(value);
  RefreshCurrentRecord(kReadDirectionForward);
  VerifyCurrentRecord(kReadDirectionForward);
  const bool reached = GetRecordNumber() == value;
  frame.End();
  return reached;
}

uint16_t TZODAVECursor::GetNextRecord(uint8_t* record_buffer) { return StepAndRead(/*forwards=*/true, record_buffer); }

uint16_t TZODAVECursor::GetPriorRecord(uint8_t* record_buffer) {
  return StepAndRead(/*forwards=*/false, record_buffer);
}

uint16_t TZODAVECursor::StepAndRead(bool forwards, uint8_t* record_buffer) {
  if (IsRemote()) return RemoteStepAndRead(forwards, record_buffer);
  TZODAVEReadFrame frame(*this);
  // From the end the walk starts over at the other end's first record.
  if (forwards ? bof_ : eof_) {
    SetToEdge(forwards);
  } else {
    MoveBy(forwards ? 1 : -1);
  }
  const uint8_t direction = forwards ? kReadDirectionForward : kReadDirectionBackward;
  RefreshCurrentRecord(direction);
  VerifyCurrentRecord(direction);
  uint16_t result = 0;
  if (forwards ? eof_ : bof_) {
    result = forwards ? ZODAVE_EOF : ZODAVE_BOF;
    if (record_buffer != nullptr) std::memset(record_buffer, 0, static_cast<size_t>(record_size_));
  } else if (record_buffer != nullptr) {
    std::memcpy(record_buffer, current_record_->Buffer(), static_cast<size_t>(record_size_));
  }
  frame.End();
  return result;
}

int32_t TZODAVECursor::ReadNextRecords(uint8_t* records, int32_t most) {
  if (most <= 0 || IsRemote() || !IsPhysicalNavigation() || has_expression_fields_) return 0;
  TZODAVEReadFrame frame(*this);
  int32_t read = 0;
  // The frame's check for changes may have refreshed the position: a run starts from a current record only.
  if (!bof_ && !eof_ && GetRecordCount() > 0) {
    const auto size = static_cast<std::size_t>(record_size_);
    int32_t number = cur_record_number_;
    // Each step is MoveBy(1) and RefreshCurrentRecord in physical order (where every record the bitmap reaches is
    // visible), reading into the run instead of the current record.
    // Within a stretch of consecutive members (a whole table, a range's or a filter's records that lie side by
    // side) the record after the one read is the next member: a look at its bit answers what the search for the
    // next member would. Once a step passed a gap, the steps search again until the next consecutive pair.
    bool consecutive = true;
    while (read < most) {
      int32_t next = number;
      const bool follows = consecutive && number < INT32_MAX && filter_bitmap_->BitSet(number + 1);
      if (follows) {
        next = number + 1;
      } else if (!filter_bitmap_->NextBitSet(next)) {
        // Nothing after the current record: the end, as MoveBy(1) meets it. After records read, the next call.
        if (read == 0) {
          eof_ = true;
          sequence_number_ = 0;
        }
        break;
      }
      // Over a stretch of consecutive members the run asks for the slots a few reads on, which it will read
      // (FetchRecordsAhead). Where the set has gaps (a range's or a filter's records, scattered over the table) those
      // slots are mostly not read at all: it asks for none, rather than fetch records it passes over.
      consecutive = next == number + 1;
      uint8_t* const into = records + static_cast<std::size_t>(read) * size;
      // The members from `next` on that lie side by side come as the cache's copies in one go, each asking ahead
      // as its step would; the first the cache cannot give so takes its step here.
      if (const int32_t copied = CopyCachedRecords(next, most - read, consecutive, into); copied > 0) {
        read += copied;
        number = next + copied - 1;
        consecutive = consecutive || copied > 1;
        continue;
      }
      if (consecutive) FetchRecordsAhead(next, kReadDirectionForward);
      if (!ReadRecord(next, /*read_ahead=*/true, /*keep_number=*/false, kReadDirectionForward, into)) break;
      number = next;
      ++read;
    }
    if (read > 0) {
      TZODAVERecord& current = *current_record_;
      if (current.Size() != record_size_) current.SetSize(record_size_);
      std::memcpy(current.Buffer(), records + static_cast<std::size_t>(read - 1) * size, size);
      current.SetNumber(number);
      cur_record_number_ = number;
      sequence_number_ = 0;
    }
  }
  frame.End();
  return read;
}

uint16_t TZODAVECursor::GetCurrentRecord(uint8_t* record_buffer, bool lock_it) {
  if (IsRemote()) return RemoteGetCurrentRecord(record_buffer, lock_it);
  // Without strict change detection a record lock takes the table's read lock and leaves it to the caller: the
  // frame's unlock ends it, also when the lock is given back for a changed record.
  TZODAVEReadFrame frame(*this);
  if (lock_it && current_record_->Number() != 0) {
    // The edit's starting point. The work record mostly has the cursor's size already, and no write mark owes it a
    // copy (its file never lends it): the size is set only when it differs.
    if (last_record_->Size() != record_size_) last_record_->SetSize(record_size_);
    std::memcpy(last_record_->Buffer(), current_record_->Buffer(), static_cast<size_t>(record_size_));
    last_record_->SetNumber(current_record_->Number());
    const TZODAVESessionManager* session = database_manager_.SessionManager();
    const bool pessimistic = session == nullptr || session->LockProtocol() == 0;
    const int32_t locked_number = current_record_->Number();
    if (pessimistic) LockRecord(locked_number);
    // The record the caller saw must still be the one at the position: unchanged (hash) and not deleted.
    if (!exclusive_ && record_buffer != nullptr) {
      const bool changed = !SameHash(GetRecordHash(record_buffer), GetRecordHash(current_record_->Buffer())) ||
                           GetRecordStatus(current_record_->Buffer()) == kRecordDeleted;
      if (changed) {
        if (pessimistic) UnlockRecord(locked_number);
        RaiseCursorError(ZODAVE_KEYORRECDELETED);
      }
    }
  }
  const uint16_t result = EndResult(bof_, eof_);
  if (record_buffer != nullptr) {
    if (result != 0) {
      std::memset(record_buffer, 0, static_cast<size_t>(record_size_));
    } else {
      std::memcpy(record_buffer, current_record_->Buffer(), static_cast<size_t>(record_size_));
    }
  }
  frame.End();
  return result;
}

uint16_t TZODAVECursor::CloneCurrentRecord(uint8_t* record_buffer) {
  if (IsRemote()) return RemoteCloneCurrentRecord(record_buffer);
  RefreshCurrentRecord(kReadDirectionNone);
  VerifyCurrentRecord(kReadDirectionNone);
  if (bof_ && eof_) return ZODAVE_NOCURRREC;
  if (record_buffer == nullptr) return 0;
  std::memset(record_buffer, 0, static_cast<size_t>(record_size_));
  std::vector<uint8_t> value;
  for (uint16_t pos = 1; pos <= field_count_; ++pos) {
    const TZODAVEFieldDefinition& field = *field_definitions_[pos - 1];
    bool is_blank = true;
    value.assign(static_cast<size_t>(field.DataSize) + sizeof(int32_t), 0);
    ReadFieldValue(field, current_record_->Buffer(), is_blank, value.data());
    if (is_blank) continue;
    // A BLOB becomes a private copy of the value (the clone holds the copy's handle). An auto-increment field stays
    // null so that appending the clone numbers it anew.
    if (field.DataType == kDataTypeBlob) {
      CopyBlobValue(field, current_record_->Buffer(), record_buffer);
      continue;
    }
    if (field.DataType == kDataTypeInteger && field.SubType == kSubTypeAutoInc) continue;
    if (field.FieldNum == kRecordIDFieldNum || field.FieldNum == kRecordHashFieldNum) continue;
    PutField(pos, record_buffer, value.data());
  }
  return 0;
}

void TZODAVECursor::SetToCursor(TZODAVECursor& source_cursor) {
  if (IsRemote()) return RemoteSetToCursor(source_cursor);
  TZODAVEReadFrame frame(*this);
  bool reached = false;
  if (IsPhysicalNavigation()) {
    const int32_t wanted = source_cursor.GetPhysicalRecordNumber();
    if (wanted != 0) SetToPhysicalRecord(wanted);
    RefreshCurrentRecord(kReadDirectionNone);
    VerifyCurrentRecord(kReadDirectionNone);
    reached = wanted != 0 && !(bof_ && eof_) && GetPhysicalRecordNumber() == wanted;
  } else {
    TZODAVEKeyBuffer key{};
    GetKeyValues(source_cursor.CurrentRecordBuffer(), key.data());
    const bool found = FindKey(key.data(), /*nearest=*/false, /*keep_bof_eof=*/false);
    RefreshCurrentRecord(kReadDirectionNone);
    VerifyCurrentRecord(kReadDirectionNone);
    reached = found && CompareCurrentRecordToKey(key.data(), key_size_);
  }
  if (!reached) RaiseCursorError(ZODAVE_RECNOTFOUND);
  frame.End();
}

// ----- Private moves -----

void TZODAVECursor::SetToFirst() { SetToEdge(/*first=*/true); }

void TZODAVECursor::SetToLast() { SetToEdge(/*first=*/false); }

void TZODAVECursor::SetToEdge(bool first) {
  const TZODAVEBorrowCheck borrow_check(*this);
  if (IsPhysicalNavigation()) {
    int32_t number = first ? 0 : table_manager_->PhysicalRecordsUsed() + 1;
    const bool found = first ? filter_bitmap_->NextBitSet(number) : filter_bitmap_->PriorBitSet(number);
    if (GetRecordCount() == 0 || !found) {
      SetToEmpty();
      return;
    }
    bof_ = false;
    eof_ = false;
    sequence_number_ = 0;
    cur_record_number_ = number;
    return;
  }
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    if (GetRecordCount() == 0 || GetRootPageNumber() == 0) {
      SetToEmpty();
      return;
    }
    // The filter keys name the first (last) visible record.
    if (FilterKeysInEffect()) {
      bool restart = false;
      if (StandOnFilterKey(first ? 0 : static_cast<int32_t>(filter_keys_.size()) - 1, restart) || !restart) return;
      continue;
    }
    // Towards the range's begin (end) key, else along the first (last) entries.
    TZODAVETreeSearch search;
    if (range_in_effect_) {
      search.how = first ? TZODAVEPageSearch::kBeginKey : TZODAVEPageSearch::kEndKey;
      search.key = first ? begin_buffer_.data() : end_buffer_.data();
    } else {
      search.how = first ? TZODAVEPageSearch::kFirstEntry : TZODAVEPageSearch::kLastEntry;
    }
    TZODAVEPageHandle leaf(*this);
    TZODAVELeafPosition at;
    const TZODAVEDescent descent = DescendToLeaf(search, leaf, at);
    if (descent == TZODAVEDescent::kRestart) continue;
    if (descent == TZODAVEDescent::kNoRoot) {
      SetToEmpty();
      return;
    }
    if (range_in_effect_) {
      bool restart = false;
      if (!CheckRangePosition(leaf, at, restart)) {
        if (restart) continue;
        SetToEmpty();
        return;
      }
    }
    // With filters: on to the first (back to the last) key whose record is visible.
    if (!EntryPassesFilters(*leaf, at.key_counter)) {
      bool moved = false;
      bool restart = false;
      if (!StepKey(first, leaf, at.sequence, moved, restart, at.key_counter)) {
        if (restart) continue;
        SetToEmpty();
        return;
      }
    }
    StandOn(*leaf, at.key_counter, at.sequence);
    cur_record_number_ = current_page_->GetRecordNumber(cur_key_counter_);
    return;
  }
}

void TZODAVECursor::MoveBy(int32_t n) {
  const TZODAVEBorrowCheck borrow_check(*this);
  if (n == 0) return;
  const bool forwards = n > 0;
  const int64_t steps = Magnitude(n);
  if (IsPhysicalNavigation()) {
    if (GetRecordCount() == 0) {
      SetToEmpty();
      return;
    }
    // A set holds at most INT32_MAX members, so a walk of INT32_MAX finds all there are.
    const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(steps, INT32_MAX));
    int32_t value = cur_record_number_;
    int32_t found = 0;
    // A step onto the slot next to the current one (a walk through a stretch of members) is a look at that slot's
    // bit, as a run's steps are (ReadNextRecords): the member the search would find first.
    const int32_t step = forwards ? 1 : -1;
    if (wanted == 1 && value >= (forwards ? 0 : 2) && value < INT32_MAX && filter_bitmap_->BitSet(value + step)) {
      value += step;
      found = 1;
    } else if (forwards) {
      filter_bitmap_->NextBitsSet(value, found, wanted);
    } else {
      filter_bitmap_->PriorBitsSet(value, found, wanted);
    }
    if (found > 0) cur_record_number_ = value;
    if (found < steps) {
      bof_ = !forwards;
      eof_ = forwards;
    }
    sequence_number_ = 0;
    return;
  }
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    if (GetRecordCount() == 0 || GetRootPageNumber() == 0) {
      SetToEmpty();
      return;
    }
    // Without a current key there is nothing to move from.
    if (bof_ && eof_) return;
    // Through the filter keys from the current key's entry. A current record that is not listed (no longer
    // visible) is left by the index's steps below, which judge every key by the filter bitmap.
    int32_t listed_at = 0;
    const uint8_t* current = GetCurrentKey();
    if (FilterKeysInEffect() && current != nullptr && FindFilterKey(current, listed_at)) {
      if (MoveByFilterKeys(listed_at, n)) return;
      continue;
    }
    TZODAVEPageHandle page(*this);
    if (!page.Get(current_page_->Number()) || page->NumberOfKeys() == 0 || page->IsUpperPage()) {
      page.Release();
      RepositionIndexed();
      if (bof_ && eof_) return;
      continue;
    }
    // Another session that wrote to this leaf since the cursor stood on it (without strict change detection
    // nothing holds it off between the frame's check for changes and this read) may have moved the current key
    // within the page: the position then names another entry, and a step from it would read a record twice or
    // skip one. Stand on the current key again and start the move over.
    if (current != nullptr && (cur_key_counter_ > page->NumberOfKeys() ||
                               page->GetRecordNumber(cur_key_counter_) !=
                                   current_page_->GetRecordNumber(cur_key_counter_))) {
      page.Release();
      TZODAVEKeyBuffer key{};
      std::memcpy(key.data(), current, key_size_);
      FindKey(key.data(), /*nearest=*/true, /*keep_bof_eof=*/true);
      cur_record_number_ = current_page_->GetRecordNumber(cur_key_counter_);
      if (bof_ && eof_) return;
      continue;
    }
    BeginSiblingWalk();
    int32_t position = std::clamp<int32_t>(cur_key_counter_, 1, page->NumberOfKeys());
    int64_t sequence = sequence_number_;
    bool bof = bof_;
    bool eof = eof_;
    bool restart = false;
    for (int64_t done = 0; done < steps; ++done) {
      bool moved = false;
      if (StepKey(forwards, page, sequence, moved, restart, position)) {
        bof = false;
        eof = false;
        continue;
      }
      if (restart) break;
      // Ran past the last qualifying key: back onto it when the step left it, or when the key the move started
      // from is no longer visible.
      if (moved || !EntryPassesFilters(*page, position)) {
        bool moved_back = false;
        if (!StepKey(!forwards, page, sequence, moved_back, restart, position)) {
          if (restart) break;
          SetToEmpty();
          return;
        }
      }
      bof = !forwards;
      eof = forwards;
      break;
    }
    if (restart) {
      page.Release();
      RepositionIndexed();
      if (bof_ && eof_) return;
      continue;
    }
    StandOn(*page, position, sequence);
    cur_record_number_ = current_page_->GetRecordNumber(cur_key_counter_);
    bof_ = bof;
    eof_ = eof;
    return;
  }
}

bool TZODAVECursor::MoveByFilterKeys(int32_t from, int32_t n) {
  const int64_t last = static_cast<int64_t>(filter_keys_.size()) - 1;
  const int64_t target = from + static_cast<int64_t>(n);
  bool restart = false;
  if (!StandOnFilterKey(static_cast<int32_t>(std::clamp<int64_t>(target, 0, last)), restart)) return !restart;
  bof_ = target < 0;
  eof_ = target > last;
  return true;
}

bool TZODAVECursor::CheckRangePosition(TZODAVEPageHandle& page, TZODAVELeafPosition& at, bool& restart) {
  restart = false;
  const uint8_t* begin = begin_buffer_.data();
  const uint8_t* end = end_buffer_.data();
  if (CompareKeys(page->GetKey(at.key_counter), begin, key_size_) < 0) {
    // The range may start on the right sibling: its first key, the keys after this entry counted.
    const int64_t skipped = page->NumberOfKeys() - at.key_counter + 1;
    int32_t key_counter = 1;
    bool refused = false;
    if (!NextNonEmptyPage(page, refused, key_counter)) {
      restart = refused;
      return false;
    }
    at.key_counter = 1;
    at.sequence += skipped;
  } else if (CompareKeys(page->GetKey(at.key_counter), end, key_size_) > 0) {
    // The range may end on the left sibling: its last key.
    const int64_t skipped = at.key_counter;
    int32_t key_counter = 1;
    bool refused = false;
    if (!PriorNonEmptyPage(page, refused, key_counter)) {
      restart = refused;
      return false;
    }
    at.key_counter = page->NumberOfKeys();
    at.sequence -= skipped;
  }
  const uint8_t* key = page->GetKey(at.key_counter);
  return CompareKeys(key, begin, key_size_) >= 0 && CompareKeys(key, end, key_size_) <= 0;
}

void TZODAVECursor::RepositionPhysical() {
  if (GetRecordCount() == 0) {
    SetToEmpty();
    return;
  }
  sequence_number_ = 0;
  if (filter_bitmap_->BitSet(cur_record_number_)) return;
  int32_t value = cur_record_number_;
  if (filter_bitmap_->NextBitSet(value)) {
    cur_record_number_ = value;
    return;
  }
  value = cur_record_number_;
  if (filter_bitmap_->PriorBitSet(value)) {
    cur_record_number_ = value;
    return;
  }
  SetToEmpty();
}

void TZODAVECursor::RepositionIndexed() {
  // An index without a root has no key to stand on.
  if (GetRecordCount() == 0 || GetRootPageNumber() == 0) {
    SetToEmpty();
    return;
  }
  TZODAVEKeyBuffer key;  // GetKeyValues writes the KeySize bytes FindKey compares.
  GetKeyValues(current_record_->Buffer(), key.data());
  FindKey(key.data(), /*nearest=*/true, /*keep_bof_eof=*/true);
  cur_record_number_ = current_page_->GetRecordNumber(cur_key_counter_);
}

int32_t TZODAVECursor::CountPhysicalReadAhead(int32_t max_records, uint8_t direction) {
  int32_t value = cur_record_number_;
  int32_t found = 0;
  if (max_records > 0) {
    if (direction == kReadDirectionForward) {
      filter_bitmap_->NextBitsSet(value, found, max_records);
    } else {
      filter_bitmap_->PriorBitsSet(value, found, max_records);
    }
  }
  return std::max(found, 1);
}

// ----- The repositioning half of the refresh sequence -----

void TZODAVECursor::RepositionCurrentRecord() {
  RepositionInOrder();
  RefreshCurrentRecord(kReadDirectionNone);
  VerifyCurrentRecord(kReadDirectionNone);
}

void TZODAVECursor::RepositionAfterWrite(int32_t written) {
  RepositionInOrder();
  const bool trigger_ran = !suppress_triggers_ && database_manager_.Engine().OnTrigger;
  if (trigger_ran || has_expression_fields_ || GetPhysicalRecordNumber() != written ||
      current_record_->Number() != written) {
    RefreshCurrentRecord(kReadDirectionNone);
  }
  VerifyCurrentRecord(kReadDirectionNone);
}

void TZODAVECursor::RepositionInOrder() {
  if (IsPhysicalNavigation()) {
    sequence_number_ = 0;
    RepositionPhysical();
  } else {
    RepositionIndexed();
  }
}

void TZODAVECursor::RefreshRangeAndFilters() {
  if (range_filter_updating_) return;
  range_filter_updating_ = true;
  try {
    RefreshRangeSequenceNumbers();
    // Filters in effect (physical order always): every term computed again, the filters built in list order and
    // combined with the range. Physical order without filters reaches every slot; the count is that of the live
    // records.
    if (filters_in_effect_) {
      ResetAllFilters();
      UpdateAllFilters();
      CountFilterRecords();
      BuildFilterKeys();
    }
  } catch (...) {
    range_filter_updating_ = false;
    throw;
  }
  range_filter_updating_ = false;
}

void TZODAVECursor::RefreshRangeSequenceNumbers() {
  if (range_in_effect_ && !IsPhysicalNavigation()) {
    UpdateRangeSequenceNumbers();
  } else {
    begin_sequence_number_ = 1;
    end_sequence_number_ = TotalRecordCount();
  }
}

bool TZODAVECursor::CurrentRecordVisible() {
  // Physical order reaches only what the cursor may see. With filters the record is judged (and its bits kept
  // current); without, index order steps within the range, so only a key outside it (a position found before the
  // range changed) is not visible.
  if (IsPhysicalNavigation()) return true;
  if (filters_in_effect_) return cur_record_number_ > 0 && IsRecordVisible(cur_record_number_, current_record_->Buffer());
  if (!range_in_effect_) return true;
  const uint8_t* key = GetCurrentKey();
  if (key == nullptr) return false;
  return CompareKeys(key, begin_buffer_.data(), key_size_) >= 0 &&
         CompareKeys(key, end_buffer_.data(), key_size_) <= 0;
}

void TZODAVECursor::VerifyCurrentRecord(uint8_t direction) {
  const auto skip = [this](bool onwards) {
    // The record left behind is no longer visible: the sets combined again, its key out of the filter keys.
    if (filters_in_effect_) {
      CountFilterRecordsAfter(cur_record_number_);
      DeleteFilterKey(current_record_->Buffer());
    }
    MoveBy(onwards ? 1 : -1);
    RefreshCurrentRecord(onwards ? kReadDirectionForward : kReadDirectionBackward);
  };
  if (bof_ && eof_) return;
  // Onwards in the direction (forwards without one) to a visible record; from that end back to the last visible
  // one, which then stands at the end reached.
  const bool forwards = direction != kReadDirectionBackward;
  bool& ahead_end = forwards ? eof_ : bof_;
  bool& behind_end = forwards ? bof_ : eof_;
  while (!ahead_end) {
    if (CurrentRecordVisible()) return;
    skip(forwards);
  }
  while (!behind_end) {
    if (CurrentRecordVisible()) {
      ahead_end = true;
      return;
    }
    skip(!forwards);
  }
  bof_ = true;
  eof_ = true;
}

}  // namespace orvelle::db
