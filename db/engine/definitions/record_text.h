// Length-prefixed texts inside the engine's fixed-size records (field and index definitions):
//
//   byte 0         length n of the text in bytes (0 .. width)
//   bytes 1 .. n   the text, UTF-8
//   the rest       up to byte `width`: zero (the record is zero-filled before it is packed)
//
// A text longer than the width is cut at a character boundary when written. A stored length byte above the width
// (a damaged or foreign record) is read as the width and reported, so the reader never runs past the slot.
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::db {

// Writes the length byte and the text's bytes (at most `width`, cut at a character boundary) at dest.
// REQUIRES: dest holds width + 1 bytes; width <= 255.
void PutRecordText(uint8_t* dest, std::string_view text, uint8_t width);

// The text of the slot at source. When its length byte exceeds `width`, the first `width` bytes are returned and
// `overlong` is set; otherwise `overlong` is left as it is.
// REQUIRES: source holds width + 1 bytes.
std::string GetRecordText(const uint8_t* source, uint8_t width, bool& overlong);

}  // namespace orvelle::db
