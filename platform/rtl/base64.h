// Base64 as RFC 4648 defines it: the alphabet A-Z, a-z, 0-9, "+", "/", each group of three bytes written as four
// characters, the last group completed with "=".
//
// Thread safety: all functions are pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvelle::rtl {

// The Base64 text of `bytes` in one line; the empty input gives the empty text.
std::string Base64Encode(std::string_view bytes);
// The Base64 text of `bytes` broken into lines of 64 characters joined by CR LF, without a line break after the last
// line (the form of Base64 values in XML documents).
std::string Base64EncodeLines(std::string_view bytes);

// The bytes of a Base64 text. CR, LF, space and tab anywhere are skipped. The text (without them) must consist of
// complete groups of four characters of the alphabet, with "=" only filling the last group (one or two of them);
// padding bits that are not zero are accepted and ignored. Anything else raises EConvertError.
std::string Base64Decode(std::string_view text);
// As Base64Decode, std::nullopt instead of the exception.
std::optional<std::string> TryBase64Decode(std::string_view text);

}  // namespace orvelle::rtl
