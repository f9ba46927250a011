// The English names and abbreviated language names of the engine's locales.
#include "db/engine/locales/locale_names.h"

#include <algorithm>
#include <array>

namespace orvelle::db {

namespace {

// Sorted by locale identifier (checked by the tests). The abbreviations are the three-letter language codes the
// locales have always carried (language and country in one: "DEU", "DES", "ENG"); sort variants share their
// language's code except the phone book, which has its own.
constexpr std::array kNames = {
    kAnsiStandardLocale,
    TZODAVELocaleName{0x0401, "Arabic (Saudi Arabia)", "ARA"},
    TZODAVELocaleName{0x0402, "Bulgarian", "BGR"},
    TZODAVELocaleName{0x0403, "Catalan", "CAT"},
    TZODAVELocaleName{0x0404, "Chinese (Taiwan)", "CHT"},
    TZODAVELocaleName{0x0405, "Czech", "CSY"},
    TZODAVELocaleName{0x0406, "Danish", "DAN"},
    TZODAVELocaleName{0x0407, "German (Germany)", "DEU"},
    TZODAVELocaleName{0x0408, "Greek", "ELL"},
    TZODAVELocaleName{0x0409, "English (United States)", "ENU"},
    TZODAVELocaleName{0x040A, "Spanish (Traditional Sort)", "ESP"},
    TZODAVELocaleName{0x040B, "Finnish", "FIN"},
    TZODAVELocaleName{0x040C, "French (France)", "FRA"},
    TZODAVELocaleName{0x040D, "Hebrew", "HEB"},
    TZODAVELocaleName{0x040E, "Hungarian", "HUN"},
    TZODAVELocaleName{0x040F, "Icelandic", "ISL"},
    TZODAVELocaleName{0x0410, "Italian (Italy)", "ITA"},
    TZODAVELocaleName{0x0411, "Japanese", "JPN"},
    TZODAVELocaleName{0x0412, "Korean", "KOR"},
    TZODAVELocaleName{0x0413, "Dutch (Netherlands)", "NLD"},
    TZODAVELocaleName{0x0414, "Norwegian (Bokmal)", "NOR"},
    TZODAVELocaleName{0x0415, "Polish", "PLK"},
    TZODAVELocaleName{0x0416, "Portuguese (Brazil)", "PTB"},
    TZODAVELocaleName{0x0418, "Romanian", "ROM"},
    TZODAVELocaleName{0x0419, "Russian", "RUS"},
    TZODAVELocaleName{0x041A, "Croatian", "HRV"},
    TZODAVELocaleName{0x041B, "Slovak", "SKY"},
    TZODAVELocaleName{0x041C, "Albanian", "SQI"},
    TZODAVELocaleName{0x041D, "Swedish", "SVE"},
    TZODAVELocaleName{0x041E, "Thai", "THA"},
    TZODAVELocaleName{0x041F, "Turkish", "TRK"},
    TZODAVELocaleName{0x0421, "Indonesian", "IND"},
    TZODAVELocaleName{0x0422, "Ukrainian", "UKR"},
    TZODAVELocaleName{0x0423, "Belarusian", "BEL"},
    TZODAVELocaleName{0x0424, "Slovenian", "SLV"},
    TZODAVELocaleName{0x0425, "Estonian", "ETI"},
    TZODAVELocaleName{0x0426, "Latvian", "LVI"},
    TZODAVELocaleName{0x0427, "Lithuanian", "LTH"},
    TZODAVELocaleName{0x042A, "Vietnamese", "VIT"},
    TZODAVELocaleName{0x0804, "Chinese (PRC)", "CHS"},
    TZODAVELocaleName{0x0807, "German (Switzerland)", "DES"},
    TZODAVELocaleName{0x0809, "English (United Kingdom)", "ENG"},
    TZODAVELocaleName{0x080A, "Spanish (Mexico)", "ESM"},
    TZODAVELocaleName{0x080C, "French (Belgium)", "FRB"},
    TZODAVELocaleName{0x0810, "Italian (Switzerland)", "ITS"},
    TZODAVELocaleName{0x0813, "Dutch (Belgium)", "NLB"},
    TZODAVELocaleName{0x0814, "Norwegian (Nynorsk)", "NON"},
    TZODAVELocaleName{0x0816, "Portuguese (Portugal)", "PTG"},
    TZODAVELocaleName{0x081D, "Swedish (Finland)", "SVF"},
    TZODAVELocaleName{0x0C07, "German (Austria)", "DEA"},
    TZODAVELocaleName{0x0C09, "English (Australia)", "ENA"},
    TZODAVELocaleName{0x0C0A, "Spanish (International Sort)", "ESN"},
    TZODAVELocaleName{0x0C0C, "French (Canada)", "FRC"},
    TZODAVELocaleName{0x1007, "German (Luxembourg)", "DEL"},
    TZODAVELocaleName{0x1009, "English (Canada)", "ENC"},
    TZODAVELocaleName{0x100C, "French (Switzerland)", "FRS"},
    TZODAVELocaleName{0x1407, "German (Liechtenstein)", "DEC"},
    TZODAVELocaleName{0x1409, "English (New Zealand)", "ENZ"},
    TZODAVELocaleName{0x140C, "French (Luxembourg)", "FRL"},
    TZODAVELocaleName{0x1809, "English (Ireland)", "ENI"},
    TZODAVELocaleName{kGermanPhoneBookLocaleID, "German (German Phone Book)", "DEP"},
    TZODAVELocaleName{0x20804, "Chinese (PRC Stroke Order)", "CHS"},
};

}  // namespace

// The span points into the constexpr table, which lives as long as the program, so a caller may
// keep the span and the text views in its entries. The entry for 0 comes first because 0 is the
// lowest identifier; a loop that wants only the other locales has to step over it.
std::span<const TZODAVELocaleName> LocaleNames() noexcept { return kNames; }

// A binary search over kNames, so it depends on the table being in ascending order. The order is
// that of the whole number, not of the language: 0x0807 stands after the 0x04xx entries although
// it is German like 0x0407, and the sort variants 0x10407 and 0x20804 stand at the very end. An
// entry added next to its language relatives but out of numeric order can make look-ups miss it or
// its neighbours.
std::optional<TZODAVELocaleName> FindLocaleName(uint32_t locale_id) noexcept {
  // Finds the first entry whose identifier is not below locale_id. The comparison takes an entry
  // on the left and a bare number on the right, so no dummy entry has to be built for the search.
  const auto it = std::lower_bound(kNames.begin(), kNames.end(), locale_id,
                                   [](const TZODAVELocaleName& e, uint32_t id) { return e.locale_id < id; });
  // The search gives a position, not a match. 0x0417 is not in the table, so it stops at 0x0418
  // and the second test rejects it; 0x30404 is above every entry and gives end(), which must be
  // tested first because it cannot be dereferenced.
  if (it == kNames.end() || it->locale_id != locale_id) return std::nullopt;
  // Copies the entry, but its name and short_name still view string literals, so the result stays
  // valid for good.
  return *it;
}

}  // namespace orvelle::db
