// TEXTSEARCH and TEXTOCCURS on one record's value: the search text split with the table's full-text parameters
// (a trailing "*" kept, so that the word is a prefix; not passed through the text-index filter), the value split
// as the index splits it (filtered, without partial words). Both compare words as the word lists do: by the
// table's locale, case ignored.
#include <algorithm>
#include <cstdint>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/textindex/text_index_words.h"

namespace orvelle::db {

namespace {

// Whether a search word is a prefix ("dat*"); prefix gets the part before the "*".
bool IsPrefixWord(std::string_view word, std::string& prefix) {
  if (word.empty() || word.back() != '*') return false;
  prefix.assign(word.substr(0, word.size() - 1));
  return true;
}

}  // namespace

bool TZODAVECursor::TextSearch(uint16_t /*field_num*/, std::string_view field_name, std::string_view search,
                               std::string_view value) {
  TZODAVELocaleStringList search_words;
  TZODAVELocaleStringList value_words;
  BuildTextWordList(table_name_, field_name, search, search_words, /*occurrences=*/false, /*partial_words=*/true);
  FilteredTextWords(field_name, value, value_words, /*occurrences=*/false);
  std::string prefix;
  for (int i = 0; i < search_words.Count(); ++i) {
    const std::string& word = search_words[i];
    int index = 0;
    if (IsPrefixWord(word, prefix)) {
      if (!value_words.FindPartial(prefix, index, static_cast<uint16_t>(prefix.size()))) return false;
      continue;
    }
    if (IsTextStopWord(word)) continue;
    if (!value_words.Find(word, index)) return false;
  }
  return true;
}

int32_t TZODAVECursor::TextOccurs(uint16_t /*field_num*/, std::string_view field_name, std::string_view search,
                                  std::string_view value) {
  TZODAVELocaleStringList search_words;
  TZODAVELocaleStringList value_words;
  BuildTextWordList(table_name_, field_name, search, search_words, /*occurrences=*/false, /*partial_words=*/true);
  FilteredTextWords(field_name, value, value_words, /*occurrences=*/true);
  int64_t count = 0;
  std::string prefix;
  for (int i = 0; i < search_words.Count(); ++i) {
    const std::string& word = search_words[i];
    int index = 0;
    if (IsPrefixWord(word, prefix)) {
      // Every value word the prefix begins: the search goes on after each match.
      while (index < value_words.Count() &&
             value_words.FindPartial(prefix, index, static_cast<uint16_t>(prefix.size()))) {
        count += WordNumber(value_words, index);
        ++index;
      }
      continue;
    }
    if (IsTextStopWord(word)) continue;
    if (value_words.Find(word, index)) count += WordNumber(value_words, index);
  }
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

}  // namespace orvelle::db
