// Locale comparison through cached ICU collators, and length-keeping case mapping.
#include "db/lib/text/locale_compare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "db/lib/text/collation_table.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "platform/rtl/unicode.h"

namespace orvelle::db {

namespace {

// The text up to its first zero byte.
std::string_view UpToTerminator(std::string_view s) {
  const size_t zero = s.find('\0');
  return zero == std::string_view::npos ? s : s.substr(0, zero);
}

// Gives collator creation a usable name for every identifier. IsLocaleInstalled asks IcuLocaleName
// directly instead, because the "root" substitute would hide that an identifier is missing from
// the table.
std::string IcuNameOf(uint32_t locale) {
  const auto name = IcuLocaleName(locale);
  return name ? std::string(*name) : std::string("root");
}

// One collator per (locale, case mode), created on first use and kept for the life of the process.
class CollatorCache {
 public:
  // Null when ICU cannot create a collator at all. Collators are never freed, so each thread remembers the one it
  // used last without taking the lock.
  const icu::Collator* Get(uint32_t locale, bool case_insensitive) {
    // These two belong to the thread, not to the cache object, so they are right only while the
    // process has a single CollatorCache, the one Collators() hands out.
    thread_local std::pair<uint32_t, bool> last_key{0, false};
    thread_local const icu::Collator* last = nullptr;
    const std::pair<uint32_t, bool> key{locale, case_insensitive};
    // A failed creation leaves `last` null, so this shortcut is not taken for it. The next call
    // goes to the map again, finds the empty slot and retries the creation.
    if (last != nullptr && last_key == key) return last;
    std::lock_guard<std::mutex> guard(mutex_);
    auto& slot = collators_[key];
    if (!slot) slot = Create(locale, case_insensitive);
    last_key = key;
    last = slot.get();
    return last;
  }

 private:
  static std::unique_ptr<icu::Collator> Create(uint32_t locale, bool case_insensitive) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::createCanonical(IcuNameOf(locale).c_str()), status));
    if (U_FAILURE(status) || !collator) return nullptr;
    // ICU setters do nothing once `status` holds a failure, so the single check after the four
    // calls covers them all.
    collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    collator->setAttribute(UCOL_STRENGTH, UCOL_PRIMARY, status);
    // Primary strength ignores both accents and case, and the case level brings back case alone.
    // In the root order "a" and "A" differ with it on and are equal with it off, while "a" and "á"
    // are equal either way.
    collator->setAttribute(UCOL_CASE_LEVEL, case_insensitive ? UCOL_OFF : UCOL_ON, status);
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (U_FAILURE(status)) return nullptr;
    return collator;
  }

  std::mutex mutex_;                                                          // Guards collators_.
  std::map<std::pair<uint32_t, bool>, std::unique_ptr<icu::Collator>> collators_;  // By (locale, case mode).
};

// The static local is constructed on the first call, and the language makes that construction safe
// when several threads arrive together.
CollatorCache& Collators() {
  static CollatorCache cache;
  return cache;
}

// Turns ICU's result into -1, 0 or 1 and keeps -2 for a missing collator or a failed comparison. A
// caller that looks only at the sign takes -2 for "before", so one that must notice a failure has
// to test for -2 itself.
int CollatorCompare(uint32_t locale, std::string_view a, std::string_view b, bool case_insensitive) {
  const icu::Collator* collator = Collators().Get(locale, case_insensitive);
  if (collator == nullptr) return -2;
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return -2;
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Byte comparison as if each text were followed by a terminator; at most `limit` bytes.
int CompareBytesWithTerminator(std::string_view a, std::string_view b, size_t limit) {
  // Bytes are widened as unsigned so that those from 0x80 up sort after ASCII whether or not char
  // is signed. A text that has run out supplies 0: "ab" against "abc" with limit 3 compares 0 with
  // "c" at index 2 and gives -1.
  for (size_t i = 0; i < limit; ++i) {
    const unsigned ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    const unsigned cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    if (ca != cb) return ca > cb ? 1 : -1;
    if (ca == 0) return 0;  // Both texts end here.
  }
  return 0;
}

// Languages whose case mapping differs from the default simple mapping (Turkish, Azeri, Lithuanian).
bool HasSpecialCasing(uint32_t locale) {
  // The low 16 bits of a Windows locale identifier are its language identifier; the bits above
  // select a sort order and have no bearing on case. Turkish 0x041F has the primary language 0x1F.
  const uint16_t primary = PrimaryLanguageID(static_cast<uint16_t>(locale & 0xFFFF));
  return primary == 0x1F || primary == 0x2C || primary == 0x27;
}

// Maps one character at a time so that the length check can reject a single mapping without losing
// the others. With a Turkish locale "ki" becomes "Ki": "k" maps to one byte, but the capital of
// "i" takes two bytes, so "i" is kept.
void MapCasePerCharacter(uint32_t locale, std::string& text, bool upper) {
  const icu::Locale icu_locale = icu::Locale::createCanonical(IcuNameOf(locale).c_str());
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t next = rtl::NextChar(text, pos);
    const std::string_view ch(text.data() + pos, next - pos);
    std::string mapped;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(ch.data(), static_cast<int32_t>(ch.size())));
    if (upper) u.toUpper(icu_locale); else u.toLower(icu_locale);
    // toUTF8String appends to its target, so `mapped` has to start empty for each character.
    u.toUTF8String(mapped);
    // A byte that is no well-formed sequence, and every mapping that changes the length, stays as it is.
    const bool well_formed = rtl::CodePointAt(text, pos) != 0xFFFD || ch == "\xEF\xBF\xBD";
    out.append(well_formed && mapped.size() == ch.size() ? mapped : std::string(ch));
    pos = next;
  }
  text = std::move(out);
}

}  // namespace

int CompareLocaleStrings(uint32_t locale, std::string_view s1, std::string_view s2, uint32_t length,
                         bool case_insensitive) {
  s1 = UpToTerminator(s1);
  s2 = UpToTerminator(s2);
  if (locale == 0) {
    // One byte past s1 is enough for a whole comparison: at that index s1 supplies 0, so the loop
    // either finds a difference or sees both texts end.
    const size_t limit = length != 0 ? length : s1.size() + 1;
    if (!case_insensitive) return CompareBytesWithTerminator(s1, s2, limit);
    // `limit` was computed from the unmapped texts, so this relies on the mapping keeping byte
    // lengths. Folding to upper case also fixes the order of the characters between "Z" and "a":
    // "_" (0x5F) sorts after all ASCII letters, whereas lower-casing would put it before them and
    // change the key order.
    std::string upper1(s1), upper2(s2);
    UpperCaseLocale(0, upper1);
    UpperCaseLocale(0, upper2);
    return CompareBytesWithTerminator(upper1, upper2, limit);
  }
  if (length != 0) {
    // Each text is cut on its own, so the collator never receives half a character because of the
    // limit. With length 2, "aé" (three bytes) is cut to "a".
    if (s1.size() > length) s1 = s1.substr(0, rtl::CutAtCharBoundary(s1, length).size());
    if (s2.size() > length) s2 = s2.substr(0, rtl::CutAtCharBoundary(s2, length).size());
  }
  return CollatorCompare(locale, s1, s2, case_insensitive);
}

int CompareLocaleChar(uint32_t locale, std::string_view c1, std::string_view c2) {
  // Identical characters need no collator, so they compare equal even when ICU could not supply
  // one. Differing characters under a non-zero locale can still yield -2.
  if (locale == 0 || c1 == c2) {
    const int r = rtl::CompareStr(c1, c2);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  return CollatorCompare(locale, c1, c2, false);
}

int CompareCharsForLocale(uint32_t locale, std::string_view c1, std::string_view c2) {
  return CompareLocaleChar(locale, c1, c2);
}

void UpperCaseLocale(uint32_t locale, std::string& text) {
  // Only the languages with special casing pay for the character-by-character ICU mapping; the
  // others go through the runtime in one call.
  if (locale != 0 && HasSpecialCasing(locale)) {
    MapCasePerCharacter(locale, text, true);
  } else {
    text = rtl::AnsiUpperCase(text);
  }
}

void LowerCaseLocale(uint32_t locale, std::string& text) {
  if (locale != 0 && HasSpecialCasing(locale)) {
    MapCasePerCharacter(locale, text, false);
  } else {
    text = rtl::AnsiLowerCase(text);
  }
}

int CompareNames(std::string_view a, std::string_view b) {
  const int r = rtl::AnsiCompareText(a, b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool SameStringLists(uint32_t locale, const rtl::StringList* list_a, const rtl::StringList* list_b) {
  // With at least one pointer null, the pointers are equal only if both are null.
  if (list_a == nullptr || list_b == nullptr) return list_a == list_b;
  if (list_a->Count() != list_b->Count()) return false;
  for (int i = 0; i < list_a->Count(); ++i) {
    // Items are compared position by position, so the same items in another order make the lists
    // unequal. A collator failure (-2) also counts as a difference.
    if (CompareLocaleStrings(locale, list_a->Strings(i), list_b->Strings(i), 0, true) != 0) return false;
  }
  return true;
}

bool IsLocaleInstalled(uint32_t locale) {
  const auto name = IcuLocaleName(locale);
  if (!name) return false;
  UErrorCode status = U_ZERO_ERROR;
  // A temporary collator is created instead of using the cache, which would answer with the root
  // order for an unknown identifier.
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::createCanonical(std::string(*name).c_str()), status));
  if (U_FAILURE(status) || !collator) return false;
  // The valid locale is the closest one for which ICU holds data; an empty name is read as the
  // root locale, meaning that nothing more specific was found.
  const icu::Locale valid = collator->getLocale(ULOC_VALID_LOCALE, status);
  return U_SUCCESS(status) && valid.getName()[0] != '\0';
}

}  // namespace orvelle::db
