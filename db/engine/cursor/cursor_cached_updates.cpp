// Cached updates: a private in-memory copy of a cursor's records that is edited and later applied to the table.
//
// The cache of a cursor is a private session of the engine, the in-memory database "Memory" (path "Temp") in it,
// and a cursor there on a temporary table with this cursor's stored fields (hidden ones left out), the indexes whose
// key fields all exist in it (RecordID and RecordHash always do; a primary index left out leaves the automatic one),
// the full-text index over the fields it keeps, and this table's locale, versions, description, page and block
// sizes, last auto-increment value and full-text parameters, never encrypted. The in-memory file layer never writes
// it to disk, so the cache of an encrypted table holds its records in the clear only in memory.
//
// It is filled through a stream in mode 1 (each record keeps, in its record-number bytes, the number of the record
// it came from, and its RecordID and hash), edited with CachedUpdates set (a change gets status 3, a deletion status
// 1 without freeing the slot, an addition status 3 and number 0), and applied through a stream in mode 2.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/first_error.h"

namespace orvelle::db {
namespace {

// The folder of the in-memory database the cache lives in.
constexpr std::string_view kCacheDatabasePath = "Temp";

bool IsRecordHeaderField(uint16_t field_num) {
  return field_num == kRecordIDFieldNum || field_num == kRecordHashFieldNum;
}

// The cache's structure: the stored fields renumbered 1 .. n and, per source field number, its number in the cache.
struct CacheLayout {
  std::vector<TZODAVEFieldDefinition> fields;
  std::map<uint16_t, uint16_t> numbers;
};

// An index's key fields in the cache's numbers; false when one of them is not in the cache.
bool MapKeyFields(const CacheLayout& layout, TZODAVEIndexDefinition& index) {
  for (uint16_t& key_field : index.KeyFields) {
    if (key_field == 0) break;
    if (IsRecordHeaderField(key_field)) continue;
    const auto found = layout.numbers.find(key_field);
    if (found == layout.numbers.end()) return false;
    key_field = found->second;
  }
  return true;
}

}  // namespace

void TZODAVECursor::CreateCacheTable(TZODAVECursor& cache) {
  CacheLayout layout;
  for (uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
    const TZODAVEFieldDefinition& stored = GetPhysicalFieldDefinitionByPos(pos);
    if (stored.Hidden || IsRecordHeaderField(stored.FieldNum)) continue;
    TZODAVEFieldDefinition copy = stored;
    copy.FieldNum = static_cast<uint16_t>(layout.fields.size() + 1);
    copy.Offset = 0;
    copy.ExpressionField = false;
    copy.ExpressionTokens = nullptr;
    layout.numbers[stored.FieldNum] = copy.FieldNum;
    layout.fields.push_back(std::move(copy));
  }
  TZODAVEIndexDefinitions indexes{};
  int32_t kept = 0;
  for (int32_t pos = 0; pos <= IndexCount(); ++pos) {
    TZODAVEIndexDefinition index = GetIndexDefinition(static_cast<uint8_t>(pos));
    index.IndexChanged = false;
    if (!MapKeyFields(layout, index)) continue;
    if (pos > 0 && kept == 0) kept = 1;  // The primary index left out: slot 0 stays the automatic one.
    indexes[static_cast<std::size_t>(kept++)] = index;
  }
  TZODAVEIndexDefinition text = GetIndexDefinition(kTextIndexPos);
  std::vector<uint16_t> text_fields;
  for (const uint16_t key_field : text.KeyFields) {
    if (key_field == 0) break;
    const auto found = layout.numbers.find(key_field);
    if (found != layout.numbers.end()) text_fields.push_back(found->second);
  }
  text.KeyFields = {};
  std::copy(text_fields.begin(), text_fields.end(), text.KeyFields.begin());
  text.KeyFieldCount = static_cast<uint8_t>(text_fields.size());
  text.IndexChanged = false;
  indexes[kTextIndexPos] = text;

  std::string name = cache_database_->GetTempTableName();
  cache.SetTableName(name);
  cache.SetErrorTableName(table_name_);
  cache.SetCachedUpdates(true);
  cache.SetTemporary(true);
  cache.SetExclusive(true);
  cache.SetSuppressTriggers(true);
  GetTextIndexParams();
  cache.CreateTable(static_cast<int32_t>(LocaleID()), UserMajorVersion(), UserMinorVersion(), /*new_encrypted=*/false,
                    /*new_password=*/"", Description(), IndexPageSize(), BlobBlockSize(), LastAutoIncID(),
                    &TextStopWords(), TextSpaceChars(), TextIncludeChars(), /*overwrite_existing=*/true,
                    layout.fields, static_cast<uint8_t>(std::max(kept - 1, 0)), indexes, /*leave_open=*/true);
  if (result_set_ && source_table_) {
    std::vector<TZODAVEFieldDefinition> mapping;
    for (uint16_t pos = 1; pos <= field_count_; ++pos) mapping.push_back(GetFieldDefinitionByPos(pos));
    cache.SetFieldMapping(mapping);
  }
}

TZODAVECursor& TZODAVECursor::GetCachedUpdatesCursor() {
  // A remote cursor's cache is local too: filled from the server's stream, applied with a stream to the server.
  if (cache_cursor_ == nullptr) {
    try {
      if (cache_session_ == nullptr) cache_session_ = &database_manager_.Engine().StartSession();
      if (cache_database_ == nullptr) {
        cache_database_ = &cache_session_->OpenDatabase(kInMemoryDatabaseName, kCacheDatabasePath,
                                                        /*keep_shared_tables_open=*/false, /*no_remote_call=*/true);
      }
      cache_cursor_ = &TZODAVECursor::Create(*cache_database_);
      CreateCacheTable(*cache_cursor_);
    } catch (...) {
      try {
        FreeCachedUpdates();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the creation's own error is the one to report.
      }
      throw;
    }
  }
  cache_cursor_->SetIndexName(index_name_);
  PopulateCachedUpdates();
  return *cache_cursor_;
}

void TZODAVECursor::PopulateCachedUpdates() {
  if (cache_cursor_ == nullptr) return;
  TZODAVECursor& cache = *cache_cursor_;
  cache.SetCachedUpdates(false);
  rtl::FirstError errors;
  errors.Run([&] {
    std::vector<uint8_t> stream;
    SaveToStream(stream, kStreamRecords, /*send_progress=*/false);
    cache.EmptyTable();
    cache.LoadFromStream(stream.data(), static_cast<int32_t>(stream.size()), kStreamRecords, false, false);
    cache.SetLastAutoIncID(LastAutoIncID());
  });
  cache.SetCachedUpdates(true);
  errors.Run([&] { cache.ForceRefresh(); });
  errors.Rethrow();
}

void TZODAVECursor::ApplyCachedUpdatesToCursor(TZODAVECursor& dest_cursor, bool /*send_errors*/) {
  if (!cached_updates_) return;
  std::vector<uint8_t> stream;
  SaveToStream(stream, kStreamChanges, /*send_progress=*/false);
  dest_cursor.LoadFromStream(stream.data(), static_cast<int32_t>(stream.size()), kStreamChanges, false, false);
}

void TZODAVECursor::CacheError(int32_t record_number, uint8_t* record_buffer, uint8_t* old_record_buffer,
                               const std::exception& e, uint8_t operation_type, bool retrying, uint8_t& response) {
  response = 0;
  try {
    if (OnCacheError) {
      OnCacheError(record_number, record_size_, record_buffer, old_record_buffer, e, operation_type, retrying,
                   response);
    }
  } catch (...) {
    if (BlobFieldCount() > 0 && !IsRemote()) ReleaseRecordBlobs(old_record_buffer, /*use_physical_fields=*/false);
    throw;
  }
  // A remote cursor is asked about the server's records: their handles are the server's, which releases them.
  if (BlobFieldCount() > 0 && !IsRemote()) ReleaseRecordBlobs(old_record_buffer, /*use_physical_fields=*/false);
}

void TZODAVECursor::FreeCachedUpdates() {
  // Each step runs whatever the one before it raised; the first failure is reported at the end.
  rtl::FirstError errors;
  if (cache_cursor_ != nullptr) {
    TZODAVECursor& cache = *cache_cursor_;
    cache_cursor_ = nullptr;
    errors.Run([&] { cache.CloseCursor(/*free_if_temporary=*/true); });
    cache.Destroy();
  }
  if (cache_database_ != nullptr) {
    TZODAVEDatabaseManager& database = *cache_database_;
    cache_database_ = nullptr;
    if (cache_session_ != nullptr) {
      errors.Run([&] { cache_session_->CloseDatabase(database, /*no_remote_call=*/true); });
    }
  }
  if (cache_session_ != nullptr) {
    TZODAVESessionManager& session = *cache_session_;
    cache_session_ = nullptr;
    database_manager_.Engine().CloseSession(session);
  }
  errors.Rethrow();
}

}  // namespace orvelle::db
