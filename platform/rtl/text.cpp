#include "platform/rtl/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/unicode.h"
#include "platform/rtl/utf8_decode.h"

namespace orvelle::rtl {
namespace {

constexpr bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Folds to upper case, as the platform's CompareText does: the six bytes between 'Z' and 'a' ('[' .. '`') sort after
// every letter.
constexpr unsigned char FoldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

constexpr int Sign(long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// ---- Collation ------------------------------------------------------------------------------------------------

// The process collation locale; empty until set or first read from the environment.
struct CollationLocaleState {
  std::mutex mutex;
  std::string name;
  bool initialised = false;
};

CollationLocaleState& LocaleState() {
  static CollationLocaleState state;
  return state;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" -> "" (the root order).
std::string LocaleFromPosixName(std::string_view name) {
  const std::size_t end = name.find_first_of(".@");
  std::string base(name.substr(0, end));
  if (base == "C" || base == "POSIX") return {};
  return base;
}

std::string CanonicalLocaleName(std::string_view name) {
  std::string n(name);
  std::replace(n.begin(), n.end(), '-', '_');
  if (n == "root") n.clear();
  return n;
}

enum class Strength { WithCase, WithoutCase };

// One collator per thread, locale and strength: ICU collators are created once and reused; a thread never shares
// its collators, so no lock is held while comparing.
const icu::Collator& CollatorFor(std::string_view locale_name, Strength strength) {
  thread_local std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> caches[2];
  auto& cache = caches[strength == Strength::WithCase ? 0 : 1];
  auto it = cache.find(locale_name);
  if (it != cache.end()) return *it->second;
  UErrorCode status = U_ZERO_ERROR;
  const std::string name(locale_name);
  const icu::Locale locale = name.empty() ? icu::Locale::getRoot() : icu::Locale::createFromName(name.c_str());
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) throw Exception(std::string("Collation unavailable: ") + u_errorName(status));
  }
  collator->setStrength(strength == Strength::WithCase ? icu::Collator::TERTIARY : icu::Collator::SECONDARY);
  const icu::Collator& ref = *collator;
  cache.emplace(name, std::move(collator));
  return ref;
}

// Bumped by every SetCollationLocale, so that each thread re-reads the locale name only after a change.
std::atomic<std::uint64_t> g_locale_generation{1};

// The process collation locale as this thread last read it; re-read under the lock only after a change.
const std::string& ThreadCollationLocale() {
  thread_local std::uint64_t seen = 0;
  thread_local std::string name;
  const std::uint64_t generation = g_locale_generation.load(std::memory_order_acquire);
  if (generation != seen) {
    name = CollationLocale();
    seen = generation;
  }
  return name;
}

// The root order of printable ASCII (0x20 .. 0x7E), known without a collator. Under the root collation each such
// character is one collation element of its own: no contraction starts in it, none is ignorable (the root counts
// blanks and punctuation, its alternate handling being non-ignorable), and a letter shares its primary weight with
// its other case, from which it differs at the tertiary level alone, lower case first. Two such texts therefore
// compare as their sequences of primary ranks, a text that is a prefix of the other first; with case, texts of equal
// ranks compare by the first letter whose case differs. So the root collator (megabytes of collation data and code
// to map) is made only for texts beyond printable ASCII; names and keywords seldom are.
constexpr std::string_view kRootAsciiOrder =
    " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";

// Byte -> its primary rank in kRootAsciiOrder plus 1 (a capital letter that of its small letter); 0 for every byte
// that is no printable ASCII.
constexpr std::array<std::uint8_t, 256> MakeRootAsciiRanks() {
  std::array<std::uint8_t, 256> ranks{};
  for (std::size_t i = 0; i < kRootAsciiOrder.size(); ++i) {
    const auto c = static_cast<unsigned char>(kRootAsciiOrder[i]);
    ranks[c] = static_cast<std::uint8_t>(i + 1);
    if (c >= 'a' && c <= 'z') ranks[c - 32] = static_cast<std::uint8_t>(i + 1);
  }
  return ranks;
}

constexpr std::array<std::uint8_t, 256> kRootAsciiRanks = MakeRootAsciiRanks();
// Every printable ASCII character, each capital by its small letter.
static_assert(kRootAsciiOrder.size() == 0x7F - 0x20 - 26);

// True when every byte of s is printable ASCII (0x20 .. 0x7E); eight bytes at a time.
bool AllPrintableAscii(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, 8);
    // A byte below 0x20 leaves its high bit in the difference (and not in w); a byte above 0x7E has it in the sum
    // or in w. Either test is exact for whether any byte qualifies.
    if ((((w - 0x20 * kOnes) & ~w) | (w + kOnes) | w) & kHighBits) return false;
  }
  for (; i < s.size(); ++i) {
    if (kRootAsciiRanks[static_cast<unsigned char>(s[i])] == 0) return false;
  }
  return true;
}

// The root collation's -1, 0 or 1 for two texts of printable ASCII; 2 when either text holds any other byte.
int CompareRootAscii(std::string_view a, std::string_view b, Strength strength) {
  // Identical texts are equal under every order; the names and paths compared most often are.
  if (a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0)) return 0;
  if (!AllPrintableAscii(a) || !AllPrintableAscii(b)) return 2;
  const std::size_t common = std::min(a.size(), b.size());
  int by_case = 0;  // The first difference of case between letters of equal rank (lower case sorts first).
  for (std::size_t i = 0; i < common; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca == cb) continue;
    const std::uint8_t ra = kRootAsciiRanks[ca];
    const std::uint8_t rb = kRootAsciiRanks[cb];
    if (ra != rb) return ra < rb ? -1 : 1;
    if (by_case == 0) by_case = ca > cb ? -1 : 1;  // The same letter: 'a' (0x61) sorts before 'A' (0x41).
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return strength == Strength::WithCase ? by_case : 0;
}

int Collate(std::string_view a, std::string_view b, std::string_view locale_name, Strength strength) {
  if (a.size() > static_cast<std::size_t>(INT32_MAX) || b.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw EConvertError("Text too long for comparison");
  }
  if (locale_name.empty()) {
    const int ascii = CompareRootAscii(a, b, strength);
    if (ascii != 2) return ascii;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = CollatorFor(locale_name, strength)
                                 .compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) throw Exception(std::string("Collation failed: ") + u_errorName(status));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// ---- Case mapping ---------------------------------------------------------------------------------------------

template <typename Map>
std::string MapCase(std::string_view s, Map map) {
  std::string out(s);
  for (std::size_t pos = 0; pos < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      out[pos] = static_cast<char>(map(c));
      ++pos;
      continue;
    }
    const detail::Utf8Step step = detail::DecodeUtf8At(s, pos);
    if (step.valid) {
      const char32_t mapped = static_cast<char32_t>(map(static_cast<UChar32>(step.code_point)));
      if (mapped != step.code_point) {
        std::string encoded;
        AppendUtf8(encoded, mapped);
        if (encoded.size() == step.length) out.replace(pos, step.length, encoded);
      }
    }
    pos += step.length;
  }
  return out;
}

// The first position at or after `from` where `pattern` occurs in `text` starting and ending on character
// boundaries; npos when there is none.
std::size_t FindOnBoundary(std::string_view text, std::string_view pattern, std::size_t from) {
  while (from <= text.size()) {
    const std::size_t hit = text.find(pattern, from);
    if (hit == std::string_view::npos) return hit;
    if (IsCharBoundary(text, hit) && IsCharBoundary(text, hit + pattern.size())) return hit;
    from = hit + 1;
  }
  return std::string_view::npos;
}

}  // namespace

// ---- Trimming -------------------------------------------------------------------------------------------------

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) { return std::string(TrimRightView(s)); }

std::string_view TrimRightView(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return s.substr(0, e);
}

// ---- ASCII comparison -----------------------------------------------------------------------------------------

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = FoldAscii(static_cast<unsigned char>(a[i]));
    const unsigned char cb = FoldAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

std::string UpperCaseAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

std::string LowerCaseAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// ---- Characters -----------------------------------------------------------------------------------------------

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const detail::Utf8Step step = detail::DecodeUtf8At(text, pos);
  return step.valid ? step.length : 1;
}

std::size_t NextChar(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  return pos + Utf8SequenceLength(text, pos);
}

std::size_t PrevChar(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  if (pos > text.size()) pos = text.size();
  // A well-formed sequence of 2 to 4 bytes that ends exactly at pos is one character; anything else is one byte.
  for (std::size_t len = 2; len <= 4 && len <= pos; ++len) {
    const std::size_t start = pos - len;
    if (Utf8SequenceLength(text, start) == len) return start;
  }
  return pos - 1;
}

std::size_t CharCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += Utf8SequenceLength(text, pos)) ++n;
  return n;
}

bool IsCharBoundary(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size()) return pos <= text.size();
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80 || c > 0xBF) return true;  // not a continuation byte
  // A continuation byte is inside a character when a well-formed sequence starting up to 3 bytes before covers it.
  for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
    if (Utf8SequenceLength(text, pos - back) > back) return false;
  }
  return true;
}

std::string CutAtCharBoundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  while (end > 0 && !IsCharBoundary(text, end)) --end;
  return std::string(text.substr(0, end));
}

char32_t CodePointAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return U'\uFFFD';
  return detail::DecodeUtf8At(text, pos).code_point;
}

// ---- Collation ------------------------------------------------------------------------------------------------

std::string EnvironmentCollationLocale() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return CanonicalLocaleName(LocaleFromPosixName(value));
  }
  return {};
}

void SetCollationLocale(std::string_view locale_name) {
  CollationLocaleState& state = LocaleState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.name = CanonicalLocaleName(locale_name);
  state.initialised = true;
  g_locale_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::string CollationLocale() {
  CollationLocaleState& state = LocaleState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.initialised) {
    state.name = EnvironmentCollationLocale();
    state.initialised = true;
  }
  return state.name;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return Collate(a, b, ThreadCollationLocale(), Strength::WithCase);
}

int AnsiCompareStr(std::string_view a, std::string_view b, std::string_view locale_name) {
  return Collate(a, b, CanonicalLocaleName(locale_name), Strength::WithCase);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return Collate(a, b, ThreadCollationLocale(), Strength::WithoutCase);
}

int AnsiCompareText(std::string_view a, std::string_view b, std::string_view locale_name) {
  return Collate(a, b, CanonicalLocaleName(locale_name), Strength::WithoutCase);
}

bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

bool AnsiSameText(std::string_view a, std::string_view b, std::string_view locale_name) {
  return AnsiCompareText(a, b, locale_name) == 0;
}

bool AnsiSameStr(std::string_view a, std::string_view b) { return AnsiCompareStr(a, b) == 0; }

// ---- Case mapping ---------------------------------------------------------------------------------------------

std::string AnsiUpperCase(std::string_view s) {
  return MapCase(s, [](UChar32 c) { return u_toupper(c); });
}

std::string AnsiLowerCase(std::string_view s) {
  return MapCase(s, [](UChar32 c) { return u_tolower(c); });
}

// ---- Prefix, suffix, search -----------------------------------------------------------------------------------

bool StartsText(std::string_view sub_text, std::string_view text) {
  if (sub_text.size() > text.size()) return false;
  if (!IsCharBoundary(text, sub_text.size())) return false;
  return AnsiUpperCase(text.substr(0, sub_text.size())) == AnsiUpperCase(sub_text);
}

bool EndsText(std::string_view sub_text, std::string_view text) {
  if (sub_text.size() > text.size()) return false;
  const std::size_t start = text.size() - sub_text.size();
  if (!IsCharBoundary(text, start)) return false;
  return AnsiUpperCase(text.substr(start)) == AnsiUpperCase(sub_text);
}

bool StartsStr(std::string_view sub_text, std::string_view text) {
  return text.size() >= sub_text.size() && text.substr(0, sub_text.size()) == sub_text;
}

bool EndsStr(std::string_view sub_text, std::string_view text) {
  return text.size() >= sub_text.size() && text.substr(text.size() - sub_text.size()) == sub_text;
}

bool ContainsText(std::string_view text, std::string_view sub_text) {
  if (sub_text.empty()) return true;
  const std::string upper_text = AnsiUpperCase(text);
  const std::string upper_sub = AnsiUpperCase(sub_text);
  return FindOnBoundary(upper_text, upper_sub, 0) != std::string_view::npos;
}

// ---- Replacing ------------------------------------------------------------------------------------------------

std::string StringReplace(std::string_view s, std::string_view old_pattern, std::string_view new_pattern,
                          ReplaceFlags flags) {
  if (old_pattern.empty()) return std::string(s);
  const bool ignore_case = HasFlag(flags, ReplaceFlags::IgnoreCase);
  // Case mapping keeps every byte length, so positions found in the mapped text are positions in `s`.
  std::string upper_text, upper_pattern;
  std::string_view search_text = s, search_pattern = old_pattern;
  if (ignore_case) {
    upper_text = AnsiUpperCase(s);
    upper_pattern = AnsiUpperCase(old_pattern);
    search_text = upper_text;
    search_pattern = upper_pattern;
  }
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  for (;;) {
    const std::size_t hit = FindOnBoundary(search_text, search_pattern, from);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(from, hit - from));
    out.append(new_pattern);
    from = hit + old_pattern.size();
    if (!HasFlag(flags, ReplaceFlags::ReplaceAll)) break;
  }
  out.append(s.substr(from));
  return out;
}

// ---- Wrapping -------------------------------------------------------------------------------------------------

std::string WrapText(std::string_view line, std::string_view break_str, std::string_view break_chars, int max_col) {
  const auto is_break_char = [&](std::size_t pos) {
    const char c = line[pos];
    return static_cast<unsigned char>(c) < 0x80 && break_chars.find(c) != std::string_view::npos;
  };
  const auto existing_break_at = [&](std::size_t pos) {
    return !break_str.empty() && line.substr(pos, break_str.size()) == break_str;
  };
  std::string out;
  out.reserve(line.size() + line.size() / 16);
  std::size_t line_start = 0;                        // first byte of the line being built
  std::size_t break_after = std::string_view::npos;  // the line may end before this byte (after a break character)
  std::size_t pos = line_start;
  long column = 0;  // characters of the line so far
  char quote = 0;   // the open quote character, 0 outside quotes
  while (pos < line.size()) {
    if (quote == 0 && existing_break_at(pos)) {
      pos += break_str.size();
      out.append(line.substr(line_start, pos - line_start));
      line_start = pos;
      break_after = std::string_view::npos;
      column = 0;
      continue;
    }
    const char c = line[pos];
    if (c == '\'' || c == '"') {
      if (quote == 0) {
        quote = c;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (quote == 0 && pos > line_start && is_break_char(pos)) {
      break_after = pos + 1;
    }
    pos = NextChar(line, pos);
    ++column;
    if (quote != 0 || column <= max_col || break_after == std::string_view::npos) continue;
    // The line is too long: it ends after its last break character.
    out.append(line.substr(line_start, break_after - line_start));
    std::size_t ahead = break_after;
    while (ahead < line.size() && !existing_break_at(ahead) && is_break_char(ahead)) ++ahead;
    if (ahead < line.size() && !existing_break_at(ahead)) out.append(break_str);
    // The characters after the break begin the next line and are measured again.
    line_start = pos = break_after;
    break_after = std::string_view::npos;
    column = 0;
  }
  out.append(line.substr(line_start));
  return out;
}

std::string WrapText(std::string_view line, int max_col) { return WrapText(line, "\r\n", " -\t", max_col); }

std::size_t FindLineBreak(std::string_view text, std::size_t pos) {
  const char* p = text.data() + std::min(pos, text.size());
  const char* const end = text.data() + text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions.
  const __m128i cr16 = _mm_set1_epi8('\r');
  const __m128i lf16 = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr16), _mm_cmpeq_epi8(bytes, lf16))));
    if (found != 0) {
      return static_cast<std::size_t>(p - text.data()) + static_cast<std::size_t>(std::countr_zero(found));
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      // A byte of `cr` or `lf` is zero where the text holds CR or LF; the lowest flagged byte is always such a byte
      // (a borrow can flag only bytes above a zero one).
      const std::uint64_t cr = word ^ (kOnes * '\r');
      const std::uint64_t lf = word ^ (kOnes * '\n');
      const std::uint64_t zero = (((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs;
      if (zero != 0) {
        return static_cast<std::size_t>(p - text.data()) + static_cast<std::size_t>(std::countr_zero(zero) / 8);
      }
    }
  }
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return static_cast<std::size_t>(p - text.data());
}

LineEnds CountLineEndsBefore(std::string_view text, std::size_t pos, char stop) {
  LineEnds ends{0, std::min(pos, text.size())};
  std::size_t p = ends.next_line;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each block beside the one a byte further on (which tells a CR that an LF follows, so
  // that CR LF ends one line, at its LF).
  const __m128i cr16 = _mm_set1_epi8('\r');
  const __m128i lf16 = _mm_set1_epi8('\n');
  const __m128i stop16 = _mm_set1_epi8(stop);
  for (; p + 17 <= text.size(); p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + p + 1));
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, stop16)));
    const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf16)));
    const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr16)));
    const auto lf_next = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, lf16)));
    unsigned line_ends = lf | (cr & ~lf_next);
    if (stops != 0) line_ends &= (1u << std::countr_zero(stops)) - 1;  // those before the stop
    if (line_ends != 0) {
      // The bits of a 16-bit mask counted in a few steps (std::popcount is a call without the POPCNT instruction).
      unsigned bits = line_ends - ((line_ends >> 1) & 0x5555u);
      bits = (bits & 0x3333u) + ((bits >> 2) & 0x3333u);
      bits = (bits + (bits >> 4)) & 0x0F0Fu;
      ends.count += (bits + (bits >> 8)) & 0x1Fu;
      ends.next_line = p + static_cast<std::size_t>(std::bit_width(line_ends));
    }
    if (stops != 0) return ends;
  }
#endif
  for (; p < text.size() && text[p] != stop; ++p) {
    if (text[p] == '\n' || (text[p] == '\r' && (p + 1 == text.size() || text[p + 1] != '\n'))) {
      ++ends.count;
      ends.next_line = p + 1;
    }
  }
  return ends;
}

std::size_t FindNonAscii(std::string_view text, std::size_t pos) {
  const char* p = text.data() + std::min(pos, text.size());
  const char* const end = text.data() + text.size();
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (high != 0) {
      return static_cast<std::size_t>(p - text.data()) + static_cast<std::size_t>(std::countr_zero(high));
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t high = word & 0x8080808080808080u;
      if (high != 0) {
        return static_cast<std::size_t>(p - text.data()) + static_cast<std::size_t>(std::countr_zero(high) / 8);
      }
    }
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return static_cast<std::size_t>(p - text.data());
}

}  // namespace orvelle::rtl
