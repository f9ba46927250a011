// TZODAVECommitJournal: the rollback journal of one commit in a database folder, so that a commit is all or nothing
// across every table and file of its transaction, for a process killed at any instant and, when the commit forces
// its flushes, for a machine that stops.
//
// The journal is a file beside the lock file: the lock file's name with the extension ".jnl" ("zodave.jnl"). It
// exists only while a commit writes, and only one commit of the folder writes at a time: the committer holds the
// lock file's journal byte (database_lock_manager.h) from before the journal is made until after it is gone. A
// journal found while its byte is free was left by a commit that died; it is played back under that byte and the
// database's write range before anything reads (TZODAVEDatabaseLockManager::RecoverInterruptedCommit).
//
// Life of a journalled commit:
//   Begin        the journal created empty (a journal left over is played back first, by the caller's lock manager)
//   Protect      the old bytes of a range a table file's commit is about to overwrite, and the file's old length,
//                noted in memory; each byte once
//   Seal         the notes appended to the journal; when the commit forces its flushes, the journal synced, and its
//                folder entry with it the first time
//   ... the tables write. A file guarded by the journal calls BeforeWrite before every write (and every cut): what
//       it overwrites that was not protected yet is protected and sealed first, so no byte is overwritten before
//       its old image is in the journal (and, forced, on the disk) ...
//   Commit       the journal deleted: the commit point (forced: the table files were synced by the tables' flushes
//                before, and the folder is synced after, so the deletion lasts)
//   RollBack     on a failure: the journal played back (old bytes, then old lengths, then synced) and deleted. When
//                the playback itself fails, the journal stays for the next process to play back.
//
// Journal layout (little-endian):
//   offset 0   8 bytes   "ORVJRNL1"
//   then records in the order written, each followed by the CRC-32 (zlib) of its bytes from its kind byte on:
//     file       'F'  uint16 n, n bytes of the file's name (no folder), int64 the file's length before the commit
//     image      'I'  uint16 file (0-based position of its file record), int64 offset, int32 length L, L bytes:
//                     the file's content of [offset, offset + L) before the commit
//   Playback reads records until the end of the file; a record cut short or failing its CRC ends the journal there
//   (nothing it describes was overwritten: a table write follows only whole records, synced first when forced). It
//   writes every image back, then cuts every file to its old length, syncs the files and deletes the journal.
//   Playing back twice gives the same files, so a crash during a playback is mended by the next one.
//
// Thread safety: one commit's object, used by the committing thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/files/write_hook.h"

namespace orvelle::db {

class TZODAVEEngineFile;
class TZODAVEEngineManager;

class TZODAVECommitJournal final : public TZODAVEFileWriteHook {
 public:
  // The journal's file name in a folder (with its "/") for the engine's lock file name: its base name in lower
  // case, so that engines given the lock file's name in other cases make the journal under one spelling.
  static std::string JournalName(const TZODAVEEngineManager& engine, std::string_view directory);
  // Whether the folder holds a journal to play back, asked for by its spelling (TZODAVEOSLayer::SpelledFileSize).
  static bool Pending(TZODAVEEngineManager& engine, std::string_view directory);
  // Plays back the journal of `directory` (see above) and deletes it; nothing when there is none. Raises the engine
  // file errors of the journal and of the table files (the journal then stays). REQUIRES: the journal byte and the
  // database write range held (TZODAVEDatabaseLockManager::RecoverInterruptedCommit).
  static void PlayBack(TZODAVEEngineManager& engine, std::string_view directory);

  // REQUIRES: engine outlives the journal; the caller holds the folder's journal byte.
  TZODAVECommitJournal(TZODAVEEngineManager& engine, std::string directory, bool force_flush);
  // Closes the journal file without deleting it (a commit that neither committed nor rolled back leaves it).
  ~TZODAVECommitJournal() override;
  TZODAVECommitJournal(const TZODAVECommitJournal&) = delete;
  TZODAVECommitJournal& operator=(const TZODAVECommitJournal&) = delete;

  // Creates the journal, empty but for its head (Seal does so when nothing has been sealed yet). Raises the engine
  // file errors.
  void Begin();
  // Notes the old bytes of [offset, offset + length) of `file` that lie within its length before the commit.
  // REQUIRES: the file stays open until Commit or RollBack.
  void Protect(TZODAVEEngineFile& file, int64_t offset, int64_t length);
  // Appends what Protect noted since the last Seal; synced when forced.
  void Seal();
  // The hook's call before a write of `num_bytes` at `position` (0: a cut there): Protect and Seal.
  void BeforeWrite(TZODAVEEngineFile& file, int64_t position, int32_t num_bytes) override;
  // Deletes the journal: the commit is done.
  void Commit();
  // Puts back what the journal holds through the commit's own files, cuts them to their old lengths, syncs them and
  // deletes the journal. Raises when that fails (the journal stays). REQUIRES: no file is hooked to this journal.
  void RollBack();
  // Bytes of old images noted so far (for tests and statistics).
  int64_t ImageBytes() const { return image_bytes_; }

 private:
  // A table file the commit writes.
  struct TrackedFile {
    TZODAVEEngineFile* file = nullptr;     // The file (borrowed).
    uint16_t number = 0;                   // Position of its file record.
    int64_t old_size = 0;                  // Its length before the commit.
    std::map<int64_t, int64_t> protected_; // Ranges noted, start -> end, disjoint and not touching.
  };
  TrackedFile& Track(TZODAVEEngineFile& file);
  // Notes [from, to) of the file's old content (the section of the file held).
  void NoteImage(TZODAVEEngineFile& file, TrackedFile& tracked, int64_t from, int64_t to);
  // Closes the journal file and deletes it, syncing the folder when forced.
  void DeleteJournal();

  // An old image noted, kept for a rollback in this process.
  struct Image {
    TZODAVEEngineFile* file = nullptr;  // The file (borrowed).
    int64_t offset = 0;
    std::string bytes;
  };

  TZODAVEEngineManager& engine_;                     // The engine (borrowed).
  std::string directory_;                            // The folder, with its "/".
  bool force_flush_;                                 // Sync the journal before any table write.
  std::unique_ptr<TZODAVEEngineFile> journal_;       // The journal file while it exists.
  std::map<const TZODAVEEngineFile*, TrackedFile> files_;  // The files noted, by their engine file (borrowed key).
  std::string pending_;                              // Records noted but not appended yet.
  std::vector<Image> images_;                        // Every image noted, in order.
  size_t sealed_images_ = 0;                         // The first images_ that are in the journal.
  int64_t journal_end_ = 0;                          // Bytes appended so far.
  int64_t image_bytes_ = 0;                          // Old bytes noted.
  bool folder_synced_ = false;                       // The journal's folder entry was synced (forced commits).
};

}  // namespace orvelle::db
