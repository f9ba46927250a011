// The reading of an eBay platform notification's text: a SOAP message whose body holds one Trading response element.
//
//   ... <soapenv:Body><GetItemResponse xmlns="urn:ebay:apis:eBLBaseComponents"> ... </GetItemResponse>
//   </soapenv:Body> ...
//
// The body is the text between the first "<soapenv:Body>" and the first "</soapenv:Body>" after it, from its first
// "<" on. Its root name is the text between that "<" and the first ">", cut at the first blank: "GetItemResponse".
// The root name names the call ("GetItem") and the classes of its request and response (TeBayT_GetItemRequest,
// TeBayT_GetItemResponse).
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvelle::ebay {

// The body of a notification and the name of its root element; both view the text they were found in.
struct NotificationBody {
  std::string_view xml;        // From the root element's "<" to just before "</soapenv:Body>".
  std::string_view root_name;  // "GetItemResponse".
};

// The body of the notification `text` as drawn above; none when a marker, the "<" or the ">" is missing.
std::optional<NotificationBody> FindNotificationBody(std::string_view text);

// The class names of a notification's root name: "TeBayT_" + the name with "Response..." appended, where
// "Response..." (any case) becomes "Response" (response class) or "Request" (request class). A name that does not
// end in "Response" keeps the appended "...", which names no class.
std::string NotificationResponseClassName(std::string_view root_name);
std::string NotificationRequestClassName(std::string_view root_name);

// The call name of a root name: the name with its first "Response" (exact case) removed. "GetItemResponse" gives
// "GetItem".
std::string NotificationCallName(std::string_view root_name);

}  // namespace orvelle::ebay
