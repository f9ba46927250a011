// TZODAVEDataSet: Locate and Lookup through the cursor's Locate. (Bodies to follow.)
#include "db/components/dataset.h"

namespace orvelle::db {

bool TZODAVEDataSet::LocateRecord(std::string_view, const data::Variant&, data::TLocateOptions) { return false; }
// Hands the search to the dataset framework with its arguments unchanged; this override itself
// touches neither the cursor nor the key buffers.
bool TZODAVEDataSet::Locate(std::string_view key_fields, const data::Variant& key_values,
                            data::TLocateOptions options) {
  return data::TDataSet::Locate(key_fields, key_values, options);
}
// Delegates like Locate, so the value returned for a search without a match is the framework's
// choice.
data::Variant TZODAVEDataSet::Lookup(std::string_view key_fields, const data::Variant& key_values,
                                     std::string_view result_fields) {
  return data::TDataSet::Lookup(key_fields, key_values, result_fields);
}

}  // namespace orvelle::db
