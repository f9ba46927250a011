/*
 * Cuts the root element and its name out of a notification by plain text search, without an XML
 * parser, and derives class and call names from that root name by replacing or removing
 * "Response".
 */
#include "ebay/runtime/notification_text.h"

#include "platform/rtl/text.h"

namespace orvelle::ebay {
namespace {

constexpr std::string_view kBodyStart = "<soapenv:Body>";
constexpr std::string_view kBodyEnd = "</soapenv:Body>";
constexpr std::string_view kClassPrefix = "TeBayT_";

// The added dots tie the replacement to the end of the name: "GetItemResponse..." with suffix
// "Request" gives "TeBayT_GetItemRequest", while a "Response" in the middle of a name is left
// alone.
std::string ClassNameOf(std::string_view root_name, std::string_view suffix) {
  return std::string(kClassPrefix) +
         rtl::StringReplace(std::string(root_name) + "...", "Response...", suffix,
                            rtl::ReplaceFlags::ReplaceAll | rtl::ReplaceFlags::IgnoreCase);
}

}  // namespace

std::optional<NotificationBody> FindNotificationBody(std::string_view text) {
  const std::size_t start = text.find(kBodyStart);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view body = text.substr(start + kBodyStart.size());
  const std::size_t end = body.find(kBodyEnd);
  if (end == std::string_view::npos) return std::nullopt;
  body = body.substr(0, end);
  const std::size_t open = body.find('<');
  if (open == std::string_view::npos) return std::nullopt;
  body = body.substr(open);
  const std::size_t close = body.find('>');
  if (close == std::string_view::npos) return std::nullopt;
  // The body now starts with "<", so close is at least 1 and close - 1 cannot wrap; "<>" gives an
  // empty name.
  std::string_view name = body.substr(1, close - 1);
  const std::size_t blank = name.find(' ');
  if (blank != std::string_view::npos) name = name.substr(0, blank);
  return NotificationBody{body, name};
}

std::string NotificationResponseClassName(std::string_view root_name) { return ClassNameOf(root_name, "Response"); }

std::string NotificationRequestClassName(std::string_view root_name) { return ClassNameOf(root_name, "Request"); }

std::string NotificationCallName(std::string_view root_name) {
  std::string name(root_name);
  // The 8 below is the length of "Response"; a name without it is returned unchanged.
  const std::size_t at = name.find("Response");
  if (at != std::string::npos) name.erase(at, 8);
  return name;
}

}  // namespace orvelle::ebay
