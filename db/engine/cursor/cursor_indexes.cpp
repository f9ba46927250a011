// Adding and deleting indexes: the key size of a new index, the build of its tree from every record with the
// OnDataLost questions and the index backup, the removal of a record that cannot stay, the deletion of one index
// or all of them with their pages, and the rebuild of the primary index of a table whose index file was recreated.
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "db/engine/cursor/active_index_scope.h"
#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/temp_database_scope.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Causes of OnDataLost during an index build.
constexpr uint8_t kDataLostUnknown = 0;
constexpr uint8_t kDataLostKeyViolation = 1;
constexpr int32_t kNonUniqueSuffixBytes = 4;
constexpr int32_t kRecordIDKeyBytes = 4;
constexpr int32_t kRecordHashKeyBytes = 16;
// A BLOB field in a record: its null indicator, the first block of its chain and the signature that block carries.
constexpr std::size_t kBlobFieldBytes = kBlobSignatureAt + sizeof(int32_t);
// The folder of the in-memory temporary database, and the name the session's private folder is opened under (a
// database's name only shows in its errors).
constexpr std::string_view kInMemoryTempFolder = "Temp";
constexpr std::string_view kPrivateDatabaseName = "Private";

// The table's write lock for a scope (nothing on an exclusive cursor), released also when an error passes.
class WriteLockScope {
 public:
  explicit WriteLockScope(TZODAVECursor& cursor) : cursor_(cursor) { cursor_.WriteLockTable(); }
  ~WriteLockScope() {
    try {
      cursor_.WriteUnlockTable();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the operation's own error is the one to report.
    }
  }
  WriteLockScope(const WriteLockScope&) = delete;
  WriteLockScope& operator=(const WriteLockScope&) = delete;

 private:
  TZODAVECursor& cursor_;  // The locked cursor (borrowed).
};

}  // namespace

// ----- Key size of a new index -----

void TZODAVECursor::SetNewIndexKeySize(TZODAVEIndexDefinition& definition, bool primary) {
  int64_t key_size = 0;
  int32_t count = 0;
  while (count < kMaxKeyFields && definition.KeyFields[static_cast<size_t>(count)] != 0) {
    const uint16_t field_num = definition.KeyFields[static_cast<size_t>(count)];
    int32_t field_bytes = 0;
    if (field_num == kRecordIDFieldNum) {
      field_bytes = kRecordIDKeyBytes;
    } else if (field_num == kRecordHashFieldNum) {
      field_bytes = kRecordHashKeyBytes;
    } else {
      field_bytes = GetFieldKeySize(GetPhysicalFieldDefinitionByNumber(field_num));
    }
    key_size += field_bytes + 1;
    ++count;
  }
  // The 4,106 bytes hold the RecordID suffix of a non-unique key too: every key buffer has that size.
  const int64_t suffix = !primary && !definition.KeyUnique ? kNonUniqueSuffixBytes : 0;
  if (key_size + suffix > kMaxKeySize || key_size > IndexPageBufferSize() / 3 || (!primary && key_size == 0)) {
    RaiseCursorError(ZODAVE_INVALIDKEY, {.index_name = primary ? std::string("Primary") : definition.IndexName});
  }
  key_size += suffix;
  definition.KeySize = static_cast<uint16_t>(key_size);
  definition.KeyFieldCount = static_cast<uint8_t>(count);
}

// ----- Adding an index -----

void TZODAVECursor::AddPrimaryIndex(TZODAVEIndexDefinition& new_index_definition, bool suppress_key_violation,
                                    bool send_progress, bool send_data_lost) {
  if (IsRemote()) return AddIndexRemote(new_index_definition, /*primary=*/true, send_progress, send_data_lost);
  AddIndex(new_index_definition, /*primary=*/true, suppress_key_violation);
}

void TZODAVECursor::AddSecondaryIndex(TZODAVEIndexDefinition& new_index_definition, bool suppress_key_violation,
                                      bool send_progress, bool send_data_lost) {
  if (IsRemote()) return AddIndexRemote(new_index_definition, /*primary=*/false, send_progress, send_data_lost);
  AddIndex(new_index_definition, /*primary=*/false, suppress_key_violation);
}

void TZODAVECursor::AddIndex(TZODAVEIndexDefinition& definition, bool primary, bool suppress_key_violation) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  SetNewIndexKeySize(definition, primary);
  const TempDatabaseScope temp(*this);
  InternalBackupIndex(temp.Database());
  const uint8_t remembered = index_pos_;
  bool completed = false;
  try {
    if (primary) {
      table_manager_->AddPrimaryIndex(definition);
    } else {
      table_manager_->AddSecondaryIndex(definition);
    }
    const uint8_t new_pos = primary ? static_cast<uint8_t>(kPrimaryIndexPos) : IndexCount();
    completed = TotalRecordCount() <= 0 || BuildNewIndexKeys(new_pos, suppress_key_violation);
  } catch (...) {
    // An error outside the per-record handling leaves no half-built index: the file returns to its backup and the
    // cached changes of the walk (records dropped so far) are discarded with it.
    try {
      InternalRestoreIndex(temp.Database(), /*remove_only=*/false, /*remove_backup=*/true);
      FreeBuffers(false, true, true);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to report.
    }
    InternalSetIndexPos(remembered);
    throw;
  }
  if (completed) {
    InternalRestoreIndex(temp.Database(), /*remove_only=*/true, /*remove_backup=*/true);
  } else {
    InternalRestoreIndex(temp.Database(), /*remove_only=*/false, /*remove_backup=*/true);
    FreeBuffers(false, true, true);
  }
  ClearRange();
  InternalSetIndexPos(remembered);
  // Another index may answer a filter's terms better now.
  RateFiltersAgain();
  RefreshRangeAndFilters();
  SetToBegin();
}

bool TZODAVECursor::BuildNewIndexKeys(uint8_t new_pos, bool suppress_key_violation) {
  const bool check_unique = new_pos == kPrimaryIndexPos || GetIndexDefinition(new_pos).KeyUnique;
  std::vector<uint8_t> record(static_cast<size_t>(record_size_), 0);
  TZODAVEKeyBuffer key{};
  bool continue_operation = true;
  bool stop_asking = false;
  int64_t last_reported = 0;
  bool reported = false;
  const int64_t step = ProgressPercent();
  // Records that break the new unique index: dropped once the walk ends without a stop, as the rebuild of an
  // alter drops them (a stop puts the index file back, and must find the data file as it was).
  std::vector<int32_t> violating;
  for (int32_t number = 1; number <= table_manager_->PhysicalRecordsUsed(); ++number) {
    if (ReadSlotForKeys(number, record.data())) {
      try {
        InternalSetIndexPos(new_pos);
        key.fill(0);
        GetKeyValues(record.data(), key.data());
        if (check_unique && KeyExists(key.data())) {
          if (!suppress_key_violation) RaiseKeyViolation();
          violating.push_back(number);
        } else {
          InsertKey(key.data(), number);
        }
      } catch (const EZODAVEEngineError& e) {
        if (e.ErrorCode() == ZODAVE_KEYVIOL) {
          if (!stop_asking) DoDataLost(kDataLostKeyViolation, e.ErrorIndexName(), continue_operation, stop_asking);
          if (continue_operation) violating.push_back(number);
        } else if (!stop_asking) {
          DoDataLost(kDataLostUnknown, {}, continue_operation, stop_asking);
        }
      } catch (...) {
        DoDataLost(kDataLostUnknown, {}, continue_operation, stop_asking);
      }
    }
    const int32_t used = table_manager_->PhysicalRecordsUsed();
    const int64_t percent = used > 0 ? int64_t{number} * 100 / used : 100;
    if (percent >= last_reported + step) {
      DoProgress(static_cast<uint16_t>(percent));
      last_reported = percent;
      reported = true;
    }
    if (!continue_operation) break;
  }
  if (!reported || last_reported != 100) DoProgress(100);
  if (continue_operation) {
    for (const int32_t number : violating) {
      if (ReadSlotForKeys(number, record.data())) RemoveViolatingRecord(record.data(), new_pos);
    }
  }
  InternalSetIndexPos(new_pos);
  return continue_operation;
}

bool TZODAVECursor::ReadSlotForKeys(int32_t number, uint8_t* record) {
  InternalSetIndexPos(kPhysicalOrderPos);
  cur_record_number_ = number;
  if (!ReadRecord(number, /*read_ahead=*/true, /*keep_number=*/false, kReadDirectionForward, record)) {
    RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
  if (GetRecordStatus(record) == kRecordDeleted) return false;
  PutRecordNo(record, number);
  return true;
}

// ----- Dropping a record during a build -----

void TZODAVECursor::RemoveViolatingRecord(uint8_t* record_buffer, uint8_t new_index_pos) {
  const int32_t record_number = GetRecordNo(record_buffer);
  {
    const ActiveIndexScope scope(*this, index_pos_);
    TZODAVEKeyBuffer key{};
    // Every index that holds the record's key for this very record loses it; the index being built and one that
    // has not taken the record yet are left alone.
    for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
      if (pos == new_index_pos) continue;
      InternalSetIndexPos(static_cast<uint8_t>(pos));
      if (GetRootPageNumber() == 0) continue;
      key.fill(0);
      GetKeyValues(record_buffer, key.data());
      int32_t holder = 0;
      if (SearchKey(key.data(), &holder) && holder == record_number) DeleteKey(key.data());
    }
  }
  DecRecordCount();
  // Its BLOB data and its words go as with a delete.
  if (blob_steps_ != nullptr) blob_steps_->DeleteAllBlobs(record_buffer);
  if (text_steps_ != nullptr) text_steps_->DeleteRecordTextKeys(record_buffer);
  if (blob_steps_ != nullptr) {
    blob_steps_->UpdateBlobSignatures(record_buffer, /*use_physical_fields=*/true);
    blob_steps_->WriteAllBlobs();
    blob_steps_->UpdateBlobBlocks(record_buffer, /*reuse_block_numbers=*/false, /*use_physical_fields=*/true);
    blob_steps_->FreeAllBlobs(/*force_free=*/false, /*no_remote_call=*/true);
  }
  TZODAVERecord* slot = nullptr;
  if (!GetRecord(record_number, false, false, kReadDirectionNone, slot) &&
      !GetRecord(record_number, false, false, kReadDirectionNone, slot)) {
    RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
  // The emptied values' fields go into the slot as DeleteRecord leaves them (null, the chain's first block, the
  // signature the emptied chain now carries): the stored copy still names the old signature, which no block holds
  // any more, and the next record to take the slot would start from a chain that is not the slot's.
  if (blob_steps_ != nullptr) {
    for (const TZODAVEFieldDefinition* field : BlobFields(/*use_physical_fields=*/true)) {
      std::memcpy(slot->Buffer() + field->Offset, record_buffer + field->Offset, kBlobFieldBytes);
    }
  }
  ReleaseRecord(slot);
  PutRecord(slot);
}

// ----- Index backups and the temporary database -----

const std::string& TZODAVECursor::IndexBackupFileName() const { return table_manager_->IndexBackupFileName(); }

void TZODAVECursor::InternalBackupIndex(TZODAVEDatabaseOwner& temp_database) {
  table_manager_->InternalBackupIndex(temp_database);
}

void TZODAVECursor::InternalRestoreIndex(TZODAVEDatabaseOwner& temp_database, bool remove_only,
                                         bool remove_backup) {
  table_manager_->InternalRestoreIndex(temp_database, remove_only, remove_backup);
}

TZODAVEDatabaseManager& TZODAVECursor::OpenTempDatabase() {
  TZODAVESessionManager* session = database_manager_.SessionManager();
  if (session == nullptr) return database_manager_;
  TZODAVEDatabaseManager* opened = nullptr;
  if (database_manager_.InMemory()) {
    opened = &session->OpenDatabase(kInMemoryDatabaseName, kInMemoryTempFolder, /*keep_shared_tables_open=*/false,
                                    /*no_remote_call=*/true);
  } else if (!database_manager_.Engine().Settings().TempTablesInDatabase) {
    opened = &session->OpenDatabase(kPrivateDatabaseName, session->PrivateDirectory(),
                                    /*keep_shared_tables_open=*/false, /*no_remote_call=*/true);
  } else {
    return database_manager_;
  }
  if (opened == &database_manager_) {
    // The private folder is the table's own: the session shared this very database, which stays open anyway.
    session->CloseDatabase(*opened, /*no_remote_call=*/true);
  }
  return *opened;
}

void TZODAVECursor::CloseTempDatabase(TZODAVEDatabaseManager& temp_database) {
  TZODAVESessionManager* session = database_manager_.SessionManager();
  if (session == nullptr || &temp_database == &database_manager_) return;
  session->CloseDatabase(temp_database, /*no_remote_call=*/true);
}

// ----- Deleting indexes -----

void TZODAVECursor::DeleteIndex(std::string_view delete_index_name) {
  CheckExclusive();
  CheckNotReadOnly();
  const std::string wanted = rtl::Trim(delete_index_name);
  const uint8_t count = IndexCount();
  int32_t found = -1;
  for (int32_t pos = 0; pos <= count && found < 0; ++pos) {
    if (CompareNames(rtl::Trim(GetIndexDefinition(static_cast<uint8_t>(pos)).IndexName), wanted) == 0) found = pos;
  }
  if (found < 0) RaiseCursorError(ZODAVE_INVALIDINDEXNAME, {.index_name = std::string(delete_index_name)});
  if (IsRemote()) return DeleteIndexRemote(delete_index_name, static_cast<uint8_t>(found));
  ClearRange();
  DeleteIndexByPos(static_cast<uint8_t>(found), /*add_primary_if_needed=*/true, /*adjust_index_definitions=*/true);
  FinishIndexDeletion();
}

void TZODAVECursor::DeleteAllIndexes() {
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) return DeleteAllIndexesRemote();
  ClearRange();
  for (int32_t pos = IndexCount(); pos >= 0; --pos) {
    DeleteIndexByPos(static_cast<uint8_t>(pos), /*add_primary_if_needed=*/true, /*adjust_index_definitions=*/true);
  }
  FinishIndexDeletion();
}

void TZODAVECursor::FinishIndexDeletion() {
  InternalSetIndexPos(kPrimaryIndexPos);
  ClearRange();
  // The positions the filters' terms were rated for have moved or gone.
  RateFiltersAgain();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TZODAVECursor::DeleteIndexByPos(uint8_t cur_index_pos, bool add_primary_if_needed,
                                     bool adjust_index_definitions) {
  const uint8_t remembered = index_pos_;
  const bool defined_primary = cur_index_pos == kPrimaryIndexPos && !AutoPrimaryIndex();
  if (cur_index_pos != kPrimaryIndexPos || defined_primary) {
    const ActiveIndexScope scope(*this, cur_index_pos);
    const int32_t root = GetRootPageNumber();
    if (root != 0) FreeIndexPages(root);
  }
  // The definitions may move down: the cursor holds no index state while they do.
  InternalSetIndexPos(kNoIndexPos);
  table_manager_->DeleteIndex(cur_index_pos, adjust_index_definitions);
  if (defined_primary && add_primary_if_needed) {
    InternalSetIndexPos(kPrimaryIndexPos);
    BuildPrimaryIndexKeys();
  }
  const bool still_there = remembered == kPhysicalOrderPos || remembered <= IndexCount();
  InternalSetIndexPos(still_there ? remembered : static_cast<uint8_t>(kPrimaryIndexPos));
}

// ----- Freeing a tree -----

void TZODAVECursor::FreeIndexPages(int32_t page_number) {
  // The whole subtree is listed and checked first (each page once, numbers inside the file, types by place, at most
  // kMaxIndexLevels levels), so that a damaged tree raises 8965 before any page is freed and no page can reach the
  // free chain twice; then the pages are freed children first.
  const TZODAVEBorrowCheck borrow_check(*this);
  const std::vector<int32_t> pages = ListSubtreePages(page_number);
  for (const int32_t number : pages) {
    TZODAVEPageHandle page(*this);
    if (!page.Get(number) && !page.Get(number)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    page->SetNumberOfKeys(0);
    page->SetLeftNumber(0);
    page->SetRightNumber(0);
    ReleasePage(page.get());
  }
}

std::vector<int32_t> TZODAVECursor::ListSubtreePages(int32_t page_number) {
  struct Pending {
    int32_t number;
    int32_t level;
    bool children_listed;
  };
  const int32_t end = table_manager_->PhysicalPagesUsed() + 1;
  std::vector<bool> seen(static_cast<size_t>(end > 0 ? end : 1), false);
  std::vector<int32_t> order;
  std::vector<Pending> stack{{page_number, 1, false}};
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.children_listed) {
      order.push_back(top.number);
      stack.pop_back();
      continue;
    }
    top.children_listed = true;
    const int32_t number = top.number;
    const int32_t level = top.level;
    CheckPageNumber(number);
    if (seen[static_cast<size_t>(number)] || level > kMaxIndexLevels) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    seen[static_cast<size_t>(number)] = true;
    TZODAVEPageHandle page(*this);
    if (!page.Get(number) && !page.Get(number)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    const uint8_t type = page->PageType();
    const bool fits = level == 1 ? (type == kRootUpperPage || type == kRootLeafPage)
                                 : (type == kUpperPage || type == kLeafPage);
    if (!fits) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    if (!page->IsUpperPage()) continue;
    if (page->NumberOfKeys() == 0) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    // Pushed last to first, so that the children are listed in entry order.
    for (int32_t entry = page->NumberOfKeys(); entry >= 1; --entry) {
      stack.push_back({page->GetRecordNumber(entry), level + 1, false});
    }
  }
  return order;
}

// ----- The primary index from the records -----

void TZODAVECursor::BuildPrimaryIndexKeys() {
  SetTotalRecordCount(0);
  std::vector<uint8_t> record(static_cast<size_t>(record_size_), 0);
  TZODAVEKeyBuffer key{};
  const ActiveIndexScope scope(*this, index_pos_);
  for (int32_t number = 1; number <= table_manager_->PhysicalRecordsUsed(); ++number) {
    if (!ReadSlotForKeys(number, record.data())) continue;
    IncRecordCount();
    InternalSetIndexPos(kPrimaryIndexPos);
    key.fill(0);
    GetKeyValues(record.data(), key.data());
    InsertKey(key.data(), number);
  }
}

void TZODAVECursor::RebuildPrimaryIndex() {
  const WriteLockScope lock(*this);
  BuildPrimaryIndexKeys();
  table_manager_->IndexFile().MarkIndexesDirty();
  FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, /*force_data_header=*/false,
               /*force_index_header=*/true, /*force_blob_header=*/false);
}

}  // namespace orvelle::db
