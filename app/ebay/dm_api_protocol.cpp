#include "app/ebay/dm_api.h"

#include "ebay/runtime/ebay_trading.h"

namespace orvelle::app {

void TDMApi::eBayError(ebay::TeBayTrading&) {}

void TDMApi::WriteDebugProtocol(ebay::TeBayTrading&, bool) {}

std::string TDMApi::MaskTokens(std::string_view xml) { return std::string(xml); }

}  // namespace orvelle::app
