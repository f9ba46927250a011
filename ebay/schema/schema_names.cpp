#include "ebay/schema/schema_names.h"

#include <array>

namespace orvelle::ebay {
namespace {

constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

std::string_view XmlNameOfProperty(std::string_view property_name) {
  if (!property_name.empty() && property_name[0] == '_') property_name.remove_prefix(1);
  return property_name;
}

int CompareNamesNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(UpperAscii(a[i]));
    const unsigned char cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNamesNoCase(a, b) == 0;
}

bool EndsWith(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace orvelle::ebay
