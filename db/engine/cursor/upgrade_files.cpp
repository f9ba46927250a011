// The files of an upgrade: the old ones held exclusively, the temporary ones made new, and the exchange that puts
// a temporary file in place of the old one (see upgrade_run.h).
#include <string>
#include <string_view>

#include "db/engine/codec/password.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/upgrade_run.h"
#include "db/engine/database/database_manager.h"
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

void TZODAVEUpgradeRun::Exchange(OldFile& old_file, std::unique_ptr<TZODAVEEngineFile>& temporary,
                                 std::string_view live_extension, std::string_view upgrade_extension) {
  const bool in_memory = database_.InMemory();
  const TZODAVEFileStore store = in_memory ? TZODAVEFileStore::kMemory : TZODAVEFileStore::kDisk;
  const std::string live = TableFileName(live_extension);
  const std::string kept = TableFileName(upgrade_extension);
  const std::string made = temporary->FileName();
  if (!in_memory) temporary->Flush();
  temporary->BaseFile()->SetTemporary(false);  // From here on its name is removed by hand on failure.
  temporary->CloseFile();
  temporary.reset();
  old_file.file->CloseFile();
  old_file.file.reset();

  const auto check = [this](int32_t result) {
    if (result < 0) Raise(static_cast<uint16_t>(-result));
  };
  const std::string folder = database_.Directory();
  const auto sync_folder = [&] {
    if (in_memory) return;
    if (!engine_.OSLayer().FlushDirectory(folder.empty() ? std::string(".") : folder)) Raise(engine_.OSError());
  };
  std::string staged = made;
  try {
    if (!in_memory) {
      // Into the table's folder first, so that the renames below stay inside one file system.
      staged = engine_.GetTempFileName(folder, live_extension, store, /*is_hidden=*/false);
      if (staged.empty()) Raise(ZODAVE_OSEACCES);
      check(engine_.RenameFile(made, store, staged));
      sync_folder();
    }
    if (engine_.FileExists(kept, store, /*is_hidden=*/false)) check(engine_.DeleteFile(kept, store));
    check(engine_.RenameFile(live, store, kept));
    if (const int32_t result = engine_.RenameFile(staged, store, live); result < 0) {
      engine_.RenameFile(kept, store, live);
      check(result);
    }
    sync_folder();
  } catch (...) {
    // The new file is not in place: it goes (its old name or the staged one); a failure here changes nothing.
    if (engine_.FileExists(staged, store, false)) engine_.DeleteFile(staged, store);
    throw;
  }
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
