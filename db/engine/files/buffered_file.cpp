#include "db/engine/files/buffered_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/freed_memory.h"
#include "db/engine/files/spare_memory.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/sparse_bitmap.h"

namespace orvelle::db {

namespace {

// A long read-ahead run is read in pieces of at most this many bytes (at least one block each), so that the read's
// scratch area stays small beside the cache.
constexpr int64_t kMostRunBytes = int64_t{1} << 20;
// A run of consecutive blocks is written in pieces of at most this many bytes (at least one block each), every
// piece a run of its own, each encoded in turn into the one scratch area the flush keeps until it ends: a bulk
// load's commit writes every record it appended as one run. An area this small stays in the processor's cache and
// in memory the allocator handed out before; a fresh area of a mebibyte per piece was memory to fault in and to miss
// in the cache at every commit.
constexpr int64_t kMostWriteRunBytes = int64_t{64} << 10;

// FreeBuffers keeps the leaves of the table of cached buffers while they take at most this many bytes.
constexpr std::size_t kKeptTableBytes = std::size_t{1} << 20;
// FreeBuffers keeps idle buffer objects for reuse while they take at most this many bytes (objects and data).
constexpr std::size_t kKeptIdleBufferBytes = std::size_t{4} << 20;
// Of them, buffers whose memory form follows their content (an index page: its entries' bytes, not the block's)
// take at most this many, and only those whose bytes lie outside the file's rooms (a dropped cache gives every room
// back): the small pages of a statement's result, little beside a large index cache freed.
constexpr std::size_t kKeptIdleContentSizedBytes = std::size_t{256} << 10;
// The look-up slots of the table of cached buffers that one line of the processor's cache holds (pointers of 8
// bytes in lines of 64): a walk over consecutive blocks asks for a slot's line once in so many blocks.
constexpr int32_t kSlotsAskedTogether = 8;

}  // namespace

TZODAVEBufferedFile::TZODAVEBufferedFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner)
    : TZODAVEEngineFile(engine), owner_(owner) {}

TZODAVEBufferedFile::~TZODAVEBufferedFile() {
  // Subclasses are gone by now; only the cache and the handle remain to be released.
  first_ = last_ = busy_tail_ = nullptr;
  write_buffers_.Clear();
  table_.Clear();
  numbers_.Clear();
  idle_.clear();
  TZODAVEEngineFile::CloseFile();
}

int32_t TZODAVEBufferedFile::GetReadAheadBlocks(TZODAVEBufferCursor* /*cursor*/, uint8_t /*direction*/) { return 1; }

void TZODAVEBufferedFile::ClearHeader() {
  // A result table emptied at every execution of its statement keeps its rows in the cache: its files still end at
  // their headers, and the file system's truncation would be the emptying's whole cost.
  if (!(cut_at_header_ && Exclusive())) {
    {
      TZODAVEFileSectionGuard section(*this);
      Seek(GetHeaderSize(), kSeekFromBeginning);
      Write(nullptr, 0);
    }
    if (owner_.ForceBufferFlush()) Flush();
    cut_at_header_ = Exclusive();
  }
  owner_.SetWrittenTo(true);
}

void TZODAVEBufferedFile::OpenFile() {
  if (IsOpen()) return;
  // What happened to the file while it was closed is not known here.
  cut_at_header_ = false;
  TZODAVEEngineFile::OpenFile();
}

void TZODAVEBufferedFile::CloseFile() {
  cut_at_header_ = false;
  if (IsOpen()) {
    FreeBuffers();
    TZODAVEEngineFile::CloseFile();
  }
  // The next opening may size its blocks otherwise.
  std::vector<std::unique_ptr<TZODAVEBuffer>>().swap(idle_);
}

bool TZODAVEBufferedFile::CacheKeepable() const {
  // A dirty block is listed once given back; a table without users has lent none (asserted by CloseKeepingCache,
  // which walks the cache). Disk forms left by finished transactions do not stand in the way: the close drops them
  // with their blocks. Inside a transaction they are its old bytes, and the file keeps nothing.
  return IsOpen() && !InMemory() && write_buffers_.Size() == 0 && dropped_.empty() && !mark_.active &&
         old_images_.Empty() && (disk_forms_.empty() || !keep_old_images_);
}

bool TZODAVEBufferedFile::AnyBlockLentOrDirty() const {
  bool found = false;
  table_.ForEach([&found](const TZODAVEBuffer* buffer) {
    found = buffer->UseCount() > 0 || buffer->IsDirty();
    return !found;
  });
  return found;
}

void TZODAVEBufferedFile::CloseKeepingCache() {
  assert(CacheKeepable() && !AnyBlockLentOrDirty());
  // Disk forms are taken only while a transaction runs (index pages), for the blocks it reads from the file or
  // writes, and stay after it: such a file drops its blocks and the forms with them. The next transaction holds the
  // old bytes of what it changes on top of whatever the caches hold, and a table keeping both caches would hold more
  // during its next big change than during the one before; the data file keeps its records, which cost most to read
  // again (tablemanager/table_manager_kept.cpp).
  if (!disk_forms_.empty()) FreeBuffers();
  cut_at_header_ = false;
  TZODAVEEngineFile::CloseFile();
  std::vector<std::unique_ptr<TZODAVEBuffer>>().swap(idle_);
  // Every block the cache holds now counts as kept.
  table_.ClearMarks();
}

std::string TZODAVEBufferedFile::GetProperFileName() const { return owner_.TableName(); }

void TZODAVEBufferedFile::RaiseTableError(uint16_t error_code) const {
  Engine().TZODAVEEngineManager::RaiseError(
      error_code, {.database_name = owner_.ProperDatabaseName(), .table_name = owner_.TableName()});
}

void TZODAVEBufferedFile::InitializeBuffers() {
  kept_blocks_taken_ = 0;
  cache_hits_ = 0;
  cache_misses_ = 0;
  reads_ = 0;
  writes_ = 0;
  capacity_ = GetMaxBuffers();
  read_ahead_buffers_ = GetReadAheadBufferCount();
}

bool TZODAVEBufferedFile::GetBufferFully(TZODAVEBufferCursor* cursor, int32_t definition_pos, int32_t buffer_num,
                                         bool read_ahead, uint8_t direction, TZODAVEBuffer*& buffer_to_get) {
  buffer_to_get = nullptr;
  // A number below 1 would address the header or the definitions.
  if (buffer_num < 1) RaiseBufferCorrupt();

  if (static_cast<int64_t>(buffer_num) == static_cast<int64_t>(GetIOBlocksUsed()) + 1) {
    buffer_to_get = AppendBuffer(definition_pos);
    return true;
  }

  // A cached block moves to the front of the most-recently-used list. The table finds it in one look-up, wherever it
  // stands in the list: a probe of the list's first MRUBuffers buffers ahead of it would find the same buffer and
  // move it the same way, at the cost of a look-up per buffer probed.
  bool marked = false;
  if (TZODAVEBuffer* cached = table_.FindMarked(buffer_num, marked)) {
    buffer_to_get = cached;
    MoveToFront(buffer_to_get);
    ++cache_hits_;
  }

  if (buffer_to_get != nullptr && !marked) {
    if (cursor == nullptr) {
      DiscardBuffer(buffer_to_get);
      buffer_to_get = nullptr;
      --cache_hits_;
    } else if (!TakeKeptBlock(cursor, buffer_to_get, read_ahead, direction)) {
      buffer_to_get = nullptr;
      return false;
    }
  }

  if (buffer_to_get == nullptr) {
    if (!owner_.StrictChangeDetection() && cursor != nullptr && cursor->ReadLockTableNoSync()) return false;
    const int64_t count =
        read_ahead && direction != kReadDirectionNone ? ReadAheadCount(cursor, buffer_num, direction) : 1;
    buffer_to_get = ReadBuffers(definition_pos, buffer_num, direction, static_cast<int32_t>(count));
  }

  if (buffer_to_get == nullptr || buffer_to_get->Number() != buffer_num) {
    buffer_to_get = nullptr;
    RaiseBufferCorrupt();
  }
  // A borrower may change the block: a form prepared for its write no longer shows it.
  if (buffer_to_get->disk_form_pending_) ForgetDiskForm(*buffer_to_get);
  if (mark_.active) NoteMarkedLoan(buffer_to_get);
  buffer_to_get->IncUseCount();
  return true;
}

TZODAVEBuffer* TZODAVEBufferedFile::AppendBuffer(int32_t definition_pos) {
  const int32_t used = GetIOBlocksUsed();
  // No block number lies behind the last one a count of blocks can reach.
  if (used == std::numeric_limits<int32_t>::max()) RaiseBufferCorrupt();
  CheckAppendSize();
  TZODAVEBuffer* buffer = GetNewBuffer(definition_pos, used + 1);
  buffer->IncUseCount();
  ++cache_hits_;
  IncIOBlocksUsed();
  return buffer;
}

bool TZODAVEBufferedFile::CopiesCached(const TZODAVEBuffer* buffer, bool marked, int32_t bytes) const {
  return buffer != nullptr && marked && buffer->Size() == bytes && !buffer->IsDirty() && buffer->UseCount() == 0 &&
         !buffer->in_busy_tail_ && !buffer->disk_form_pending_;
}

bool TZODAVEBufferedFile::CopyCachedBlock(int32_t buffer_num, uint8_t* to, int32_t bytes) {
  // GetBuffer's hit with nothing else to do, and PutBuffer of a clean buffer lent once: the use count goes up and
  // down again, the list's front was the buffer's place after the hit already (out of any busy tail), and nothing
  // is listed for writing.
  // The block and its mark found in one look-up of the table, the blocks in use (a virtual call) asked last: a record
  // read between the writes of a statement asks for a block the cache holds.
  if (mark_.active) return false;
  bool marked = false;
  TZODAVEBuffer* const buffer = table_.FindMarked(buffer_num, marked);
  if (!CopiesCached(buffer, marked, bytes) || buffer_num > GetIOBlocksUsed()) return false;
  MoveToFront(buffer);
  ++cache_hits_;
  std::memcpy(to, buffer->Buffer(), static_cast<std::size_t>(bytes));
  return true;
}

int32_t TZODAVEBufferedFile::CopyCachedBlocks(int32_t first, int32_t most, const TZODAVESparseBitmap& members,
                                              uint8_t* to, int32_t bytes, const RunAhead& ahead) {
  // No copy changes the write mark or the blocks in use: they are asked for once.
  if (most <= 0 || mark_.active) return 0;
  const int64_t blocks_used = GetIOBlocksUsed();
  const auto size = static_cast<std::size_t>(bytes);
  const auto on = [](int32_t number, int32_t distance) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{number} + distance, std::numeric_limits<int32_t>::max()));
  };
  // Each copy moves its block to the front of the most-recently-used list, so that the run's blocks end up there
  // in descending order. Blocks used in ascending order before (the same walk, or blocks appended one after the
  // other) lie in the list so already: a stretch of the run that the list holds side by side, each block right
  // before the one copied before it, moves to the front as one piece, with the same order as the moves one by one
  // would leave. `piece_first` is the stretch's block nearest the front (the last one copied), `piece_last` its
  // block nearest the end. No copied block lies in the busy tail, so the tail is untouched.
  TZODAVEBuffer* piece_first = nullptr;
  TZODAVEBuffer* piece_last = nullptr;
  const auto move_piece_to_front = [this](TZODAVEBuffer* high, TZODAVEBuffer* low) {
    if (high == first_) return;
    assert(Caches(high) && Caches(low) && high->prev_ != 0 && !high->in_busy_tail_ && !low->in_busy_tail_);
    TZODAVEBuffer* const prev = table_.FindHeld(high->prev_);
    TZODAVEBuffer* const next = low->next_ == 0 ? nullptr : table_.FindHeld(low->next_);
    prev->next_ = low->next_;
    if (next != nullptr) next->prev_ = high->prev_;
    else last_ = prev;
    high->prev_ = 0;
    low->next_ = first_->Number();
    first_->prev_ = low->Number();
    first_ = high;
  };
  int32_t copied = 0;
  for (int32_t number = first; copied < most; ++number) {
    if (copied > 0 && !members.BitSet(number)) break;
    bool marked = false;
    TZODAVEBuffer* const buffer = table_.FindMarked(number, marked);
    if (!CopiesCached(buffer, marked, bytes) || number > blocks_used) break;
    if (ahead.blocks_on > 0 && (copied > 0 || ahead.first)) {
      // The look-up slots lie eight to a line: a walk asks for the line of the slot `slots_on` on where that slot
      // begins a group of eight (and before its first copy), the block `blocks_on` on before every copy.
      const int32_t later = on(number, ahead.slots_on);
      if (copied == 0 || later % kSlotsAskedTogether == 0) table_.PrefetchSlot(later);
      if (table_.PrefetchBlock(on(number, ahead.blocks_on), sizeof(TZODAVEBuffer) + size)) ++prefetches_;
    }
    if (piece_first != nullptr && buffer->next_ == piece_first->Number()) {
      piece_first = buffer;
    } else {
      if (piece_first != nullptr) move_piece_to_front(piece_first, piece_last);
      piece_first = piece_last = buffer;
    }
    ++cache_hits_;
    std::memcpy(to, buffer->Buffer(), size);
    to += size;
    ++copied;
    if (number == std::numeric_limits<int32_t>::max()) break;
  }
  if (piece_first != nullptr) move_piece_to_front(piece_first, piece_last);
  return copied;
}

bool TZODAVEBufferedFile::TakeKeptBlock(TZODAVEBufferCursor* cursor, TZODAVEBuffer* buffer, bool read_ahead,
                                        uint8_t direction) {
  // What the miss does before its read.
  if (!owner_.StrictChangeDetection() && cursor->ReadLockTableNoSync()) return false;
  // The run the miss would have read, up to the first block that is not a kept one (the miss's run stops at a
  // cached block).
  const bool ahead = read_ahead && direction != kReadDirectionNone;
  const int64_t count = ahead ? GetReadAheadBlocks(cursor, direction) : 1;
  const int32_t step = direction == kReadDirectionBackward ? -1 : 1;
  int32_t number = buffer->Number();
  for (int64_t taken = 0; taken < std::max<int64_t>(count, 1); ++taken, number += step) {
    TZODAVEBuffer* kept = taken == 0 ? buffer : FindCachedBuffer(number);
    if (kept == nullptr || table_.Marked(number)) break;
    table_.Mark(number);
    ++kept_blocks_taken_;
    if (number == (step < 0 ? 1 : GetIOBlocksUsed())) break;
  }
  return true;
}

int64_t TZODAVEBufferedFile::ReadAheadCount(TZODAVEBufferCursor* cursor, int32_t buffer_num, uint8_t direction) {
  // The run never overlaps a cached block next to the requested one, nor passes either end of the file. `above` is
  // the first cached block above buffer_num; the limits apply when cached blocks lie on both sides.
  int64_t count = GetReadAheadBlocks(cursor, direction);
  const int32_t above = numbers_.NextAbove(buffer_num);
  const int32_t below = numbers_.PriorBelow(buffer_num);
  const bool between = above != 0 && below != 0;
  if (direction == kReadDirectionForward) {
    count = std::min(count, between ? int64_t{above} - buffer_num : int64_t{GetIOBlocksUsed()} + 1 - buffer_num);
  } else {
    count = std::min(count, between ? int64_t{buffer_num} - below : int64_t{buffer_num});
  }
  const int64_t most = std::numeric_limits<int32_t>::max() / std::max(GetIOBlockSize(), 1);
  return std::clamp<int64_t>(count, 1, most);
}

TZODAVEBuffer* TZODAVEBufferedFile::ReadBuffers(int32_t definition_pos, int32_t buffer_num, uint8_t direction,
                                                int32_t count) {
  struct ReadReset {
    TZODAVEBufferedFile& file;
    ~ReadReset() {
      std::vector<uint8_t>().swap(file.read_buffer_);
      file.read_size_ = 0;
      file.read_file_pos_ = 0;
      file.written_during_read_.clear();
    }
  } reset{*this};

  const int32_t block_size = GetIOBlockSize();
  ++cache_misses_;
  read_size_ = count * block_size;
  // A backward run ends with the requested block.
  const int32_t first_block = direction == kReadDirectionBackward ? buffer_num - count + 1 : buffer_num;
  read_file_pos_ = BlockPosition(first_block);
  // Blocks that only the cache holds so far may lie behind the end of the file.
  const bool accept_short = owner_.WrittenTo() && (Exclusive() || owner_.InTransaction());
  // A long run (a scan reads ahead up to a quarter of the cache's blocks at once) is read in pieces of at most
  // kMostRunBytes into one scratch area, so that the area beside the cache stays small; the run still counts as one
  // read. The pieces are read in the order their blocks are handled: from the end farthest from the requested
  // block towards it, so that it comes last. A short read delivers the run's first blocks only: a piece read short
  // holds the file's end, the pieces beyond it deliver nothing, those before it are whole.
  const auto piece_blocks =
      static_cast<int32_t>(std::clamp<int64_t>(kMostRunBytes / std::max(block_size, 1), 1, count));
  const int32_t pieces = (count + piece_blocks - 1) / piece_blocks;
  read_buffer_.assign(static_cast<size_t>(piece_blocks) * static_cast<size_t>(block_size), 0);
  ++reads_;
  TZODAVEBuffer* result = nullptr;
  for (int32_t taken = 0; taken < pieces; ++taken) {
    const int32_t piece = direction == kReadDirectionBackward ? taken : pieces - 1 - taken;
    const int32_t piece_first = piece * piece_blocks;  // The piece's first block, as an index into the run.
    const int32_t piece_count = std::min(piece_blocks, count - piece_first);
    int32_t bytes_read = 0;
    {
      TZODAVEFileSectionGuard section(*this);
      Seek(read_file_pos_ + static_cast<int64_t>(piece_first) * block_size, kSeekFromBeginning);
      bytes_read = Read(read_buffer_.data(), piece_count * block_size, accept_short);
    }
    total_reads_ += static_cast<uint64_t>(std::max(bytes_read, 0));
    const int32_t delivered = std::max(bytes_read, 0) / block_size;
    for (int32_t step = 0; step < delivered; ++step) {
      const int32_t in_piece = direction == kReadDirectionBackward ? step : delivered - 1 - step;
      const int32_t number = first_block + piece_first + in_piece;
      const uint8_t* disk_form =
          read_buffer_.data() + static_cast<size_t>(in_piece) * static_cast<size_t>(block_size);
      if (TZODAVEBuffer* cached = FindCachedBuffer(number)) {
        if (cached->UseCount() == 0 && !cached->IsDirty()) {
          // A block a flush wrote during the read keeps its data, and the disk form of that write.
          const bool written_meanwhile = cached->ReadFlag();
          cached->Read(disk_form);
          table_.Mark(number);
          if (!written_meanwhile) NoteDiskForm(*cached, disk_form);
        }
        continue;
      }
      // A flush for room wrote this block after the run's read began: the bytes read may be stale. (Never the
      // requested block, which was not cached, so never dirty.)
      if (std::find(written_during_read_.begin(), written_during_read_.end(), number) !=
          written_during_read_.end()) {
        continue;
      }
      TZODAVEBuffer* buffer = GetNewBuffer(definition_pos, number);
      buffer->Read(disk_form);
      if (CapturesDiskForms()) NoteDiskForm(*buffer, disk_form);
      result = buffer;
    }
  }
  return result != nullptr && result->Number() == buffer_num ? result : nullptr;
}

TZODAVEBuffer* TZODAVEBufferedFile::GetNewBuffer(int32_t definition_pos, int32_t number) {
  std::unique_ptr<TZODAVEBuffer> buffer;
  if (BufferCount() >= capacity_) {
    buffer = ReuseBuffer();
    if (buffer == nullptr) capacity_ += GetBufferExpand();
  }
  // A reused buffer keeps its allocation (none for the block it now holds) and forgets its old block's disk form.
  if (buffer == nullptr) {
    buffer = FreshBuffer(definition_pos);
  } else {
    ForgetDiskForm(*buffer);
    buffer->Initialize(definition_pos);
  }
  buffer->SetNumber(number);
  TZODAVEBuffer* raw = AdoptBuffer(std::move(buffer));
  LinkFirst(raw);
  return raw;
}

std::unique_ptr<TZODAVEBuffer> TZODAVEBufferedFile::FreshBuffer(int32_t definition_pos) {
  // An idle one (FreeBuffers) has no disk form to forget; it is initialized first and serves when it then is as a
  // new buffer of the file: sized for the block (a record, a BLOB block) or empty (an index page, whose Size is its
  // entries'). One that does not is freed.
  while (!idle_.empty()) {
    std::unique_ptr<TZODAVEBuffer> buffer = std::move(idle_.back());
    idle_.pop_back();
    buffer->Initialize(definition_pos);
    if (buffer->Size() == GetBufferSize() || buffer->Size() == 0) return buffer;
  }
  std::unique_ptr<TZODAVEBuffer> buffer = CreateOwnBuffer();
  buffer->Initialize(definition_pos);
  return buffer;
}

bool TZODAVEBufferedFile::AppendBuffers(int32_t definition_pos, std::span<TZODAVEBuffer*> out, std::size_t& lent) {
  assert(lent == 0);
  if (out.empty()) return true;
  // AppendBuffer's checks for every block of the run, made once: a number for each (no block lies behind the last
  // one a count reaches), no refusal of the file's size (AppendsFit), and room for each without a reused buffer
  // (GetNewBuffer reuses one once the cache holds its limit).
  const int32_t used = GetIOBlocksUsed();
  const auto count = static_cast<int64_t>(out.size());
  if (int64_t{used} + count > std::numeric_limits<int32_t>::max() ||
      count > int64_t{capacity_} - int64_t{BufferCount()} || !AppendsFit(static_cast<int32_t>(count))) {
    return false;
  }
  const int32_t first = used + 1;
  // The run's numbers go into the ordered set at once (a word per group of them). Where that finds no memory the
  // appends go one at a time, which meet the shortage at the block that needs it.
  try {
    numbers_.InsertRun(first, static_cast<int32_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (; lent < out.size(); ++lent) {
    const int32_t number = first + static_cast<int32_t>(lent);
    TZODAVEBuffer* raw = nullptr;
    try {
      std::unique_ptr<TZODAVEBuffer> buffer = FreshBuffer(definition_pos);
      buffer->SetNumber(number);
      // Read or appended in this opening: not a kept block.
      raw = table_.InsertMarked(std::move(buffer));
    } catch (...) {
      // The failing block and those after it are not cached: their numbers go again, as AdoptBuffer's would.
      numbers_.EraseRun(number, static_cast<int32_t>(count - static_cast<int64_t>(lent)));
      throw;
    }
    LinkFirst(raw);
    raw->IncUseCount();
    ++cache_hits_;
    IncIOBlocksUsed();
    out[lent] = raw;
  }
  return true;
}

std::unique_ptr<TZODAVEBuffer> TZODAVEBufferedFile::CreateOwnBuffer() {
  std::unique_ptr<TZODAVEBuffer> buffer = CreateBuffer();
  if (buffer != nullptr) buffer->rooms_of_owner_ = true;
  return buffer;
}

TZODAVEBuffer* TZODAVEBufferedFile::AdoptBuffer(std::unique_ptr<TZODAVEBuffer> buffer) {
  const int32_t number = buffer->Number();
  // The number first: the table then takes the buffer or leaves everything as it was.
  numbers_.Insert(number);
  TZODAVEBuffer* adopted = nullptr;
  try {
    // Read or appended in this opening: not a kept block.
    adopted = table_.InsertMarked(std::move(buffer));
  } catch (...) {
    numbers_.Erase(number);
    throw;
  }
  return adopted;
}

std::unique_ptr<TZODAVEBuffer> TZODAVEBufferedFile::ReleaseBuffer(TZODAVEBuffer* buffer) {
  if (!Caches(buffer)) return nullptr;
  DropDiskForm(*buffer);
  numbers_.Erase(buffer->Number());
  // Nobody in the most-recently-used list knows the buffer any more.
  assert(buffer->next_ == 0 && buffer->prev_ == 0 && buffer != first_);
  return table_.Release(buffer->Number());
}

std::unique_ptr<TZODAVEBuffer> TZODAVEBufferedFile::ReuseBuffer() {
  TZODAVEBuffer* candidate = nullptr;
  if (Exclusive()) {
    if (buffer_all_) return {};
    candidate = FindReusableBuffer();
    if (candidate == nullptr && MayFlushForRoom() && FlushBuffers()) candidate = FindReusableBuffer();
    if (candidate == nullptr && MayFlushBesideMark() && FlushBesideMark()) candidate = FindReusableBuffer();
  } else if (write_buffers_.Size() + static_cast<size_t>(std::max(read_ahead_buffers_, 0)) < table_.Size()) {
    candidate = FindReusableBuffer();
  }
  if (candidate == nullptr) return {};
  Unlink(candidate);
  return DetachBuffer(candidate);
}

TZODAVEBuffer* TZODAVEBufferedFile::FindReusableBuffer() {
  TZODAVEBuffer* buffer = busy_tail_ != nullptr ? PrevOf(busy_tail_) : last_;
  for (; buffer != nullptr; buffer = PrevOf(buffer)) {
    if (!buffer->IsDirty() && buffer->UseCount() == 0) return buffer;
    busy_tail_ = buffer;
    buffer->in_busy_tail_ = true;
  }
  return nullptr;
}

void TZODAVEBufferedFile::ForgetBusyTail() {
  // The tail runs from busy_tail_ to the list's end.
  for (TZODAVEBuffer* buffer = busy_tail_; buffer != nullptr; buffer = NextOf(buffer)) buffer->in_busy_tail_ = false;
  busy_tail_ = nullptr;
}

bool TZODAVEBufferedFile::MayFlushForRoom() const {
  // A write under a mark must stay in the cache until its flush, so that a failure can still be rolled back.
  return Exclusive() && !owner_.InTransaction() && !mark_.active;
}

bool TZODAVEBufferedFile::MayFlushBesideMark() const {
  return Exclusive() && !owner_.InTransaction() && mark_.active && !mark_.cache_dropped;
}

bool TZODAVEBufferedFile::FlushBesideMark() {
  // The changes of earlier writes that the marked write has not lent: the mark never puts them back, so writing
  // them keeps it whole. They were listed before the mark, so they stand among the list's first `listed` entries.
  TZODAVEListedBlocks list;
  ForEachCachedInOrder([&](TZODAVEBuffer* buffer) {
    if (buffer->Number() > mark_.blocks_used) return false;
    if (buffer->WriteFlag() && buffer->UseCount() == 0 && !MarkNoted(buffer->Number())) {
      list.PushBack(buffer->Number());
    }
    return true;
  });
  if (list.Empty()) return false;
  struct Prune {
    TZODAVEBufferedFile& file;
    ~Prune() {
      // The written ones leave the list (on every path: a failing run keeps its flags, and its place).
      file.mark_.listed = file.write_buffers_.DropAmongFirst(
          file.mark_.listed, [&](int32_t number) { return !file.table_.Find(number)->WriteFlag(); });
      file.ReleaseWriteArea();
    }
  } prune{*this};
  WriteRuns(list);
  return true;
}

bool TZODAVEBufferedFile::RemoveBuffer() {
  TZODAVEBuffer* candidate = FindReusableBuffer();
  if (candidate == nullptr && MayFlushForRoom() && FlushBuffers()) candidate = FindReusableBuffer();
  if (candidate == nullptr) return false;
  Unlink(candidate);
  DetachBuffer(candidate);  // The buffer is freed here.
  return true;
}

void TZODAVEBufferedFile::AdjustBuffers() {
  const int32_t target = GetMaxBuffers();
  while (BufferCount() > target && RemoveBuffer()) {
  }
  capacity_ = std::max(BufferCount(), target);
}

std::unique_ptr<TZODAVEBuffer> TZODAVEBufferedFile::DetachBuffer(TZODAVEBuffer* buffer) {
  // Only idle clean buffers leave the cache, and a listed buffer is dirty.
  assert(!buffer->WriteFlag());
  std::unique_ptr<TZODAVEBuffer> detached = ReleaseBuffer(buffer);
  if (detached == nullptr) RaiseBufferCorrupt();
  return detached;
}

void TZODAVEBufferedFile::LinkFirst(TZODAVEBuffer* buffer) {
  assert(Caches(buffer));
  // The list's first buffer is more recent than any busy tail's.
  buffer->in_busy_tail_ = false;
  buffer->prev_ = 0;
  buffer->next_ = first_ != nullptr ? first_->Number() : 0;
  if (first_ != nullptr) first_->prev_ = buffer->Number();
  first_ = buffer;
  if (last_ == nullptr) last_ = buffer;
}

void TZODAVEBufferedFile::Unlink(TZODAVEBuffer* buffer) {
  // The tail without this buffer still holds no idle clean one.
  TZODAVEBuffer* const prev = PrevOf(buffer);
  TZODAVEBuffer* const next = NextOf(buffer);
  if (buffer == busy_tail_) busy_tail_ = next;
  buffer->in_busy_tail_ = false;
  if (prev != nullptr) prev->next_ = buffer->next_;
  else first_ = next;
  if (next != nullptr) next->prev_ = buffer->prev_;
  else last_ = prev;
  buffer->prev_ = buffer->next_ = 0;
}

void TZODAVEBufferedFile::PutBuffers(std::span<TZODAVEBuffer* const> buffers) {
  for (TZODAVEBuffer* buffer : buffers) {
    if (buffer == nullptr) continue;
    buffer->DecUseCount();
    // TakeBackBuffer's work for a buffer out of the busy tail while none is dropped: a dirty one is listed.
    if (!dropped_.empty() || buffer->in_busy_tail_) {
      TakeBackBuffer(buffer);
    } else if (buffer->IsDirty() && !buffer->WriteFlag()) {
      buffer->SetWriteFlag(true);
      write_buffers_.PushBack(buffer->Number());
    }
  }
}

void TZODAVEBufferedFile::TakeBackBuffer(TZODAVEBuffer* buffer_to_release) {
  if (!dropped_.empty()) {
    const auto dropped = std::find_if(dropped_.begin(), dropped_.end(),
                                      [&](const auto& buffer) { return buffer.get() == buffer_to_release; });
    if (dropped != dropped_.end()) {
      if (buffer_to_release->UseCount() == 0) dropped_.erase(dropped);
      return;
    }
  }
  if (buffer_to_release->UseCount() == 0 && !buffer_to_release->IsDirty() && InBusyTail(buffer_to_release)) {
    ForgetBusyTail();
  }
  if (buffer_to_release->IsDirty() && !buffer_to_release->WriteFlag()) {
    buffer_to_release->SetWriteFlag(true);
    write_buffers_.PushBack(buffer_to_release->Number());
  }
}

bool TZODAVEBufferedFile::FlushBuffers() {
  // What reaches the disk can no longer be rolled back.
  EndWriteMark();
  TZODAVEListedBlocks list;
  if (Exclusive()) {
    ForEachCachedInOrder([&](TZODAVEBuffer* buffer) {
      if (buffer->WriteFlag() && buffer->UseCount() == 0) list.PushBack(buffer->Number());
      return true;
    });
  } else {
    // The list is taken, not copied: a flush inside a transaction's commit must not hold the list twice.
    list = std::move(write_buffers_);
  }
  write_buffers_.Clear();
  if (list.Empty()) return false;
  struct WriteAreaReset {
    TZODAVEBufferedFile& file;
    ~WriteAreaReset() { file.ReleaseWriteArea(); }
  } reset{*this};
  try {
    WriteRuns(list);
  } catch (...) {
    // The failing run and every later one stay dirty and listed, in their order.
    write_buffers_ = std::move(list);
    throw;
  }
  write_buffers_.Clear();
  return true;
}

void TZODAVEBufferedFile::ReleaseWriteArea() noexcept {
  if (write_area_lender_ != nullptr) {
    write_area_lender_->ReturnWriteRoom(std::move(write_buffer_));
    write_area_lender_ = nullptr;
  } else {
    // To the process's spare rooms, for the next flush of any file.
    GiveSpareRoom(std::move(write_buffer_));
  }
  write_buffer_ = {};
}

void TZODAVEBufferedFile::WriteRuns(TZODAVEListedBlocks& list) {
  const auto most = static_cast<int32_t>(std::clamp<int64_t>(kMostWriteRunBytes / std::max(GetIOBlockSize(), 1), 1,
                                                             std::numeric_limits<int32_t>::max()));
  std::size_t written = 0;
  try {
    list.ForEachRun([&](int32_t first, int32_t length) {
      for (int32_t done = 0; done < length;) {
        const int32_t piece = std::min(length - done, most);
        WriteRun(first + done, piece);
        done += piece;
        written += static_cast<std::size_t>(piece);
      }
    });
  } catch (...) {
    list.DropFront(written);
    throw;
  }
}

void TZODAVEBufferedFile::WriteRun(int32_t first, int32_t count) {
  const int32_t block_size = GetIOBlockSize();
  const auto run = static_cast<size_t>(count);
  // The run's i-th buffer: each listed block is cached (checked before the block is encoded).
  const auto at = [&](size_t i) { return table_.Find(first + static_cast<int32_t>(i)); };
  const auto refused = [](const TZODAVEBuffer* buffer) { return buffer == nullptr || buffer->UseCount() > 0; };
  const size_t run_bytes = run * static_cast<size_t>(block_size);
  const uint8_t* area = nullptr;
  if (run == 1 && refused(at(0))) RaiseBufferCorrupt();
  if (run == 1 && HoldsPreparedForm(*at(0))) {
    // A lone block whose write a commit prepared (most index pages of a journalled commit) is written from its
    // prepared form.
    area = DiskFormOf(*at(0))->bytes.data();
  } else {
    // The run's area is the flush's scratch area, grown to the run's bytes when short (the flush frees it): each
    // block's encode below fills its whole disk form, so what an earlier run left there is overwritten. Each block
    // is checked as its turn comes, in the same visit (a refused one ends the run before anything is written).
    if (write_buffer_.capacity() < run_bytes && run_bytes >= kLeastSpareRoomBytes && write_area_lender_ == nullptr) {
      // A spare room (spare_memory.h), or else the room a guard lends (a commit's journal: its read window, idle
      // while the tables write), is memory the process holds already; the area's bytes need not move with it. A
      // lent room is taken whatever its size: it grows here when short, and the guard keeps it grown. (A small area
      // comes from the allocator's own free blocks.)
      std::vector<uint8_t> room = TakeSpareRoom(run_bytes, std::numeric_limits<size_t>::max());
      if (room.capacity() >= run_bytes) {
        write_buffer_.swap(room);
      } else if (TZODAVEFileWriteHook* const lender = WriteHook()) {
        room = lender->LendWriteRoom();
        if (room.capacity() > 0) {
          write_buffer_.swap(room);
          write_area_lender_ = lender;
        }
      }
      GiveSpareRoom(std::move(room));
    }
    if (write_buffer_.size() < run_bytes) write_buffer_.resize(run_bytes);
    uint8_t* const run_area = write_buffer_.data();
    for (size_t i = 0; i < run; ++i) {
      TZODAVEBuffer* buffer = at(i);
      if (refused(buffer)) RaiseBufferCorrupt();
      uint8_t* disk_form = run_area + i * static_cast<size_t>(block_size);
      if (HoldsPreparedForm(*buffer)) {
        std::memcpy(disk_form, DiskFormOf(*buffer)->bytes.data(), static_cast<size_t>(block_size));
      } else {
        buffer->EncodeTo(disk_form);
      }
    }
    area = run_area;
  }
  const int64_t position = BlockPosition(first);
  {
    TZODAVEFileSectionGuard section(*this);
    Seek(position, kSeekFromBeginning);
    struct RunWrite {
      TZODAVEBufferedFile& file;
      bool done = false;
      ~RunWrite() {
        file.writing_run_ = false;
        // A write that failed part-way leaves the run's bytes on the disk unknown.
        if (!done) ++file.disk_form_stamp_;
      }
    } run_write{*this};
    writing_run_ = true;
    Write(area, static_cast<int32_t>(run_bytes));
    run_write.done = true;
  }
  if (noting_written_) {
    if (written_blocks_.size() + run <= TZODAVEWriteNotes::kMaxNoteBlocks) {
      for (size_t i = 0; i < run; ++i) written_blocks_.push_back(first + static_cast<int32_t>(i));
    } else {
      written_note_whole_ = false;
    }
  }
  owner_.SetWrittenTo(true);
  ++writes_;
  // Only now do the blocks count as written; a read in progress that covers one must not overwrite it.
  for (size_t i = 0; i < run; ++i) {
    TZODAVEBuffer* buffer = at(i);
    buffer->SetWriteFlag(false);
    buffer->SetIsDirty(false);
    if (HoldsPreparedForm(*buffer) && CapturesDiskForms()) {
      buffer->disk_form_pending_ = false;  // Now the file's bytes.
    } else if (const DiskForm* form = DiskFormOf(*buffer); (form != nullptr && form->stamp != 0) ||
                                                            CapturesDiskForms()) {
      NoteDiskForm(*buffer, area + i * static_cast<size_t>(block_size));
    }
    // The file now holds the new form: the image is stale.
    if (!old_images_.Empty()) ForgetOldImage(buffer->Number());
    if (buffer->UseCount() == 0 && InBusyTail(buffer)) ForgetBusyTail();
    const int64_t at = position + static_cast<int64_t>(i) * block_size;
    if (read_size_ > 0 && at >= read_file_pos_ && at < read_file_pos_ + read_size_) {
      buffer->SetReadFlag(true);
      written_during_read_.push_back(buffer->Number());
    }
  }
}

void TZODAVEBufferedFile::FreeBuffers() {
  DropOldImages();
  if (mark_.active) {
    // The blocks the mark noted are gone; a rollback can only re-read the header.
    ClearWriteMark();
    mark_.active = true;
    mark_.cache_dropped = true;
  }
  first_ = last_ = busy_tail_ = nullptr;
  write_buffers_.Clear();
  numbers_.Clear();
  // The forms' rooms go to the process's spare rooms (spare_memory.h), for the next transaction's forms.
  for (auto& [buffer, form] : disk_forms_) GiveSpareRoom(std::move(form.bytes));
  disk_forms_.clear();
  // The idle buffers of the file's block size are kept while they fit kKeptIdleBufferBytes, and those of another
  // Size (index pages) outside the rooms while they also fit kKeptIdleContentSizedBytes; the table frees the others.
  // A table emptied and filled again (a statement's result at each execution) finds its buffers again (GetNewBuffer)
  // and the table's leaves where it left them, up to kKeptTableBytes, instead of making them again. A closed file
  // keeps none.
  const bool open = IsOpen();
  const int32_t block_bytes = open ? GetBufferSize() : -1;
  std::size_t idle_bytes = 0;
  std::size_t content_sized_bytes = 0;
  std::size_t freed_bytes = 0;
  for (const std::unique_ptr<TZODAVEBuffer>& buffer : idle_) {
    const std::size_t bytes = sizeof(TZODAVEBuffer) + static_cast<std::size_t>(buffer->Room());
    idle_bytes += bytes;
    if (buffer->Size() != block_bytes) content_sized_bytes += bytes;
  }
  table_.TakeAll(
      [&](std::unique_ptr<TZODAVEBuffer> buffer) {
        buffer->next_ = buffer->prev_ = 0;
        buffer->in_busy_tail_ = false;
        buffer->has_disk_form_ = false;
        buffer->disk_form_pending_ = false;
        if (buffer->UseCount() > 0) {
          dropped_.push_back(std::move(buffer));
          return;
        }
        const std::size_t bytes = sizeof(TZODAVEBuffer) + static_cast<std::size_t>(buffer->Room());
        const bool block_sized = buffer->Size() == block_bytes;
        if (open && idle_bytes + bytes <= kKeptIdleBufferBytes &&
            (block_sized ||
             (!buffer->data_in_rooms_ && content_sized_bytes + bytes <= kKeptIdleContentSizedBytes))) {
          idle_bytes += bytes;
          if (!block_sized) content_sized_bytes += bytes;
          idle_.push_back(std::move(buffer));
          return;
        }
        freed_bytes += bytes;
      },
      kKeptTableBytes);
  // A large cache freed leaves its pages resident in the middle of the heap: they go back to the system.
  if (freed_bytes >= kReturnedFreedBytes) ReturnFreedMemory();
}

bool TZODAVEBufferedFile::DropBlocks(const std::vector<int32_t>& numbers) {
  bool changed = mark_.active || !write_buffers_.Empty();
  if (!changed) {
    table_.ForEach([&](const TZODAVEBuffer* buffer) {
      changed = buffer->IsDirty() || buffer->WriteFlag();
      return !changed;
    });
  }
  if (changed) {
    FreeBuffers();
    return false;
  }
  // The images are of a transaction's blocks, which no other writer changes; they go as FreeBuffers lets them go.
  DropOldImages();
  for (const int32_t number : numbers) {
    if (TZODAVEBuffer* buffer = FindCachedBuffer(number)) DiscardBuffer(buffer);
  }
  return true;
}

}  // namespace orvelle::db
