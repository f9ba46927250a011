// TZODAVELocales: the engine's list of locales and its lock over the process-wide format settings. The engine
// manager owns one (Locales(), LocaleList(), LocaleSection()).
//
// The list: entry 0 is "ANSI Standard" (ID 0, "ANSI"); then every locale of the collation table (collation_table.h)
// that the machine's collation data covers (IsLocaleInstalled) and that locale_names.h names, sorted by name in
// byte order (fixed, whatever the user's locale), each identifier once. It owns TZODAVELocale objects.
//
// Swapping in another locale's formats for a while (the upgrade of old tables):
//   LockLocaleSettings
//   GetLocaleSettings(saved)                                 the process-wide settings
//   SetLocaleSettings(GetDefaultLocaleSettings(table_locale))
//   ... convert ...
//   SetLocaleSettings(saved)                                 also when the conversion fails
//   UnlockLocaleSettings
// Other threads that format with the process-wide settings meanwhile see the swapped-in formats; a caller that can
// pass formats explicitly should take LocaleFormatSettings (locale_settings.h) instead.
//
// The installed locales are looked up on the list's first use after PopulateLocales, not by PopulateLocales itself:
// the look-up opens a collator per locale, which maps megabytes of collation data and code that a process working
// only with "ANSI Standard" tables never needs. Finding locale 0 (every cursor over an ANSI table asks for its
// character map) answers from "ANSI Standard" without the look-up.
//
// Thread safety: PopulateLocales and Clear belong to the engine's Initialize and Reset, while no other thread uses
// the list; every other member only reads it and may be called from any thread in between (the first of them to
// need the installed locales adds them under fill_mutex_, the others wait for it). The settings members take the
// locale section (re-entrant) themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "db/engine/locales/locale.h"
#include "db/engine/locales/locale_settings.h"
#include "db/lib/threads/critical_section.h"
#include "db/lib/base/object_list.h"

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::db {

class TZODAVELocales {
 public:
  TZODAVELocales() = default;
  TZODAVELocales(const TZODAVELocales&) = delete;
  TZODAVELocales& operator=(const TZODAVELocales&) = delete;

  // Empties the list and fills it (see above; the installed locales follow on first use).
  void PopulateLocales();
  // Frees every entry.
  void Clear();

  // The entries (owned). Items that are no TZODAVELocale are skipped by every look-up.
  TZODAVEObjectList& List() {
    AddInstalledLocales();
    return list_;
  }
  // The listed locale at `index`, nullptr when that item is no locale. REQUIRES: 0 <= index < List().Count().
  const TZODAVELocale* LocaleAt(int32_t index) const;

  // True for 0 and for every identifier the collation table knows and the machine's collation data covers.
  static bool IsValidLocale(uint32_t locale_id);
  // True when a listed locale has this name, compared without case.
  bool IsValidLocaleConstant(std::string_view locale_constant) const;
  // The identifier of the first listed locale with this name (without case); 0 when none.
  uint32_t ConvertLocaleConstantToID(std::string_view locale_constant) const;
  // The name of the listed locale with this identifier; empty when none.
  std::string ConvertIDToLocaleConstant(uint32_t locale_id) const;
  // Empties `list`, then adds every name in list order, each with its locale as the item's object (borrowed: valid
  // until the next PopulateLocales or Clear; ID() gives the identifier). REQUIRES: `list` does not own its objects.
  void GetLocaleNames(rtl::StringList& list) const;
  // The character map of the listed locale with this identifier; the identity map when it is not listed.
  const TZODAVELocaleCharMap& GetLocaleCharMap(uint32_t locale_id) const;

  // Enter and leave the locale section.
  void LockLocaleSettings() { section_.Enter(); }
  void UnlockLocaleSettings() { section_.Leave(); }
  TZODAVECriticalSection& Section() { return section_; }
  // The record's part of the process-wide settings (rtl::DefaultFormatSettings), under the locale section.
  void GetLocaleSettings(TZODAVELocaleSettings& locale_settings);
  // Puts the record into the process-wide settings (rtl::SetDefaultFormatSettings), under the locale section;
  // what the record does not hold stays.
  void SetLocaleSettings(const TZODAVELocaleSettings& new_locale_settings);

 private:
  // The states of the list: empty (new or cleared), "ANSI Standard" alone with the installed locales still to add,
  // or whole.
  enum class Fill : uint8_t { kEmpty, kPending, kWhole };

  // Adds the installed locales after "ANSI Standard" when PopulateLocales left them to add; no-op otherwise.
  void AddInstalledLocales() const;
  // LocaleAt without const: the string list of GetLocaleNames takes non-const objects.
  TZODAVELocale* EntryAt(int32_t index) const;
  // The listed locale with this identifier, nullptr when none.
  const TZODAVELocale* Find(uint32_t locale_id) const;
  // The first listed locale with this name (without case), nullptr when none.
  const TZODAVELocale* FindByName(std::string_view locale_constant) const;

  TZODAVECriticalSection section_;  // Serialises the callers that swap the process-wide format settings.
  // The TZODAVELocale entries (owned), "ANSI Standard" first. Mutable: the installed locales join it on first use.
  mutable TZODAVEObjectList list_{true};
  TZODAVELocale* ansi_ = nullptr;             // list_'s "ANSI Standard" entry while populated, else null.
  mutable std::atomic<Fill> fill_{Fill::kEmpty};
  mutable std::mutex fill_mutex_;             // Serialises the adding of the installed locales.
};

}  // namespace orvelle::db
