/*
 * Gives the provider interface its default error wrapping and its empty index answer, and builds a
 * dataset's key field list from the provider flags of its fields.
 */
#include "platform/data/provider_support.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::data {

std::unique_ptr<EUpdateError> IProviderSupport::PSGetUpdateException(std::exception_ptr e,
                                                                     const EUpdateError* previous) {
  return std::make_unique<EUpdateError>(rtl::ExceptionMessage(e), std::string(), 0,
                                        previous != nullptr ? previous->ErrorCode() : 0, e);
}

std::unique_ptr<TIndexDefs> IProviderSupport::PSGetIndexDefs(TIndexOptions) const { return nullptr; }

std::string ProviderKeyFields(const TDataSet& dataset) {
  std::string names;
  for (const auto& f : dataset.Fields()) {
    if (!f->ProviderFlags().Contains(pfInKey)) continue;
    // The separator goes in front of each name except the first, so key fields A and B give "A;B"
    // with no ";" at the end.
    if (!names.empty()) names += ';';
    names += f->FieldName();
  }
  return names;
}

}  // namespace orvelle::data
