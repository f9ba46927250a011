// TZODAVECommitJournal: the rollback journal of one commit in a database folder, so that a commit is all or nothing
// across every table and file of its transaction, for a process killed at any instant and, when the commit forces
// its flushes, for a machine that stops.
//
// The journal is a file beside the lock file: the lock file's name with the extension ".jnl" ("zodave.jnl"). Only
// one commit of the folder writes it at a time: the committer holds the lock file's journal byte
// (database_lock_manager.h) from before it writes the journal until after its commit point, and the write regions
// of its tables from before its first record until after its commit point. A journal with a live head while its
// byte is free was left by a commit that died; it is played back under that byte and the database's write range
// before anything reads (TZODAVEDatabaseLockManager::RecoverInterruptedCommit). Every lock on a table checks once
// it is granted, since a commit can die while the lock waits for it: a live head with the byte free, or with the
// byte held and a record naming the table, sends the lock back to play the journal back first
// (TZODAVEDatabaseLockManager::GrantSound), and so does an exclusive open once the table's files are held
// (ExclusiveOpenSound). An empty journal, or one whose head is cleared, holds nothing to play back.
//
// The file (TZODAVECommitJournalFile) stays between commits: a database makes it at its first journalled commit,
// holds it open, writes each commit's head and records from its start and clears the head in place at the commit
// point (the file keeps its blocks, so the next commit writes over pages the system has already), and deletes it
// when it closes, unless another user still holds it open (the last one deletes it; a database that opens deletes
// a journal without a live head that nobody holds). A database whose lock checks find the journal holds it open too
// and reads its head through the handle from then on.
//
// Life of a journalled commit:
//   Protect      the old bytes of a range a table file's commit is about to overwrite, and the file's old length
//                (given by the table from its header when it knows it: KnowOldLength), noted in memory; each byte
//                once. ProtectImage and ProtectChanges take the old bytes from the
//                caller (the block cache keeps them) instead of reading them back from the file, and
//                ProtectChanges notes only the bytes a block's new form changes. A big commit's notes are written
//                to the journal (unsynced) as they pass 256 KiB, so that it holds no more of them in memory
//   Seal         the notes written to the journal, the first ones with its head in the same write; when the commit
//                forces its flushes, the journal synced, and its folder entry with it the first time
//   ... the tables write. A file guarded by the journal calls BeforeWrite before every write (and every cut): what
//       it overwrites that was not protected yet is protected and sealed first, so no byte is overwritten before
//       its old image is in the journal (and, forced, on the disk). A sync a table's flush asks for is noted
//       (SyncBeforeCommit): the order of the tables' writes among each other does not matter under the journal ...
//   Commit       the files whose flushes asked for a sync synced, each once; then the journal's head cleared: the
//                commit point (forced: the journal is synced after, so the cleared head lasts and finds the tables'
//                writes on the disk)
//   RollBack     on a failure: the old bytes put back, read back from the journal's sealed records (then old
//                lengths, then the files synced), and the journal emptied. When that fails, the journal stays for the
//                next lock on the folder to play back.
//
// Journal layout (little-endian):
//   offset 0   8 bytes   "ORVJRNL2" while the records are to be played back; zeros once the head is cleared
//   offset 8   uint64    the commit's number (drawn at random, never 0; zero once cleared)
//   then records in the order written, each followed by the CRC-32C (db/lib/crypto/crc32c.h) of the commit's number
//   (its 8 bytes) followed by the record's bytes from its kind byte on. A journal headed "ORVJRNL1", left by an
//   earlier version, has no number; its records carry zlib's CRC-32 of their own bytes:
//     file       'F'  uint16 n, n bytes of the file's name (no folder), int64 the file's length before the commit
//     image      'I'  uint16 file (0-based position of its file record), int64 offset, int32 length L, L bytes:
//                     the file's content of [offset, offset + L) before the commit
//   Playback reads records until the end of the file; a record cut short or failing its CRC ends the journal there
//   (nothing it describes was overwritten: a table write follows only whole records, synced first when forced). A
//   commit writes over the blocks of earlier ones, whose records may follow its own: their checks, made from
//   another number, fail, so they end the journal as well. Playback writes every image back, then cuts every file to
//   its old length, syncs the files and empties the journal (and deletes it unless another user holds it open).
//   Playing back twice gives the same files, so a crash during a playback is mended by the next one.
//
// Thread safety: one commit's object, used by the committing thread; the journal file belongs to one database.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/files/write_hook.h"
#include "db/lib/os/os_layer.h"

namespace orvelle::db {

class TZODAVEEngineFile;
class TZODAVEEngineManager;

// A commit's working room (commit_journal.cpp), kept by the journal file between commits so that the next commit
// reuses its allocations.
struct TZODAVECommitJournalRoom {
  using Ranges = std::map<int64_t, int64_t>;  // Ranges of a file, start -> end, disjoint and not touching.
  // A table file the commit writes.
  struct TrackedFile {
    TZODAVEEngineFile* file = nullptr;  // The file (borrowed).
    uint16_t number = 0;                // Position of its file record.
    int64_t old_size = 0;               // Its length before the commit.
    Ranges protected_ranges;            // The ranges noted.
  };
  std::string journal;                              // The journal's bytes not yet spilled (TZODAVECommitJournal).
  std::vector<TrackedFile> files;                   // The files noted: the first file_count (the rest are room).
  size_t file_count = 0;
  std::vector<Ranges::node_type> spare_ranges;      // Range nodes for reuse.
  std::vector<std::pair<int64_t, int64_t>> gaps;    // Unprotected's answer.
  std::vector<std::pair<int64_t, int64_t>> runs;    // The changed runs of one block (ProtectChanges).
  std::vector<uint8_t> block_forms;                 // BlockForms' room.
  std::vector<int64_t> block_positions;             // BlockPositions' room.
  std::vector<uint8_t> read_window;                 // The old bytes of the blocks read at a time from a file, the
                                                    // journal's bytes read back by a rollback, and the area the
                                                    // tables' flushes write from (LendWriteRoom).
  std::vector<TZODAVEEngineFile*> unsynced;         // The files whose syncs wait for the commit (borrowed).
};

// The journal file of one database folder, kept between commits (see above). Opened lazily by the first write.
class TZODAVECommitJournalFile {
 public:
  // REQUIRES: engine outlives the object. Nothing is opened yet.
  TZODAVECommitJournalFile(TZODAVEEngineManager& engine, std::string directory);
  // Closes the journal (it stays in the folder; see Remove).
  ~TZODAVECommitJournalFile();
  TZODAVECommitJournalFile(const TZODAVECommitJournalFile&) = delete;
  TZODAVECommitJournalFile& operator=(const TZODAVECommitJournalFile&) = delete;

  // Writes `count` bytes at `offset`, opening the journal first (made when missing, never emptied on opening).
  // Raises 9218 with the journal's name. REQUIRES (all but Remove's callers): the folder's journal byte held.
  void WriteAt(int64_t offset, const void* bytes, int32_t count);
  // Reads `count` bytes at `offset` of the open journal. Raises 9218 with the journal's name when they cannot all be
  // read.
  void ReadAt(int64_t offset, void* bytes, int32_t count);
  // Cuts the journal back to nothing (nothing when it is not open). Raises 9218.
  void Empty();
  // Syncs the journal, and the first time also its folder, so that its entry lasts. Raises 9218.
  void Sync();
  bool IsOpen() const { return handle_ != kInvalidFileHandle; }
  // The journal's full name.
  const std::string& Name() const { return name_; }
  // Opens the journal (shared, as WriteAt does) when it exists, never making it: true when it is open. Nobody
  // deletes the journal while a user holds it open, so the handle then shows the folder's journal. Never raises.
  bool OpenExisting() noexcept;
  // Whether the open journal starts with a live head (records to play back); false when not open. Never raises.
  bool Live() const noexcept;
  // Whether the open journal has a live head and one of its whole records names a file (its name without folder)
  // for which `names` answers true. Read through the handle in pieces, going on from where the last call stopped
  // while the head is the same (a live commit only adds records), from the start otherwise. A journal listing more
  // files than a commit can have counts as naming any. False when not open or not live. Raises only
  // std::bad_alloc; a read that fails ends the walk.
  bool LiveRecordsName(const std::function<bool(std::string_view)>& names);
  // Clears the head in place: the commit point. Raises 9218.
  void ClearHead();
  // Closes the journal, leaving it in the folder. Never raises.
  void Close() noexcept;
  // A number for the next commit's head: never 0, and not the last one's.
  uint64_t NextCommitNumber();
  // Closes the journal and deletes it when it has no live head and no other user holds it open. Never raises.
  void Remove() noexcept;
  // A commit's working room, kept here between commits so that its allocations are reused.
  TZODAVECommitJournalRoom TakeRoom() { return std::move(room_); }
  void ReturnRoom(TZODAVECommitJournalRoom room) { room_ = std::move(room); }

 private:
  [[noreturn]] void RaiseWriteError();

  TZODAVEEngineManager& engine_;                 // The engine (borrowed).
  std::string name_;                             // The journal's full name.
  std::string directory_;                        // Its folder, with its "/".
  TZODAVEFileHandle handle_ = kInvalidFileHandle;  // The OS layer's handle while open (a shared open).
  bool folder_synced_ = false;                   // The folder was synced since the journal was opened.
  TZODAVECommitJournalRoom room_;                // The last commit's working room.
  std::mt19937_64 numbers_;                      // The commits' numbers, drawn at random.
  uint64_t last_number_ = 0;                     // The last number given.
  // What LiveRecordsName read of the live journal: its head, the names of its file records and the end of the
  // last whole record walked.
  std::string walked_head_;
  std::vector<std::string> walked_names_;
  int64_t walked_to_ = 0;
  std::string walk_piece_;                       // The bytes of one piece read.
};

class TZODAVECommitJournal final : public TZODAVEFileWriteHook {
 public:
  // The journal's file name in a folder (with its "/") for the engine's lock file name: its base name in lower
  // case, so that engines given the lock file's name in other cases make the journal under one spelling.
  static std::string JournalName(const TZODAVEEngineManager& engine, std::string_view directory);
  // Whether the folder holds a journal to play back (one with a live head), asked for by its spelling
  // (TZODAVEOSLayer::SpelledFileSize), then opened and its head read.
  static bool Pending(TZODAVEEngineManager& engine, std::string_view directory);
  // Plays back the journal of `directory` (see above), empties it and deletes it unless another user holds it open;
  // nothing when there is none. Raises the engine file errors of the journal and of the table files (the journal
  // then stays). REQUIRES: the journal byte and the database write range held
  // (TZODAVEDatabaseLockManager::RecoverInterruptedCommit).
  static void PlayBack(TZODAVEEngineManager& engine, std::string_view directory);

  // REQUIRES: engine and file outlive the journal; the caller holds the folder's journal byte; the file is empty.
  TZODAVECommitJournal(TZODAVEEngineManager& engine, TZODAVECommitJournalFile& file, bool force_flush);
  // Hands the commit's working room back to the file.
  ~TZODAVECommitJournal() override;
  TZODAVECommitJournal(const TZODAVECommitJournal&) = delete;
  TZODAVECommitJournal& operator=(const TZODAVECommitJournal&) = delete;

  // Notes the old bytes of [offset, offset + length) of `file` that lie within its length before the commit, read
  // from the file. REQUIRES: the file stays open until Commit or RollBack.
  void Protect(TZODAVEEngineFile& file, int64_t offset, int64_t length);
  // As Protect, with the old bytes of [offset, offset + length) given (the file's content as it stands).
  void ProtectImage(TZODAVEEngineFile& file, int64_t offset, const uint8_t* old_bytes, int32_t length);
  // As ProtectImage for a range that the commit overwrites with new_bytes: only the bytes that differ are noted,
  // the whole range counts as protected.
  void ProtectChanges(TZODAVEEngineFile& file, int64_t offset, const uint8_t* old_bytes, const uint8_t* new_bytes,
                      int32_t length);
  // Takes the length `file` had before the commit from the caller (what the header the file last read or wrote says
  // it holds), so that the journal need not ask the file for it; nothing when the commit noted the file already.
  // REQUIRES: old_size is the file's length (TZODAVETableManager::ProtectCommitWrites).
  void KnowOldLength(TZODAVEEngineFile& file, int64_t old_size) { (void)Track(file, old_size); }
  // What the records of some old bytes take in the journal at most: their bytes and how many they are.
  struct ImageRoom {
    int64_t bytes = 0;
    int64_t records = 0;
    ImageRoom& operator+=(const ImageRoom& more) {
      bytes += more.bytes;
      records += more.records;
      return *this;
    }
  };
  // The room of the old bytes of `blocks` blocks of `block_size` bytes each, noted by ProtectChanges (which may cut a
  // block into several records), ProtectImage or Protect.
  static ImageRoom RoomForBlocks(int64_t blocks, int32_t block_size);
  // The room of the file records of `files` files, at their longest names.
  static ImageRoom RoomForFiles(int32_t files);
  // Makes room at once for `room` more, so that noting that much moves nothing noted before: the journal's bytes
  // held grow to what they hold plus the room (at most what a commit holds in memory), not to twice their size as
  // they would one note at a time. Notes nothing; nothing when the room is there already. The room stays for the
  // commits after, as all of a commit's room does.
  void ReserveRoom(const ImageRoom& room);
  // Room for a block's old and new disk forms (2 x block_size bytes) while a caller compares them for
  // ProtectChanges; valid until the next call.
  uint8_t* BlockForms(int32_t block_size);
  // Room for the positions of the blocks a caller gathers for ProtectBlocksFromFile, empty; valid until the next
  // call.
  std::vector<int64_t>& BlockPositions();
  // The bytes a block's write will write (block_size bytes), given its position: its prepared form, or its encode
  // into `room` (block_size bytes).
  using NewFormOf = std::function<const uint8_t*(int64_t position, uint8_t* room)>;
  // As ProtectChanges for each block of block_size bytes at `positions` (in any order; they are sorted here), whose
  // old bytes the caller does not know: they are read from the file in ascending order, several blocks to a read
  // (the blocks within a window of at most 64 KiB that follow each other with short gaps, whose bytes are read
  // with them), and compared with the block's new form, new_form_of(position, room), so that only the bytes that
  // differ are noted. A block's new form must be what the commit writes there. Nothing is noted at or past the
  // file's old length. REQUIRES: the file stays open until Commit or RollBack.
  void ProtectBlocksFromFile(TZODAVEEngineFile& file, int32_t block_size, std::vector<int64_t>& positions,
                             const NewFormOf& new_form_of);
  // Writes what was noted since the last Seal to the journal; synced when forced.
  void Seal();
  // The hook's call before a write of `num_bytes` at `position` (0: a cut there): Protect and Seal.
  void BeforeWrite(TZODAVEEngineFile& file, int64_t position, int32_t num_bytes) override;
  // The hook's call in place of a sync of `file`: noted for Commit, once per file.
  void SyncBeforeCommit(TZODAVEEngineFile& file) override;
  // The read window of ProtectBlocksFromFile, idle once the tables write, lent to one flush at a time for its write
  // area (a big commit's first flush would otherwise take that much fresh memory beside it), and taken back.
  std::vector<uint8_t> LendWriteRoom() override;
  void ReturnWriteRoom(std::vector<uint8_t>&& room) override;
  // Syncs the files noted by SyncBeforeCommit, then clears the journal's head (synced when forced): the commit is
  // done. Raises the files' write error (9218) when a sync fails: nothing is committed then (RollBack). REQUIRES:
  // no file is hooked to this journal.
  void Commit();
  // Puts back what was sealed through the commit's own files, its old bytes read back from the journal in the order
  // noted, cuts them to their old lengths, syncs them and empties the journal. Raises when that fails (the journal
  // stays). REQUIRES: no file is hooked to this journal.
  void RollBack();
  // Bytes of old images noted so far (for tests and statistics).
  int64_t ImageBytes() const { return image_bytes_; }

 private:
  using TrackedFile = TZODAVECommitJournalRoom::TrackedFile;
  // The file's entry, made (with its file record) on first use, with old_size as its old length when that is not
  // negative, else the file's length as it stands. Valid until the next call.
  TrackedFile& Track(TZODAVEEngineFile& file, int64_t old_size = -1);
  // The parts of [from, to) not protected yet, as (start, end) pairs in ascending order; [from, to) then counts as
  // protected. `to` is already bounded by the file's old length.
  // (The result is room_.gaps, valid until the next call.)
  const std::vector<std::pair<int64_t, int64_t>>& Unprotected(TrackedFile& tracked, int64_t from, int64_t to);
  // Notes [from, to) of the file's old content read from the file (the section of the file held).
  void NoteImage(TZODAVEEngineFile& file, TrackedFile& tracked, int64_t from, int64_t to);
  // Writes the bytes held since the last write to the journal (not synced) and empties the room they took: a big
  // commit holds a bounded part of its journal in memory, not all of it. A Seal makes them count.
  void Spill();
  // Notes [at, at + length) of the file's old content from `bytes`.
  void NoteImageBytes(const TrackedFile& tracked, int64_t at, const uint8_t* bytes, int32_t length);
  // Writes the old bytes of every image record sealed back to its file, in the order noted, reading the records
  // back from the journal (a Seal writes all that was noted before it).
  void PutBackSealedImages();

  TZODAVEEngineManager& engine_;                     // The engine (borrowed).
  TZODAVECommitJournalFile& file_;                   // The journal file (borrowed).
  bool force_flush_;                                 // Sync the journal before any table write.
  TZODAVECommitJournalRoom room_;                    // The working room, taken from the file.
  std::string& journal_;                             // room_.journal.
  int64_t journal_end_ = 0;                          // Bytes of the journal written to the file so far.
  int64_t sealed_end_ = 0;                           // Of those, the ones the last Seal made count.
  size_t journal_base_ = 0;                          // Where journal_'s first byte stands in the journal.
  int64_t image_bytes_ = 0;                          // Old bytes noted.
  uint32_t seed_ = 0;  // The CRC-32C of the commit's number: the records' checks start from it.
};

}  // namespace orvelle::db
