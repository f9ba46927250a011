// The cursor's filter list: adding (parse, verify, normalise, rewrite, rate), finding, dropping, activating,
// deactivating and resetting filters.
#include "db/engine/cursor/cursor.h"
#include "db/engine/filters/filter.h"

namespace orvelle::db {

int32_t TZODAVECursor::AddFilter(std::string_view /*filter_expr*/, TZODAVEExprToken* /*next_token*/,
                                 bool /*free_tokens*/, TZODAVEFilterEvent /*filter_handler*/, bool /*use_existing*/,
                                 bool /*calculate_costs*/, bool /*case_insensitive*/, bool /*no_partial_match*/) {
  RaiseNotBuilt("AddFilter");
}

TZODAVEFilter* TZODAVECursor::FindFilter(int32_t /*filter_handle*/) const { RaiseNotBuilt("FindFilter"); }
void TZODAVECursor::DropFilter(int32_t /*filter_handle*/, bool /*no_remote_call*/) { RaiseNotBuilt("DropFilter"); }
void TZODAVECursor::ActivateFilter(int32_t /*filter_handle*/) { RaiseNotBuilt("ActivateFilter"); }
void TZODAVECursor::DeactivateFilter(int32_t /*filter_handle*/) { RaiseNotBuilt("DeactivateFilter"); }
void TZODAVECursor::ResetFilter(int32_t /*filter_handle*/, const uint8_t* /*record_buffer*/,
                                const TZODAVEEvaluateFieldEvent& /*field_evaluation_handler*/,
                                uint32_t /*locale_id*/, bool /*force_reset*/) {
  RaiseNotBuilt("ResetFilter");
}
TZODAVEOptimizeLevel TZODAVECursor::FilterOptimizeLevel() const { RaiseNotBuilt("FilterOptimizeLevel"); }
void TZODAVECursor::SetFilterEventHandlers(const TZODAVEFilterEvent& filter_handler) {
  for (const auto& filter : filters_) {
    if (filter->IsCallbackFilter()) filter->SetOnFilter(filter_handler);
  }
}
void TZODAVECursor::UpdateFiltersInEffect() { RaiseNotBuilt("UpdateFiltersInEffect"); }

}  // namespace orvelle::db
