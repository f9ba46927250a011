// CopyTable: the records a cursor shows, copied into a new table of the same or another database.
//
// The copy's fields are the cursor's logical fields in order, hidden ones left out and the rest numbered 1 .. n:
// a computed field becomes a stored field holding the values computed for each record, a field of a mapped cursor
// keeps its type and size. A hidden field may stand anywhere, also before visible ones: the fields after it move up.
//
// The copy's indexes (with CopyIndexes) are the table's indexes whose every key field is one of the copied fields
// (found by its slot in the stored record, so a mapped cursor's fields are matched by what they read, not by their
// numbers), renumbered to the copy's field numbers; RecordID and RecordHash always exist. A primary index that cannot
// be kept leaves the automatic RecordID index in its place (a secondary index is never made primary: its keys need
// not be unique). The full-text index keeps the fields that were copied.
//
// Records: each keeps its RecordID. Its RecordHash is kept when the copy stores exactly the table's record (same
// fields at the same places, none hidden, not a result set); otherwise the stored bytes differ and the hash is
// computed for the copied record, so the copy verifies clean.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/percent_progress.h"
#include "db/engine/cursor/work_cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// The rights a server's session must hold on the target database (the rights set's "create"; "drop" as well to
// replace a table that exists there).
constexpr uint8_t kCreateRight = 4;
constexpr uint8_t kDropRight = 6;

// Whether a database name denotes the in-memory database: "Memory" without case, path delimiters around it ignored.
bool IsInMemoryName(std::string_view name) {
  const std::size_t first = name.find_first_not_of("\\/");
  if (first == std::string_view::npos) return false;
  const std::size_t last = name.find_last_not_of("\\/");
  return CompareNames(rtl::Trim(name.substr(first, last - first + 1)), kInMemoryDatabaseName) == 0;
}

std::string WithoutTrailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return std::string(text);
}

// A folder as a database keeps it: "\" read as "/", trimmed, ending in "/".
std::string FolderOf(std::string_view path) {
  std::string folder = rtl::Trim(path);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The target database for the length of a copy: opened through the session (and closed through it again), or,
// without a session object, the cursor's own database or one made here.
class TargetDatabase {
 public:
  TargetDatabase(const TargetDatabase&) = delete;
  TargetDatabase& operator=(const TargetDatabase&) = delete;
  ~TargetDatabase() {
    if (session_ == nullptr || opened_ == nullptr) return;
    try {
      session_->CloseDatabase(*opened_, /*no_remote_call=*/true);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the copy's own outcome is the one to report.
    }
  }

  static std::unique_ptr<TargetDatabase> Open(TZODAVEDatabaseManager& own, std::string_view new_database_name) {
    auto target = std::unique_ptr<TargetDatabase>(new TargetDatabase());
    target->session_ = own.SessionManager();
    std::string name = WithoutTrailing(new_database_name, '\\');
    if (target->session_ != nullptr && target->session_->IsServer()) {
      target->OpenOnServer(own, name);
    } else {
      target->OpenLocally(own, name);
    }
    return target;
  }

  TZODAVEDatabaseManager& Database() const { return opened_ != nullptr ? *opened_ : *made_; }

  // On a server, replacing an existing table destroys it: that needs the drop right besides the create right.
  void CheckReplace(std::string_view table_name) const {
    if (opened_ == nullptr || session_ == nullptr || !session_->IsServer()) return;
    if (opened_->TableExists(table_name, /*open_only=*/false, /*is_temporary=*/false)) {
      session_->DoCheckRights(*opened_, kDropRight);
    }
  }

 private:
  TargetDatabase() = default;

  // On a server, databases are names: the session maps the name to its folder, gives its rights and must grant
  // the create right.
  void OpenOnServer(TZODAVEDatabaseManager& own, std::string name) {
    if (name.empty()) {
      name = own.Name();
    } else {
      const std::size_t first = name.find_first_not_of('\\');
      name = first == std::string::npos ? std::string() : WithoutTrailing(name.substr(first), '\\');
    }
    std::string path;
    session_->DoGetPath(name, path);
    opened_ = &session_->OpenDatabase(name, path, /*keep_shared_tables_open=*/false, /*no_remote_call=*/true);
    uint32_t rights = 0;
    session_->DoGetRights(name, rights);
    opened_->SetServerRights(static_cast<int32_t>(rights));
    session_->DoCheckRights(*opened_, kCreateRight);
  }

  void OpenLocally(TZODAVEDatabaseManager& own, std::string name) {
    if (name.empty()) name = own.InMemory() ? own.Name() : own.Directory();
    const bool memory = IsInMemoryName(name);
    if (session_ != nullptr) {
      std::string path = memory ? std::string() : name;
      if (memory) session_->DoGetPath(name, path);
      opened_ = &session_->OpenDatabase(name, path, /*keep_shared_tables_open=*/false, /*no_remote_call=*/true);
      return;
    }
    // Without a session object (the engine's own tests) the cursor's database serves whenever it is the one named.
    if (memory ? own.InMemory() : FolderOf(name) == own.Directory()) {
      made_ = &own;
      return;
    }
    owned_ = std::make_unique<TZODAVEDatabaseManager>(own.Session(), memory ? std::string_view() : name,
                                                      memory ? std::string(kInMemoryDatabaseName) : name);
    made_ = owned_.get();
  }

  TZODAVESessionManager* session_ = nullptr;        // The cursor's session object (borrowed), null without one.
  TZODAVEDatabaseManager* opened_ = nullptr;        // Opened through the session (closed through it at the end).
  TZODAVEDatabaseManager* made_ = nullptr;          // Otherwise: the cursor's database or owned_ (borrowed).
  std::unique_ptr<TZODAVEDatabaseManager> owned_;   // A database made for the copy.
};

// The table's read lock for a scope (nothing for an exclusive cursor), given back also when an error passes.
class ReadLockScope {
 public:
  explicit ReadLockScope(TZODAVECursor& cursor) : cursor_(cursor) { cursor_.ReadLockTable(); }
  ~ReadLockScope() {
    try {
      cursor_.ReadUnlockTable();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the operation's own error is the one to report.
    }
  }
  ReadLockScope(const ReadLockScope&) = delete;
  ReadLockScope& operator=(const ReadLockScope&) = delete;

 private:
  TZODAVECursor& cursor_;  // The locked cursor (borrowed).
};

bool IsKeyOfRecordHeader(uint16_t field_num) {
  return field_num == kRecordIDFieldNum || field_num == kRecordHashFieldNum;
}

// The copy's structure: its field definitions and, per copied field, the cursor's logical position it comes from.
struct CopyLayout {
  std::vector<TZODAVEFieldDefinition> fields;
  std::vector<uint16_t> source_positions;
};

CopyLayout CopiedFields(TZODAVECursor& cursor) {
  CopyLayout layout;
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& source = cursor.GetFieldDefinitionByPos(pos);
    if (source.Hidden) continue;
    TZODAVEFieldDefinition copy = source;
    copy.FieldNum = static_cast<uint16_t>(layout.fields.size() + 1);
    copy.ExpressionField = false;
    copy.ExpressionTokens = nullptr;
    copy.Offset = 0;
    layout.fields.push_back(std::move(copy));
    layout.source_positions.push_back(pos);
  }
  return layout;
}

// The copy's number of the table's field table_field_num: the copied field that reads the same stored slot; 0 when
// none does. RecordID and RecordHash keep their numbers.
uint16_t CopiedFieldNumber(TZODAVECursor& cursor, const CopyLayout& layout, uint16_t table_field_num) {
  if (IsKeyOfRecordHeader(table_field_num)) return table_field_num;
  TZODAVETableManager& table = *cursor.TableManager();
  const TZODAVEFieldDefinition* stored = nullptr;
  for (uint16_t pos = 1; pos <= table.FieldCount() && stored == nullptr; ++pos) {
    const TZODAVEFieldDefinition* candidate = table.GetFieldDefinitionByPos(pos);
    if (candidate->FieldNum == table_field_num) stored = candidate;
  }
  if (stored == nullptr) return 0;
  for (std::size_t i = 0; i < layout.source_positions.size(); ++i) {
    const TZODAVEFieldDefinition& source = cursor.GetFieldDefinitionByPos(layout.source_positions[i]);
    if (!source.ExpressionField && source.Offset == stored->Offset && source.DataType == stored->DataType &&
        source.DataSize == stored->DataSize) {
      return static_cast<uint16_t>(i + 1);
    }
  }
  return 0;
}

// Fills the copy's 32 index slots (see the top of this file) and returns its number of secondary indexes.
uint8_t CopiedIndexes(TZODAVECursor& cursor, const CopyLayout& layout, bool copy_indexes,
                      TZODAVEIndexDefinitions& indexes) {
  indexes = TZODAVEIndexDefinitions{};
  if (!copy_indexes) return 0;
  // Every key field must be copied, else the index is left out.
  const auto map_keys = [&](TZODAVEIndexDefinition& index) {
    for (uint16_t& key_field : index.KeyFields) {
      if (key_field == 0) break;
      key_field = CopiedFieldNumber(cursor, layout, key_field);
      if (key_field == 0) return false;
    }
    return true;
  };
  int32_t kept = 0;
  for (int32_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
    TZODAVEIndexDefinition index = cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
    index.IndexChanged = false;
    if (!map_keys(index)) continue;
    // A dropped primary index leaves slot 0 to the automatic RecordID index.
    if (pos > 0 && kept == 0) kept = 1;
    indexes[static_cast<std::size_t>(kept++)] = index;
  }
  // The full-text index keeps the copied fields among its own.
  TZODAVEIndexDefinition text = cursor.GetIndexDefinition(kTextIndexPos);
  std::vector<uint16_t> text_fields;
  for (const uint16_t key_field : text.KeyFields) {
    if (key_field == 0) break;
    const uint16_t copied = CopiedFieldNumber(cursor, layout, key_field);
    if (copied != 0) text_fields.push_back(copied);
  }
  text.KeyFields = {};
  std::copy(text_fields.begin(), text_fields.end(), text.KeyFields.begin());
  text.KeyFieldCount = static_cast<uint8_t>(text_fields.size());
  text.IndexChanged = false;
  indexes[kTextIndexPos] = text;
  return static_cast<uint8_t>(std::max(kept - 1, 0));
}

// Whether the copy stores exactly the table's record: the same fields at the same places, none hidden, none
// computed, and the table not a result set (whose hash leaves hidden fields out). layout.fields carry the offsets
// CreateTable gave them.
bool CopyKeepsRecordHash(TZODAVECursor& cursor, const CopyLayout& layout) {
  TZODAVETableManager& table = *cursor.TableManager();
  if (cursor.ResultSet() || layout.fields.size() != table.FieldCount()) return false;
  const auto same = [](const TZODAVEFieldDefinition& a, const TZODAVEFieldDefinition& b) {
    return a.Offset == b.Offset && a.DataType == b.DataType && a.DataSize == b.DataSize;
  };
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const TZODAVEFieldDefinition& source = cursor.GetFieldDefinitionByPos(layout.source_positions[i]);
    const TZODAVEFieldDefinition& stored = *table.GetFieldDefinitionByPos(static_cast<uint16_t>(i + 1));
    if (stored.Hidden || source.ExpressionField || !same(layout.fields[i], stored) || !same(source, stored)) {
      return false;
    }
  }
  return true;
}

// Copies field `to` of the copy from the cursor's logical field `from` of source: null stays null, a BLOB's whole
// value is read and written anew (the copy's open value is added to `opened`), any other value goes as it is.
void CopyField(TZODAVECursor& cursor, TZODAVECursor& work, uint16_t from, uint16_t to, uint8_t* source,
               uint8_t* copy, std::vector<uint8_t>& value, std::vector<uint8_t>& blob,
               std::vector<uint16_t>& opened) {
  bool is_blank = false;
  std::fill(value.begin(), value.end(), uint8_t{0});
  cursor.GetField(from, source, is_blank, value.data());
  if (is_blank) {
    work.PutField(to, copy, nullptr);
    return;
  }
  if (cursor.GetFieldDefinitionByPos(from).DataType != kDataTypeBlob) {
    work.PutField(to, copy, value.data());
    return;
  }
  const int32_t size = cursor.OpenBlob(from, source, kBlobOpenRead, /*use_physical_fields=*/false,
                                       /*system_blob=*/true);
  blob.assign(static_cast<std::size_t>(size), 0);
  cursor.GetBlob(from, source, 0, blob.data(), size, false);
  cursor.FreeBlob(from, source, false, /*system_blob=*/true);
  work.OpenBlob(to, copy, kBlobOpenReadWrite, false, /*system_blob=*/false);
  opened.push_back(to);
  work.PutBlob(to, copy, 0, blob.data(), size, false);
}

// Appends every record the cursor shows, in its order, to the open work cursor.
void CopyRecords(TZODAVECursor& cursor, TZODAVECursor& work, const CopyLayout& layout, bool keep_hash) {
  std::vector<uint8_t> source(static_cast<std::size_t>(cursor.RecordSize()), 0);
  std::vector<uint8_t> copy(static_cast<std::size_t>(work.RecordSize()), 0);
  int32_t widest = 4;
  for (const TZODAVEFieldDefinition& field : layout.fields) widest = std::max(widest, field.DataSize);
  std::vector<uint8_t> value(static_cast<std::size_t>(widest) + 1, 0);
  std::vector<uint8_t> blob;
  std::vector<uint16_t> opened;  // The copy's BLOB fields open on the record being written.
  PercentProgress progress([&cursor](uint16_t percent) { cursor.DoProgress(percent); }, cursor.ProgressPercent());
  const int64_t total = cursor.RecordCount();
  int64_t done = 0;
  // The walk of the cursor's order inside the read lock the whole copy holds (the public moves would give it back).
  for (bool first = true;; first = false) {
    if (first) {
      cursor.SetToFirst();
    } else {
      cursor.MoveBy(1);
    }
    cursor.RefreshCurrentRecord(kReadDirectionForward);
    cursor.VerifyCurrentRecord(kReadDirectionForward);
    if (cursor.IsEOF() || cursor.CurrentRecord() == nullptr) break;
    std::memcpy(source.data(), cursor.CurrentRecord()->Buffer(), source.size());
    if (TZODAVECursor::GetRecordStatus(source.data()) == kRecordDeleted) continue;
    cursor.CalculateExpressionFields(source.data());
    work.InitRecord(copy.data());
    opened.clear();
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
      CopyField(cursor, work, layout.source_positions[i], static_cast<uint16_t>(i + 1), source.data(),
                copy.data(), value, blob, opened);
    }
    TZODAVECursor::PutRecordID(copy.data(), TZODAVECursor::GetRecordID(source.data()));
    if (keep_hash) TZODAVECursor::PutRecordHash(copy.data(), TZODAVECursor::GetRecordHash(source.data()));
    work.AppendRecord(copy.data(), /*refresh_filter=*/false, /*set_record_hash=*/!keep_hash,
                      /*skip_key_checks=*/true, /*skip_auto_inc=*/true, /*copy_record_no=*/false);
    for (const uint16_t field : opened) work.FreeBlob(field, copy.data(), false, false);
    progress.Step(++done, total);
  }
  progress.Finish();
}

}  // namespace

void TZODAVECursor::CopyTable(std::string_view new_database_name, std::string_view new_table_name,
                              bool copy_indexes, bool send_progress, bool copy_data) {
  // send_progress selects the server's progress callbacks of a remote copy; locally OnProgress reports.
  CheckTransaction();
  if (IsRemote()) return CopyTableRemote(new_database_name, new_table_name, copy_indexes, send_progress, copy_data);
  const ReadLockScope read_lock(*this);
  const std::unique_ptr<TargetDatabase> target = TargetDatabase::Open(database_manager_, new_database_name);
  target->CheckReplace(new_table_name);
  TZODAVEWorkCursor work(target->Database());
  work->SetTableName(new_table_name);
  work->SetErrorTableName(ProperTableName());
  work->SetExclusive(true);

  CopyLayout layout = CopiedFields(*this);
  TZODAVEIndexDefinitions indexes;
  const uint8_t number_of_indexes = CopiedIndexes(*this, layout, copy_indexes, indexes);
  GetTextIndexParams();
  work->CreateTable(static_cast<int32_t>(LocaleID()), UserMajorVersion(), UserMinorVersion(), Encrypted(),
                    Password(), Description(), IndexPageSize(), BlobBlockSize(), LastAutoIncID(),
                    &TextStopWords(), TextSpaceChars(), TextIncludeChars(), /*overwrite_existing=*/true,
                    layout.fields, number_of_indexes, indexes, /*leave_open=*/copy_data);
  if (!copy_data) return;
  work->SetSuppressRecordIDs(true);
  work->SetSuppressTriggers(true);
  // Texts are copied as they are stored (trailing blanks a writer kept stay).
  work->SetSuppressFieldTrimming(true);
  work->InternalSetIndexPos(kPhysicalOrderPos);
  CopyRecords(*this, *work, layout, CopyKeepsRecordHash(*this, layout));
  work->SetLastAutoIncID(LastAutoIncID());
  work->SetLastRecordID(LastRecordID());
  work->CloseCursor();
}

}  // namespace orvelle::db
