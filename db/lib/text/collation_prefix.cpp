// Closed leading parts of a text under a locale's collation: the characters that may join what follows them.
#include "db/lib/text/collation_prefix.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "db/lib/text/collation_table.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};

// Every character of the locale's contractions but the last of each: the characters after which a contraction may
// go on. Null when ICU cannot open the locale's collator.
std::unique_ptr<icu::UnicodeSet> ContractionInnerCharacters(uint32_t locale) {
  const auto name = IcuLocaleName(locale);
  const std::string icu_name = icu::Locale::createCanonical(name ? std::string(*name).c_str() : "root").getName();
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(icu_name.c_str(), &status));
  if (U_FAILURE(status) || !collator) return nullptr;
  const std::unique_ptr<USet, SetCloser> contractions(uset_openEmpty());
  ucol_getContractionsAndExpansions(collator.get(), contractions.get(), nullptr, /*addPrefixes=*/false, &status);
  if (U_FAILURE(status)) return nullptr;
  auto inner = std::make_unique<icu::UnicodeSet>();
  UChar buffer[64];
  const int32_t items = uset_getItemCount(contractions.get());
  for (int32_t i = 0; i < items; ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    UErrorCode item_status = U_ZERO_ERROR;
    const int32_t length =
        uset_getItem(contractions.get(), i, &start, &end, buffer, static_cast<int32_t>(std::size(buffer)),
                     &item_status);
    if (U_FAILURE(item_status) || length <= 0) continue;  // A range of single characters, or too long a string.
    for (int32_t at = 0; at < length;) {
      UChar32 c = 0;
      U16_NEXT(buffer, at, length, c);
      if (at < length) inner->add(c);
    }
  }
  inner->freeze();
  return inner;
}

// The sets by locale, each computed on first use and kept.
class InnerCharacterCache {
 public:
  const icu::UnicodeSet* Get(uint32_t locale) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = sets_.find(locale);
    if (found == sets_.end()) found = sets_.emplace(locale, ContractionInnerCharacters(locale)).first;
    return found->second.get();
  }

 private:
  std::mutex mutex_;                                                 // Guards sets_.
  std::map<uint32_t, std::unique_ptr<const icu::UnicodeSet>> sets_;  // By locale; null: no collator.
};

InnerCharacterCache& InnerCharacters() {
  static InnerCharacterCache cache;
  return cache;
}

// A combining mark, or a character whose canonical decomposition begins or ends with one: normalisation may move
// marks across it.
bool TakesPartInReordering(UChar32 c) {
  return u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0 ||
         u_getIntPropertyValue(c, UCHAR_TRAIL_CANONICAL_COMBINING_CLASS) != 0;
}

}  // namespace

std::size_t ClosedPrefixLength(uint32_t locale, std::string_view text) {
  if (locale == 0 || text.empty()) return text.size();
  const icu::UnicodeSet* inner = InnerCharacters().Get(locale);
  if (inner == nullptr) return text.size();
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = rtl::PrevChar(text, end);
    const auto c = static_cast<UChar32>(rtl::CodePointAt(text, start));
    if (!inner->contains(c) && !TakesPartInReordering(c)) break;
    end = start;
  }
  return end;
}

}  // namespace orvelle::db
