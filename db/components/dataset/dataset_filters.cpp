// TZODAVEDataSet: the dataset's filters as two cursor filters, and the record search of FindFirst .. FindLast.
//
// The dataset does not judge records itself. Filter (with FilterOptions) becomes the cursor's expression filter
// (expr_filter_), OnFilterRecord the cursor's callback filter (func_filter_); the cursor evaluates both, using its
// indexes where it can. Handles are 0 when there is no such filter.
//
//   Filtered or an internal search on     the handles are active filters of the cursor
//   both off                              the handles stay (deactivated) until they are replaced or the dataset
//                                         closes; a changed Filter text is only stored
//
// The Find calls switch the filters on for one step (SetInternalFiltered) when Filtered is off, so FindNext with a
// Filter text on an unfiltered dataset finds the next record that passes and leaves filtering off.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "db/components/dataset/dataset.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_messages.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/text/sql_wording.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {
namespace {

// The engine code of "no current record": a record search or locate whose record vanished before the window was
// filled found nothing.
constexpr uint16_t kNoCurrentRecordCode = 8709;

// Whether the cursor left the record whose bookmark is `start` for another record it stands on (not at an end).
bool MovedOnToVisibleRecord(TZODAVECursor& cursor, const std::vector<uint8_t>& start) {
  if (cursor.IsBOF() || cursor.IsEOF()) return false;
  std::vector<uint8_t> now(start.size());
  cursor.GetBookmark(now.data());
  return cursor.CompareBookmarks(start.data(), now.data()) != 0;
}

}  // namespace

// ---- Building and switching the cursor filters

void TZODAVEDataSet::ActivateFilters() {
  filter_execution_time_ = 0;
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return;
  SetFilterHandle(expr_filter_, Filter().empty() ? 0 : AddExpressionFilter(Filter(), FilterOptions()));
  filter_execution_time_ += cursor->FilterExecutionTime();
  SetFilterHandle(func_filter_, OnFilterRecord() ? AddCallbackFilter() : 0);
  filter_execution_time_ += cursor->FilterExecutionTime();
}

void TZODAVEDataSet::DeactivateFilters() {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return;
  if (func_filter_ != 0) cursor->DeactivateFilter(func_filter_);
  if (expr_filter_ != 0) cursor->DeactivateFilter(expr_filter_);
}

void TZODAVEDataSet::SetFilterHandle(int32_t& handle, int32_t new_handle) {
  TZODAVECursor* cursor = Handle();
  const bool filtering = Filtered() || internal_filtered_;
  if (filtering) CursorPosChanged();
  if (handle != 0 && cursor != nullptr) cursor->DropFilter(handle, /*no_remote_call=*/false);
  handle = new_handle;
  if (filtering && new_handle != 0 && cursor != nullptr) cursor->ActivateFilter(new_handle);
}

int32_t TZODAVEDataSet::AddExpressionFilter(std::string_view text, data::TFilterOptions options) {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return 0;
  return cursor->AddFilter(text, /*next_token=*/nullptr, /*free_tokens=*/true, /*filter_handler=*/{},
                           /*use_existing=*/false, /*calculate_costs=*/true,
                           /*case_insensitive=*/options.Contains(data::foCaseInsensitive),
                           /*no_partial_match=*/options.Contains(data::foNoPartialCompare));
}

int32_t TZODAVEDataSet::AddCallbackFilter() {
  TZODAVECursor* cursor = Handle();
  if (cursor == nullptr) return 0;
  TZODAVEFilterEvent handler = [this](TZODAVEBaseObject*, int32_t, const uint8_t* record_buffer, int32_t) {
    return FilterRecordHandler(record_buffer);
  };
  return cursor->AddFilter({}, /*next_token=*/nullptr, /*free_tokens=*/false, std::move(handler),
                           /*use_existing=*/true, /*calculate_costs=*/true, /*case_insensitive=*/false,
                           /*no_partial_match=*/false);
}

bool TZODAVEDataSet::FilterRecordHandler(const uint8_t* record_buffer) {
  bool accept = true;
  const data::TDataSetState old_state = SetTempState(data::dsFilter);
  const data::TRecordBuffer old_buffer = filter_buffer_;
  const bool old_is_cursor_record = filter_buffer_is_cursor_record_;
  // The cursor's candidate record: fields read it in dsFilter; nothing after its RecordSize bytes is addressed.
  SetFilterBuffer(const_cast<uint8_t*>(record_buffer), /*is_cursor_record=*/true);
  try {
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (...) {
    // The scan goes on: the failure is the application's to report, the record passes unless the handler had
    // already refused it.
    rtl::HandleException(std::current_exception());
  }
  SetFilterBuffer(old_buffer, old_is_cursor_record);
  RestoreState(old_state);
  return accept;
}

void TZODAVEDataSet::SetInternalFiltered(bool value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (internal_filtered_ == value) return;
  internal_filtered_ = value;
  if (value) {
    ActivateFilters();
  } else {
    DeactivateFilters();
  }
}

// ---- The framework's filter properties

void TZODAVEDataSet::SetFiltered(bool value) {
  if (!Active()) {
    data::TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (Filtered() != value) {
    data::TDataSet::SetFiltered(value);
    if (value) {
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
  }
  First();
}

void TZODAVEDataSet::SetFilterData(std::string text, data::TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (Filter() != text || FilterOptions() != options) {
      // A text the cursor refuses raises here, before the old filter or the old text is touched.
      const int32_t new_handle = text.empty() ? 0 : AddExpressionFilter(text, options);
      filter_execution_time_ = 0;
      SetFilterHandle(expr_filter_, new_handle);
      if (Handle() != nullptr) filter_execution_time_ = Handle()->FilterExecutionTime();
    }
  }
  data::TDataSet::SetFilterText(std::move(text));
  data::TDataSet::SetFilterOptions(options);
  if (live) First();
}

void TZODAVEDataSet::SetFilterText(std::string text) { SetFilterData(std::move(text), FilterOptions()); }

void TZODAVEDataSet::SetFilterOptions(data::TFilterOptions options) { SetFilterData(Filter(), options); }

void TZODAVEDataSet::SetOnFilterRecordValue(data::TFilterRecordEvent handler) {
  if (!Active() || !Filtered()) {
    data::TDataSet::SetOnFilterRecordValue(std::move(handler));
    return;
  }
  CheckBrowseMode();
  data::TDataSet::SetOnFilterRecordValue(std::move(handler));
  const int32_t new_handle = OnFilterRecord() ? AddCallbackFilter() : 0;
  filter_execution_time_ = 0;
  SetFilterHandle(func_filter_, new_handle);
  if (Handle() != nullptr) filter_execution_time_ = Handle()->FilterExecutionTime();
  First();
}

TFilterOptimizeLevel TZODAVEDataSet::FilterOptimizeLevel() const {
  CheckActive();
  if (Handle() == nullptr) return foNone;
  switch (Handle()->FilterOptimizeLevel()) {
    case TZODAVEOptimizeLevel::olPartial:
      return foPartial;
    case TZODAVEOptimizeLevel::olFull:
      return foFull;
    default:
      return foNone;
  }
}

// ---- FindFirst, FindNext, FindPrior, FindLast

bool TZODAVEDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  CursorPosChanged();
  UpdateCursorPos();
  TZODAVECursor& cursor = *Handle();
  std::vector<uint8_t> start(static_cast<size_t>(cursor.BookmarkSize()));
  cursor.GetBookmark(start.data());
  const bool internal = !Filtered();
  if (internal) SetInternalFiltered(true);
  bool found = false;
  try {
    uint16_t code;
    if (go_forward) {
      if (restart) cursor.SetToBegin();
      // Switching the filters on moves the cursor off a record they hide, onto the next one they show: that one
      // is the next record found, not the one after it.
      code = !restart && MovedOnToVisibleRecord(cursor, start) ? 0 : cursor.GetNextRecord(nullptr);
    } else {
      if (restart) cursor.SetToEnd();
      code = cursor.GetPriorRecord(nullptr);
    }
    if (code == 0) {
      try {
        Resync({data::rmExact, data::rmCenter});
        found = true;
      } catch (const std::exception& e) {
        if (ConvertExceptionToCode(e) != kNoCurrentRecordCode) throw;
      }
    }
  } catch (...) {
    if (internal) SetInternalFiltered(false);
    throw;
  }
  if (internal) SetInternalFiltered(false);
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

}  // namespace orvelle::db
