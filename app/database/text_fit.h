// Fitting texts into the application's text columns.
//
// A text column is declared for a number of characters and reserves four bytes per character, at most 512 bytes
// (UTF-8 needs at most four bytes per character; the engine's strings end at 512 bytes). Both limits hold for a
// stored text: FitText keeps the first `characters` characters and, where the byte limit binds first (200 "€" of
// three bytes each in a column of 255 characters), cuts back to the last whole character inside it. A text is
// never cut inside a UTF-8 sequence.
//
// The eBay reader stores every text of SELL and BUY through SetFittedText.
//
// Thread safety: pure functions; SetFittedText writes the field, which belongs to one thread.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "app/core/main_model.h"

namespace orvelle::data {
class TField;
}

namespace orvelle::app {

// The largest byte size of a text column.
inline constexpr int kMaxTextColumnBytes = 512;

// The byte size of a text column of `characters` characters.
constexpr int TextColumnBytes(int characters) { return std::min(characters * 4, kMaxTextColumnBytes); }

// The longest prefix of `text` with at most `characters` characters and at most `max_bytes` bytes that ends on a
// character boundary. REQUIRES: characters >= 0, max_bytes >= 0.
std::string FitText(std::string_view text, int characters, int max_bytes);
// FitText for a column of `characters` characters (max_bytes = TextColumnBytes(characters)).
std::string FitText(std::string_view text, int characters);

// Stores `text` as the value of `field`, a field of the in-memory table of `kind` (SELL or BUY) whose record is
// being edited or inserted: fitted to the field's characters and bytes when it is one of the table's text fields,
// else as it is (a memo keeps the whole text). Raises what the field's assignment raises.
void SetFittedText(TransactionKind kind, data::TField& field, std::string_view text);

}  // namespace orvelle::app
