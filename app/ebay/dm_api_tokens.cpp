#include "app/ebay/dm_api.h"

namespace orvelle::app {

std::string TDMApi::GetSessionId(const std::string&) { return ""; }

bool TDMApi::FetchToken(const std::string&, const std::string&) { return false; }

}  // namespace orvelle::app
