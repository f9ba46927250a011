// Replacing a set of files as one step (life cycle in file_replacement.h).
#include "db/engine/database/file_replacement.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <span>

#include "db/engine/database/swap_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/os/path_routines.h"

namespace orvelle::db {
namespace {

// The folder part of a name with its trailing "/", or "" for a bare name.
std::string FolderOf(std::string_view name) {
  // Normalizing first lets one search find the last delimiter: for "a/b/t.dat" it is at index 3,
  // and the first 4 characters, "a/b/", are returned.
  const std::string normalized = NormalizePathDelimiters(name);
  const size_t slash = normalized.rfind(kPathDelimiter);
  return slash == std::string::npos ? std::string() : normalized.substr(0, slash + 1);
}

// Whether a failed exchange means the file system cannot exchange at all.
bool ExchangeUnsupported(int error_number) {
  // Any other errno is a failure of this particular exchange, and Install raises it instead of
  // falling back to two renames.
  return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP;
}

}  // namespace

TZODAVEFileReplacement::TZODAVEFileReplacement(TZODAVEEngineManager& engine, TZODAVEFileStore store,
                                               std::string database_name)
    : engine_(engine), store_(store), database_name_(std::move(database_name)) {}

TZODAVEFileReplacement::~TZODAVEFileReplacement() {
  // Also runs after a failed Commit, when Uninstall has moved the new contents back under their
  // temporary names for deletion here.
  for (const auto& entry : entries_) {
    Release(*entry);
    if (committed_) continue;
    if (entry->file != nullptr && entry->file->IsOpen()) entry->file->CloseFile();
    if (entry->created) DeleteQuietly(entry->new_name);
  }
}

TZODAVEEngineFile& TZODAVEFileReplacement::Add(std::string_view live_name, std::string_view error_name,
                                               TZODAVESwapJournal* journal) {
  auto owned = std::make_unique<Entry>();
  Entry& entry = *owned;
  // Stored before anything can fail, so the destructor releases whatever a raise further down
  // leaves held.
  entries_.push_back(std::move(owned));
  entry.live_name = live_name;
  entry.error_name = error_name;
  if (store_ == TZODAVEFileStore::kDisk) entry.journal = journal;
  TZODAVEOpenedFile opened;
  const int32_t handle =
      engine_.OpenFile(entry.live_name, store_, {.exclusive = true, .read_only = true}, opened);
  // A negative result is a negated engine code. Only "no such file" is acceptable, and it leaves
  // live_exists false so that Install does a plain move.
  if (handle >= 0) {
    entry.live = opened.file;
    entry.live_handle = handle;
    entry.live_exists = true;
  } else if (handle != -ZODAVE_OSENOENT) {
    RaiseFor(entry, static_cast<uint16_t>(-handle));
  }
  entry.new_name = TemporaryNameBeside(entry.live_name);
  // Recorded before the file is created, so that recovery can delete a leftover if the process
  // stops right after creation.
  if (entry.journal != nullptr) entry.journal->AddWorkFiles(std::span(&entry.new_name, 1));
  entry.file = std::make_unique<TZODAVEEngineFile>(engine_);
  entry.file->SetFileName(entry.new_name);
  entry.file->SetInMemory(store_ == TZODAVEFileStore::kMemory);
  entry.file->SetTemporary(true);  // Created new, never over an existing file; deleted if we go away early.
  entry.file->CreateFile();
  // Set only once creation has succeeded; until then the destructor must not delete whatever has
  // that name.
  entry.created = true;
  return *entry.file;
}

void TZODAVEFileReplacement::Commit() {
  // Every new file is complete and closed before any live name changes, so a failure in this loop
  // leaves nothing to take back.
  for (const auto& entry : entries_) {
    if (store_ == TZODAVEFileStore::kDisk) entry->file->Flush();
    entry->file->BaseFile()->SetTemporary(false);  // From here on the name is deleted by hand.
    entry->file->CloseFile();
  }
  for (const auto& entry : entries_) Release(*entry);
  // Counts the entries fully in place. If the third of three fails, it is 2 and the handler undoes
  // indexes 1 and 0; the failing Install leaves its own entry at kPrepared. If FlushFolders fails,
  // all are undone.
  size_t installed = 0;
  try {
    CommitJournals();
    for (; installed < entries_.size(); ++installed) Install(*entries_[installed]);
    FlushFolders();
  } catch (...) {
    while (installed > 0) Uninstall(*entries_[--installed]);
    for (const auto& entry : entries_) {
      if (entry->journal != nullptr) entry->journal->Abandon();
    }
    throw;
  }
  committed_ = true;
  for (const auto& entry : entries_) {
    if (entry->stage == Stage::kExchanged) DeleteQuietly(entry->new_name);
    if (entry->stage == Stage::kMovedAside) DeleteQuietly(entry->aside_name);
  }
  // The journals go last: if the process stops during the deletions above, recovery still finds
  // the plan and removes the old contents.
  for (const auto& entry : entries_) {
    if (entry->journal != nullptr) entry->journal->Finish();  // Once per journal; later calls find it gone.
  }
}

void TZODAVEFileReplacement::CommitJournals() {
  std::vector<TZODAVESwapJournal*> journals;
  for (const auto& entry : entries_) {
    TZODAVESwapJournal* journal = entry->journal;
    if (journal == nullptr) continue;
    if (entry->live_exists) {
      // A name of our own beside the new file's, known before the step, for the rename without an exchange.
      entry->aside_name = entry->new_name + ".old";
      // Planning reads the new file by name for its size and CRC-32, so its content must be final
      // by now.
      journal->PlanExchange(entry->live_name, entry->new_name, entry->aside_name);
    } else {
      journal->PlanMove(entry->new_name, entry->live_name);
    }
    // Entries of one table can share a journal. It is committed once, after all their steps are
    // planned, because recovery reads nothing after the first plan.
    if (std::find(journals.begin(), journals.end(), journal) == journals.end()) journals.push_back(journal);
  }
  for (TZODAVESwapJournal* journal : journals) journal->Commit();
}

void TZODAVEFileReplacement::Install(Entry& entry) {
  if (!entry.live_exists) {
    const int32_t result = engine_.RenameFile(entry.new_name, store_, entry.live_name);
    if (result < 0) RaiseFor(entry, static_cast<uint16_t>(-result));
    entry.stage = Stage::kMovedIn;
    return;
  }
  if (store_ == TZODAVEFileStore::kDisk) {
    if (engine_.OSLayer().ExchangeDiskFiles(entry.new_name, entry.live_name)) {
      entry.stage = Stage::kExchanged;
      return;
    }
    // The last OS error must still be that of the exchange here, since RaiseFor with 0 reads it
    // too.
    if (!ExchangeUnsupported(LastOSError())) RaiseFor(entry, 0);
  }
  // A journalled entry keeps the aside name written in its plan, as recovery looks for the old
  // content there.
  if (entry.journal == nullptr) entry.aside_name = TemporaryNameBeside(entry.live_name);
  int32_t result = engine_.RenameFile(entry.live_name, store_, entry.aside_name);
  if (result < 0) RaiseFor(entry, static_cast<uint16_t>(-result));
  result = engine_.RenameFile(entry.new_name, store_, entry.live_name);
  if (result < 0) {
    // Puts the old file back before raising. The stage is still kPrepared, and the code raised is
    // that of the failed rename, not of this one.
    engine_.RenameFile(entry.aside_name, store_, entry.live_name);
    RaiseFor(entry, static_cast<uint16_t>(-result));
  }
  entry.stage = Stage::kMovedAside;
}

void TZODAVEFileReplacement::Uninstall(Entry& entry) noexcept {
  switch (entry.stage) {
    case Stage::kPrepared:
      break;
    case Stage::kExchanged:
      // Exchanging the same two names again restores both.
      engine_.OSLayer().ExchangeDiskFiles(entry.new_name, entry.live_name);
      break;
    case Stage::kMovedAside:
      // The new file leaves the live name first, freeing it for the old one.
      engine_.RenameFile(entry.live_name, store_, entry.new_name);
      engine_.RenameFile(entry.aside_name, store_, entry.live_name);
      break;
    case Stage::kMovedIn:
      engine_.RenameFile(entry.live_name, store_, entry.new_name);
      break;
  }
  entry.stage = Stage::kPrepared;
}

void TZODAVEFileReplacement::Release(Entry& entry) noexcept {
  // Makes a second call harmless: Commit releases the entries and the destructor does so again.
  if (entry.live == nullptr) return;
  engine_.CloseFile(entry.live, store_, entry.live_handle);
  entry.live = nullptr;
}

void TZODAVEFileReplacement::FlushFolders() {
  if (store_ != TZODAVEFileStore::kDisk) return;
  std::set<std::string> done;
  for (const auto& entry : entries_) {
    const std::string folder = FolderOf(FileRegistryKey(entry->live_name, store_));
    // Files sharing a folder need only one sync of it.
    if (!done.insert(folder).second) continue;
    if (!engine_.OSLayer().FlushDirectory(folder.empty() ? "." : folder)) RaiseFor(*entry, 0);
  }
}

void TZODAVEFileReplacement::DeleteQuietly(const std::string& name) noexcept {
  if (!name.empty()) engine_.DeleteFile(name, store_);
}

std::string TZODAVEFileReplacement::TemporaryNameBeside(std::string_view live_name) {
  // The same folder keeps both names on one file system, which a rename or exchange requires.
  return engine_.GetTempFileName(FolderOf(live_name), kTemporaryExtension, store_, /*is_hidden=*/false);
}

void TZODAVEFileReplacement::RaiseFor(const Entry& entry, uint16_t code) {
  if (code == 0) code = engine_.OSError();
  engine_.TZODAVEEngineManager::RaiseError(code, {.database_name = database_name_, .table_name = entry.error_name});
}

}  // namespace orvelle::db
