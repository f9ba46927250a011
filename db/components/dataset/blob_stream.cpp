// The BLOB stream of the dataset components: one field's BLOB in the record buffer of the dataset's current state.
#include "db/components/dataset/blob_stream.h"

#include <algorithm>
#include <limits>

#include "db/components/dataset/base_dataset.h"
#include "db/components/dataset/dataset.h"
#include "db/components/dataset/dataset_messages.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields/blob_fields.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

// A field without a dataset fails the cast too and raises. The constructor calls this while
// initialising its members, so the failure comes before any buffer or cursor is touched.
TZODAVEBaseDataSet& DataSetOf(data::TField& field) {
  auto* dataset = dynamic_cast<TZODAVEBaseDataSet*>(field.DataSet());
  if (dataset == nullptr) rtl::RaiseInvalidCast();
  return *dataset;
}

// The cursor takes offsets and counts as signed 32-bit values: a larger one becomes the nearest it can take, which
// it then rejects (negative offsets) or cuts (counts) as its own rules say.
int32_t ClampToInt32(std::int64_t value) {
  // For example, a count of 3,000,000,000 becomes 2,147,483,647, while -5 stays -5.
  return static_cast<int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
}

bool StateOpensReadOnly(data::TDataSetState state) { return state == data::dsFilter || state == data::dsOldValue; }

}  // namespace

TZODAVEBlobStream::TZODAVEBlobStream(data::TField& field, data::TBlobStreamMode mode)
    : field_(field), dataset_(DataSetOf(field)), state_(dataset_.State()) {
  field_no_ = static_cast<std::uint16_t>(field.FieldNo());
  buffer_ = dataset_.GetActiveRecBuf();
  if (buffer_ == nullptr) return;
  TZODAVECursor* cursor = Cursor();
  if (cursor == nullptr) return;
  // Kept as a member because the destructor must still know that this stream had to reopen the
  // BLOB.
  need_handle_ = FieldModified() && !cursor->ValidBlobHandle(field_no_, buffer_, /*use_physical_fields=*/false);
  bool writing = mode != data::bmRead;
  // On a second write within one edit the field is already modified and its handle valid, so this
  // is false: the checks and the open below are skipped and the BLOB found open is used.
  const bool opens = StateOpensReadOnly(state_) || !FieldModified() || need_handle_;
  if (opens) {
    uint8_t open_mode = kBlobOpenRead;
    if (writing) {
      // Both errors are raised before OpenBlob, so there is nothing to free when they leave the
      // constructor.
      if (field.ReadOnly()) data::DatabaseErrorFmt(kFieldReadOnlyText, {field.DisplayName()});
      const bool editing =
          state_ == data::dsEdit || state_ == data::dsInsert || state_ == data::dsSetKey;
      if (editing) {
        open_mode = kBlobOpenReadWrite;
      } else if (dynamic_cast<TZODAVEDataSet*>(&dataset_) != nullptr) {
        data::DatabaseError(kNotEditingText);
      } else {
        // The open mode stays read-only, and the test after the open returns before the BLOB could
        // be emptied.
        writing = false;  // A record dataset outside an edit only reads.
      }
    }
    cursor->OpenBlob(field_no_, buffer_, open_mode, /*use_physical_fields=*/false, /*system_blob=*/false);
  }
  // Must be set before Truncate, which does nothing on an unopened stream.
  opened_ = true;
  if (!writing || mode != data::bmWrite) return;
  try {
    // Position is still 0, so this cuts everything. The destructor does not run when a constructor
    // throws, hence the explicit free below.
    Truncate();
  } catch (...) {
    // A stream that fails to start leaves nothing open that it opened.
    if (opens) cursor->FreeBlob(field_no_, buffer_, /*use_physical_fields=*/false, /*system_blob=*/false);
    throw;
  }
}

TZODAVEBlobStream::~TZODAVEBlobStream() {
  if (!opened_) return;
  try {
    // The field is marked before FreesOnDestroy reads that mark. After a first write in dsEdit the
    // mark keeps the BLOB open in the record buffer; in the reverse order it would be freed along
    // with the change.
    if (modified_) {
      if (auto* blob = dynamic_cast<data::TBlobField*>(&field_)) blob->SetModified(true);
    }
    if (TZODAVECursor* cursor = Cursor(); cursor != nullptr && FreesOnDestroy()) {
      cursor->FreeBlob(field_no_, buffer_, /*use_physical_fields=*/false, /*system_blob=*/false);
    }
  } catch (...) {
    // An exception leaving a destructor would end the program, so it is handed on here.
    rtl::HandleException(std::current_exception());
  }
  if (!modified_) return;
  try {
    // This has its own try block, so the notification is still sent when the free above failed.
    dataset_.DataEvent(data::deFieldChange, reinterpret_cast<std::intptr_t>(&field_));
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

// Asked anew on each call instead of being stored, so a dataset closed in the meantime shows up as
// null.
TZODAVECursor* TZODAVEBlobStream::Cursor() const { return dataset_.Handle(); }

// A field that is no TBlobField counts as unmodified, so its BLOB is opened and freed by each
// stream.
bool TZODAVEBlobStream::FieldModified() const {
  const auto* blob = dynamic_cast<const data::TBlobField*>(&field_);
  return blob != nullptr && blob->Modified();
}

bool TZODAVEBlobStream::FreesOnDestroy() const {
  // Uses the state saved at construction but the field's present mark, so the answer can differ
  // from the constructor's decision to open.
  return StateOpensReadOnly(state_) || !FieldModified() || need_handle_;
}

std::int64_t TZODAVEBlobStream::Read(void* buffer, std::int64_t count) {
  TZODAVECursor* cursor = Cursor();
  if (!opened_ || cursor == nullptr || count <= 0) return 0;
  const int32_t actual = cursor->GetBlob(field_no_, buffer_, ClampToInt32(position_), static_cast<uint8_t*>(buffer),
                                         ClampToInt32(count), /*use_physical_fields=*/false);
  position_ += actual;
  return actual;
}

std::int64_t TZODAVEBlobStream::Write(const void* buffer, std::int64_t count) {
  TZODAVECursor* cursor = Cursor();
  // Nothing is stored without a cursor: report it, so that WriteBuffer raises instead of losing the bytes.
  if (!opened_ || cursor == nullptr || count <= 0) return 0;
  // A larger count is cut and the smaller number returned, so the caller has to compare it with
  // what it asked for.
  const int32_t written = ClampToInt32(count);
  cursor->PutBlob(field_no_, buffer_, ClampToInt32(position_), static_cast<const uint8_t*>(buffer), written,
                  /*use_physical_fields=*/false);
  // Reached only when PutBlob did not raise; a failed write leaves the position and the modified
  // flag as they were.
  position_ += written;
  modified_ = true;
  return written;
}

std::int64_t TZODAVEBlobStream::Seek(std::int64_t offset, rtl::SeekOrigin origin) {
  switch (origin) {
    case rtl::SeekOrigin::Beginning:
      position_ = offset;
      break;
    case rtl::SeekOrigin::Current:
      position_ += offset;
      break;
    case rtl::SeekOrigin::End:
      // With a 10-byte BLOB, an offset of -4 gives position 6.
      position_ = Size() + offset;
      break;
  }
  return position_;
}

std::int64_t TZODAVEBlobStream::Size() {
  TZODAVECursor* cursor = Cursor();
  if (!opened_ || cursor == nullptr) return 0;
  return cursor->GetBlobSize(field_no_, buffer_, /*use_physical_fields=*/false);
}

void TZODAVEBlobStream::SetSize(std::int64_t new_size) {
  TZODAVECursor* cursor = Cursor();
  if (!opened_ || cursor == nullptr) return;
  const std::int64_t size = Size();
  if (new_size > size) {
    // Growing is a write of no bytes at the new end: from size 10 to 16 it passes offset 16 and
    // count 0.
    cursor->PutBlob(field_no_, buffer_, ClampToInt32(new_size), nullptr, 0, /*use_physical_fields=*/false);
  } else if (new_size < size) {
    cursor->TruncateBlob(field_no_, buffer_, ClampToInt32(new_size), /*use_physical_fields=*/false);
  } else {
    return;
  }
  modified_ = true;
}

void TZODAVEBlobStream::Truncate() {
  TZODAVECursor* cursor = Cursor();
  if (!opened_ || cursor == nullptr) return;
  cursor->TruncateBlob(field_no_, buffer_, ClampToInt32(position_), /*use_physical_fields=*/false);
  // Set even if the BLOB was empty already, so opening with bmWrite and writing nothing still
  // marks the field as modified and sends the change event.
  modified_ = true;
}

}  // namespace orvelle::db
