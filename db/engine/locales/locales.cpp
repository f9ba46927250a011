// The engine's list of locales and the swapping of the process-wide format settings.
#include "db/engine/locales/locales.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

#include "db/engine/locales/locale_names.h"
#include "db/lib/text/collation_table.h"
#include "db/lib/text/locale_compare.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

// Names compared without case by the fixed simple case mapping of locale 0 (never the user's locale).
bool SameLocaleName(std::string_view a, std::string_view b) {
  // UpperCaseLocale changes its argument in place, so both names are copied first.
  std::string upper_a(a), upper_b(b);
  UpperCaseLocale(0, upper_a);
  UpperCaseLocale(0, upper_b);
  return upper_a == upper_b;
}

// The named, installed locales of the collation table, sorted by name (byte order), each identifier once.
std::vector<TZODAVELocaleName> InstalledLocales() {
  std::vector<TZODAVELocaleName> found;
  for (const TZODAVECollationLocale& entry : CollationLocales()) {
    // Locale 0 is left out because PopulateLocales has already listed it; adding it here would
    // list it twice.
    if (entry.locale_id == 0 || !IsLocaleInstalled(entry.locale_id)) continue;
    const auto name = FindLocaleName(entry.locale_id);
    if (!name || name->short_name.empty()) continue;
    // The collation table may hold several entries for one identifier, and only the first is
    // taken.
    const bool listed = std::any_of(found.begin(), found.end(),
                                    [&](const TZODAVELocaleName& n) { return n.locale_id == entry.locale_id; });
    if (!listed) found.push_back(*name);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const TZODAVELocaleName& a, const TZODAVELocaleName& b) { return a.name < b.name; });
  return found;
}

}  // namespace

// Calling it again starts over: the old entries are freed, so pointers obtained from LocaleAt or
// GetLocaleNames become invalid.
void TZODAVELocales::PopulateLocales() {
  Clear();
  auto ansi = std::make_unique<TZODAVELocale>(kAnsiStandardLocale.locale_id, kAnsiStandardLocale.name,
                                              kAnsiStandardLocale.short_name);
  list_.Add(ansi.get());
  // The list owns the entry from Add on. Releasing only afterwards means the object is still freed
  // if Add throws, and ansi_ is just a borrowed pointer to it.
  ansi_ = ansi.release();
  fill_.store(Fill::kPending, std::memory_order_release);
}

void TZODAVELocales::Clear() {
  list_.Clear();
  // Reset together with the list, because ansi_ would otherwise point to a freed entry. Find(0)
  // then returns null and GetLocaleCharMap falls back to the identity map.
  ansi_ = nullptr;
  fill_.store(Fill::kEmpty, std::memory_order_release);
}

void TZODAVELocales::AddInstalledLocales() const {
  // The quick way out without the mutex, for a list that is already whole and for one that was
  // never populated, which stays empty.
  if (fill_.load(std::memory_order_acquire) != Fill::kPending) return;
  std::lock_guard<std::mutex> guard(fill_mutex_);
  // Tested again under the mutex: a thread that waited here while another filled the list now sees
  // kWhole and leaves, instead of adding every locale a second time. Relaxed order is enough
  // because the mutex already orders the accesses.
  if (fill_.load(std::memory_order_relaxed) != Fill::kPending) return;
  // The collation data does not change while the process runs: look it up once.
  static const std::vector<TZODAVELocaleName> installed = InstalledLocales();
  for (const TZODAVELocaleName& entry : installed) {
    auto locale = std::make_unique<TZODAVELocale>(entry.locale_id, entry.name, entry.short_name);
    list_.Add(locale.get());
    locale.release();
  }
  // Stored last, so that a thread which reads kWhole without the mutex also sees all the entries
  // added above.
  fill_.store(Fill::kWhole, std::memory_order_release);
}

const TZODAVELocale* TZODAVELocales::LocaleAt(int32_t index) const { return EntryAt(index); }

TZODAVELocale* TZODAVELocales::EntryAt(int32_t index) const {
  AddInstalledLocales();
  // The cast gives null for an item of another type, which is why the loops over the list test
  // each entry.
  return dynamic_cast<TZODAVELocale*>(list_.GetObject(index));
}

// Does not consult the list, so it can be true for an installed locale that has no entry in the
// name table and is therefore not listed.
bool TZODAVELocales::IsValidLocale(uint32_t locale_id) { return locale_id == 0 || IsLocaleInstalled(locale_id); }

bool TZODAVELocales::IsValidLocaleConstant(std::string_view locale_constant) const {
  return FindByName(locale_constant) != nullptr;
}

// The result 0 means either "ANSI Standard" or an unknown name; IsValidLocaleConstant tells the
// two apart.
uint32_t TZODAVELocales::ConvertLocaleConstantToID(std::string_view locale_constant) const {
  const TZODAVELocale* locale = FindByName(locale_constant);
  return locale != nullptr ? locale->ID() : 0;
}

std::string TZODAVELocales::ConvertIDToLocaleConstant(uint32_t locale_id) const {
  const TZODAVELocale* locale = Find(locale_id);
  return locale != nullptr ? locale->Name() : std::string();
}

void TZODAVELocales::GetLocaleNames(rtl::StringList& list) const {
  // The objects belong to this list; a string list that owned them too would free them a second
  // time.
  assert(!list.OwnsObjects());
  AddInstalledLocales();
  list.Clear();
  for (int32_t i = 0; i < list_.Count(); ++i) {
    TZODAVELocale* locale = EntryAt(i);
    if (locale != nullptr) list.AddObject(locale->Name(), locale);
  }
}

const TZODAVELocaleCharMap& TZODAVELocales::GetLocaleCharMap(uint32_t locale_id) const {
  const TZODAVELocale* locale = Find(locale_id);
  return locale != nullptr ? locale->GetCharMap() : IdentityCharMap();
}

void TZODAVELocales::GetLocaleSettings(TZODAVELocaleSettings& locale_settings) {
  TZODAVECriticalSectionGuard guard(section_);
  locale_settings = LocaleSettingsFrom(rtl::DefaultFormatSettings());
}

// Reading the current settings and writing the merged ones happen under one guard, so another
// caller of these members cannot change them in between. The section is re-entrant, so this also
// works between LockLocaleSettings and UnlockLocaleSettings.
void TZODAVELocales::SetLocaleSettings(const TZODAVELocaleSettings& new_locale_settings) {
  TZODAVECriticalSectionGuard guard(section_);
  rtl::SetDefaultFormatSettings(ApplyLocaleSettings(new_locale_settings, rtl::DefaultFormatSettings()));
}

const TZODAVELocale* TZODAVELocales::Find(uint32_t locale_id) const {
  // "ANSI Standard" comes first, so it is the listed locale 0 whether or not the others were added.
  if (locale_id == 0) return ansi_;
  AddInstalledLocales();
  for (int32_t i = 0; i < list_.Count(); ++i) {
    const TZODAVELocale* locale = LocaleAt(i);
    if (locale != nullptr && locale->ID() == locale_id) return locale;
  }
  return nullptr;
}

// A linear search that converts both names to upper case for each entry, so a caller with many
// rows should look the name up once and keep the identifier.
const TZODAVELocale* TZODAVELocales::FindByName(std::string_view locale_constant) const {
  AddInstalledLocales();
  for (int32_t i = 0; i < list_.Count(); ++i) {
    const TZODAVELocale* locale = LocaleAt(i);
    if (locale != nullptr && SameLocaleName(locale->Name(), locale_constant)) return locale;
  }
  return nullptr;
}

}  // namespace orvelle::db
