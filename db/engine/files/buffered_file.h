// TZODAVEBufferedFile: a table file made of a fixed header followed by numbered blocks of one size (records in the
// data file, pages in the index file, blocks in the BLOB file), with a cache of those blocks.
//
// Geometry: block N (N >= 1) lies at HeaderSize + (N - 1) x IOBlockSize; the header's end counter is one more than
// the blocks in use. Subclasses give the header, the block kind and the per-file answers (the pure virtual slots).
//
// The cache:
// - every cached block is a TZODAVEBuffer owned by the file in a table by block number (block_table.h: added,
//   removed and looked up in constant time, a pointer per block of a dense cache, so a cache of a million blocks
//   stays fast and small), in an ordered set of the cached numbers (a few bits per block; it answers the ordered
//   questions of the read-ahead and the write mark) and in a most-recently-used list, linked by the neighbours'
//   numbers, to whose front each lent block moves (found through the table, wherever it stands in the list). A
//   cached block costs its buffer and a few bytes of bookkeeping, no allocation of its own beside the buffer;
// - the search for a reusable buffer walks that list from its least recently used end and remembers how far the
//   list's tail holds no idle clean buffer: the next search starts above that tail, so a cache full of changes
//   that may not be flushed yet (a transaction, a write mark) is not walked again for every new block. The tail is
//   forgotten whenever one of its buffers may have become idle and clean (given back clean, written, rolled back);
// - GetBuffer lends a block (UseCount + 1), PutBuffer takes it back and lists it for writing when it is dirty;
// - a miss reads a run of blocks with one read (read-ahead), never over a block cached above (forwards) or below
//   (backwards); a cached block in the run takes the disk data only when it is idle and clean;
// - a new block reuses the least recently used idle clean buffer: an exclusive file first flushes to make one, a
//   shared file only reuses while the listed buffers plus the read-ahead reserve leave one free; otherwise the cache
//   grows by BufferExpand and AdjustBuffers shrinks it back later;
// - FlushBuffers writes the listed buffers as runs of consecutive numbers, one write per run: a shared file in the
//   order they were listed, an exclusive file in block order (rebuilt from WriteFlag).
//
// Durability rules that callers rely on:
// - a buffer counts as written (clean, unlisted) only after the write of its run returned the full count; when a
//   write fails, that run and every later one stay dirty and listed in order, 9218 is raised and the next flush
//   writes exactly what is left;
// - a flush that runs inside a read (to make room for the run's blocks) marks the blocks it wrote in the run: the
//   read's bytes of them are older than the cache's, so they neither overwrite a cached block (ReadFlag) nor come
//   into the cache anew;
// - while the owner reports a transaction, the cache never flushes to make room: it grows instead, so nothing of a
//   transaction reaches the disk before it ends;
// - block numbers below 1 and blocks that a read did not deliver raise the file's corruption error.
//
// The write mark: a record write is one step for the table's files, so a failure part-way must leave no trace
// in the cache. BeginWriteMark, taken before the write's first change, remembers the header and, as each block is
// lent during the write, how it stood: a clean block only by its number (the disk holds its state), a block with
// earlier changes not yet written (an exclusive file's or a transaction's) as a copy. A file whose blocks announce
// their changes (DefersMarkCopies: index pages) takes that copy only when the write first changes the block
// (TZODAVEBuffer::WillChange): a key insertion borrows every page on its way down a tree whose pages a transaction
// keeps changed, and changes one or two of them. RollbackWriteMark puts every
// such block back (clean ones leave the cache when they were changed), drops the blocks the write appended,
// restores the write list and the header. EndWriteMark keeps the changes. While a mark is active the cache makes
// room by writing only the changes of earlier writes that the marked write has not lent (an exclusive file), and
// grows when that is not enough; a FlushBuffers call ends the mark (what was written can no longer be rolled back),
// and FreeBuffers leaves a rollback only the header to re-read from the disk.
//
// A cache kept across a close: a shared table that its last user closes may close its files and keep their caches
// (CloseKeepingCache), which its next open takes back once the table found the files unchanged. Such a cache must
// give what the empty cache of a fresh open would have given: a block that is not in the cache is read on its
// first use, and under header stamps that read first takes the table's read lock lazily, which is when another
// process's change is found. So every kept block counts as not yet read until it is first lent after the open:
// that lending does what a miss would do before its read (the cursor's lazy read lock, which may refuse it) and
// then takes, instead of reading them, the kept blocks the miss's read-ahead run would have read. Without a cursor
// a kept block is read again from the file.
//
// Thread safety: a buffered file belongs to one table and is used under that table's locks. The shared file object
// beneath may serve other tables of the process: every seek-and-transfer runs inside LockFile/UnlockFile.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/engine/files/block_images.h"
#include "db/engine/files/block_numbers.h"
#include "db/engine/files/block_table.h"
#include "db/engine/files/buffer.h"
#include "db/engine/files/buffer_rooms.h"
#include "db/engine/files/buffer_slots.h"
#include "db/engine/files/buffered_file_seams.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/files/listed_blocks.h"
#include "db/engine/files/write_notes.h"

namespace orvelle::db {

class TZODAVESparseBitmap;

class TZODAVEBufferedFile : public TZODAVEEngineFile {
 public:
  // REQUIRES: engine and owner outlive the file.
  TZODAVEBufferedFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner);
  // Closes the file (cached changes not yet flushed are lost).
  ~TZODAVEBufferedFile() override;

  // --- The per-file answers ---
  // A new buffer of the file's kind.
  virtual std::unique_ptr<TZODAVEBuffer> CreateBuffer() = 0;
  // Raises the file's buffer-corruption error with the table's and the database's names.
  [[noreturn]] virtual void RaiseBufferCorrupt() = 0;
  // Raises 9479 when no further block may be appended.
  virtual void CheckAppendSize() = 0;
  // One block was appended: the end counter grows and the header becomes dirty.
  virtual void IncIOBlocksUsed() = 0;
  // The cache size target, and the buffers kept back for read-ahead.
  virtual int32_t GetMaxBuffers() const = 0;
  virtual int32_t GetReadAheadBufferCount() const = 0;
  virtual int32_t GetIOBlockSize() const = 0;
  virtual int32_t GetBufferSize() const = 0;
  virtual int64_t GetHeaderSize() const = 0;
  virtual int32_t GetIOBlocksUsed() const = 0;
  virtual int32_t GetLastUpdateStamp() const = 0;
  virtual int32_t GetMRUBuffers() const = 0;
  virtual int32_t GetBufferExpand() const = 0;
  // Blocks to read on a miss for a cursor and a direction: 1 unless the file reads ahead.
  virtual int32_t GetReadAheadBlocks(TZODAVEBufferCursor* cursor, uint8_t direction);

  // --- Header (the subclasses' formats) ---
  virtual void ReadHeader() = 0;
  // Writes the header when it is dirty or `force_header`: true when written.
  virtual bool WriteHeader(bool force_header) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // Cuts the file off after its header (flushing it when the session forces flushes) and marks the table written
  // to; subclasses then reset their header fields. An exclusive file that the last ClearHeader cut and that was not
  // written since is not cut again: it ends at its header already, and nobody else writes it.
  virtual void ClearHeader();
  // Re-reads the header: true when its update stamp changed.
  virtual bool CheckForChanges() = 0;
  // The write mark's copy of the header's memory form: taken by BeginWriteMark, put back by RollbackWriteMark
  // (never raising).
  virtual void SaveHeaderImage() = 0;
  virtual void RestoreHeaderImage() noexcept = 0;

  // --- A cache kept across a close (see the class comment) ---
  // Whether the cache may outlive a close: open, on disk, nothing listed for writing, no write mark, no old images,
  // and no disk forms of a transaction under way. REQUIRES: no block lent (the table has no users).
  bool CacheKeepable() const;
  // Closes the engine file and keeps the cache (its idle buffer objects go; a file holding the disk forms that only
  // transactions leave keeps no block); then every block it holds counts as kept. REQUIRES: CacheKeepable().
  void CloseKeepingCache();
  // Kept blocks taken instead of being read since the file was opened (or its cache was sized anew).
  uint32_t KeptBlocksTaken() const { return kept_blocks_taken_; }

  // --- Open and close ---
  // Opens the engine file unless it is open already (subclasses then read and check the header and call
  // InitializeBuffers).
  void OpenFile() override;
  // When open: FreeBuffers, then closes the engine file.
  void CloseFile() override;
  // The table's proper name.
  std::string GetProperFileName() const override;

  // --- The cache ---
  // Resets the counters and sizes the cache to GetMaxBuffers.
  virtual void InitializeBuffers();
  // Lends block buffer_num (see the class comment). definition_pos: the index a page belongs to; direction: one of
  // kReadDirection*. False, with buffer_to_get null, when the table changed under a lazily taken read lock.
  // Raises the corruption error for numbers below 1 or blocks the disk did not deliver, 9217 for a failed read,
  // 9479 for a refused append. cursor may be null (no lazy lock, no read-ahead).
  bool GetBuffer(TZODAVEBufferCursor* cursor, int32_t definition_pos, int32_t buffer_num, bool read_ahead,
                 uint8_t direction, TZODAVEBuffer*& buffer_to_get) {
    // The hit on a block read or lent since the file's opening, which owes no prepared form: most lendings, done
    // here; the others (a miss, an append, a kept block, a bad number) go the whole way.
    bool marked = false;
    TZODAVEBuffer* const cached = buffer_num >= 1 ? table_.FindMarked(buffer_num, marked) : nullptr;
    if (cached == nullptr || !marked || cached->disk_form_pending_ ||
        static_cast<int64_t>(buffer_num) == static_cast<int64_t>(GetIOBlocksUsed()) + 1) {
      return GetBufferFully(cursor, definition_pos, buffer_num, read_ahead, direction, buffer_to_get);
    }
    buffer_to_get = cached;
    MoveToFront(cached);
    ++cache_hits_;
    if (mark_.active) NoteMarkedLoan(cached);
    cached->IncUseCount();
    return true;
  }
  // GetBuffer without read-ahead (kReadDirectionNone) of a block the caller found inside the blocks in use, which
  // is never an append: the same loan, without asking the file for its blocks in use again (a virtual call) on the
  // hit. A descent of an index tree, which checks every page number against the pages in use before it reads the
  // page, lends its pages so. REQUIRES: 1 <= buffer_num <= GetIOBlocksUsed().
  bool GetBufferInUse(TZODAVEBufferCursor* cursor, int32_t definition_pos, int32_t buffer_num,
                      TZODAVEBuffer*& buffer_to_get) {
    assert(buffer_num >= 1 && buffer_num <= GetIOBlocksUsed());
    bool marked = false;
    TZODAVEBuffer* const cached = table_.FindMarked(buffer_num, marked);
    if (cached == nullptr || !marked || cached->disk_form_pending_) {
      return GetBufferFully(cursor, definition_pos, buffer_num, false, kReadDirectionNone, buffer_to_get);
    }
    // GetBuffer's hit, step by step (written out in both: a shared helper changed how the compiler kept GetBuffer's
    // values in registers at its many inline uses).
    buffer_to_get = cached;
    MoveToFront(cached);
    ++cache_hits_;
    if (mark_.active) NoteMarkedLoan(cached);
    cached->IncUseCount();
    return true;
  }
  // GetBuffer of block IOBlocksUsed() + 1, which always appends the block, for a writer that appends: the block
  // lent (UseCount + 1, a hit counted, the end counter raised) in a new or reused buffer, first in the
  // most-recently-used list. Raises 9479 for a refused append.
  TZODAVEBuffer* AppendBuffer(int32_t definition_pos);
  // AppendBuffer for each slot of `out` in turn, each block lent into its slot and counted in `lent` as it is: the
  // same buffers, hits, end counter and most-recently-used order as those calls one after another, with what holds
  // for the whole run checked once. Only for a run none of whose appends would reuse a buffer or be refused (the
  // cache's limit leaves room for all of them, no buffer dropped while lent is outstanding, AppendsFit(out.size())):
  // otherwise false, with nothing done, and the caller appends one at a time. A raise (no memory for a buffer)
  // leaves the first `lent` blocks lent and the failing block as AppendBuffer's raise leaves it.
  // REQUIRES: lent == 0.
  bool AppendBuffers(int32_t definition_pos, std::span<TZODAVEBuffer*> out, std::size_t& lent);
  // Whether CheckAppendSize would let `blocks` more blocks be appended one after another. False when not known (the
  // file's appends then go one at a time).
  virtual bool AppendsFit(int32_t /*blocks*/) const { return false; }
  // Takes a lent buffer back (null is ignored) and lists it for writing when it is dirty.
  void PutBuffer(TZODAVEBuffer* buffer_to_release) {
    if (buffer_to_release == nullptr) return;
    buffer_to_release->DecUseCount();
    // Most buffers come back with nothing more to do: none was dropped, the buffer is out of the busy tail, and it
    // is clean or listed already.
    if (!dropped_.empty() || buffer_to_release->in_busy_tail_ ||
        (buffer_to_release->IsDirty() && !buffer_to_release->WriteFlag())) {
      TakeBackBuffer(buffer_to_release);
    }
  }
  // PutBuffer of each of `buffers` in turn (null ones ignored).
  void PutBuffers(std::span<TZODAVEBuffer* const> buffers);
  // For a reader that would borrow block buffer_num only to copy its memory form out and give it back at once:
  // copies the form's `bytes` bytes to `to` and does to the cache what that GetBuffer and PutBuffer would (the
  // buffer moves to the front of the most-recently-used list, a hit counted). False, with nothing done, when the
  // pair would do more than that: the block is not cached, lies past the blocks in use, was not read or lent since
  // the file's opening (a kept block), is dirty, lent, in the busy tail or owes a disk form, a write mark is
  // active, or its Size is not `bytes`; the reader then goes through GetBuffer.
  bool CopyCachedBlock(int32_t buffer_num, uint8_t* to, int32_t bytes);
  // What a walk over consecutive blocks asks for ahead of each copy of CopyCachedBlocks, as PrefetchBuffer asks: the
  // block `blocks_on` on, and the look-up slot of the one `slots_on` on before the run's first copy and where that
  // slot begins a group of eight, which share a line of the processor's cache (blocks_on 0: nothing); before the
  // first copy only when `first`.
  struct RunAhead {
    int32_t blocks_on = 0;
    int32_t slots_on = 0;
    bool first = false;
  };
  // CopyCachedBlock of block `first` and, one by one, of the blocks after it that `members` holds, at most `most`,
  // copied one behind the other to `to`: the same copies, hits and list moves, block by block, with the checks that
  // hold for the whole run made once. Stops before the first block after `first` that is no member and before the
  // first block CopyCachedBlock would not copy; returns the blocks copied (0: it would not copy `first`).
  int32_t CopyCachedBlocks(int32_t first, int32_t most, const TZODAVESparseBitmap& members, uint8_t* to,
                           int32_t bytes, const RunAhead& ahead);
  // Writes the listed buffers: true when anything was written. Raises 9218 (see the class comment) and the
  // corruption error for a listed buffer that is still lent.
  bool FlushBuffers();
  // Frees every cached buffer; changes not written are lost. A buffer still lent (a borrower holds it while a read
  // of another block finds the table changed and drops the cache) leaves the cache at once but lives on, unchanged,
  // until its borrower gives it back through PutBuffer, which then frees it without listing it for writing. While
  // the file stays open, the idle buffer objects are kept (up to a few MiB) for the blocks the cache takes next,
  // so that a table emptied and filled again (a statement's result at each execution) allocates none anew;
  // CloseFile frees them.
  void FreeBuffers();
  // Buffer objects FreeBuffers kept for reuse.
  std::size_t IdleBufferCount() const { return idle_.size(); }
  // Drops the cached blocks of `numbers` (sorted or not), as FreeBuffers drops each one, and keeps the others:
  // for a cache that holds what the file held before another user of the table in this process wrote exactly
  // these blocks. With changes not yet written (listed, or in a lent block) or a write mark active it drops
  // everything instead (FreeBuffers), so that what the cache gives is always what a full drop would give. True
  // when it dropped only those blocks.
  bool DropBlocks(const std::vector<int32_t>& numbers);
  // Shrinks the cache back towards GetMaxBuffers as far as idle clean buffers allow.
  void AdjustBuffers();

  // --- The write mark (see the class comment) ---
  // Starts a mark. REQUIRES: no mark active and no buffer lent (a block lent before the mark is not tracked).
  void BeginWriteMark();
  // Ends the mark keeping every change; nothing without a mark.
  void EndWriteMark();
  // Puts the cache and the header back as they stood at BeginWriteMark and ends the mark; nothing without a mark.
  // A buffer to be dropped that is still lent leaves the cache and lives on until given back (as FreeBuffers).
  void RollbackWriteMark() noexcept;
  bool WriteMarkActive() const { return mark_.active; }
  // Blocks the mark remembers (for tests and statistics): by number, and those kept as copies.
  int32_t WriteMarkBlocks() const { return static_cast<int32_t>(mark_.images.size()); }
  int32_t WriteMarkCopies() const;
  // Blocks copied by all write marks since the file object was made (for tests and statistics).
  uint64_t WriteMarkCopiesTaken() const { return mark_copies_taken_; }
  // Whether the file's blocks call TZODAVEBuffer::WillChange before every change of their memory form, so that the
  // write mark may copy a block on its first change rather than when it is lent (see the class comment).
  virtual bool DefersMarkCopies() const { return false; }
  // A small change of a noted block whose copy is still due, kept by the mark instead of that copy
  // (TZODAVEBuffer::WillChangeAs; an index page announces its own): `change` goes to the end of the mark's list,
  // which keeps its room from mark to mark. REQUIRES: the block's MarkCopyDue() and change.number its Number.
  void KeepMarkChange(const TZODAVEMarkedChange& change) {
    assert(mark_.active && DueMarkedBlock(change.number) != nullptr);
    mark_.kept_changes.push_back(change);
  }
  // As above for the `length` bytes at `offset` of `buffer`'s memory form, their old values read now
  // (TZODAVEBuffer::WillChangeBytes): up to TZODAVEMarkedChange::kBytesMost of them in the change, more among the
  // saved bytes. Bytes beyond Size take the block's copy instead. REQUIRES: buffer.MarkCopyDue().
  void KeepMarkBytes(TZODAVEBuffer& buffer, int32_t offset, int32_t length) {
    assert(mark_.active && DueMarkedBlock(buffer.Number()) != nullptr);
    if (offset < 0 || length < 0 || offset > buffer.Size() - length) {
      TakeDueMarkCopy(buffer);
      return;
    }
    const uint8_t* old_bytes = buffer.Buffer() + offset;
    if (length > TZODAVEMarkedChange::kBytesMost) {
      TZODAVEMarkedChange change;
      change.number = buffer.Number();
      change.offset = offset;
      change.length = length;
      KeepMarkChangeSaving(change, old_bytes, length);
      return;
    }
    TZODAVEMarkedChange& change = mark_.kept_changes.emplace_back();
    change.number = buffer.Number();
    change.offset = offset;
    change.length = length;
    std::memcpy(change.bytes, old_bytes, static_cast<std::size_t>(length));
  }
  // KeepMarkChange for a change whose undo needs `length` bytes besides (a removed entry's, a long key's old bytes):
  // they go to the end of the mark's saved bytes, which keep their room from mark to mark, and change.saved says
  // where they start. REQUIRES: as KeepMarkChange.
  void KeepMarkChangeSaving(TZODAVEMarkedChange change, const uint8_t* bytes, int32_t length) {
    assert(mark_.active && DueMarkedBlock(change.number) != nullptr && length >= 0);
    change.saved = static_cast<uint32_t>(mark_.saved_bytes.size());
    mark_.saved_bytes.insert(mark_.saved_bytes.end(), bytes, bytes + length);
    mark_.kept_changes.push_back(change);
  }
  // The saved bytes of a change the active mark keeps, from change.saved on (valid until the mark ends or keeps
  // more).
  const uint8_t* MarkSavedBytes(const TZODAVEMarkedChange& change) const {
    assert(static_cast<std::size_t>(change.saved) + static_cast<std::size_t>(std::max(change.length, 0)) <=
           mark_.saved_bytes.size());
    return mark_.saved_bytes.data() + change.saved;
  }

  // --- Old images, for a commit's journal (database/commit_journal.h) ---
  // What a commit overwrites, as it stood before the transaction changed it, so that the journal need not read it
  // back from the file:
  // - the header image: the first kHeaderImageSize bytes (every table file's header) as last read from or written
  //   to the file through this object; a write over part of them forgets it;
  // - block images: while SetKeepOldImages is on and the owner is in a transaction, a block lent clean under a
  //   write mark has its disk form kept, once (encoded from its memory form, which is what the file holds: nothing
  //   of a transaction reaches the file before its commit, and no other writer enters the table meanwhile), in a
  //   slot of a chunk of many rather than as an object of its own (block_images.h). A block's image goes
  //   when the block is written; all go on FreeBuffers and when SetKeepOldImages turns off; copies of blocks the
  //   transaction left clean are pruned when they grow many.
  static constexpr int32_t kHeaderImageSize = 512;
  void SetKeepOldImages(bool keep);
  // The header image, or null when not known.
  const uint8_t* HeaderImage() const { return header_image_valid_ ? header_image_.data() : nullptr; }
  // Puts the disk form of block `number` as it stood before the transaction at disk_form (IOBlockSize bytes):
  // false, nothing written, when no image was kept.
  bool EncodeOldImage(int32_t number, uint8_t* disk_form);
  // Blocks with an image kept (for tests and statistics).
  int32_t OldImageCount() const { return static_cast<int32_t>(old_images_.Size()); }
  // Forgets every block image at once (the room of a few is kept, as when the transaction ends): for a commit whose
  // journal holds the old bytes of every block it writes, so that its flush need not forget them one by one.
  void ForgetOldImages() { DropOldImages(); }

  // --- Disk forms, for a commit's journal ---
  // A file whose blocks cost much to encode (KeepsDiskForms: index pages) keeps, while old images are kept, the
  // disk form of each cached block it reads or writes: the bytes the file holds for it. Such a block needs no image
  // of its own, and its old form costs a commit no encode. PrepareWrite encodes a listed block ahead of the flush
  // and hands both forms over; the flush then writes those bytes instead of encoding the block again. A prepared
  // form is forgotten when its block is lent again; every disk form is forgotten by a write over the blocks that is
  // not the cache's own, by a write that fails, with its block when it leaves the cache, and all of them at a close
  // that keeps the cache. The forms cost one block's bytes and an entry of a table by buffer beside each cached
  // block that has one (at most a MiB, or 64 blocks); the other buffers carry no room for one.
  virtual bool KeepsDiskForms() const { return false; }
  struct WriteForms {
    const uint8_t* old_form = nullptr;  // The bytes the file holds for the block; null when not known.
    // The bytes its write will write; null, as old_form, for a block that keeps no disk form and whose old bytes
    // are not known (nothing to compare them with: its write encodes it).
    const uint8_t* new_form = nullptr;
  };
  // The forms of a block listed for writing (IOBlockSize bytes each), valid until the next call or the block's
  // write. scratch: room for two blocks, used for a block that keeps no disk form or is lent.
  WriteForms PrepareWrite(TZODAVEBuffer& buffer, uint8_t* scratch);
  // The bytes the write of a listed block will write (IOBlockSize bytes): the form PrepareWrite prepared for it, or
  // else its encode into `room` (IOBlockSize bytes), for a block whose old bytes the journal reads from the file.
  const uint8_t* NewForm(TZODAVEBuffer& buffer, uint8_t* room);
  // Cached blocks whose disk form is known, and those prepared for their write (for tests and statistics).
  int32_t DiskFormCount(bool prepared) const;
  // Reads and writes keep the header image (see above); after a write the file no longer counts as cut at its
  // header (see ClearHeader).
  int32_t Read(void* buffer, int32_t num_bytes, bool ignore_less_bytes) override;
  int32_t ReadAt(int64_t position, void* buffer, int32_t num_bytes, bool ignore_less_bytes) override;
  void Write(const void* buffer, int32_t num_bytes) override;

  // --- What was written (write_notes.h) ---
  // Starts noting the blocks the cache writes (afresh), until StopWrittenNote.
  void StartWrittenNote() {
    written_blocks_.clear();
    written_note_whole_ = true;
    noting_written_ = true;
  }
  void StopWrittenNote() { noting_written_ = false; }
  // The blocks the cache wrote since StartWrittenNote, in writing order (a block may come more than once); at most
  // TZODAVEWriteNotes::kMaxNoteBlocks are noted.
  const std::vector<int32_t>& WrittenBlocks() const { return written_blocks_; }
  // Whether WrittenBlocks and the header area are all that was written since StartWrittenNote: false after a
  // write beyond the header that was not the cache's own, a cut, or more blocks than are noted.
  bool WrittenNoteWhole() const { return written_note_whole_; }
  // Writes made through the shared file object beneath (0 when not open).
  uint64_t SharedWriteCount() const { return BaseFile() != nullptr ? BaseFile()->WriteCount() : 0; }

  // --- Public figures ---
  int32_t IOBlockSize() const { return GetIOBlockSize(); }
  int32_t BufferSize() const { return GetBufferSize(); }
  int64_t HeaderSize() const { return GetHeaderSize(); }
  int32_t IOBlocksUsed() const { return GetIOBlocksUsed(); }
  int32_t LastUpdateStamp() const { return GetLastUpdateStamp(); }
  int32_t MRUBuffers() const { return GetMRUBuffers(); }
  int32_t BufferExpand() const { return GetBufferExpand(); }
  int64_t FileSize() const { return HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize(); }
  std::string TableName() const { return owner_.TableName(); }
  std::string ProperDatabaseName() const { return owner_.ProperDatabaseName(); }
  TZODAVEBufferedFileOwner& Owner() const { return owner_; }
  // Raises `error_code` with the table's and the database's names.
  [[noreturn]] void RaiseTableError(uint16_t error_code) const;

  uint32_t CacheHits() const { return cache_hits_; }
  uint32_t CacheMisses() const { return cache_misses_; }
  uint32_t Reads() const { return reads_; }
  uint64_t TotalReads() const { return total_reads_; }
  uint32_t Writes() const { return writes_; }
  int32_t ReadAheadBuffers() const { return read_ahead_buffers_; }
  bool BufferAll() const { return buffer_all_; }
  void SetBufferAll(bool value) { buffer_all_ = value; }
  // Cached buffers, the cache's current limit, and the buffers listed for writing.
  int32_t BufferCount() const { return static_cast<int32_t>(table_.Size()); }
  int32_t BufferCapacity() const { return capacity_; }
  int32_t WriteBufferCount() const { return static_cast<int32_t>(write_buffers_.Size()); }
  // Calls visit(position, length) for the file range of each block listed for writing (what the next FlushBuffers
  // writes besides the header). REQUIRES: visit changes neither the header's nor the blocks' size.
  template <typename Visit>
  void ForEachListedRange(Visit visit) const {
    const int64_t header_size = GetHeaderSize();
    const int32_t block_size = GetIOBlockSize();
    write_buffers_.ForEach([&](int32_t number) {
      visit(header_size + static_cast<int64_t>(number - 1) * block_size, block_size);
    });
  }
  // Calls visit(position, buffer) for each block listed for writing, in listing order. REQUIRES: as above.
  template <typename Visit>
  void ForEachListedBlock(Visit visit) const {
    const int64_t header_size = GetHeaderSize();
    const int32_t block_size = GetIOBlockSize();
    write_buffers_.ForEach([&](int32_t number) {
      visit(header_size + static_cast<int64_t>(number - 1) * block_size, *table_.Find(number));
    });
  }
  // The cached buffer of a block, or null (no counters, no list changes).
  TZODAVEBuffer* FindCachedBuffer(int32_t number) const { return table_.Find(number); }
  // For a walk over blocks: asks the processor to fetch, without waiting, the cached buffer of block `number` (its
  // object and the first data_bytes bytes behind it, where a record keeps its bytes) and the look-up slot of block
  // `later`, the one the walk asks for next after it. Nothing in the cache changes: a later GetBuffer of these blocks
  // finds them as it would have, only sooner. Counts the buffers asked for (Prefetches).
  void PrefetchBuffer(int32_t number, int32_t data_bytes, int32_t later) {
    table_.PrefetchSlot(later);
    if (table_.PrefetchBlock(number, sizeof(TZODAVEBuffer) + static_cast<std::size_t>(std::max(data_bytes, 0)))) {
      ++prefetches_;
    }
  }
  // Buffers PrefetchBuffer asked for (numbers with a cached buffer).
  uint64_t Prefetches() const { return prefetches_; }
  // The most recently used buffer, or null.
  TZODAVEBuffer* FirstBuffer() const { return first_; }
  // Room for buffer objects of one size, for a subclass whose buffers are all alike (a data file's records): such
  // a buffer lives in a slot (TZODAVEBuffer::InSlot) and gives it back when deleted. It outlives every buffer of
  // the file.
  TZODAVEBufferSlots& BufferSlots() { return slots_; }
  // Room for the heap allocations of the buffers the file makes for itself (its cache's blocks, copies and images)
  // where their sizes fit (buffer.h). It outlives every buffer of the file.
  TZODAVEBufferRooms& BufferRooms() { return rooms_; }

 protected:
  // The blocks an end counter (one more than the blocks in use) counts: a damaged counter below 1 counts none, so
  // that no count read from a file is stepped past the range of its type.
  static int32_t BlocksCounted(int32_t next_ending) { return next_ending > 0 ? next_ending - 1 : 0; }
  // The file position of a block.
  int64_t BlockPosition(int32_t number) const {
    return GetHeaderSize() + static_cast<int64_t>(number - 1) * GetIOBlockSize();
  }

 private:
  // A kept block's first lending since the open (see the class comment): false when the cursor's read lock found
  // the table changed (the caches are dropped then). Otherwise the block and the kept blocks after it in the read
  // direction, as many as a miss would have read with it, count as read. REQUIRES: a cursor.
  bool TakeKeptBlock(TZODAVEBufferCursor* cursor, TZODAVEBuffer* buffer, bool read_ahead, uint8_t direction);
  // Whether a cached block is lent or dirty (walks the cache; for assertions).
  bool AnyBlockLentOrDirty() const;
  // Reads a run of `count` blocks ending (backwards) or starting at buffer_num; the requested buffer or null.
  TZODAVEBuffer* ReadBuffers(int32_t definition_pos, int32_t buffer_num, uint8_t direction, int32_t count);
  // A buffer for block `number`, cached at its sorted place and first in the most-recently-used list.
  TZODAVEBuffer* GetNewBuffer(int32_t definition_pos, int32_t number);
  // GetNewBuffer's buffer where no cached one is reused: an idle one (FreeBuffers) that serves as a new one of the
  // file, or else a new one, initialized for definition_pos (not numbered, not cached).
  std::unique_ptr<TZODAVEBuffer> FreshBuffer(int32_t definition_pos);
  // Takes an idle clean buffer out of the cache for reuse (to be cached again under its new number), or null.
  std::unique_ptr<TZODAVEBuffer> ReuseBuffer();
  // The least recently used idle clean buffer, or null; extends the busy tail over the buffers it passed.
  TZODAVEBuffer* FindReusableBuffer();
  // Whether a buffer lies in the busy tail.
  bool InBusyTail(const TZODAVEBuffer* buffer) const { return buffer->in_busy_tail_; }
  // Forgets the busy tail (the next search walks the whole list): its buffers leave it.
  void ForgetBusyTail();
  // Whether the cache may flush to make room: an exclusive file outside a transaction and a write mark.
  bool MayFlushForRoom() const;
  // Whether, under a write mark, the cache may write the changes the mark does not cover to make room: an
  // exclusive file outside a transaction (a bulk load through an exclusive cursor, which keeps its writes cached).
  bool MayFlushBesideMark() const;
  // Writes the listed buffers of earlier writes that the marked write has not lent, keeping the mark: true when
  // anything was written. Raises as FlushBuffers.
  bool FlushBesideMark();
  // One step of AdjustBuffers: false when nothing could be removed.
  bool RemoveBuffer();
  // Takes an idle clean buffer out of the cache (the corruption error when it is not cached).
  std::unique_ptr<TZODAVEBuffer> DetachBuffer(TZODAVEBuffer* buffer);
  // CreateBuffer for the file itself (its cache, a write's copies, old images): the buffer takes its heap bytes from
  // the file's rooms (BufferRooms).
  std::unique_ptr<TZODAVEBuffer> CreateOwnBuffer();
  // Caches a buffer under its Number(), which no cached buffer has: owned by the table and numbered (not linked into
  // the most-recently-used list). Nothing changes when it raises.
  TZODAVEBuffer* AdoptBuffer(std::unique_ptr<TZODAVEBuffer> buffer);
  // Whether a buffer is one of this cache's cached buffers.
  bool Caches(const TZODAVEBuffer* buffer) const { return table_.Find(buffer->Number()) == buffer; }
  // Takes a cached buffer out of the table and the set of numbers (not out of the most-recently-used list); null
  // when the buffer is not this cache's.
  std::unique_ptr<TZODAVEBuffer> ReleaseBuffer(TZODAVEBuffer* buffer);
  // Calls visit(buffer) for each cached buffer in ascending block order, as long as visit returns true; visit must
  // not change the cache.
  template <typename Visit>
  void ForEachCachedInOrder(Visit visit) const {
    table_.ForEach(visit);
  }
  // The run length a read-ahead miss at buffer_num may read (see GetBuffer).
  int64_t ReadAheadCount(TZODAVEBufferCursor* cursor, int32_t buffer_num, uint8_t direction);
  // Whether CopyCachedBlock(s) copies `buffer` (a block's cached buffer, or null; `marked` whether the table marks
  // the block) as `bytes` bytes while no write mark is active, the block lying within the blocks in use (which the
  // caller asks last).
  bool CopiesCached(const TZODAVEBuffer* buffer, bool marked, int32_t bytes) const;
  // A cached buffer's neighbours in the most-recently-used list, or null.
  TZODAVEBuffer* NextOf(const TZODAVEBuffer* buffer) const {
    return buffer->next_ == 0 ? nullptr : table_.Find(buffer->next_);
  }
  TZODAVEBuffer* PrevOf(const TZODAVEBuffer* buffer) const {
    return buffer->prev_ == 0 ? nullptr : table_.Find(buffer->prev_);
  }
  // Puts a cached buffer first in the most-recently-used list. REQUIRES: cached, not linked.
  void LinkFirst(TZODAVEBuffer* buffer);
  void Unlink(TZODAVEBuffer* buffer);
  // Unlink and LinkFirst for a buffer in the list, which every hit moves: a linked buffer that is not first has a
  // previous buffer, and its neighbours are cached, so they are found without the checks of a look-up that may
  // fail. REQUIRES: cached and linked.
  void MoveToFront(TZODAVEBuffer* buffer) {
    if (buffer == first_) return;
    assert(Caches(buffer) && buffer->prev_ != 0 && first_ != nullptr);
    TZODAVEBuffer* const prev = table_.FindHeld(buffer->prev_);
    TZODAVEBuffer* const next = buffer->next_ == 0 ? nullptr : table_.FindHeld(buffer->next_);
    // The tail without this buffer still holds no idle clean one.
    if (buffer == busy_tail_) busy_tail_ = next;
    prev->next_ = buffer->next_;
    if (next != nullptr) next->prev_ = buffer->prev_;
    else last_ = prev;
    // The list's first buffer is more recent than any busy tail's.
    buffer->in_busy_tail_ = false;
    buffer->prev_ = 0;
    buffer->next_ = first_->Number();
    first_->prev_ = buffer->Number();
    first_ = buffer;
  }
  // Writes the blocks of `list` run by run, each run in pieces of at most kMostRunBytes, one write per piece; a
  // failing write raises with the pieces written so far unlisted from `list`.
  void WriteRuns(TZODAVEListedBlocks& list);
  // Writes the `count` cached blocks from block `first` in one piece; flags cleared only after the write returned.
  void WriteRun(int32_t first, int32_t count);
  // PutBuffer's work after the use count went down: a dropped buffer freed, the busy tail forgotten, a dirty
  // buffer listed.
  void TakeBackBuffer(TZODAVEBuffer* buffer_to_release);
  // GetBuffer's whole way (see the class comment).
  bool GetBufferFully(TZODAVEBufferCursor* cursor, int32_t definition_pos, int32_t buffer_num, bool read_ahead,
                      uint8_t direction, TZODAVEBuffer*& buffer_to_get);
  // What a loan under an active write mark adds: the mark's note and, in a transaction that keeps them, the block's
  // old image. Inline, as the hit path that lends most blocks of a write.
  void NoteMarkedLoan(TZODAVEBuffer* buffer) {
    NoteMarkedBuffer(buffer);
    // A block with unwritten changes has no disk form in the cache to keep (KeepOldImage keeps none for it): the
    // pages a transaction changed, lent again and again by its later writes, skip the call.
    if (keep_old_images_ && !buffer->IsDirty() && !buffer->WriteFlag()) KeepOldImage(buffer);
  }
  // The write mark's note of a block lent while the mark is active: its state before the write's first change.
  void NoteMarkedBuffer(TZODAVEBuffer* buffer) {
    // Blocks above the mark's end are the write's own: a rollback drops them whole.
    if (buffer->Number() > mark_.blocks_used || MarkNoted(buffer->Number())) return;
    const bool held_changes = buffer->IsDirty() || buffer->WriteFlag();
    // The short way, which most lendings take: a note without a copy (a clean block, or one that announces its
    // changes and is its own image until its first one) in a list with room, short enough to be walked.
    if ((held_changes && !mark_.defers) || mark_.images.size() >= kMarkWalkedBlocks ||
        mark_.images.size() == mark_.images.capacity()) {
      NoteMarkedBufferFully(buffer, held_changes);
      return;
    }
    AppendMarkNote(buffer, held_changes);
  }
  // NoteMarkedBuffer for a block it does not note in its short way: one to copy now, the mark's list full or past
  // kMarkWalkedBlocks, and debug builds' checks. `held_changes`: the block is dirty or listed.
  void NoteMarkedBufferFully(TZODAVEBuffer* buffer, bool held_changes);
  // The copy a noted block still owed the mark, taken before its first change (TZODAVEBuffer::WillChange).
  friend class TZODAVEBuffer;
  void TakeDueMarkCopy(TZODAVEBuffer& buffer);

  // A copy object for the mark (a spare one when there is one).
  std::unique_ptr<TZODAVEBuffer> MarkCopyObject();
  // Clears the due flag of every noted block still cached whose copy was never taken.
  void SettleDueCopies();
  // Undoes the changes kept by WillChangeAs, the latest first (after the copies were put back).
  void TakeBackKeptChanges() noexcept;
#ifndef NDEBUG
  // Debug builds: asserts that each noted block that held changes, as a rollback would put it back, is as it
  // stood when lent.
  void CheckMarkImages();
#endif
  // Takes a buffer out of the cache, changes and all (a lent one lives on until given back).
  void DiscardBuffer(TZODAVEBuffer* buffer);
  // Forgets the mark's notes, keeping the copies' objects for the next mark.
  void ClearWriteMark();
  // Keeps the disk form of a block lent clean during a transaction (see the old images above), unless it has its
  // image.
  void KeepOldImage(TZODAVEBuffer* buffer);
  // Forgets every block image (the room of a few is kept for the next transaction), or only those of blocks not
  // dirty, or the image of one block.
  void DropOldImages();
  void PruneOldImages();
  void ForgetOldImage(int32_t number);
  // Gives the flush's write area back to the guard that lent it, or else to the process's spare rooms.
  void ReleaseWriteArea() noexcept;
  // A cached buffer's disk form: its bytes (IOBlockSize once noted) and the stamp they were noted under.
  struct DiskForm {
    std::vector<uint8_t> bytes;
    uint64_t stamp = 0;  // Valid while equal to disk_form_stamp_; 0: forgotten (the bytes' room is kept).
  };
  // The buffer's entry in disk_forms_, or null.
  DiskForm* DiskFormOf(const TZODAVEBuffer& buffer) {
    return buffer.has_disk_form_ ? &disk_forms_.find(&buffer)->second : nullptr;
  }
  const DiskForm* DiskFormOf(const TZODAVEBuffer& buffer) const {
    return buffer.has_disk_form_ ? &disk_forms_.find(&buffer)->second : nullptr;
  }
  // The buffer's entry in disk_forms_, made when it has none.
  DiskForm& MakeDiskForm(TZODAVEBuffer& buffer) {
    buffer.has_disk_form_ = true;
    return disk_forms_[&buffer];
  }
  // Whether a buffer's disk form is known as the file's bytes, or as its prepared write.
  bool HoldsDiskForm(const TZODAVEBuffer& buffer) const {
    const DiskForm* form = DiskFormOf(buffer);
    return form != nullptr && form->stamp == disk_form_stamp_ && !buffer.disk_form_pending_;
  }
  bool HoldsPreparedForm(const TZODAVEBuffer& buffer) const {
    const DiskForm* form = DiskFormOf(buffer);
    return form != nullptr && form->stamp == disk_form_stamp_ && buffer.disk_form_pending_;
  }
  // Keeps `bytes` as the buffer's disk form (when disk forms are kept; otherwise forgets it).
  void NoteDiskForm(TZODAVEBuffer& buffer, const uint8_t* bytes);
  // Forgets the buffer's disk form, keeping its room while the buffer stays cached.
  void ForgetDiskForm(TZODAVEBuffer& buffer) {
    if (DiskForm* form = DiskFormOf(buffer)) form->stamp = 0;
    buffer.disk_form_pending_ = false;
  }
  // Frees the buffer's disk form and its room (the buffer leaves the cache).
  void DropDiskForm(TZODAVEBuffer& buffer) {
    if (buffer.has_disk_form_) disk_forms_.erase(&buffer);
    buffer.has_disk_form_ = false;
    buffer.disk_form_pending_ = false;
  }
  bool CapturesDiskForms() const { return keep_old_images_ && KeepsDiskForms(); }

  // How a block stood when the write first borrowed it.
  struct MarkedBlock {
    int32_t number = 0;                   // The block.
    bool write_flag = false;              // It was listed for writing.
    bool held_changes = false;            // It held unwritten changes (dirty or listed).
    bool was_dirty = false;               // It was dirty.
    // The copy is owed until the block's first change (DefersMarkCopies); until then the block is its own image,
    // cached as `due` (borrowed: a block with unwritten changes stays cached while the mark lasts).
    bool copy_due = false;
    TZODAVEBuffer* due = nullptr;
    std::unique_ptr<TZODAVEBuffer> copy;  // Its data and flags when it held unwritten changes and was copied.
#ifndef NDEBUG
    std::unique_ptr<TZODAVEBuffer> check;  // Debug builds: a due block's state when lent, to check the promise.
#endif
  };
  // Notes `buffer` at the end of the mark's list as it stands before the write's first change: its number and, when
  // it holds unwritten changes (`held_changes`: dirty or listed), their flags and, in a file that defers its copies,
  // the copy it owes until that change (until then the block is its own image). A copy taken at once is the
  // caller's to put in the note. Debug builds keep a due block's state to check the promise.
  MarkedBlock& AppendMarkNote(TZODAVEBuffer* buffer, bool held_changes) {
#ifndef NDEBUG
    std::unique_ptr<TZODAVEBuffer> check;
    if (held_changes && mark_.defers) {
      check = MarkCopyObject();
      check->Copy(*buffer);
    }
#endif
    MarkedBlock& marked = mark_.images.emplace_back();
    marked.number = buffer->Number();
    if (held_changes) {
      marked.held_changes = true;
      marked.was_dirty = buffer->IsDirty();
      marked.write_flag = buffer->WriteFlag();
      if (mark_.defers) {
#ifndef NDEBUG
        marked.check = std::move(check);
#endif
        marked.copy_due = true;
        marked.due = buffer;
        buffer->mark_copy_due_ = true;
      }
    }
    return marked;
  }
  // A record write lends a handful of blocks: up to this many, the mark finds a block by a walk of its list; a
  // mark over more (a batch of rows, a long BLOB) keeps their numbers in a set as well.
  static constexpr std::size_t kMarkWalkedBlocks = 16;
  // Whether the mark noted block `number`.
  bool MarkNoted(int32_t number) const {
    if (mark_.images.size() > kMarkWalkedBlocks) return mark_.many.Contains(number);
    // A write lends its blocks again and again, the latest noted most often.
    for (auto it = mark_.images.rbegin(); it != mark_.images.rend(); ++it) {
      if (it->number == number) return true;
    }
    return false;
  }
  // The noted block whose copy is due, or null.
  MarkedBlock* DueMarkedBlock(int32_t number);
  // SettleDueCopies for one noted block.
  void SettleDueCopy(MarkedBlock& marked);
  struct WriteMark {
    bool active = false;
    bool defers = false;                                 // DefersMarkCopies, asked at the mark's start.
    bool cache_dropped = false;                          // FreeBuffers ran during the mark.
    int32_t blocks_used = 0;                             // IOBlocksUsed at the mark: higher blocks are the write's.
    // Length of write_buffers_ at the mark. While a mark is active the list only grows (a flush ends the mark, a
    // FreeBuffers drops the cache) but for the entries FlushBesideMark writes, which it takes out of the first
    // `listed` ones, lowering `listed`: so these are the list at the mark still unwritten; a rollback cuts back to
    // them.
    size_t listed = 0;
    // Blocks lent during the mark, in the order first lent, each once; their list keeps its room from mark to mark,
    // so that a write notes its blocks without an allocation.
    std::vector<MarkedBlock> images;
    TZODAVEBlockNumbers many;                            // Their numbers, once there are more than kMarkWalkedBlocks.
    // The places in `images` of the blocks whose copies are due, by number, once there are more than
    // kMarkWalkedBlocks images (a shorter list is walked).
    std::unordered_map<int32_t, uint32_t> due_at;
    // Small changes of due blocks (TZODAVEBuffer::WillChangeAs), in the order made; the list keeps its room from
    // mark to mark.
    std::vector<TZODAVEMarkedChange> kept_changes;
    // The bytes kept changes hold beside themselves (KeepMarkChangeSaving), back to back; the room is kept from mark
    // to mark.
    std::vector<uint8_t> saved_bytes;
    std::vector<std::unique_ptr<TZODAVEBuffer>> spare;   // Copy objects kept for reuse.
  };

  TZODAVEBufferedFileOwner& owner_;                      // The table (borrowed).
  // Room for the buffer objects of a subclass that keeps them in slots: declared before every member that owns
  // buffers, so that it goes after them.
  TZODAVEBufferSlots slots_;
  TZODAVEBufferRooms rooms_;                             // Likewise for memory forms (BufferRooms).
  TZODAVEBlockTable table_;                              // Cached buffers by number (owned).
  TZODAVEBlockNumbers numbers_;                          // Their numbers, ordered (in step).
  std::vector<std::unique_ptr<TZODAVEBuffer>> dropped_;  // Lent when FreeBuffers ran; freed when given back.
  std::vector<std::unique_ptr<TZODAVEBuffer>> idle_;     // Freed by FreeBuffers, taken again by GetNewBuffer.
  int32_t capacity_ = 0;                                 // The cache's current limit.
  // The numbers of the blocks listed for writing, in listing order: each is cached while listed. A bulk load lists
  // every block it appends: one run of numbers for all of them.
  TZODAVEListedBlocks write_buffers_;
  TZODAVEBuffer* first_ = nullptr;                       // Most recently used (borrowed).
  TZODAVEBuffer* last_ = nullptr;                        // Least recently used (borrowed).
  // The most recent buffer of the list's tail known to hold no idle clean buffer, or null (borrowed). Exactly the
  // buffers from it to the list's end carry in_busy_tail_.
  TZODAVEBuffer* busy_tail_ = nullptr;
  std::vector<uint8_t> read_buffer_;                     // Scratch area of one read; empty between reads.
  int32_t read_size_ = 0;                                // Bytes of the read in progress, 0 between reads.
  int64_t read_file_pos_ = 0;                            // Its file position, 0 between reads.
  std::vector<int32_t> written_during_read_;             // Blocks a flush wrote inside the read in progress.
  std::vector<uint8_t> write_buffer_;                    // Scratch area of one run; freed after each flush.
  // The guard that lent write_buffer_ (write_hook.h), to have it back after the flush; null: the area is the file's.
  TZODAVEFileWriteHook* write_area_lender_ = nullptr;
  uint32_t cache_hits_ = 0;                              // Look-ups answered from the cache.
  uint64_t prefetches_ = 0;                              // Buffers asked for ahead of their look-ups.
  uint64_t mark_copies_taken_ = 0;                       // Blocks copied by write marks.
  uint32_t cache_misses_ = 0;                            // Look-ups that read.
  uint32_t reads_ = 0;                                   // Disk reads made.
  uint64_t total_reads_ = 0;                             // Bytes read.
  uint32_t writes_ = 0;                                  // Disk writes made.
  int32_t read_ahead_buffers_ = 0;                       // Buffers kept back for read-ahead.
  bool buffer_all_ = false;                              // An exclusive file keeps every block.
  bool cut_at_header_ = false;                           // Exclusive, cut at its header, not written since.
  WriteMark mark_;                                       // The write mark (see the class comment).
  bool keep_old_images_ = false;                         // Block images are kept (see the old images above).
  TZODAVEBlockImages old_images_;                        // Block images: the disk form of each, by number.
  std::vector<uint8_t> header_image_;                    // The header image's bytes when valid.
  bool header_image_valid_ = false;                      // header_image_ holds what the file holds.
  uint64_t disk_form_stamp_ = 1;                         // Disk forms with another stamp are forgotten.
  // The disk forms of cached buffers (those with has_disk_form_), by buffer: only files that keep disk forms have
  // any, so the buffers of the others carry no room for one.
  std::unordered_map<const TZODAVEBuffer*, DiskForm> disk_forms_;
  std::vector<uint8_t> spare_form_;                      // Room PrepareWrite swaps with a block's disk form.
  bool writing_run_ = false;                             // WriteRun's own write is under way.
  bool noting_written_ = false;                          // Between StartWrittenNote and StopWrittenNote.
  std::vector<int32_t> written_blocks_;                  // Blocks written since StartWrittenNote.
  bool written_note_whole_ = true;                       // WrittenNoteWhole.
  uint32_t kept_blocks_taken_ = 0;                       // KeptBlocksTaken.
};

}  // namespace orvelle::db
