#include "app/ebay/dm_api.h"

namespace orvelle::app {

bool TDMApi::GetSellerTransactions(const std::string&, const std::string&, bool, rtl::TDateTime) { return false; }

}  // namespace orvelle::app
