// TZODAVETextIndexWords: what the engine root offers a table's full-text index that does not depend on the table:
// the default full-text parameters of a new table, the application's hooks that rewrite a field's text before it is
// indexed and veto single words, and the splitting of a text into words. The engine manager derives from it, so the
// operations are the engine manager's.
//
// Words are bytes. A word is a run of include characters between space characters (a byte in both sets counts as a
// space character); a byte in neither set is skipped inside a word without ending it. A word keeps its first 61
// bytes. UTF-8 text is stepped one character at a time: a well-formed multi-byte sequence is one character, which
// its lead byte classifies (with the default sets every such sequence is a word character); a byte that starts no
// well-formed sequence is a character of its own. The cut never splits a sequence: a character that does not fit
// whole ends the word's growth, and nothing of the word that follows it joins any more (not even ASCII).
//
// Thread safety: assign the hooks while the engine is configured; afterwards any thread may call the operations
// (each works on its own arguments). The hooks run on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "db/lib/text/locale_strings.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

// Bytes a word keeps at most.
inline constexpr size_t kMaxTextIndexWordBytes = 61;
// The largest occurrence count a word carries.
inline constexpr uint32_t kMaxTextIndexWordCount = 65535;

// Rewrites the text of a field value before it is indexed (table name, field name, text to index).
using TZODAVETextIndexFilterEvent =
    std::function<void(std::string_view table_name, std::string_view field_name, std::string& text_to_index)>;
// Decides whether one word is indexed (table name, field name, word, include: True on entry).
using TZODAVETextIndexTokenFilterEvent = std::function<void(
    std::string_view table_name, std::string_view field_name, std::string_view text_index_token, bool& include)>;

// The number a word of a word list carries as its object: its occurrence count or its start offset.
class TZODAVEWordNumber : public rtl::Object {
 public:
  explicit TZODAVEWordNumber(uint32_t value) : Value(value) {}
  uint32_t Value;  // Occurrence count or start offset.
};

// The number of the word at `index` of a list that BuildWordList filled (0 for an item without a number).
// Raises rtl::EListError when index is out of bounds.
uint32_t WordNumber(const rtl::StringList& word_list, int index);

class TZODAVETextIndexWords {
 public:
  TZODAVETextIndexWords() = default;
  TZODAVETextIndexWords(const TZODAVETextIndexWords&) = delete;
  TZODAVETextIndexWords& operator=(const TZODAVETextIndexWords&) = delete;

  // Adds the 22 default stop words to `stop_words_list` in their fixed order and returns the default space and
  // include characters.
  static void GetDefaultTextIndexParams(rtl::StringList& stop_words_list, TZODAVECharSet& text_space_chars,
                                        TZODAVECharSet& text_include_chars);
  // The bytes 1 to 32 and * + , - . / : ; < = > \ `.
  static TZODAVECharSet GetDefaultTextIndexSpaceChars();
  // 0-9, A-Z, a-z, _ and the bytes 128 to 254.
  static TZODAVECharSet GetDefaultTextIndexIncludeChars();

  // The text to index for a field value. Without an OnTextIndexFilter handler, or when the handler raises (the
  // exception is dropped), the result is `in` itself. Otherwise the handler rewrites a copy held in `filtered`, and
  // the result views `filtered`.
  std::string_view TextIndexFilter(std::string_view table_name, std::string_view field_name, std::string_view in,
                                   std::string& filtered) const;
  // Whether one word is indexed: True without an OnTextIndexTokenFilter handler or when the handler raises (the
  // exception is dropped); otherwise what the handler sets, `include` being True on entry.
  void TextIndexTokenFilter(std::string_view table_name, std::string_view field_name,
                            std::string_view text_index_token, bool& include) const;

  // Empties `word_list` and fills it with the words of `word_buffer` (see the top of this file) that the word
  // filter includes. The list owns the numbers it carries (TZODAVEWordNumber, read with WordNumber):
  //   occurrences  True: each distinct word once, with how often it occurred (at most 65,535);
  //                False: each distinct word once, with the byte offset where its first occurrence starts.
  //   partial_words  the asterisk (byte 42) is a word character even when it is a space character ("data*").
  // Words keep their bytes; the list's locale orders them and decides which words are the same (case ignored).
  void BuildWordList(std::string_view table_name, std::string_view field_name, std::string_view word_buffer,
                     TZODAVELocaleStringList& word_list, const TZODAVECharSet& space_chars,
                     const TZODAVECharSet& include_chars, bool occurrences, bool partial_words) const;

  // The application's hooks; unassigned means the engine's own behaviour.
  TZODAVETextIndexFilterEvent OnTextIndexFilter;
  TZODAVETextIndexTokenFilterEvent OnTextIndexTokenFilter;
};

}  // namespace orvelle::db
