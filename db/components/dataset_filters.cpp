// TZODAVEDataSet: the dataset's filters as two cursor filters, and the record search of FindFirst .. FindLast.
// (Bodies to follow; until then filtering does nothing beyond the framework's bookkeeping.)
#include "db/components/dataset.h"

namespace orvelle::db {

// Hands filter text, options, handler and the filtered state on to data::TDataSet, which stores
// them. Changes of text and of options both pass through SetFilterData(), so there is one place
// where the pair is applied.
void TZODAVEDataSet::ActivateFilters() { filter_execution_time_ = 0; }
void TZODAVEDataSet::DeactivateFilters() {}
void TZODAVEDataSet::SetFilterHandle(int32_t& handle, int32_t new_handle) { handle = new_handle; }
int32_t TZODAVEDataSet::AddExpressionFilter(std::string_view, data::TFilterOptions) { return 0; }
int32_t TZODAVEDataSet::AddCallbackFilter() { return 0; }
void TZODAVEDataSet::SetInternalFiltered(bool value) { internal_filtered_ = value; }
// Applies the text first and the options second. Each single setter fills in the current value of
// the other half, so changing one leaves the other as it was.
void TZODAVEDataSet::SetFilterData(std::string text, data::TFilterOptions options) {
  data::TDataSet::SetFilterText(std::move(text));
  data::TDataSet::SetFilterOptions(options);
}
bool TZODAVEDataSet::FilterRecordHandler(const uint8_t*) { return true; }
void TZODAVEDataSet::SetFiltered(bool value) { data::TDataSet::SetFiltered(value); }
void TZODAVEDataSet::SetFilterText(std::string text) { SetFilterData(std::move(text), FilterOptions()); }
// The text parameter is taken by value, so the base class never stores a string from itself.
void TZODAVEDataSet::SetFilterOptions(data::TFilterOptions options) { SetFilterData(Filter(), options); }
void TZODAVEDataSet::SetOnFilterRecordValue(data::TFilterRecordEvent handler) {
  data::TDataSet::SetOnFilterRecordValue(std::move(handler));
}
TFilterOptimizeLevel TZODAVEDataSet::FilterOptimizeLevel() const { return foNone; }
bool TZODAVEDataSet::FindRecord(bool restart, bool go_forward) { return data::TDataSet::FindRecord(restart, go_forward); }

}  // namespace orvelle::db
