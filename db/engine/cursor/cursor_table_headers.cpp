// The headers of a table's three files as the cursor hands them out (a closed table's data header read straight
// from its file, with the signature and password checks), and the BLOB storage a table uses.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/old_formats.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/file_prefix.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/base/sparse_bitmap.h"

namespace orvelle::db {

namespace {

// The session password whose digest the header names (asking the session while it has none), or null when the
// session gives up.
TZODAVEPassword* FindHeaderPassword(TZODAVESessionOwner& session, const TMD5Digest& digest) {
  for (;;) {
    if (TZODAVEPassword* password = session.CheckForDigest(digest)) return password;
    if (!session.AskForPassword()) return nullptr;
  }
}

// The blocks a stored value of `length` bytes takes, `capacity` data bytes a block.
int64_t BlocksOfValue(int64_t length, int64_t capacity) {
  if (length <= 0 || capacity <= 0) return 0;
  return (length + capacity - 1) / capacity;
}

}  // namespace

void TZODAVECursor::GetDataHeader(TZODAVEDataHeader& header, std::string& password) const {
  password.clear();
  if (IsRemote()) return GetDataHeaderRemote(header, password);
  TZODAVESessionOwner& session = database_manager_.Session();
  if (is_open_) {
    header = UnpackDataHeader(table_manager_->GetDataHeader());
    if (TZODAVEPassword* found = session.CheckForDigest(header.Digest)) password = found->Password();
    return;
  }
  // A closed table: its data file read shared, the header region held for the read, once what a dead process left
  // is settled.
  database_manager_.SettleTableFiles(table_name_, temporary_);
  const TZODAVEEngineSettings& settings = database_manager_.Engine().Settings();
  TZODAVEEngineFile file(database_manager_.Engine());
  file.SetFileName(database_manager_.Directory() +
                   ForceFileExtension(table_name_, settings.DataExtension,
                                      temporary_ ? settings.DataTempExtension : settings.DataExtension));
  file.SetInMemory(database_manager_.InMemory());
  file.OpenFile();
  TZODAVEHeaderBytes bytes{};
  int32_t count = 0;
  {
    TZODAVEFileSectionGuard section(file);
    file.Seek(0, kSeekFromBeginning);
    count = file.Read(bytes.data(), static_cast<int32_t>(bytes.size()), /*ignore_less_bytes=*/true);
  }
  file.CloseFile();
  // The version byte stands at offset 8 in the headers of every format; versions 0 to 5 have a 127-byte header of
  // their own (old_formats.h), shown in the current layout.
  if (count >= kOldDataHeaderSize && bytes[8] <= kLastOldTableVersion) {
    const TOldDataHeader old = UnpackOldDataHeader(std::span(bytes).first<kOldDataHeaderSize>());
    if (old.Encrypted) {
      while (session.GetDataPassword(old.Password) == nullptr) {
        if (!session.AskForPassword()) RaiseCursorError(ZODAVE_NOTSUFFTABLERIGHTS);
      }
      password = old.Password;
    }
    header = OldDataHeaderView(old, database_manager_.Engine().SignatureDigest());
    return;
  }
  if (count < static_cast<int32_t>(bytes.size())) RaiseCursorError(ZODAVE_READERR);
  TZODAVEDataHeader read = UnpackDataHeader(bytes);
  if (const uint16_t code = CheckFilePrefix(read.Prefix, database_manager_.Engine()); code != 0) {
    RaiseCursorError(code);
  }
  if (read.Encrypted) {
    TZODAVEPassword* found = FindHeaderPassword(session, read.Digest);
    if (found == nullptr) RaiseCursorError(ZODAVE_NOTSUFFTABLERIGHTS);
    password = found->Password();
  }
  header = std::move(read);
}

void TZODAVECursor::GetIndexHeader(TZODAVEIndexHeader& header) const {
  // A remote table manager holds the copy the server sent with the table's structure.
  if (is_open_) header = table_manager_->IndexFile().Header();
}

void TZODAVECursor::GetBlobHeader(TZODAVEBlobHeader& header) const {
  if (is_open_ && table_manager_->HasBlobFields()) header = table_manager_->BlobFile().Header();
}

int64_t TZODAVECursor::GetBlobSpaceUsed() {
  // Counting walks every record slot and block: no request does it on the server.
  if (IsRemote()) RaiseCursorError(ZODAVE_REMOTECONNECT);
  if (!is_open_ || !table_manager_->HasBlobFields()) return 0;
  const std::vector<TZODAVEFieldDefinition*> fields = BlobFields(/*use_physical_fields=*/true);
  TZODAVEReadFrame frame(*this);
  const int64_t block_size = BlobBlockSize();
  const int64_t capacity = BlobBlockBufferSize();
  const int32_t blocks_used = PhysicalBlocksUsed();
  int64_t blocks = 0;
  // Every record slot, deleted ones included: a deleted record's chains stay allocated until the slot is reused.
  const int32_t records_used = PhysicalRecordsUsed();
  std::vector<uint8_t> slot(static_cast<size_t>(record_size_));
  for (int32_t record_number = 1; record_number <= records_used; ++record_number) {
    while (!ReadRecord(record_number, /*read_ahead=*/false, /*keep_number=*/false, kReadDirectionNone, slot.data())) {
    }
    for (const TZODAVEFieldDefinition* field : fields) {
      if (slot[static_cast<size_t>(field->Offset)] == 0) continue;
      const int32_t first_block = BlobReference(*field, slot.data());
      if (first_block <= 0 || first_block > blocks_used) continue;
      TZODAVEBlock* block = nullptr;
      while (!GetBlock(first_block, /*read_ahead=*/false, 1, block)) {
      }
      blocks += BlocksOfValue(block->TotalLength(), capacity);
      PutBlock(block);
    }
  }
  // The free chain, each block once (a chain that loops or leaves the file is damage: 8963).
  TZODAVESparseBitmap visited(/*minimal=*/true, /*owns_objects=*/false);
  for (int32_t free_block = table_manager_->BlobFile().Header().NextFreeBlock;
       free_block != 0 && free_block != blocks_used + 1;) {
    if (free_block < 0 || free_block > blocks_used || visited.BitSet(free_block)) {
      RaiseCursorError(ZODAVE_MEMOCORRUPT);
    }
    visited.SetBit(free_block);
    TZODAVEBlock* block = nullptr;
    while (!GetBlock(free_block, /*read_ahead=*/false, 1, block)) {
    }
    free_block = block->NextNumber();
    PutBlock(block);
    ++blocks;
  }
  frame.End();
  return blocks * block_size;
}

}  // namespace orvelle::db
