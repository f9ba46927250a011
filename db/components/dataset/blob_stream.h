// TZODAVEBlobStream: the stream over one BLOB field of the record buffer that the dataset's current state shows
// (TZODAVEBaseDataSet::GetActiveRecBuf). Every dataset of the components hands it out from CreateBlobStream; a
// stream lives for one read or one write of one field of one record buffer.
//
// Life cycle:
//   construction  takes the field's dataset (which must be a TZODAVEBaseDataSet), its FieldNo and the buffer of
//                 the current state. Without a buffer the stream stays unopened. Otherwise the cursor's BLOB of the
//                 field is opened, unless the field was already written in this change and the buffer still holds
//                 its open handle (the BLOB stays open in the buffer from the first write until Post or Cancel):
//                   - read-only in dsFilter and dsOldValue, or when `mode` is bmRead;
//                   - otherwise read-write: a read-only field raises "Field '%s' cannot be modified", a
//                     TZODAVEDataSet outside dsEdit, dsInsert and dsSetKey raises "Dataset is not in edit or insert
//                     mode" (any other dataset of the components silently opens read-only and reads only).
//                 bmWrite empties the BLOB at once.
//   use           Read, Write, Seek, Size, SetSize and Truncate work on the cursor's open BLOB at Position.
//   destruction   a written stream marks the field modified (data::TBlobField::Modified). The BLOB is freed unless
//                 it now belongs to the change (written in dsEdit/dsInsert/dsSetKey), and a written stream sends
//                 deFieldChange for the field; an exception of that notification goes to rtl::HandleException.
//
// Position: any value, negative ones included (Seek does no bounds check). The cursor's BLOB calls reject a
// negative offset with its engine error, so a Read or Write there raises and touches nothing outside the BLOB.
// Offsets reach the cursor as signed 32-bit values; a position beyond that range is passed as the nearest one,
// which the cursor rejects in the same way. A Write, SetSize or Truncate that would take the BLOB past the engine's
// BLOB limit (1 GiB) raises the cursor's engine error 10029 before anything grows.
//
// Without a cursor (the dataset was closed under the stream) or unopened, Read and Write report 0 bytes and change
// nothing, so a caller that needs every byte written (WriteBuffer) raises the stream's write error; Size is 0.
//
// Thread safety: one thread at a time, like its dataset.
#pragma once

#include <cstdint>

#include "platform/data/field_type.h"
#include "platform/rtl/streams.h"

namespace orvelle::data {
class TField;
}

namespace orvelle::db {

class TZODAVEBaseDataSet;
class TZODAVECursor;

class TZODAVEBlobStream : public rtl::Stream {
 public:
  // See "Life cycle". REQUIRES: `field` is a BLOB field of an open TZODAVEBaseDataSet and outlives the stream.
  // Raises EDatabaseError for a field of another dataset class, the two messages above, and engine errors of the
  // open (no BLOB stays open then).
  TZODAVEBlobStream(data::TField& field, data::TBlobStreamMode mode);
  // See "Life cycle". Never raises.
  ~TZODAVEBlobStream() override;

  // Reads up to `count` bytes at Position; returns the number read (0 at or after the end).
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Writes `count` bytes at Position, growing the BLOB; returns `count` (0 without a cursor or unopened).
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Moves Position without any bounds check and returns it.
  std::int64_t Seek(std::int64_t offset, rtl::SeekOrigin origin) override;
  // The BLOB's size in bytes; 0 without a cursor or unopened.
  std::int64_t Size() override;
  // Grows the BLOB (zero bytes) or cuts it to `new_size`; equal sizes change nothing. Position stays.
  void SetSize(std::int64_t new_size) override;
  // Cuts the BLOB at Position.
  void Truncate();

  // Whether the cursor's BLOB was opened (or found open) for this stream.
  bool Opened() const { return opened_; }
  // Whether the stream wrote, grew or cut the BLOB.
  bool Modified() const { return modified_; }

 private:
  // The dataset's cursor, or null when it has none now.
  TZODAVECursor* Cursor() const;
  // Whether the field is marked as written in the current change.
  bool FieldModified() const;
  // The BLOB is only borrowed from the change, so the stream gives its open back when it ends.
  bool FreesOnDestroy() const;
  void Open(data::TBlobStreamMode mode);

  data::TField& field_;                  // FField: the BLOB field (borrowed).
  TZODAVEBaseDataSet& dataset_;          // FDataSet: the field's dataset (borrowed).
  std::uint8_t* buffer_ = nullptr;       // FBuffer: the record buffer holding the BLOB (the dataset's).
  std::uint16_t field_no_ = 0;           // FFieldNo: the field's number in the cursor.
  data::TDataSetState state_;            // The dataset's state at construction.
  bool need_handle_ = false;             // FNeedHandle: written before, but the buffer lost its open handle.
  bool opened_ = false;                  // FOpened.
  bool modified_ = false;                // FModified.
  std::int64_t position_ = 0;            // FPosition: byte offset in the BLOB (may be negative).
};

}  // namespace orvelle::db
