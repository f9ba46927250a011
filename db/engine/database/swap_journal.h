// TZODAVESwapJournal: the journal of one replacement of a table's files by new ones (the work table of an alter
// or an optimization, the files of a restore), so that a process killed or a machine stopped at any step leaves,
// once the table is next opened, either the old table or the new one, whole, and no work file behind.
//
// The journal lies in the table's folder: "~", the table's name, the extension ".swp". Its maker creates it
// exclusively and holds it open until the replacement is over (a held journal is left alone: its replacement is
// alive, and the table's sharing and locks keep others out). A journal found free was left by a replacement that
// died; the next open of the table (TZODAVEDatabaseManager::OpenTable) settles it first (Recover):
//   - without its plan, or with a plan none of whose steps has begun (every move's source still there, no live
//     file holding its new content): the replacement had not begun to change the table's files. Every work file
//     the journal names is deleted; the table is the old one.
//   - with its plan and a step begun: the new files were complete and synced before the plan was. The steps are
//     done in order and each leaves a lasting mark (below); the last marked step and every one before it are done,
//     the steps after it are carried out, the folders synced, the files planned for deletion deleted: the table is
//     the new one. (A step's own mark alone would mislead: a later step may put a file back under the name an
//     earlier one moved away.)
//   The journal is deleted last, so a crash during a recovery is settled by the next one.
// Two kinds of step put a new file in place:
//   move       a rename of `from` to `to`; marked once `from` is gone (a file under `to` before the replacement
//              began must be gone before its first step, and no later step may have `to` as its source).
//   exchange   the new file `fresh` takes the place of `live`, by an atomic exchange of the two names (the old
//              content then lies under `fresh`) or, where the file system cannot exchange, by renaming `live` to
//              `aside` and `fresh` to `live`. The plan holds the new content's size and CRC-32: the step is done
//              when `fresh` is gone or `live` holds that content. Old content left under `fresh` or `aside` is
//              deleted with the step.
//
// Life of a replacement with a journal:
//   construct    nothing on disk yet
//   AddWorkFiles names the files of the new table while they are made or moved (work table, staged copies):
//                the journal is created (with its folder entry synced) and the names appended, synced
//   PlanMove, PlanExchange, PlanDelete   the steps that put the new files in place and the files to delete
//                afterwards, kept in memory
//   Commit       the plan appended and synced: from here on the replacement is carried to its end, also after a
//                crash. REQUIRES: every new file is synced, and each planned target is free
//   Finish       the journal deleted (after the steps and their folder syncs). Its deletion is not synced: one
//                lost with the machine brings back a plan already carried out, which a recovery finds done
//   Abandon      the journal deleted after the caller took the replacement back in this process
//   destroy      a journal neither finished nor committed is deleted (the caller took its work back); a committed
//                one that was not finished stays for the next open to finish. Never raises.
//
// Journal layout (little-endian):
//   offset 0   8 bytes   "ORVSWAP1"
//   then blocks, each: 1 byte kind, uint32 payload length n (at most 1 MiB), n bytes payload, then the CRC-32
//   (zlib) of the kind, length and payload bytes. A name is a uint16 length (1 to 4,096) and that many bytes.
//     'W'  uint16 count, count names: files of the new table not in place yet (deleted when undone)
//     'P'  uint16 steps, each a kind byte and its fields: 'M' two names (from, to), or 'X' three names (live,
//          fresh, aside), int64 the new content's size, uint32 its CRC-32; then uint16 deletes, that many names
//   A block cut short or failing its CRC ends the journal there; a journal without a whole 'P' is undone.
//
// Other processes: a replacement holds the table's read/write region of the lock file (TZODAVETableSwapLock) from
// before it checks that nobody holds the table's files until its journal is gone, and an open that finds a journal
// settles it under that region (RecoverUnderLock), so no process opens the table's files half-way through the steps
// or while another settles them.
//
// Thread safety: one replacement's object, used by its thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/os/os_layer.h"

namespace orvelle::db {

class TZODAVEDatabaseLockManager;
class TZODAVEEngineManager;
class TZODAVETableLockManager;

// Holds a table's read/write region in its database's lock file, as a writer does, while it lives: other processes
// neither lock nor (through TZODAVESwapJournal::RecoverUnderLock) open the table meanwhile. Nothing is taken
// without a lock manager, or when this process holds the region already.
class TZODAVETableSwapLock {
 public:
  // Waits up to the engine's WriteLockTimeout; raises 10227 when it passes, and the lock file's errors.
  TZODAVETableSwapLock(TZODAVEDatabaseLockManager* lock_manager, std::string_view table_name);
  // Releases what the constructor took. Never raises.
  ~TZODAVETableSwapLock();
  TZODAVETableSwapLock(const TZODAVETableSwapLock&) = delete;
  TZODAVETableSwapLock& operator=(const TZODAVETableSwapLock&) = delete;

 private:
  TZODAVETableLockManager* table_ = nullptr;  // The table's locks (the lock manager's), while this object took them.
};

class TZODAVESwapJournal {
 public:
  // The journal's full name for a table of the folder `directory` (with its "/").
  static std::string JournalName(const TZODAVEEngineManager& engine, std::string_view directory,
                                 std::string_view table_name);
  // Settles the journal a replacement of the table left (see above); nothing when there is none or a replacement
  // holds it. Raises the engine error of a read, rename or sync that fails (the journal then stays).
  static void Recover(TZODAVEEngineManager& engine, std::string_view directory, std::string_view table_name,
                      std::string_view database_name);
  // Recover under the table's region of the lock file (lock_manager may be null: no lock), taken only when a
  // journal exists. Raises as Recover and TZODAVETableSwapLock do.
  static void RecoverUnderLock(TZODAVEEngineManager& engine, TZODAVEDatabaseLockManager* lock_manager,
                               std::string_view directory, std::string_view table_name,
                               std::string_view database_name);

  // REQUIRES: engine outlives the journal; `directory` ends with "/" (or is empty for the working folder).
  TZODAVESwapJournal(TZODAVEEngineManager& engine, std::string directory, std::string table_name,
                     std::string database_name);
  ~TZODAVESwapJournal();
  TZODAVESwapJournal(const TZODAVESwapJournal&) = delete;
  TZODAVESwapJournal& operator=(const TZODAVESwapJournal&) = delete;

  // Appends the names (full names) of files of the new table, synced, creating the journal the first time (a
  // journal left over is settled first). Raises the engine errors (11013 while another replacement holds it: the
  // create then finds the journal held).
  void AddWorkFiles(std::span<const std::string> names);
  // Plans the rename of `from` to `to` (full names; kept in memory until Commit).
  void PlanMove(std::string from, std::string to);
  // Plans putting `fresh` in place of the existing `live` (see above); its size and CRC-32 are read from the file.
  // Raises the engine error of that read.
  void PlanExchange(std::string live, std::string fresh, std::string aside);
  // The size and CRC-32 of a file's content; false (last error set) when it cannot be read.
  static bool Fingerprint(TZODAVEOSLayer& os, std::string_view name, int64_t& size, uint32_t& crc);
  // Plans the deletion of `name` after the renames.
  void PlanDelete(std::string name);
  // Appends the plan, synced (see above). REQUIRES: not committed yet.
  void Commit();
  // Deletes the journal (never raises). REQUIRES: every planned rename was done and its folder synced.
  void Finish();
  // Deletes the journal after the caller took every step of the replacement back. Never raises.
  void Abandon() noexcept;
  bool Committed() const { return committed_; }

 private:
  struct Step {
    char kind = 'M';    // 'M' a move, 'X' an exchange.
    std::string from;   // The move's source, or the exchange's fresh file.
    std::string to;     // The move's target, or the exchange's live file.
    std::string aside;  // Where the exchange renames the live file without an atomic exchange.
    int64_t size = 0;   // The exchange's new content: its size and CRC-32.
    uint32_t crc = 0;
  };
  // Creates the journal (settling one left over) unless it is open.
  void Create();
  // Appends one block and syncs the journal.
  void AppendBlock(char kind, const std::string& payload);
  // Closes and deletes the journal. Never raises.
  void Remove() noexcept;
  [[noreturn]] void RaiseOSError();

  TZODAVEEngineManager& engine_;                  // The engine (borrowed).
  std::string directory_;                         // The table's folder, with its "/".
  std::string table_name_;                        // The table's name (errors name it).
  std::string database_name_;                     // The database's name for errors.
  std::string name_;                              // The journal's full name.
  TZODAVEFileHandle handle_ = kInvalidFileHandle; // The journal while it is open.
  int64_t end_ = 0;                               // Bytes written so far.
  std::vector<Step> steps_;                       // The planned steps, in order.
  std::vector<std::string> deletes_;              // The planned deletions.
  bool committed_ = false;                        // The plan is on disk.
  bool finished_ = false;                         // The journal was deleted after a completed replacement.
};

}  // namespace orvelle::db
