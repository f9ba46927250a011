// The files of an upgrade: the old ones held exclusively, the temporary ones made new, and the exchange that puts
// the temporary files in place of the old ones as one step (see upgrade_run.h).
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/codec/password.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/file_moves.h"
#include "db/engine/cursor/upgrade_run.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/database/swap_journal.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/os/path_routines.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kInMemoryWorkFolder = "Temp";

}  // namespace

std::string TZODAVEUpgradeRun::TableFileName(std::string_view extension) const {
  return database_.Directory() + ForceFileExtension(cursor_.TableName(), settings_.DataExtension, extension);
}

TZODAVEUpgradeRun::OldFile TZODAVEUpgradeRun::OpenOld(std::string_view extension, bool optional) {
  OldFile old;
  auto file = std::make_unique<TZODAVEEngineFile>(engine_);
  file->SetFileName(TableFileName(extension));
  file->SetInMemory(database_.InMemory());
  file->SetExclusive(true);
  if (optional && !file->Exists()) return old;
  file->OpenFile();
  old.size = file->GetSize();
  old.file = std::move(file);
  return old;
}

std::unique_ptr<TZODAVEEngineFile> TZODAVEUpgradeRun::CreateTemporary(std::string_view extension) {
  const TZODAVEFileStore store = database_.InMemory() ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk;
  std::string folder;
  if (database_.InMemory()) {
    folder = std::string(kInMemoryWorkFolder);
  } else if (settings_.TempTablesInDatabase || database_.SessionManager() == nullptr) {
    folder = database_.Directory();
  } else {
    folder = database_.SessionManager()->PrivateDirectory();
  }
  const std::string name = engine_.GetTempFileName(folder, extension, store, /*is_hidden=*/false);
  if (name.empty()) Raise(ZODAVE_OSEACCES);
  if (!database_.InMemory()) {
    // Named in the journal before it exists: a process that dies before the exchange leaves no such file.
    if (!journal_) {
      journal_ = std::make_unique<TZODAVESwapJournal>(engine_, database_.Directory(), cursor_.TableName(),
                                                      database_.ProperDatabaseName());
    }
    journal_->AddWorkFiles(std::span(&name, 1));
  }
  auto file = std::make_unique<TZODAVEEngineFile>(engine_);
  file->SetFileName(name);
  file->SetInMemory(database_.InMemory());
  // Made new (never over a file that exists), and deleted at its close unless the exchange keeps it.
  file->SetTemporary(true);
  file->CreateFile();
  return file;
}

void TZODAVEUpgradeRun::ReadAt(TZODAVEEngineFile& file, int64_t position, uint8_t* buffer, int64_t count) {
  TZODAVEFileSectionGuard section(file);
  file.Seek(position, kSeekFromBeginning);
  file.Read(buffer, static_cast<int32_t>(count), /*ignore_less_bytes=*/false);
}

void TZODAVEUpgradeRun::WriteAt(TZODAVEEngineFile& file, int64_t position, const uint8_t* buffer, int64_t count) {
  TZODAVEFileSectionGuard section(file);
  file.Seek(position, kSeekFromBeginning);
  file.Write(buffer, static_cast<int32_t>(count));
}

void TZODAVEUpgradeRun::Stage(OldFile& old_file, std::unique_ptr<TZODAVEEngineFile>& temporary,
                              std::string_view live_extension, std::string_view upgrade_extension) {
  if (!database_.InMemory()) temporary->Flush();
  staged_.push_back({.old = &old_file,
                     .file = std::move(temporary),
                     .live_extension = std::string(live_extension),
                     .upgrade_extension = std::string(upgrade_extension)});
}

void TZODAVEUpgradeRun::ExchangeAll() {
  const bool in_memory = database_.InMemory();
  const TZODAVEFileStore store = in_memory ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk;
  const std::string folder = database_.Directory();
  const auto check = [this](int32_t result) {
    if (result < 0) Raise(static_cast<uint16_t>(-result));
  };
  const auto moved = [this](uint16_t code) {
    if (code != 0) Raise(code);
  };
  const auto sync_folder = [&] {
    if (in_memory) return;
    if (!engine_.OSLayer().FlushDirectory(folder.empty() ? std::string(".") : folder)) Raise(engine_.OSError());
  };
  // An open in another process waits for the region while the journal exists.
  const TZODAVETableSwapLock region(in_memory ? nullptr : database_.LockManager(), cursor_.TableName());
  // From here on the new files' names are removed by hand on failure.
  std::vector<std::string> made;
  for (StagedFile& staged : staged_) {
    made.push_back(staged.file->FileName());
    staged.file->BaseFile()->SetTemporary(false);
    staged.file->CloseFile();
    staged.file.reset();
    staged.old->file->CloseFile();
    staged.old->file.reset();
  }
  TZODAVEFileMoves moves(engine_, store);
  try {
    if (!in_memory) {
      // Into the table's folder first, so that the renames below stay inside one file system.
      for (std::size_t k = 0; k < staged_.size(); ++k) {
        std::string beside = engine_.GetTempFileName(folder, staged_[k].live_extension, store, /*is_hidden=*/false);
        if (beside.empty()) Raise(ZODAVE_OSEACCES);
        journal_->AddWorkFiles(std::span(&beside, 1));
        moved(moves.Move(made[k], beside));
        made[k] = std::move(beside);
      }
      for (const StagedFile& staged : staged_) {
        journal_->PlanMove(TableFileName(staged.live_extension), TableFileName(staged.upgrade_extension));
      }
      for (std::size_t k = 0; k < staged_.size(); ++k) {
        journal_->PlanMove(made[k], TableFileName(staged_[k].live_extension));
      }
      // The plan lasts with the staged names (one folder sync for both); nothing of it has begun until the first
      // rename of a live file, after the older upgrade files are gone.
      journal_->Commit();
      sync_folder();
    }
    for (const StagedFile& staged : staged_) {
      const std::string kept = TableFileName(staged.upgrade_extension);
      if (engine_.FileExists(kept, store, /*is_hidden=*/false)) check(engine_.DeleteFile(kept, store));
    }
    for (const StagedFile& staged : staged_) {
      moved(moves.Move(TableFileName(staged.live_extension), TableFileName(staged.upgrade_extension)));
    }
    for (std::size_t k = 0; k < staged_.size(); ++k) {
      moved(moves.Move(made[k], TableFileName(staged_[k].live_extension)));
    }
    sync_folder();
  } catch (...) {
    // The old files go back under the table's names, and the new ones (their first or staged names) go.
    moves.TakeBack();
    for (const std::string& name : made) {
      if (engine_.FileExists(name, store, /*is_hidden=*/false)) engine_.DeleteFile(name, store);
    }
    if (journal_) journal_->Abandon();
    throw;
  }
  if (journal_) journal_->Finish();
  staged_.clear();
}

void TZODAVEUpgradeRun::Encipher(uint8_t* buffer, int64_t count) const {
  if (password_ == nullptr || count <= 0) return;
  engine_.Encrypt(*password_->Data(), buffer, static_cast<uint32_t>(count));
}

void TZODAVEUpgradeRun::Unscramble(uint8_t* buffer, int64_t count) const {
  if (!old_header_.Encrypted || count <= 0) return;
  ScrambleOldUnit(buffer, static_cast<size_t>(count), kOldDataSeed);
}

}  // namespace orvelle::db
