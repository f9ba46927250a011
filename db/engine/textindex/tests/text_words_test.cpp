// Full-text index words: the default parameters, the text and word hooks, and the splitting of texts into words.
#include "db/engine/textindex/text_index_words.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/root/engine_manager.h"
#include "db/lib/text/locale_compare.h"

namespace orvelle::db {
namespace {

using Words = std::vector<std::pair<std::string, uint32_t>>;

// The list's words with their numbers, in list order.
Words ListedWords(const rtl::StringList& list) {
  // Going through WordNumber makes an entry without a number read as 0, so an item that
  // BuildWordList did not number still shows up in a comparison.
  Words words;
  for (int i = 0; i < list.Count(); ++i) words.emplace_back(list[i], WordNumber(list, i));
  return words;
}

// A count of 0 or less gives an empty string.
std::string Repeat(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// One row of the table below. The rows use designated initializers, so a field that a row leaves
// out takes the default given here: occurrences are counted, the asterisk separates, and the
// locale is 0.
struct SplitCase {
  const char* name;
  std::string text;
  Words expected;                 // In the list's order (locale 0: bytes after upper-casing).
  bool occurrences = true;
  bool partial_words = false;
  uint32_t locale_id = 0;
};

// Runs each row through BuildWordList with the default character sets and compares words, numbers
// and order at once, so a word in the wrong place fails just as a wrong count does.
TEST(TextWords, SplitsTextsIntoWords) {
  // Nine bytes more than a word keeps.
  const std::string a70 = Repeat("a", 70);
  // The limit falls inside a letter here: 30 letters take 60 bytes and the 31st would need 62, so
  // the word stops at 60 bytes, not 61.
  const std::string umlauts40 = Repeat("\xC3\xA4", 40);  // 40 times a-umlaut, 80 bytes.
  // In "  'x'  yz" bytes 0 and 1 are spaces and byte 2 is a skipped apostrophe, so x starts at 3
  // and yz at 7. Near the length limit, 59 + 2 bytes make exactly 61 and fit, while 58 + 4 make 62
  // and do not. Literals such as "ab\xFF" "cd" come in two pieces because a hex escape takes in
  // every hex digit that follows it, and c and d are hex digits.
  const SplitCase cases[] = {
      {.name = "apostrophe skipped, hyphen separates",
       .text = "don't stop-words",
       .expected = {{"dont", 1}, {"stop", 1}, {"words", 1}}},
      {.name = "70 include characters keep 61", .text = a70, .expected = {{a70.substr(0, 61), 1}}},
      {.name = "trailing asterisk with partial words",
       .text = "data* base",
       .expected = {{"base", 1}, {"data*", 1}},
       .partial_words = true},
      {.name = "asterisk separates without partial words",
       .text = "data*base",
       .expected = {{"base", 1}, {"data", 1}}},
      {.name = "occurrences counted", .text = "word word, word.", .expected = {{"word", 3}}},
      {.name = "case ignored when counting", .text = "Word WORD word", .expected = {{"Word", 3}}},
      {.name = "offsets of first occurrences",
       .text = "a b a",
       .expected = {{"a", 0}, {"b", 2}},
       .occurrences = false},
      {.name = "offset of a word after skipped bytes",
       .text = "  'x'  yz",
       .expected = {{"x", 3}, {"yz", 7}},
       .occurrences = false},
      {.name = "empty text", .text = "", .expected = {}},
      {.name = "only space characters", .text = " ,.-/\t\r\n*", .expected = {}},
      {.name = "byte 255 skipped inside a word", .text = "ab\xFF" "cd", .expected = {{"abcd", 1}}},
      {.name = "a lone continuation byte is a word character",
       .text = "ab\x80" "cd",
       .expected = {{"ab\x80" "cd", 1}}},
      {.name = "count stops at 65535", .text = Repeat("a ", 65537), .expected = {{"a", 65535}}},
      // UTF-8 text.
      {.name = "Strasse with sharp s is one word",
       .text = "die Stra\xC3\x9F" "e",
       .expected = {{"die", 1}, {"Stra\xC3\x9F" "e", 1}}},
      {.name = "40 two-byte letters keep 30 (60 bytes)", .text = umlauts40, .expected = {{umlauts40.substr(0, 60), 1}}},
      {.name = "a 61st byte that would split a sequence ends the word before it",
       .text = Repeat("b", 60) + "\xC3\xA4" "cd efg",
       .expected = {{Repeat("b", 60), 1}, {"efg", 1}}},
      {.name = "a sequence that fits exactly joins",
       .text = Repeat("b", 59) + "\xC3\xA4" "c",
       .expected = {{Repeat("b", 59) + "\xC3\xA4", 1}}},
      {.name = "four-byte sequence not split",
       .text = Repeat("b", 58) + "\xF0\x9F\x98\x80",
       .expected = {{Repeat("b", 58), 1}}},
      {.name = "order by the list's locale (German)",
       .text = "Zebra \xC3\x84pfel Birne",
       .expected = {{"\xC3\x84pfel", 1}, {"Birne", 1}, {"Zebra", 1}},
       .locale_id = 0x0407},
      {.name = "order by the list's locale (bytes)",
       .text = "Zebra \xC3\x84pfel Birne",
       .expected = {{"Birne", 1}, {"Zebra", 1}, {"\xC3\x84pfel", 1}}},
      {.name = "words the list's locale finds equal are one entry",
       .text = "\xC3\x84pfel apfel",
       .expected = {{"\xC3\x84pfel", 2}},
       .locale_id = 0x0407},
  };
  // One object serves all rows, since BuildWordList is const and works on its arguments. No hook
  // is assigned, so no word is vetoed.
  const TZODAVETextIndexWords words;
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing locale fails its row instead of passing unnoticed, and the loop still runs the
    // remaining rows. Locale 0 is not looked up.
    if (c.locale_id != 0 && !IsLocaleInstalled(c.locale_id)) {
      ADD_FAILURE() << "locale " << c.locale_id << " is not available";
      continue;
    }
    TZODAVELocaleStringList list;
    // The locale comes before the words because it decides their order and which of them are equal
    // while they are being added.
    list.SetLocaleID(c.locale_id);
    // BuildWordList has to empty the list first. If it did not, this entry would turn up in the
    // comparison with the number 0.
    list.Add("left over from before");
    words.BuildWordList("T", "F", c.text, list, DefaultTextIndexSpaceChars(), DefaultTextIndexIncludeChars(),
                        c.occurrences, c.partial_words);
    EXPECT_EQ(ListedWords(list), c.expected);
  }
}

// Uses hand-made sets to show that the caller's sets rule, not the defaults. The hyphen is an
// include character here, so "ab-c" stays whole. Neither d nor ! is in a set, so "d!a" shrinks to
// "a".
TEST(TextWords, CharacterSetsDecideWhatSeparatesAndWhatJoins) {
  TZODAVECharSet space = StringToCharSet(" ");
  TZODAVECharSet include = StringToCharSet("abc-");
  include.Include(' ');  // A byte in both sets separates.
  const TZODAVETextIndexWords words;
  TZODAVELocaleStringList list;
  words.BuildWordList("T", "F", "ab-c d!a cab", list, space, include, /*occurrences=*/true, /*partial_words=*/false);
  EXPECT_EQ(ListedWords(list), (Words{{"a", 1}, {"ab-c", 1}, {"cab", 1}}));
}

// Builds the expected sets from byte values, so a change to the defaults shows up here. The stop
// words are compared as a vector, which makes their order part of the check.
TEST(TextWords, DefaultParameters) {
  rtl::StringList stop_words;
  TZODAVECharSet space;
  TZODAVECharSet include;
  TZODAVETextIndexWords::GetDefaultTextIndexParams(stop_words, space, include);
  EXPECT_EQ(stop_words.ToVector(),
            (std::vector<std::string>{"A", "AN", "AND", "BE", "FOR", "HOW", "IN", "IS", "IT", "OF", "ON", "OR",
                                      "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"}));
  // 32 control and blank bytes plus 13 punctuation bytes: 45 space characters.
  TZODAVECharSet expected_space;
  for (int b = 1; b <= 32; ++b) expected_space.Include(static_cast<uint8_t>(b));
  for (uint8_t b : std::string_view("*+,-./:;<=>\\`")) expected_space.Include(b);
  // 10 digits, the underscore, 52 letters and 127 high bytes: 190 include characters. With the 45
  // space characters that leaves 21 bytes in neither set, among them 0, 255 and the apostrophe,
  // and BuildWordList skips those.
  TZODAVECharSet expected_include;
  for (uint8_t b : std::string_view("0123456789_")) expected_include.Include(b);
  for (int b = 0; b < 26; ++b) {
    expected_include.Include(static_cast<uint8_t>('A' + b));
    expected_include.Include(static_cast<uint8_t>('a' + b));
  }
  for (int b = 128; b <= 254; ++b) expected_include.Include(static_cast<uint8_t>(b));
  EXPECT_EQ(space, expected_space);
  EXPECT_EQ(include, expected_include);
  // The single getters must agree with what GetDefaultTextIndexParams hands out.
  EXPECT_EQ(TZODAVETextIndexWords::GetDefaultTextIndexSpaceChars(), expected_space);
  EXPECT_EQ(TZODAVETextIndexWords::GetDefaultTextIndexIncludeChars(), expected_include);
}

// Covers the three ways through TextIndexFilter: no handler, a handler that returns, and one that
// raises. Comparing data pointers tells the untouched input from an equal copy in the buffer.
TEST(TextWords, TextFilter) {
  TZODAVETextIndexWords words;
  std::string filtered;
  const std::string_view input = "Rohtext";
  // Without a handler the input itself is indexed.
  EXPECT_EQ(words.TextIndexFilter("T", "F", input, filtered).data(), input.data());

  std::string seen;
  // The text arrives as a copy of the input that the handler may change in place; it is recorded
  // before the rewrite to show what the handler was given.
  words.OnTextIndexFilter = [&](std::string_view table, std::string_view field, std::string& text) {
    seen = std::string(table) + "." + std::string(field) + ":" + text;
    text = "gefiltert " + text;
  };
  EXPECT_EQ(words.TextIndexFilter("Kunden", "Notiz", input, filtered), "gefiltert Rohtext");
  EXPECT_EQ(seen, "Kunden.Notiz:Rohtext");

  // A handler that changes the text and then raises leaves the text indexed unchanged.
  words.OnTextIndexFilter = [](std::string_view, std::string_view, std::string& text) {
    text = "halb fertig";
    throw std::runtime_error("filter failed");
  };
  // The buffer holds the half-finished text after this call, so the result must view the input
  // instead.
  const std::string_view result = words.TextIndexFilter("T", "F", input, filtered);
  EXPECT_EQ(result, "Rohtext");
  EXPECT_EQ(result.data(), input.data());
}

// Checks the veto both through BuildWordList and by calling TextIndexTokenFilter directly.
TEST(TextWords, WordFilter) {
  TZODAVETextIndexWords words;
  std::vector<std::string> calls;
  words.OnTextIndexTokenFilter = [&](std::string_view table, std::string_view field, std::string_view token,
                                     bool& include) {
    // Include is True on entry for every word, whatever the previous word's answer was.
    calls.push_back(std::string(table) + "." + std::string(field) + ":" + std::string(token) +
                    (include ? "+" : "-"));
    // Answering False for "stop" just before "go" shows whether an answer leaks into the next
    // word's call.
    include = token != "stop";
    if (token == "boom") throw std::runtime_error("word filter failed");
  };
  TZODAVELocaleStringList list;
  words.BuildWordList("Tab", "Feld", "stop go boom stop", list, DefaultTextIndexSpaceChars(),
                      DefaultTextIndexIncludeChars(), /*occurrences=*/true, /*partial_words=*/false);
  // A vetoed word is left out; a word whose filter raises is indexed.
  EXPECT_EQ(ListedWords(list), (Words{{"boom", 1}, {"go", 1}}));
  // The calls come in text order, whereas the list is sorted. "stop" is asked about twice because
  // the filter runs for each occurrence, before the list is searched for an equal word.
  EXPECT_EQ(calls, (std::vector<std::string>{"Tab.Feld:stop+", "Tab.Feld:go+", "Tab.Feld:boom+", "Tab.Feld:stop+"}));

  // Starts at False, which the operation must overwrite before it asks the handler.
  bool include = false;
  words.TextIndexTokenFilter("T", "F", "stop", include);
  EXPECT_FALSE(include);
  // Assigning nullptr empties the function object, which counts as having no handler. The variable
  // still holds False from the call above, so True can only come from the operation itself.
  words.OnTextIndexTokenFilter = nullptr;
  words.TextIndexTokenFilter("T", "F", "stop", include);
  EXPECT_TRUE(include);
}

// The hook is assigned on the engine manager itself and has to take effect in the manager's own
// BuildWordList.
TEST(TextWords, TheEngineManagerSplitsWordsWithItsHooks) {
  TZODAVEEngineManager engine;
  // The comparison is exact, byte by byte, so "the" in lower case would pass this handler.
  engine.OnTextIndexTokenFilter = [](std::string_view, std::string_view, std::string_view token, bool& include) {
    include = token != "THE";
  };
  TZODAVELocaleStringList list;
  engine.BuildWordList("T", "F", "THE engine", list, engine.GetDefaultTextIndexSpaceChars(),
                       engine.GetDefaultTextIndexIncludeChars(), /*occurrences=*/false, /*partial_words=*/false);
  // Occurrences are off, so 4 is an offset: "THE" fills bytes 0 to 2 and the space is byte 3. The
  // vetoed word still counts towards the offset.
  EXPECT_EQ(ListedWords(list), (Words{{"engine", 4}}));
}

}  // namespace
}  // namespace orvelle::db
