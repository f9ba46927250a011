// TZODAVEDataSet: cached updates. The dataset swaps its cursor for the copy the table cursor keeps of its records
// (TZODAVECursor::GetCachedUpdatesCursor), so all reading and editing works on the copy unchanged; applying hands
// the copy's changes back to the table cursor.
//
//   BeginCachedUpdates    cached handle := the table cursor; Handle := its copy; filter state parked (the table
//                         cursor keeps its own filters and range); buffers re-read from the copy. A failure on
//                         the way puts everything back.
//   ApplyCachedUpdates    pending change posted; the table cursor's OnCacheError is the dataset's handler while
//                         OnCachedUpdateError is assigned; the copy's changes applied to the table cursor; then, on
//                         every path, CancelCachedUpdates (a failed apply loses the changes not applied).
//   CancelCachedUpdates   pending change cancelled; the copy's filters and range cleared; Handle := the table
//                         cursor; the parked filter state back; the table cursor refreshed and the buffers re-read.
//   Refresh (caching)     the copy filled again from the table cursor (pending cached changes dropped).
#include <exception>
#include <memory>
#include <utility>

#include "db/components/dataset/dataset.h"
#include "db/components/bridges/record_dataset.h"
#include "db/components/cached/update_object.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"

namespace orvelle::db {
namespace {

// The table cursor's response to one failed change.
uint8_t CacheErrorResponse(data::TUpdateAction action) {
  switch (action) {
    case data::uaAbort: return 1;
    case data::uaRetry: return 2;
    case data::uaSkip:
    case data::uaApplied: return 3;
    case data::uaFail: break;
  }
  return 0;
}

// 8708: the record was changed or deleted by another user.
bool IsRecordChanged(const std::exception& e) {
  const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e);
  return engine_error != nullptr && engine_error->ErrorCode() == ZODAVE_KEYORRECDELETED;
}

data::TUpdateType UpdateTypeOf(uint8_t operation_type) {
  switch (operation_type) {
    case TZODAVECursor::utInsert: return data::utInsert;
    case TZODAVECursor::utDelete: return data::utDelete;
    default: return data::utUpdate;
  }
}

}  // namespace

void TZODAVEDataSet::BeginCachedUpdates() {
  CheckActive();
  if (caching_updates_) return;
  TZODAVECursor* table_cursor = Handle();
  bool parked = false;
  try {
    cached_handle_ = table_cursor;
    SetHandle(&table_cursor->GetCachedUpdatesCursor());
    caching_updates_ = true;
    cached_updates_modified_ = false;
    SaveFilterState();
    parked = true;
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  } catch (...) {
    SetHandle(table_cursor);
    cached_handle_ = nullptr;
    caching_updates_ = false;
    cached_updates_modified_ = false;
    if (parked) {
      try {
        RestoreFilterState();
        CursorPosChanged();
        Resync({});
      } catch (...) {  // NOLINT(bugprone-empty-catch): the failure that ended caching is the one to report.
      }
    }
    throw;
  }
}

void TZODAVEDataSet::ApplyCachedUpdates() {
  if (!caching_updates_) return;
  TZODAVECursor& copy = *Handle();
  TZODAVECursor& table_cursor = *cached_handle_;
  try {
    CheckBrowseMode();
    if (OnCachedUpdateError) {
      table_cursor.OnCacheError = [this](int32_t record_number, int32_t /*record_size*/, uint8_t* record_buffer,
                                         uint8_t* old_record_buffer, const std::exception& e,
                                         uint8_t operation_type, bool retrying, uint8_t& response) {
        HandleCacheError(record_number, record_buffer, old_record_buffer, e, operation_type, retrying, response);
      };
    }
    copy.ApplyCachedUpdatesToCursor(table_cursor, /*send_errors=*/false);
  } catch (...) {
    table_cursor.OnCacheError = nullptr;
    try {
      CancelCachedUpdates();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the apply's own error is the one to report.
    }
    throw;
  }
  table_cursor.OnCacheError = nullptr;
  CancelCachedUpdates();
}

void TZODAVEDataSet::CancelCachedUpdates() {
  if (!caching_updates_) return;
  const data::TDataSetState state = State();
  if (state == data::dsEdit || state == data::dsInsert || state == data::dsSetKey) Cancel();
  TZODAVECursor* table_cursor = cached_handle_;
  try {
    ClearFilterState();
  } catch (...) {
    // Caching ends in any case; the table cursor and its parked settings come back before the failure passes on.
    LeaveCachedUpdates();
    try {
      RestoreFilterState();
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
    throw;
  }
  LeaveCachedUpdates();
  RestoreFilterState();
  table_cursor->Refresh();
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

void TZODAVEDataSet::RefreshCachedUpdates() {
  cached_updates_modified_ = false;
  cached_handle_->Refresh();
  cached_handle_->PopulateCachedUpdates();
  CursorPosChanged();
  UpdateCursorPos();
}

void TZODAVEDataSet::HandleCacheError(int32_t record_number, uint8_t* record_buffer, uint8_t* old_record_buffer,
                                      const std::exception& e, uint8_t operation_type, bool retrying,
                                      uint8_t& response) {
  data::TUpdateAction action = data::uaFail;
  if (OnCachedUpdateError) {
    zodavetb::TZODAVERecord& record = CacheRecordObject();
    // A retry shows the same record, as the handler left it.
    if (!retrying) {
      if (record.IsRecordEditing()) record.EndRecordEdit();
      if (cached_handle_->BlobFieldCount() > 0) {
        cached_handle_->CreateBlobCopies(old_record_buffer, /*use_physical_fields=*/false);
      }
      record.BindRecord(Handle(), record_number, record_buffer, old_record_buffer, /*physical_fields=*/false);
      record.BeginRecordEdit();
    }
    OnCachedUpdateError(*this, &record, e, UpdateTypeOf(operation_type), action);
  }
  response = CacheErrorResponse(action);
  // A record another user changed since the copy was made: the old record buffer holds it as stored now. Retrying
  // means the handler takes that record as the change's starting point; the change keeps the copy's record hash
  // otherwise, and every retry would fail the same way.
  if (action == data::uaRetry && IsRecordChanged(e) && operation_type != TZODAVECursor::utInsert &&
      record_buffer != nullptr && old_record_buffer != nullptr) {
    TZODAVECursor::PutRecordHash(record_buffer, TZODAVECursor::GetRecordHash(old_record_buffer));
  }
}

zodavetb::TZODAVERecord& TZODAVEDataSet::CacheRecordObject() {
  TZODAVECursor& copy = *Handle();
  auto* record = dynamic_cast<zodavetb::TZODAVERecord*>(copy.CacheCallbackRecordObject());
  if (record != nullptr) return *record;
  auto created = std::make_unique<zodavetb::TZODAVERecord>();
  record = created.get();
  copy.SetCacheCallbackRecordObject(std::move(created));
  return *record;
}

// ---- Filter state while caching

void TZODAVEDataSet::SaveFilterState() {
  save_filtered_ = Filtered();
  save_internal_filtered_ = internal_filtered_;
  save_filter_text_ = Filter();
  save_filter_options_ = FilterOptions();
  save_expr_filter_ = expr_filter_;
  save_func_filter_ = func_filter_;
  save_filter_execution_time_ = filter_execution_time_;
  save_on_filter_record_ = OnFilterRecord();
  expr_filter_ = 0;
  func_filter_ = 0;
  filter_execution_time_ = 0;
  internal_filtered_ = false;
  // The framework's values only: the table cursor keeps its filters.
  data::TDataSet::SetFiltered(false);
  data::TDataSet::SetFilterText({});
  data::TDataSet::SetFilterOptions({});
  SaveKeyBuffers();
}

void TZODAVEDataSet::ClearFilterState() {
  SetFiltered(false);
  SetInternalFiltered(false);
  SetOnFilterRecordValue(nullptr);
  SetFilterText({});
  SetFilterOptions({});
  ResetCursorRange();
}

void TZODAVEDataSet::RestoreFilterState() {
  expr_filter_ = save_expr_filter_;
  func_filter_ = save_func_filter_;
  internal_filtered_ = save_internal_filtered_;
  filter_execution_time_ = save_filter_execution_time_;
  data::TDataSet::SetOnFilterRecordValue(std::move(save_on_filter_record_));
  save_on_filter_record_ = nullptr;
  data::TDataSet::SetFilterText(std::move(save_filter_text_));
  data::TDataSet::SetFilterOptions(save_filter_options_);
  data::TDataSet::SetFiltered(save_filtered_);
  save_filter_text_.clear();
  RestoreKeyBuffers();
  SetCursorRange();
}

// ---- The update object link

void TZODAVEDataSet::SetUpdateObject(TZODAVEDataSetUpdateObject* value) {
  if (value == update_object_) return;
  if (update_object_ != nullptr && update_object_->GetDataSet() == this) update_object_->SetDataSet(nullptr);
  update_object_ = value;
  if (value == nullptr) return;
  TZODAVEDataSet* other = value->GetDataSet();
  if (other != nullptr && other != this) other->SetUpdateObject(nullptr);
  value->SetDataSet(this);
}

}  // namespace orvelle::db
