// The maker's addresses: home page, privacy page, contact address and the product's description file for the
// update check. They are placeholders under the reserved domain pelmora.example (no such site exists); a release
// puts the real addresses here and nowhere else.
#pragma once

#include <string_view>

namespace orvelle::app {

inline constexpr std::string_view kProductName = "Orvelle";
inline constexpr std::string_view kMakerHomePage = "https://www.pelmora.example/";
inline constexpr std::string_view kMakerPrivacyPage = "https://www.pelmora.example/datenschutz.html";
inline constexpr std::string_view kMakerContactAddress = "info@pelmora.example";
// The product's description file (https, folder "pad", the product's name in lower case).
inline constexpr std::string_view kPadFileUrl = "https://www.pelmora.example/pad/orvelle.xml";

}  // namespace orvelle::app
