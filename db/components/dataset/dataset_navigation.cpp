// TZODAVEDataSet: reading records, positions, bookmarks and counts through the cursor.
#include "db/components/dataset/dataset.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "db/components/engine/engine_instance.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/errors/error_messages.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

// The engine's FilterRecordCounts (true, its default, without an engine instance).
bool FilterRecordCounts() {
  const TZODAVEEngineInstance* instance = GetEngineInstance();
  return instance == nullptr || instance->FilterRecordCounts();
}

// A live result set over a source table counts and numbers its records like its table.
bool IsLiveResultSet(const TZODAVECursor& cursor) { return cursor.ResultSet() && cursor.SourceTable(); }

}  // namespace

// Reads one record into `buffer` and turns the outcome into the framework's result. The cursor can
// report by return code or by exception, so both are brought to one code first and a single switch
// decides. The record number is stored for grOK, grBOF and grEOF alike, while the calculated
// fields and the bookmark are filled only for grOK.
data::TGetResult TZODAVEDataSet::GetRecord(data::TRecordBuffer buffer, data::TGetMode mode, bool do_check) {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return data::TGetResult::grError;
  uint16_t code = 0;
  std::string message;
  try {
    switch (mode) {
      case data::TGetMode::gmCurrent:
        code = cursor->GetCurrentRecord(buffer, /*lock_it=*/false);
        break;
      case data::TGetMode::gmNext:
        code = cursor->GetNextRecord(buffer);
        break;
      case data::TGetMode::gmPrior:
        code = cursor->GetPriorRecord(buffer);
        break;
    }
  } catch (const std::exception& e) {
    code = ConvertExceptionToCode(e);
    message = e.what();
  } catch (...) {
    // Something not derived from std::exception carries no text, so `message` stays empty for
    // CheckError.
    code = ZODAVE_OSUNKNOWN;
  }
  switch (code) {
    case 0:
      SetBookmarkFlag(buffer, data::TBookmarkFlag::bfCurrent);
      // Must come before GetCalcFields: in dsCalcFields GetRecNo takes the number from the buffer
      // being calculated, not from the cursor.
      SetRecordNumberOf(buffer, cursor->RecordNumber());
      GetCalcFields(buffer);
      // InternalSetToRecord later finds the record again by this bookmark, read from the same
      // offset.
      cursor->GetBookmark(buffer + geometry_.bookmark_ofs);
      return data::TGetResult::grOK;
    case ZODAVE_BOF:
      SetRecordNumberOf(buffer, cursor->RecordNumber());
      return data::TGetResult::grBOF;
    case ZODAVE_EOF:
      SetRecordNumberOf(buffer, cursor->RecordNumber());
      return data::TGetResult::grEOF;
    default:
      if (code == ZODAVE_NOCURRREC) SetRecordNumberOf(buffer, cursor->RecordNumber());
      // Without do_check the failure is reported by grError alone and the code and message are
      // dropped.
      if (do_check) cursor->CheckError(code, message);
      return data::TGetResult::grError;
  }
}

void TZODAVEDataSet::InternalFirst() { Handle()->SetToBegin(); }

void TZODAVEDataSet::InternalLast() { Handle()->SetToEnd(); }

void TZODAVEDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) {
  Handle()->SetToBookmark(bookmark, /*near_set=*/false, /*suppress_change_detection=*/false);
}

void TZODAVEDataSet::InternalSetToRecord(data::TRecordBuffer buffer) {
  Handle()->SetToBookmark(buffer + geometry_.bookmark_ofs, false, false);
}

void TZODAVEDataSet::InternalRefresh() {
  // While updates are cached Handle() is not the dataset's original cursor, which waits in
  // cached_handle_, so the refresh takes its own path.
  if (caching_updates_) {
    RefreshCachedUpdates();
    return;
  }
  Handle()->Refresh();
}

// Copies the active record as the cursor reads it. Returns false for an empty dataset, for an
// active buffer whose flag is not bfCurrent, and when the cursor answers with a nonzero code.
bool TZODAVEDataSet::GetCurrentRecord(data::TRecordBuffer buffer) {
  if (Handle() == nullptr || IsEmpty()) return false;
  if (GetBookmarkFlag(ActiveBuffer()) != data::TBookmarkFlag::bfCurrent) return false;
  // The cursor may stand on another record of the window, so it is brought to the active one
  // before reading.
  UpdateCursorPos();
  return Handle()->GetCurrentRecord(buffer, /*lock_it=*/false) == 0;
}

namespace {
// Raises the cursor's RecordsToRead to at least `buffers` for its lifetime.
class RecordsToReadScope {
 public:
  RecordsToReadScope(TZODAVECursor& cursor, int buffers) : cursor_(cursor), saved_(cursor.RecordsToRead()) {
    // Only ever raised: with 20 buffers a setting of 1 becomes 20, while a setting of 100 stays
    // 100.
    cursor_.SetRecordsToRead(std::max(saved_, static_cast<int32_t>(buffers)));
  }
  ~RecordsToReadScope() { cursor_.SetRecordsToRead(saved_); }
  // A copy would put the saved value back a second time, possibly after another change.
  RecordsToReadScope(const RecordsToReadScope&) = delete;
  RecordsToReadScope& operator=(const RecordsToReadScope&) = delete;

 private:
  TZODAVECursor& cursor_;
  int32_t saved_;
};
}  // namespace

int TZODAVEDataSet::GetNextRecords() {
  if (Handle() == nullptr) return 0;
  RecordsToReadScope scope(*Handle(), BufferCount());
  return data::TDataSet::GetNextRecords();
}

int TZODAVEDataSet::GetPriorRecords() {
  if (Handle() == nullptr) return 0;
  RecordsToReadScope scope(*Handle(), BufferCount());
  return data::TDataSet::GetPriorRecords();
}

int TZODAVEDataSet::RecordCount() const {
  CheckActive();
  const TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return 0;
  // The total is used where filters are in effect but FilterRecordCounts is off, and for a live
  // result set whatever that setting is.
  if ((!FilterRecordCounts() && cursor->FiltersInEffect()) || IsLiveResultSet(*cursor)) {
    return cursor->TotalRecordCount();
  }
  return cursor->RecordCount();
}

// Asks for the cursor's RecordCount in every case, also where RecordCount() above answers with the
// total.
int TZODAVEDataSet::GetFilterRecordCount() const {
  CheckActive();
  return Handle() != nullptr ? Handle()->RecordCount() : 0;
}

bool TZODAVEDataSet::IsSequenced() const {
  const TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return false;
  // With FilterRecordCounts off this holds even for filtered cursors and live result sets; with it
  // on, either of them makes the dataset unsequenced.
  if (!FilterRecordCounts()) return true;
  return !cursor->FiltersInEffect() && !IsLiveResultSet(*cursor);
}

int TZODAVEDataSet::GetRecNo() const {
  CheckActive();
  data::TRecordBuffer buffer = State() == data::dsCalcFields ? CalcFieldsBuffer() : ActiveBuffer();
  return buffer != nullptr ? RecordNumberOf(buffer) : 0;
}

void TZODAVEDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  // The current number again is no move: no scroll events and no refill of the window.
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  Handle()->SetToRecordNumber(value);
  Resync({data::rmCenter});
  DoAfterScroll();
}

bool TZODAVEDataSet::BookmarkValid(const data::TBookmark& bookmark) {
  if (Handle() == nullptr || bookmark.empty()) return false;
  // The test really moves the cursor, so its position is marked as changed first and the next
  // UpdateCursorPos does not rely on it.
  CursorPosChanged();
  return Handle()->SetToBookmark(bookmark.data(), false, false);
}

int TZODAVEDataSet::CompareBookmarks(const data::TBookmark& a, const data::TBookmark& b) const {
  // Empty bookmarks are settled before the cursor sees them: two are equal, and a single empty one
  // sorts after any other.
  if (a.empty() && b.empty()) return 0;
  if (b.empty()) return -1;
  if (a.empty()) return 1;
  if (Handle() == nullptr) return 0;
  const int32_t result = Handle()->CompareBookmarks(a.data(), b.data());
  // The cursor can also answer 2, which callers get as equal.
  return result == 2 ? 0 : result;
}

namespace {
data::TRecordBuffer RecordBufferFor(const TZODAVEDataSet& dataset, data::TRecordBuffer calc, data::TRecordBuffer active) {
  return dataset.State() == data::dsCalcFields ? calc : active;
}
}  // namespace

int32_t TZODAVEDataSet::RecordID() const {
  CheckActive();
  data::TRecordBuffer buffer = RecordBufferFor(*this, CalcFieldsBuffer(), ActiveBuffer());
  return buffer != nullptr ? TZODAVECursor::GetRecordID(buffer) : 0;
}

void TZODAVEDataSet::SetRecordID(int32_t value) {
  CheckActive();
  data::TRecordBuffer buffer = RecordBufferFor(*this, CalcFieldsBuffer(), ActiveBuffer());
  if (buffer != nullptr) TZODAVECursor::PutRecordID(buffer, value);
}

// Gives 32 uppercase hex digits, or an empty text without a buffer. Each digest part is written
// low byte first, so an A of 0x67452301 starts the text with "01234567".
std::string TZODAVEDataSet::RecordHash() const {
  CheckActive();
  data::TRecordBuffer buffer = RecordBufferFor(*this, CalcFieldsBuffer(), ActiveBuffer());
  if (buffer == nullptr) return {};
  const TMD5Digest digest = TZODAVECursor::GetRecordHash(buffer);
  uint8_t bytes[16];
  PutLittleEndian<int32_t>(bytes, digest.A);
  PutLittleEndian<int32_t>(bytes + 4, digest.B);
  PutLittleEndian<int32_t>(bytes + 8, digest.C);
  PutLittleEndian<int32_t>(bytes + 12, digest.D);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

void TZODAVEDataSet::FlushBuffers() {
  CheckActive();
  TZODAVECursor& cursor = *Handle();
  // The engine's own buffers are flushed only under exclusive use and outside a transaction; the
  // operating system flush below runs either way.
  if (cursor.Exclusive() && !cursor.InTransaction()) {
    cursor.FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, false, false, false);
  }
  cursor.FlushOSBuffers();
}

}  // namespace orvelle::db
