#include "app/ebay/dm_api.h"

namespace orvelle::app {

bool TDMApi::GetMyEbayBuying(const std::string&, const std::string&, bool) { return false; }

int TDMApi::DurationInDays(rtl::TDateTime, rtl::TDateTime) { return 30; }

}  // namespace orvelle::app
