// Full-text index words.
#include "db/engine/textindex/text_index_words.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Handled apart from the sets because partial words turn it into a word character whatever the
// sets say.
constexpr uint8_t kAsterisk = '*';

// The word being collected by BuildWordList.
class WordCollector {
 public:
  bool Empty() const { return word_.empty(); }
  const std::string& Word() const { return word_; }
  uint32_t Start() const { return start_; }

  // Appends one character (`unit`, starting at `offset`) unless the word has stopped growing; a character that
  // does not fit whole stops the growth.
  void Append(std::string_view unit, size_t offset) {
    // Taken from the first character only; later characters leave the start alone.
    if (word_.empty()) start_ = static_cast<uint32_t>(offset);
    if (full_) return;
    // With 60 bytes collected, a two-byte letter would make 62, over the limit of 61. The flag
    // then also keeps out a following "c", which would have fitted; without it the word would join
    // letters that are not neighbours in the text.
    if (word_.size() + unit.size() > kMaxTextIndexWordBytes) {
      full_ = true;
      return;
    }
    word_.append(unit);
  }
  // The flag must be reset along with the bytes, or the next word would stay empty.
  void Clear() {
    word_.clear();
    full_ = false;
    start_ = 0;
  }

 private:
  std::string word_;    // The word's bytes so far.
  uint32_t start_ = 0;  // Offset of its first character.
  bool full_ = false;   // A character did not fit: nothing joins any more.
};

// The character at `pos`: a well-formed UTF-8 sequence, or one byte.
std::string_view CharacterAt(std::string_view text, size_t pos) {
  // ASCII bytes skip the sequence check. BuildWordList advances by the length of this view, so it
  // must be at least 1 for the loop to end.
  const auto lead = static_cast<uint8_t>(text[pos]);
  return text.substr(pos, lead < 0x80 ? 1 : rtl::Utf8SequenceLength(text, pos));
}

}  // namespace

// The cast gives null both for an item without an object and for an object of another class, and
// both read as 0.
uint32_t WordNumber(const rtl::StringList& word_list, int index) {
  const auto* number = dynamic_cast<const TZODAVEWordNumber*>(word_list.Objects(index));
  return number != nullptr ? number->Value : 0;
}

// The two sets are replaced, but the stop words are added to whatever the list already holds;
// nothing is cleared here.
void TZODAVETextIndexWords::GetDefaultTextIndexParams(rtl::StringList& stop_words_list,
                                                      TZODAVECharSet& text_space_chars,
                                                      TZODAVECharSet& text_include_chars) {
  for (std::string_view word : DefaultTextIndexStopWords()) stop_words_list.Add(word);
  text_space_chars = GetDefaultTextIndexSpaceChars();
  text_include_chars = GetDefaultTextIndexIncludeChars();
}

TZODAVECharSet TZODAVETextIndexWords::GetDefaultTextIndexSpaceChars() { return DefaultTextIndexSpaceChars(); }

TZODAVECharSet TZODAVETextIndexWords::GetDefaultTextIndexIncludeChars() { return DefaultTextIndexIncludeChars(); }

// The result is a view into either the input or the buffer, so the caller must keep both alive and
// unchanged while using it.
std::string_view TZODAVETextIndexWords::TextIndexFilter(std::string_view table_name, std::string_view field_name,
                                                        std::string_view in, std::string& filtered) const {
  if (!OnTextIndexFilter) return in;
  try {
    filtered.assign(in);
    OnTextIndexFilter(table_name, field_name, filtered);
    return filtered;
  } catch (...) {
    // A failing filter must not stop the record write: the text is indexed as it is.
    return in;
  }
}

void TZODAVETextIndexWords::TextIndexTokenFilter(std::string_view table_name, std::string_view field_name,
                                                 std::string_view text_index_token, bool& include) const {
  include = true;
  if (!OnTextIndexTokenFilter) return;
  try {
    OnTextIndexTokenFilter(table_name, field_name, text_index_token, include);
  } catch (...) {
    // The handler may have set False before it raised; the word is indexed all the same.
    include = true;
  }
}

// Walks the text character by character, collects word characters and closes the word at each
// space character and at the end of the text. Closing a word asks the token filter, then adds the
// word or updates its number.
void TZODAVETextIndexWords::BuildWordList(std::string_view table_name, std::string_view field_name,
                                          std::string_view word_buffer, TZODAVELocaleStringList& word_list,
                                          const TZODAVECharSet& space_chars, const TZODAVECharSet& include_chars,
                                          bool occurrences, bool partial_words) const {
  word_list.Clear();
  // Set before the first number is attached, because the numbers are released to the list below.
  word_list.SetOwnsObjects(true);
  WordCollector word;
  const auto emit = [&] {
    // Neighbouring space characters close nothing, so ", " yields one word end and no empty word.
    if (word.Empty()) return;
    bool include = true;
    TextIndexTokenFilter(table_name, field_name, word.Word(), include);
    if (include) {
      // An unchanged count after Add means the list already had an equal word, and the index then
      // leads to that entry. The first spelling stays: "Word WORD word" gives "Word" with 3.
      const int count_before = word_list.Count();
      const int index = word_list.Add(word.Word());
      if (word_list.Count() > count_before) {
        auto number = std::make_unique<TZODAVEWordNumber>(occurrences ? 1 : word.Start());
        word_list.SetObjects(index, number.release());
      } else if (occurrences) {
        auto* number = dynamic_cast<TZODAVEWordNumber*>(word_list.Objects(index));
        // The count stays at 65535 once it gets there. In offset mode a repeated word changes
        // nothing, which keeps the offset of its first occurrence.
        if (number != nullptr) number->Value = std::min(kMaxTextIndexWordCount, number->Value + 1);
      }
    }
    // Vetoed words are cleared too; otherwise their bytes would run into the next word.
    word.Clear();
  };

  for (size_t pos = 0; pos < word_buffer.size();) {
    const std::string_view unit = CharacterAt(word_buffer, pos);
    const auto lead = static_cast<uint8_t>(unit.front());
    const bool partial_star = partial_words && lead == kAsterisk;
    // Space characters are tested first, so a byte in both sets separates. A byte in neither set
    // matches no branch and is passed over, which leaves "don't" as "dont".
    if (space_chars.Contains(lead) && !partial_star) {
      emit();
    } else if (include_chars.Contains(lead) || partial_star) {
      word.Append(unit, pos);
    }
    pos += unit.size();
  }
  // The last word has no separator after it when the text ends in a word character.
  emit();
}

}  // namespace orvelle::db
