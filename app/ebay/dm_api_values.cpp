#include "app/ebay/dm_api.h"

namespace orvelle::app {

std::string TDMApi::ConvertListingType(std::string_view) { return ""; }

std::string TDMApi::ConvertPaymentMethod(std::string_view method) { return std::string(method); }

std::string TDMApi::StripCData(std::string_view text) { return std::string(text); }

std::map<std::string, std::string> TDMApi::SplitPuIMessage(std::string_view) { return {}; }

}  // namespace orvelle::app
