// A table's part of a commit under its database folder's journal (database/commit_journal.h): the write region
// taken ahead of the commit and held to its end, the old bytes of what the flush will write, the guard on the
// table's files, and the way out of a commit whose journal was played back.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/engine/database/commit_journal.h"
#include "db/engine/locks/table_lock_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/data_header.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

// Where every table file's header keeps its end counter: one more than the blocks the file holds.
constexpr int32_t kCommitEndCounterOffset = 29;

// The blocks whose old bytes the journal reads from the file are gathered in a list up to this many; more of them
// (a change of a tenth of a big table's records) are noted as bits by block number and handed to the journal in
// ascending lists of this many. A list of them all, eight bytes a block, was fresh memory in every big commit (736 KB
// for 92,000 blocks, a page fault a page); the bits of a file of a million blocks take 125 KB, and the list's room
// (64 KiB) stays with the journal for the next commit.
constexpr size_t kMostListedUnknownBlocks = size_t{8} << 10;

// The length of a table file by the header image it last read or wrote (the header on the disk, as the journal
// takes it for the header's old bytes): the header and the blocks its end counter counts. That is the file's
// length for a table whose header checks pass; bytes that a writer who died left past those blocks belong to no
// block, and a playback cuts them off with the commit's own. -1 when no image is known or its counter counts
// nothing. REQUIRES: the image is plain (a data file's always is; an index or BLOB file's in a table without
// encryption).
int64_t CommitLengthByHeader(const TZODAVEBufferedFile& file) {
  const uint8_t* image = file.HeaderImage();
  if (image == nullptr) return -1;
  const auto next_ending = GetLittleEndian<int32_t>(image + kCommitEndCounterOffset);
  if (next_ending < 1) return -1;
  return file.HeaderSize() + static_cast<int64_t>(next_ending - 1) * file.IOBlockSize();
}

// The blocks listed for the commit's writes that may have old bytes: those listed less the ones past the file's old
// length (when given), which the commit made and so listed all (a block of them written before the commit, no longer
// listed, only makes the count smaller).
int64_t OldBlocksListed(const TZODAVEBufferedFile& file, int64_t old_size) {
  const int32_t block_size = file.IOBlockSize();
  if (old_size < 0 || block_size <= 0) return file.WriteBufferCount();
  const int64_t old_blocks = std::max<int64_t>(old_size - file.HeaderSize(), 0) / block_size;
  const int64_t made = std::max<int64_t>(int64_t{file.IOBlocksUsed()} - old_blocks, 0);
  return std::max<int64_t>(file.WriteBufferCount() - made, 0);
}

}  // namespace

void TZODAVETableManager::TakeCommitRegion() {
  if (read_only_ || !in_transaction_ || IsRemote() || !restricted_transaction_ || table_lock_manager_ == nullptr) {
    return;
  }
  table_lock_manager_->WriteLock(/*trans_lock=*/false);
  commit_region_held_ = true;
}

void TZODAVETableManager::ReleaseCommitRegion(bool release_locks) noexcept {
  if (!commit_region_held_) return;
  commit_region_held_ = false;
  try {
    table_lock_manager_->WriteUnlock(/*trans_unlock=*/false);
    if (release_locks) table_lock_manager_->TransUnlock();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a lock byte that cannot be released goes with the process.
  }
}

void TZODAVETableManager::ProtectCommitWrites(TZODAVECommitJournal& journal) {
  // A table whose blocks did not change usually writes nothing; what it writes all the same is noted by the guard.
  const auto listed = [](const TZODAVEBufferedFile& file) {
    return file.IsOpen() && !file.InMemory() && file.WriteBufferCount() > 0;
  };
  const bool blob_listed = BlobFileInUse() && listed(*blob_file_);
  if (!listed(*data_file_) && !listed(*index_file_) && !blob_listed) return;
  const bool plain_headers = !data_file_->Encrypted();
  // The length the journal takes for the file, when the table gives it: the old length from the header whose image
  // the journal takes as the header's old bytes, no seek to the file's end. A data file's header is plain also in an
  // encrypted table.
  const auto old_size_of = [&](const TZODAVEBufferedFile& file, bool with_header) {
    return with_header && (plain_headers || &file == data_file_.get()) ? CommitLengthByHeader(file) : int64_t{-1};
  };
  // The journal's room for every record to come, made at once: grown one note at a time, its bytes would be copied
  // again at each doubling. Too small a room (OldBlocksListed) only lets the journal grow as it did. A file whose old
  // length the table does not give gets no room of its own.
  TZODAVECommitJournal::ImageRoom room = TZODAVECommitJournal::RoomForFiles(3);
  const auto room_of = [&](const TZODAVEBufferedFile& file, bool with_header) {
    if (!file.IsOpen() || file.InMemory()) return;
    if (with_header) {
      room += TZODAVECommitJournal::RoomForBlocks(1, std::max(TZODAVEBufferedFile::kHeaderImageSize, kTableHeaderSize));
    }
    const int64_t old_size = old_size_of(file, with_header);
    const int32_t block_size = file.IOBlockSize();
    if (old_size < 0 || block_size <= 0) return;
    room += TZODAVECommitJournal::RoomForBlocks(OldBlocksListed(file, old_size), block_size);
  };
  room_of(*data_file_, /*with_header=*/true);
  room_of(*index_file_, listed(*index_file_));
  if (BlobFileInUse()) room_of(*blob_file_, blob_listed);
  journal.ReserveRoom(room);
  const auto protect = [&](TZODAVEBufferedFile& file, bool with_header) {
    if (!file.IsOpen() || file.InMemory()) return;
    const int64_t old_size = old_size_of(file, with_header);
    if (with_header) {
      if (old_size >= 0) journal.KnowOldLength(file, old_size);
      if (const uint8_t* image = file.HeaderImage()) {
        journal.ProtectImage(file, 0, image, TZODAVEBufferedFile::kHeaderImageSize);
      } else {
        journal.Protect(file, 0, kTableHeaderSize);
      }
    }
    const int32_t block_size = file.IOBlockSize();
    const int64_t header_size = file.HeaderSize();
    uint8_t* scratch = journal.BlockForms(block_size);
    const auto number_at = [&](int64_t position) {
      return static_cast<int32_t>((position - header_size) / block_size + 1);
    };
    // The blocks whose old bytes the cache does not know (beyond the images and forms it keeps), gathered for the
    // journal to read them from the file after the walk: in ascending order and several to a read, where a read of
    // each, in the order listed, cost a system call per block. Listed up to kMostListedUnknownBlocks, then as bits.
    std::vector<int64_t>& unknown = journal.BlockPositions();
    std::vector<uint64_t> unknown_bits;  // Bit n % 64 of word n / 64: block n; empty while they are listed.
    // Out of line: a commit whose blocks the cache knows (every small one) pays nothing for it per block.
    const auto note_unknown = [&](int32_t number, int64_t position) __attribute__((noinline)) {
      if (unknown_bits.empty()) {
        if (unknown.size() < kMostListedUnknownBlocks) {
          // Room for the blocks listed that may have old bytes, made with the first: grown one block at a time,
          // the list was copied at each doubling.
          if (unknown.empty()) {
            unknown.reserve(std::min(static_cast<size_t>(OldBlocksListed(file, old_size)), kMostListedUnknownBlocks));
          }
          unknown.push_back(position);
          return;
        }
        unknown_bits.resize(static_cast<size_t>(std::max(file.IOBlocksUsed(), number)) / 64 + 1);
        for (const int64_t listed : unknown) {
          const auto bit = static_cast<size_t>(number_at(listed));
          unknown_bits[bit / 64] |= uint64_t{1} << (bit % 64);
        }
        unknown.clear();
      }
      const auto bit = static_cast<size_t>(number);
      if (bit / 64 >= unknown_bits.size()) unknown_bits.resize(bit / 64 + 1);
      unknown_bits[bit / 64] |= uint64_t{1} << (bit % 64);
    };
    // The flush writes the new forms prepared here (a file keeping disk forms) without encoding them again.
    const auto protect_block = [&](int64_t position, TZODAVEBuffer& buffer) {
      const TZODAVEBufferedFile::WriteForms forms = file.PrepareWrite(buffer, scratch);
      if (forms.old_form == nullptr) {
        // A block new to the file (at or past its old length, when known) has no old bytes to read.
        if (old_size < 0 || position < old_size) note_unknown(buffer.Number(), position);
        return;
      }
      journal.ProtectChanges(file, position, forms.old_form, forms.new_form, block_size);
    };
    if (old_size < 0 || file.KeepsDiskForms()) {
      file.ForEachListedBlock(protect_block);
    } else {
      // A block that starts at or past the file's old length has no old bytes (every record a bulk load appended),
      // and a file keeping no disk forms prepares nothing for its write: the journal would note nothing for it, so
      // the block is not even looked up (a load's commit touched each appended record here once more only for this).
      file.ForEachListedRange([&](int64_t position, int32_t /*length*/) {
        if (position >= old_size) return;
        protect_block(position, *file.FindCachedBuffer(number_at(position)));
      });
    }
    // What the flush writes for each of them: the form prepared above, or the block encoded now (as the flush will).
    const auto new_form_of = [&](int64_t position, uint8_t* room) {
      return file.NewForm(*file.FindCachedBuffer(number_at(position)), room);
    };
    // In ascending order, as the journal sorts a list: the same blocks compared and noted in the same order.
    for (size_t word = 0; word < unknown_bits.size(); ++word) {
      for (uint64_t bits = unknown_bits[word]; bits != 0; bits &= bits - 1) {
        const auto number = static_cast<int64_t>(word * 64) + std::countr_zero(bits);
        unknown.push_back(header_size + (number - 1) * block_size);
        if (unknown.size() < kMostListedUnknownBlocks) continue;
        journal.ProtectBlocksFromFile(file, block_size, unknown, new_form_of);
        unknown.clear();
      }
    }
    journal.ProtectBlocksFromFile(file, block_size, unknown, new_form_of);
    // The journal holds the old bytes of every listed block now: the flush need not forget their images one by one.
    file.ForgetOldImages();
  };
  // The data header moves whenever any file of the table changed (FlushBuffers' change stamp).
  protect(*data_file_, /*with_header=*/true);
  protect(*index_file_, listed(*index_file_));
  if (BlobFileInUse()) protect(*blob_file_, blob_listed);
}

void TZODAVETableManager::GuardCommitWrites(TZODAVEFileWriteHook* guard) noexcept {
  for (TZODAVEBufferedFile* file :
       {static_cast<TZODAVEBufferedFile*>(data_file_.get()), static_cast<TZODAVEBufferedFile*>(index_file_.get()),
        static_cast<TZODAVEBufferedFile*>(blob_file_.get())}) {
    if (file != nullptr && !file->InMemory()) file->SetWriteHook(guard);
  }
}

void TZODAVETableManager::KeepOldImages(bool keep) noexcept {
  for (TZODAVEBufferedFile* file :
       {static_cast<TZODAVEBufferedFile*>(data_file_.get()), static_cast<TZODAVEBufferedFile*>(index_file_.get()),
        static_cast<TZODAVEBufferedFile*>(blob_file_.get())}) {
    if (file != nullptr) file->SetKeepOldImages(keep && !file->InMemory());
  }
}

void TZODAVETableManager::AbandonCommit() noexcept {
  in_transaction_ = false;
  KeepOldImages(false);
  if (!IsRemote()) {
    try {
      FreeBuffers(/*adjust_buffers=*/true, /*read_headers=*/true, /*read_indexes=*/false);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the table's next use reports headers that do not read.
    }
  }
  try {
    UnlockAll(/*transaction_locks=*/true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): locks that cannot be released go with the process.
  }
  ReleaseCommitRegion(/*release_locks=*/true);
  if (!IsRemote() && restricted_transaction_ && table_lock_manager_ != nullptr) {
    try {
      table_lock_manager_->TransUnlock();
    } catch (...) {  // NOLINT(bugprone-empty-catch): as above.
    }
  }
}

}  // namespace orvelle::db
