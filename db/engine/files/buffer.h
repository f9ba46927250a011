// TZODAVEBuffer: one cached block of a buffered file (buffered_file.h) in its memory form. Records, index pages
// and BLOB blocks derive from it and convert between the block's bytes on disk and their memory form by
// overriding DecodeFrom and EncodeTo (they decipher and encipher there too).
//
// The memory form's bytes live either inline, in the object's last word and right behind it (a subclass of no
// members of its own allocates its object with room for them, InlineObjectBytes: object and bytes then share cache
// lines, and a scan over cached blocks waits for memory once per block, not twice), or, without inline bytes or once
// Size outgrows them, in a heap allocation of the buffer's own, to which that last word then points. A buffer the
// file made for itself (its cache, its copies and images) takes such an allocation from the file's rooms where their
// sizes fit (buffered_file.h, BufferRooms), so that a dropped cache gives its memory back in whole chunks.
//
// Flags: IsDirty (the memory form differs from the disk), WriteFlag (listed for writing), ReadFlag (a flush wrote
// this block while a read that covers it was in progress: that read must not overwrite it), UseCount (borrowers).
//
// Changes under a write mark: a file whose blocks say when they change (DefersMarkCopies, buffered_file.h) lets the
// write mark copy a block that held earlier changes only when the marked write first changes it, not when the write
// first borrows it. Every change of such a block's memory form (its bytes, its Size, a subclass's fields) is preceded
// by WillChange: the buffer's own changing members call it, and so must a borrower that writes through Buffer().
// A change of a few bytes in place (a count) may instead be preceded by WillChangeBytes: the mark then keeps those
// bytes, and the block still owes its copy to a later change.
// The buffered file owns every buffer; the most-recently-used links it keeps are the neighbours' block numbers.
//
// Not thread-safe: a buffer is used under its table's locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/lib/base/base_object.h"

namespace orvelle::db {

class TZODAVEBufferedFile;

// A small change of a block that the write mark keeps instead of copying the block (TZODAVEBuffer::WillChangeAs):
// bytes in place (kind kBytes: `length` bytes at `offset`, their old values in `bytes`, or, beyond kBytesMost of
// them, among the mark's saved bytes from `saved` on), or a kind of change a subclass undoes itself, with its own
// meaning for offset and length (and for the saved bytes, when it keeps some).
struct TZODAVEMarkedChange {
  static constexpr int32_t kBytesMost = 8;
  static constexpr uint8_t kBytes = 0;
  int32_t number = 0;  // The block.
  int32_t offset = 0;
  int32_t length = 0;
  uint8_t kind = kBytes;
  uint8_t bytes[kBytesMost] = {};
  // Where the change's bytes start among the mark's saved bytes (TZODAVEBufferedFile::MarkSavedBytes), for a change
  // that keeps more than `bytes` holds.
  uint32_t saved = 0;
};

class TZODAVEBuffer : public TZODAVEBaseObject {
 public:
  // Size := owner's buffer size. REQUIRES: owner outlives the buffer.
  explicit TZODAVEBuffer(TZODAVEBufferedFile& owner);
  ~TZODAVEBuffer() override;
  TZODAVEBuffer(const TZODAVEBuffer&) = delete;
  TZODAVEBuffer& operator=(const TZODAVEBuffer&) = delete;

  // Takes over IsDirty, Number and min(Size, to_copy's Size) bytes of data.
  virtual void Copy(const TZODAVEBuffer& to_copy);
  // Copies Size bytes in (the buffer becomes dirty) or out.
  virtual void CopyBuffer(const uint8_t* buffer_to_copy);
  virtual void CopyToBuffer(uint8_t* buffer_to_copy_to) const;
  // Zero-fills the allocation and clears WriteFlag, ReadFlag and IsDirty. definition_pos says which index a page
  // belongs to.
  virtual void Initialize(int32_t definition_pos);
  // Takes the block from its disk form, unless the buffer is in use, dirty or carries ReadFlag: then the data stay
  // and ReadFlag is cleared. Otherwise IsDirty := false.
  void Read(const uint8_t* read_buffer);
  // Puts the disk form of the block at write_buffer (IOBlockSize bytes); WriteFlag and IsDirty := false.
  void Write(uint8_t* write_buffer);
  // Whether the first Size bytes equal those of another buffer or of raw bytes.
  virtual bool IsEqualTo(const TZODAVEBuffer& to_compare) const;
  virtual bool IsEqualToBuffer(const uint8_t* buffer_to_compare) const;

  // Called before any change of the memory form (see the class comment): takes the write mark's copy of the block
  // when one is still due.
  void WillChange() {
    if (mark_copy_due_) TakeMarkCopy();
  }
  // Called before a change of only `length` bytes of the memory form at `offset` (a count, a key), with Size and
  // every other field unchanged: the mark keeps those bytes instead of copying the block.
  void WillChangeBytes(int32_t offset, int32_t length) {
    if (mark_copy_due_) KeepMarkBytes(offset, length);
  }
  // Called before a change that TakeBackChange(change) undoes exactly (a subclass's kind of change): the mark keeps
  // `change` instead of copying the block. Nothing when no copy is due (no mark, a block without earlier changes,
  // or one copied already).
  void WillChangeAs(const TZODAVEMarkedChange& change) {
    if (mark_copy_due_) KeepMarkChange(change);
  }
  // Undoes a change kept by the write mark, the later ones already undone: bytes put back, or what the subclass
  // kept for its kind (Kind() above kBytes).
  virtual void TakeBackChange(const TZODAVEMarkedChange& change);
  // Whether the write mark still owes this block its copy (for tests and checks).
  bool MarkCopyDue() const { return mark_copy_due_; }
  // Whether the memory form (Size, the bytes in use and a subclass's fields) equals another buffer's of the same
  // kind: for checks that a block did not change.
  virtual bool SameMemoryForm(const TZODAVEBuffer& other) const;

  void IncUseCount() { ++use_count_; }
  // Never below 0.
  void DecUseCount() {
    if (use_count_ > 0) --use_count_;
  }
  void ClearUseCount() { use_count_ = 0; }

  TZODAVEBufferedFile& BufferedFile() const { return owner_; }
  int32_t Number() const { return number_; }
  void SetNumber(int32_t value) { number_ = value; }
  // The bytes in use; the allocation grows with it (zero-filled) and never shrinks by itself (see FitRoom).
  int32_t Size() const { return size_; }
  void SetSize(int32_t value) {
    WillChange();
    SetSizeAnnounced(value);
  }
  // The bytes the memory form has room for: Size and more.
  int32_t Room() const { return allocated_; }
  uint8_t* Buffer() { return bytes_inline_ ? InlineStart() : heap_; }
  const uint8_t* Buffer() const { return bytes_inline_ ? InlineStart() : heap_; }
  bool IsDirty() const { return is_dirty_; }
  void SetIsDirty(bool value) { is_dirty_ = value; }
  bool WriteFlag() const { return write_flag_; }
  void SetWriteFlag(bool value) { write_flag_ = value; }
  bool ReadFlag() const { return read_flag_; }
  void SetReadFlag(bool value) { read_flag_ = value; }
  uint16_t UseCount() const { return use_count_; }
  // The less and the more recently used neighbour in the owner's cache, or null (also while not cached).
  TZODAVEBuffer* NextBuffer() const;
  TZODAVEBuffer* PrevBuffer() const;

 protected:
  // As above, but Size := 0 with room for `room` zero-filled bytes in a heap allocation (none for 0): for a buffer
  // whose memory form starts empty and grows later (an index page's entries), which would otherwise allocate and
  // zero-fill the owner's buffer size first.
  TZODAVEBuffer(TZODAVEBufferedFile& owner, int32_t room);
  // As above, the memory form starting inline: `capacity` zero-filled bytes from the object's last word on, the
  // object allocated with InlineObjectBytes(sizeof(subclass), capacity) bytes. REQUIRES: the subclass adds no
  // members (its bytes past the base's would overlap the inline bytes).
  struct InlineRoom {
    int32_t capacity;
  };
  TZODAVEBuffer(TZODAVEBufferedFile& owner, InlineRoom room);
  // Where inline bytes start in the object, and the bytes to allocate for an object of `object_bytes` (the
  // subclass's size) with `capacity` inline bytes.
  static constexpr std::size_t kInlineOffset = 5 * sizeof(void*);
  static constexpr std::size_t InlineObjectBytes(std::size_t object_bytes, std::size_t capacity) {
    return object_bytes > kInlineOffset + capacity ? object_bytes : kInlineOffset + capacity;
  }

  // SetSize for a change that was announced already (WillChange or WillChangeAs).
  void SetSizeAnnounced(int32_t value);
  // Gives the memory form room for exactly max(room, Size) bytes when it lives in a heap allocation (the bytes up to
  // the new room kept, the rest zero-filled), or a heap allocation of that size when it needs more than its inline
  // bytes; inline bytes large enough stay where they are. Pointers into the memory form are invalid after a move.
  // `filled`: the bytes of a new allocation from the kept ones up to `filled` are left unset, for a caller that
  // writes every one of them before anything reads them (entries appended at once); the rest are zero-filled.
  void FitRoom(int32_t room, int32_t filled = 0);

  // Whether the object lives in a slot of its owner's room for buffer objects (buffered_file.h, BufferSlots) rather
  // than in an allocation of its own: set by the subclass that put it there, read by its deallocation.
  bool InSlot() const { return in_slot_; }
  void SetInSlot() { in_slot_ = true; }

  // Fills the memory form from the disk form (IOBlockSize bytes). By default copies the owner's buffer size.
  virtual void DecodeFrom(const uint8_t* disk_form);
  // Writes the disk form (IOBlockSize bytes) from the memory form. By default copies the owner's buffer size.
  virtual void EncodeTo(uint8_t* disk_form);

 private:
  friend class TZODAVEBufferedFile;  // Keeps the list links and writes runs through EncodeTo.

  // The write mark's copy is taken now (WillChange's slow path), or the bytes kept (WillChangeBytes').
  void TakeMarkCopy();
  void KeepMarkChange(const TZODAVEMarkedChange& change);
  void KeepMarkBytes(int32_t offset, int32_t length);
  uint8_t* InlineStart() { return reinterpret_cast<uint8_t*>(this) + kInlineOffset; }
  const uint8_t* InlineStart() const { return reinterpret_cast<const uint8_t*>(this) + kInlineOffset; }
  // A heap allocation of `bytes` for the memory form, and the one heap_ holds (owns_heap_) freed.
  uint8_t* NewHeapBytes(int32_t bytes);
  void DeleteHeapBytes() noexcept;

  // A cache holds one buffer per cached block (a data file one per record): the members fill six words, the last of
  // them shared with the inline bytes, so that a cached record of 72 bytes takes a slot of 112 bytes in its file's
  // room for records. What only some buffers
  // have lives beside the object: the disk form of an index page in the owner's table of disk forms
  // (has_disk_form_); whether a block was read or lent since the file's last opening, in the owner's table of
  // cached blocks (block_table.h, marks).
  TZODAVEBufferedFile& owner_;   // The owning file (borrowed).
  int32_t number_ = 0;           // Block number, 1 for the first block after the header.
  int32_t size_ = 0;             // Bytes of the memory form in use.
  int32_t allocated_ = 0;        // Bytes of the memory form (Buffer()), all of them initialised.
  uint16_t use_count_ = 0;       // Current borrowers.
  bool is_dirty_ : 1 = false;    // Differs from the disk.
  bool write_flag_ : 1 = false;  // Listed for writing.
  bool read_flag_ : 1 = false;   // The next Read is skipped.
  bool owns_heap_ : 1 = false;   // heap_ is an allocation of the buffer's own (new[]), freed with it.
  bool bytes_inline_ : 1 = false;  // The memory form is inline (InlineStart), else at heap_.
  // The owner's table of disk forms holds an entry for this buffer (buffered_file.h, "Disk forms"); pending: the
  // entry holds the memory form encoded for the block's next write rather than the file's bytes.
  bool has_disk_form_ : 1 = false;
  bool disk_form_pending_ : 1 = false;
  bool in_slot_ : 1 = false;     // See InSlot.
  // The owner made this buffer for itself and outlives it: new heap allocations come from its rooms where they fit.
  bool rooms_of_owner_ : 1 = false;
  bool data_in_rooms_ : 1 = false;  // heap_ (owns_heap_) is a room of the owner's rooms, allocated_ bytes.
  // The block held earlier changes when a write under the owner's mark borrowed it, and the mark has not copied it
  // yet: the memory form is still as it stood then (see WillChange).
  bool mark_copy_due_ : 1 = false;
  // The buffer lies in the owner's busy tail: the end of its most-recently-used list that the search for a
  // reusable buffer found holding none (buffered_file.h).
  bool in_busy_tail_ : 1 = false;
  // The neighbours in the most-recently-used list, by their block numbers (the owner finds them in its table of
  // cached blocks), 0 for none (also while not cached): the less and the more recently used one.
  int32_t next_ = 0;
  int32_t prev_ = 0;
  // The last word (kInlineOffset): the heap allocation of the memory form or null; while the memory form is inline,
  // its first bytes (InlineStart), continued right behind the object.
  uint8_t* heap_ = nullptr;
};

}  // namespace orvelle::db
