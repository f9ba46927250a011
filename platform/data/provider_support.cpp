#include "platform/data/provider_support.h"

#include "platform/data/index_defs.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::data {

std::unique_ptr<EUpdateError> IProviderSupport::PSGetUpdateException(std::exception_ptr e,
                                                                     const EUpdateError* previous) {
  return std::make_unique<EUpdateError>(rtl::ExceptionMessage(e), std::string(), 0,
                                        previous != nullptr ? previous->ErrorCode() : 0, e);
}

std::unique_ptr<TIndexDefs> IProviderSupport::PSGetIndexDefs(TIndexOptions) const { return nullptr; }

}  // namespace orvelle::data
