// Decoding and encoding of whole text files for StringList and IniFile.
//
// Reading: a byte-order mark (UTF-8, UTF-16 LE/BE, UTF-32 LE/BE) selects the decoding and is removed; without one,
// well-formed UTF-8 is taken as it is and anything else is read as Windows-1252 (files written by Windows programs
// in the ANSI code page).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/string_list.h"

namespace orvelle::rtl {

// The UTF-8 text of a file's bytes (see above).
std::string DecodeTextFile(std::string_view bytes);
// The bytes of `text` in `encoding` (with its mark where the encoding has one).
std::string EncodeTextFile(std::string_view text, TextEncoding encoding);

}  // namespace orvelle::rtl
