/*
 * Builds class names, derives XML names and tests or compares names for the schema code. The
 * functions keep no state, and the comparisons without case rest on the platform's text routines.
 */
#include "ebay/schema/schema_names.h"

#include <array>

#include "platform/rtl/text.h"

namespace orvelle::ebay {
namespace {

// The size has to match the number of words: a larger one would add empty entries, which an empty
// word would then match.
constexpr std::array<std::string_view, 7> kEscapedWords = {"tag", "type", "name", "label", "unit", "in", "program"};

}  // namespace

std::string SchemaClassName(std::string_view type_name) {
  std::string name(kSchemaClassPrefix);
  name += type_name;
  return name;
}

bool IsIdentifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool IsEscapedWord(std::string_view word) {
  for (std::string_view escaped : kEscapedWords) {
    if (SameNameNoCase(word, escaped)) return true;
  }
  return false;
}

// Drops one underscore at most, whether or not the word is an escaped one: "__x" gives "_x". The
// result is a view into the argument.
std::string_view XmlNameOfProperty(std::string_view property_name) {
  if (!property_name.empty() && property_name[0] == '_') property_name.remove_prefix(1);
  return property_name;
}

int CompareNamesNoCase(std::string_view a, std::string_view b) { return rtl::CompareText(a, b); }

bool SameNameNoCase(std::string_view a, std::string_view b) { return rtl::SameText(a, b); }

bool EndsWith(std::string_view name, std::string_view suffix) {
  // The length test comes first because the subtraction would wrap for a name shorter than the
  // suffix.
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace orvelle::ebay
