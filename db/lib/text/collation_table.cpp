// Windows locale identifiers and the ICU locales whose collation stands in for them.
#include "db/lib/text/collation_table.h"

#include <algorithm>
#include <array>

namespace orvelle::db {

namespace {

// Sorted by locale identifier (checked by the tests).
constexpr std::array kLocales = {
    TZODAVECollationLocale{0x0401, "ar_SA"},
    TZODAVECollationLocale{0x0402, "bg_BG"},
    TZODAVECollationLocale{0x0403, "ca_ES"},
    TZODAVECollationLocale{0x0404, "zh_TW"},
    TZODAVECollationLocale{0x0405, "cs_CZ"},
    TZODAVECollationLocale{0x0406, "da_DK"},
    TZODAVECollationLocale{0x0407, "de_DE"},
    TZODAVECollationLocale{0x0408, "el_GR"},
    TZODAVECollationLocale{0x0409, "en_US"},
    TZODAVECollationLocale{0x040A, "es_ES@collation=traditional"},
    TZODAVECollationLocale{0x040B, "fi_FI"},
    TZODAVECollationLocale{0x040C, "fr_FR"},
    TZODAVECollationLocale{0x040D, "he_IL"},
    TZODAVECollationLocale{0x040E, "hu_HU"},
    TZODAVECollationLocale{0x040F, "is_IS"},
    TZODAVECollationLocale{0x0410, "it_IT"},
    TZODAVECollationLocale{0x0411, "ja_JP"},
    TZODAVECollationLocale{0x0412, "ko_KR"},
    TZODAVECollationLocale{0x0413, "nl_NL"},
    TZODAVECollationLocale{0x0414, "nb_NO"},
    TZODAVECollationLocale{0x0415, "pl_PL"},
    TZODAVECollationLocale{0x0416, "pt_BR"},
    TZODAVECollationLocale{0x0418, "ro_RO"},
    TZODAVECollationLocale{0x0419, "ru_RU"},
    TZODAVECollationLocale{0x041A, "hr_HR"},
    TZODAVECollationLocale{0x041B, "sk_SK"},
    TZODAVECollationLocale{0x041C, "sq_AL"},
    TZODAVECollationLocale{0x041D, "sv_SE"},
    TZODAVECollationLocale{0x041E, "th_TH"},
    TZODAVECollationLocale{0x041F, "tr_TR"},
    TZODAVECollationLocale{0x0421, "id_ID"},
    TZODAVECollationLocale{0x0422, "uk_UA"},
    TZODAVECollationLocale{0x0423, "be_BY"},
    TZODAVECollationLocale{0x0424, "sl_SI"},
    TZODAVECollationLocale{0x0425, "et_EE"},
    TZODAVECollationLocale{0x0426, "lv_LV"},
    TZODAVECollationLocale{0x0427, "lt_LT"},
    TZODAVECollationLocale{0x042A, "vi_VN"},
    TZODAVECollationLocale{0x0804, "zh_CN"},
    TZODAVECollationLocale{0x0807, "de_CH"},
    TZODAVECollationLocale{0x0809, "en_GB"},
    TZODAVECollationLocale{0x080A, "es_MX"},
    TZODAVECollationLocale{0x080C, "fr_BE"},
    TZODAVECollationLocale{0x0810, "it_CH"},
    TZODAVECollationLocale{0x0813, "nl_BE"},
    TZODAVECollationLocale{0x0814, "nn_NO"},
    TZODAVECollationLocale{0x0816, "pt_PT"},
    TZODAVECollationLocale{0x081D, "sv_FI"},
    TZODAVECollationLocale{0x0C07, "de_AT"},
    TZODAVECollationLocale{0x0C09, "en_AU"},
    TZODAVECollationLocale{0x0C0A, "es_ES"},
    TZODAVECollationLocale{0x0C0C, "fr_CA"},
    TZODAVECollationLocale{0x1007, "de_LU"},
    TZODAVECollationLocale{0x1009, "en_CA"},
    TZODAVECollationLocale{0x100C, "fr_CH"},
    TZODAVECollationLocale{0x1407, "de_LI"},
    TZODAVECollationLocale{0x1409, "en_NZ"},
    TZODAVECollationLocale{0x140C, "fr_LU"},
    TZODAVECollationLocale{0x1809, "en_IE"},
    TZODAVECollationLocale{0x10407, "de_DE@collation=phonebook"},
    TZODAVECollationLocale{0x20804, "zh_CN@collation=stroke"},
};

}  // namespace

// The span views the constant array itself, so nothing is copied and it stays valid for the life
// of the process. Callers may rely on ascending order, because the lookup below needs the same
// order.
std::span<const TZODAVECollationLocale> CollationLocales() noexcept { return kLocales; }

// Finds the entry by binary search and accepts it only on an exact match; there is no fallback to
// a related language or to another sort. So 0x040A gives the traditional Spanish name with its
// collation keyword, 0x0C0A gives plain "es_ES", and 0 gives nullopt because the first entry is
// 0x0401.
std::optional<std::string_view> IcuLocaleName(uint32_t locale_id) noexcept {
  // The search compares locale_id alone and needs the table in ascending order: an entry added out
  // of place could be missed, or hide its neighbours. It stops at the first identifier not below
  // the one asked for, so 0x0417 stops at 0x0418.
  const auto it = std::lower_bound(kLocales.begin(), kLocales.end(), locale_id,
                                   [](const TZODAVECollationLocale& e, uint32_t id) { return e.locale_id < id; });
  // An identifier above the last entry, 0x20804, gives end(), which must be ruled out before the
  // entry is read. The second test turns down a mere neighbour, such as 0x0418 for 0x0417.
  if (it == kLocales.end() || it->locale_id != locale_id) return std::nullopt;
  // The view points at a string literal in the table, so the caller may keep it without copying.
  return std::string_view(it->icu_name);
}

}  // namespace orvelle::db
