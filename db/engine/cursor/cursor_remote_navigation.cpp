// A remote cursor's moves and reads. Positioned requests carry the client position (P: the bookmark of the last
// state the server reported, BOF, EOF); every reply but 451's carries the new state (S), which the cursor takes
// over.
//
//   code  request         parameters after the RemoteID                  reply
//   180   SETINDEXNAME    P, IndexName                                   S (of the new index)
//   190   SETTOBEGIN      -                                              S
//   200   SETTOEND        -                                              S
//   210   SETTORECNO      record number 4                                S
//   220   SETTOCURSOR     P, the source's RemoteID 4, the source's P     S
//   230   GETCURRECORD    P, the caller's record, LockIt 1               result 2, S, record
//   250   GETNEXTRECORD   P, RecordsToRead 4                             up to RecordsToRead entries: result 2, S,
//   260   GETPRIORRECORD                                                 record; the last with a result not 0
//                                                                        unless all were read
//   330   REFRESH         P                                              S
//   340   SETTOBOOKMARK   bookmark, NearSet 1, SuppressChangeDetection 1 found 1, S
//   451   TABLESIZE       -                                              size 8
//
// Read-ahead: a 250 (260) reply is copied whole into the cursor (LocalReceive); the following next (prior) reads
// take its entries without a request until the copy is used up or another request of the cursor intervenes (those
// that do not: cursor_remote.h). The copy is bounded like any reply: every entry is read through the bounded reader,
// a record exactly RecordSize bytes (15002 otherwise).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/filters/filter.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {

void TZODAVECursor::ApplyCursorState(const TZODAVECursorState& state) {
  sequence_number_ = state.record_number;
  cur_record_number_ = state.physical_record_number;
  record_count_ = state.record_count;
  if (table_manager_ != nullptr) table_manager_->UnpackVariableTableInfo(state);
  bookmark_buffer_.fill(0);
  std::copy_n(state.bookmark.begin(), std::min(state.bookmark.size(), bookmark_buffer_.size()),
              bookmark_buffer_.begin());
  bof_ = state.bof;
  eof_ = state.eof;
}

void TZODAVECursor::RemoteStateRequest(uint16_t code, bool positioned) {
  TZODAVECursorRequest request(*this, code);
  if (positioned) request.PackPosition();
  request.SendReceive();
  request.UnpackCursorInfo();
}

uint16_t TZODAVECursor::RemoteStepAndRead(bool forwards, uint8_t* record_buffer) {
  const uint16_t code = forwards ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD;
  if (local_reader_ == nullptr || local_reader_->Remaining() == 0 || last_request_code_ != code) {
    TZODAVECursorRequest request(*this, code);
    request.PackPosition();
    request.Params().PackValue<int32_t>(std::max(1, records_to_read_));
    request.SendReceive();
    request.LocalReceive();
  }
  try {
    return TakeLocalEntry(record_buffer);
  } catch (...) {
    local_reader_.reset();
    throw;
  }
}

uint16_t TZODAVECursor::TakeLocalEntry(uint8_t* record_buffer) {
  TZODAVEFrameReader& in = *local_reader_;
  const uint16_t result = in.UnpackValue<uint16_t>();
  ApplyCursorState(UnpackCursorState(in, BookmarkSize()));
  const auto record_bytes = static_cast<size_t>(record_size_);
  int32_t length = 0;
  if (result == 0 && record_buffer != nullptr) {
    length = in.Unpack(record_buffer, record_bytes);
  } else {
    length = in.SkipUnpack();
    if (record_buffer != nullptr) std::memset(record_buffer, 0, record_bytes);
  }
  if (length != record_size_) RaiseCursorError(ZODAVE_UNCOMPRESS);
  return result;
}

uint16_t TZODAVECursor::RemoteGetCurrentRecord(uint8_t* record_buffer, bool lock_it) {
  TZODAVECursorRequest request(*this, REQUEST_GETCURRECORD);
  request.PackPosition();
  if (record_buffer != nullptr) {
    request.Params().Pack(record_buffer, record_size_);
  } else {
    const std::vector<uint8_t> empty(static_cast<size_t>(record_size_), 0);
    request.Params().Pack(empty.data(), record_size_);
  }
  request.Params().PackValue<uint8_t>(lock_it ? 1 : 0);
  if (!lock_it) request.MarkRepeatable();
  request.SendReceive();
  const uint16_t result = request.Reply().UnpackValue<uint16_t>();
  request.UnpackCursorInfo();
  request.UnpackRecord(record_buffer);
  // The server locked the record; the client keeps the lock's entry.
  const TZODAVESessionManager* session = database_manager_.SessionManager();
  const bool pessimistic = session == nullptr || session->LockProtocol() == 0;
  if (result == 0 && lock_it && pessimistic && !exclusive_ && !marked_read_only_) {
    table_manager_->LockRecord(cur_record_number_);
  }
  return result;
}

bool TZODAVECursor::RemoteSetToRecordNumber(int32_t value) {
  TZODAVECursorRequest request(*this, REQUEST_SETTORECNO);
  request.Params().PackValue<int32_t>(value);
  request.SendReceive();
  request.UnpackCursorInfo();
  // As the local branch: reached when the record number is the one asked for.
  return GetRecordNumber() == value;
}

void TZODAVECursor::RemoteSetToCursor(TZODAVECursor& source_cursor) {
  TZODAVECursorRequest request(*this, REQUEST_SETTOCURSOR);
  request.PackPosition();
  request.Params().PackValue<int32_t>(source_cursor.RemoteID());
  TZODAVECursorRequest::PackPositionOf(request.Params(), source_cursor);
  request.SendReceive();
  request.UnpackCursorInfo();
}

bool TZODAVECursor::RemoteSetToBookmark(const uint8_t* bookmark_buffer, bool near_set,
                                        bool suppress_change_detection) {
  TZODAVECursorRequest request(*this, REQUEST_SETTOBOOKMARK);
  request.Params().Pack(bookmark_buffer, GetBookmarkSize());
  request.Params().PackValue<uint8_t>(near_set ? 1 : 0);
  request.Params().PackValue<uint8_t>(suppress_change_detection ? 1 : 0);
  request.SendReceive();
  const bool found = request.Reply().UnpackValue<uint8_t>() != 0;
  request.UnpackCursorInfo();
  return found;
}

void TZODAVECursor::RemoteSetIndexName(std::string_view value) {
  // Looked up here first: an unknown name sends nothing.
  const uint8_t count = IndexCount();
  uint8_t found = kNoIndexPos;
  for (uint8_t pos = 0; pos <= count && found == kNoIndexPos; ++pos) {
    if (CompareNames(value, GetIndexDefinition(pos).IndexName) == 0) found = pos;
  }
  if (found == kNoIndexPos) RaiseCursorError(ZODAVE_INVALIDINDEXNAME, {.index_name = std::string(value)});
  TZODAVECursorRequest request(*this, REQUEST_SETINDEXNAME);
  request.PackPosition();
  request.Params().PackString(value);
  request.SendReceive();
  ClearRange();
  InternalSetIndexPos(found);
  UpdateFiltersInEffect();
  request.UnpackCursorInfo();
}

int64_t TZODAVECursor::RemoteTableSize() {
  TZODAVECursorRequest request(*this, REQUEST_TABLESIZE);
  request.SendReceive();
  return request.Reply().UnpackValue<int64_t>();
}

bool TZODAVECursor::RemoteFilterCallback(int32_t record_size, const uint8_t* record_buffer, int32_t record_num) {
  for (const std::unique_ptr<TZODAVEFilter>& filter : filters_) {
    if (filter->IsActive() && filter->IsCallbackFilter() && filter->OnFilter()) {
      return filter->OnFilter()(this, record_size, record_buffer, record_num);
    }
  }
  return false;
}

}  // namespace orvelle::db
