// The engine's locale list: its entries and order, the conversions between names and identifiers, the character
// maps it hands out, and its place in the engine manager's life cycle.
#include "db/engine/locales/locales.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/engine/locales/locale_names.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/text/collation_table.h"
#include "db/lib/text/locale_compare.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

struct ListedLocale {
  uint32_t id;
  std::string name;
  std::string short_name;
  bool operator==(const ListedLocale&) const = default;
};

// GoogleTest prints rows with this operator when two lists differ, in the layout of the golden
// file, so a reported row can be searched for there.
std::ostream& operator<<(std::ostream& out, const ListedLocale& l) {
  return out << l.id << '\t' << l.name << '\t' << l.short_name;
}

// The rows of the golden file: "identifier<TAB>name<TAB>short name".
std::vector<ListedLocale> GoldenList() {
  std::istringstream lines(test_support::ReadFileBytes(test_support::TestDataPath("locale_list.golden")));
  std::vector<ListedLocale> rows;
  for (std::string line; std::getline(lines, line);) {
    const size_t tab1 = line.find('\t');
    const size_t tab2 = line.find('\t', tab1 + 1);
    // Identifiers are decimal, so 0x0407 stands in the file as 1031. In a row that begins "1031",
    // a tab, "German (Germany)", a tab, the tabs are at 4 and 21, and the name has 21 - 4 - 1 = 16
    // characters. A line that does not begin with a number makes std::stoul throw, so the file can
    // hold no blank lines or headings.
    rows.push_back({static_cast<uint32_t>(std::stoul(line.substr(0, tab1))), line.substr(tab1 + 1, tab2 - tab1 - 1),
                    line.substr(tab2 + 1)});
  }
  return rows;
}

// The count comes from the list and the entries from the locales object, so both arguments must
// belong to the same owner.
std::vector<ListedLocale> Listed(const TZODAVELocales& locales, TZODAVEObjectList& list) {
  std::vector<ListedLocale> rows;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TZODAVELocale* l = locales.LocaleAt(i);
    rows.push_back({l->ID(), l->Name(), l->ShortName()});
  }
  return rows;
}

// One list shared by the tests, filled on the first call: the static flag's initialiser runs
// PopulateLocales once, and the comma expression gives it the value true. Tests must not clear
// this list, since later ones compare against it; those that need Clear make their own.
TZODAVELocales& Populated() {
  static TZODAVELocales locales;
  static const bool filled = (locales.PopulateLocales(), true);
  EXPECT_TRUE(filled);
  return locales;
}

TEST(Locales, TheListIsTheGoldenListOfInstalledLocales) {
  // The machine's collation data holds the locales the tests rely on.
  for (const uint32_t id : {0x0407u, 0x0409u, kGermanPhoneBookLocaleID}) EXPECT_TRUE(IsLocaleInstalled(id)) << id;
  std::vector<ListedLocale> expected;
  for (const ListedLocale& row : GoldenList()) {
    // The golden file may name locales that this machine's collation data lacks, so its rows are
    // narrowed to the installed ones. Row 0 is kept without asking, because "ANSI Standard" is
    // listed on every machine.
    if (row.id == 0 || IsLocaleInstalled(row.id)) expected.push_back(row);
  }
  // With few locales installed, the comparison would pass while checking next to nothing.
  ASSERT_GT(expected.size(), 50u);
  TZODAVELocales& locales = Populated();
  const std::vector<ListedLocale> listed = Listed(locales, locales.List());
  EXPECT_EQ(listed, expected);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), (ListedLocale{0, "ANSI Standard", "ANSI"}));  // Although "Albanian" sorts before it.
  // Counted apart from the comparison, which would accept an entry doubled in both the list and
  // the golden file. 66567 is 0x10407, the German phone-book sort.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const ListedLocale& l) { return l.id == 66567; }), 1);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                          [](const ListedLocale& l) { return l.name == "German (German Phone Book)"; }),
            1);
}

TEST(Locales, EveryCollationLocaleHasOneUniqueName) {
  std::set<std::string> upper_names;
  uint32_t previous = 0;
  for (const TZODAVELocaleName& n : LocaleNames()) {
    SCOPED_TRACE(n.name);
    // Identifier 0 is left out because previous starts at 0, and 0 is not greater than itself.
    if (n.locale_id != 0) {
      EXPECT_GT(n.locale_id, previous);  // Sorted, so FindLocaleName finds every entry.
    }
    previous = n.locale_id;
    EXPECT_FALSE(n.short_name.empty());
    std::string upper(n.name);
    // Names are looked up without regard to case, so two names that differ only in case would
    // share one lookup key. Comparing them in upper case catches this; insert reports false for a
    // name already present.
    UpperCaseLocale(0, upper);
    EXPECT_TRUE(upper_names.insert(upper).second);
    // Printable ASCII only. A byte of a multi-byte character fails whether char is signed, as a
    // negative number, or unsigned, as 0x80 or more.
    for (const char c : n.name) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
  }
  for (const TZODAVECollationLocale& c : CollationLocales()) {
    const auto name = FindLocaleName(c.locale_id);
    EXPECT_TRUE(name && name->locale_id == c.locale_id) << c.locale_id;
  }
}

TEST(Locales, NamesAndIdentifiersConvertBothWays) {
  const TZODAVELocales& locales = Populated();
  struct Case {
    const char* constant;
    bool valid;
    uint32_t id;
  };
  // An unknown name converts to 0, which is also the identifier of "ANSI Standard". Callers must
  // ask IsValidLocaleConstant to tell the two apart, so each row checks both.
  const Case cases[] = {
      {"ANSI Standard", true, 0},
      {"ansi standard", true, 0},
      {"German (Germany)", true, 0x0407},
      {"GERMAN (GERMANY)", true, 0x0407},
      {"german (german phone book)", true, 66567},
      {"English (United States)", true, 0x0409},
      {" German (Germany)", false, 0},  // Names are not trimmed.
      {"Klingon", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constant);
    EXPECT_EQ(locales.IsValidLocaleConstant(c.constant), c.valid);
    EXPECT_EQ(locales.ConvertLocaleConstantToID(c.constant), c.id);
  }
  struct Back {
    uint32_t id;
    const char* constant;
  };
  // An identifier that is not listed gives an empty string and no error.
  const Back backs[] = {{0, "ANSI Standard"}, {0x0407, "German (Germany)"}, {66567, "German (German Phone Book)"},
                        {0x0417, ""},         {0xFFFFFFFF, ""}};
  for (const Back& b : backs) {
    SCOPED_TRACE(b.id);
    EXPECT_EQ(locales.ConvertIDToLocaleConstant(b.id), b.constant);
  }
}

TEST(Locales, ValidLocalesAreZeroAndTheInstalledOnes) {
  struct Case {
    uint32_t id;
    bool valid;
  };
  const Case cases[] = {{0, true}, {0x0407, true}, {66567, true}, {0x0417, false}, {0x9999, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A static member: the answer depends on the installed collation data and needs no populated
    // list.
    EXPECT_EQ(TZODAVELocales::IsValidLocale(c.id), c.valid);
  }
}

TEST(Locales, NamesListedWithTheirLocales) {
  TZODAVELocales& locales = Populated();
  rtl::StringList names;
  // GetLocaleNames replaces what the caller's list holds, so this entry must be gone, or the
  // counts differ by one.
  names.Add("stale");
  locales.GetLocaleNames(names);
  ASSERT_EQ(names.Count(), locales.List().Count());
  for (int i = 0; i < names.Count(); ++i) {
    const auto* locale = dynamic_cast<const TZODAVELocale*>(names.Objects(i));
    ASSERT_NE(locale, nullptr);
    // The objects are the list's own entries, not copies, and stand in the same order.
    EXPECT_EQ(locale, locales.LocaleAt(i));
    EXPECT_EQ(names.Strings(i), locale->Name());
  }
}

TEST(Locales, UnlistedLocalesGetTheIdentityMap) {
  TZODAVELocales empty;  // Not populated: nothing is listed, not even "ANSI Standard".
  // Locale 0 is listed in the first and not in the second, and gets the identity map from both.
  const TZODAVELocales* lists[] = {&Populated(), &empty};
  for (const TZODAVELocales* locales : lists) {
    for (const uint32_t id : {0u, 0x0417u, 0x9999u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(id);
      const TZODAVELocaleCharMap& map = locales->GetLocaleCharMap(id);
      for (size_t i = 0; i < map.size(); ++i) ASSERT_EQ(map[i], i);
    }
  }
}

TEST(Locales, AListedLocaleSortsTheAsciiCharactersOnly) {
  TZODAVELocales& locales = Populated();
  // Starts at 1 because entry 0 is "ANSI Standard", whose map is the identity and not a sorted
  // one.
  for (int32_t i = 1; i < locales.List().Count(); ++i) {
    const TZODAVELocale* locale = locales.LocaleAt(i);
    SCOPED_TRACE(locale->Name());
    const TZODAVELocaleCharMap& map = locales.GetLocaleCharMap(locale->ID());
    EXPECT_EQ(&map, &locale->GetCharMap());  // Built once, then handed out again.
    for (size_t p = 0; p < 32; ++p) ASSERT_EQ(map[p], p);
    for (size_t p = 128; p < 256; ++p) ASSERT_EQ(map[p], p);
    // The middle of the map must be a permutation of the ASCII characters: 96 distinct values, the
    // smallest 32 and the largest 127, leave no room for a gap, since 127 - 32 + 1 = 96.
    std::set<uint8_t> ascii(map.begin() + 32, map.begin() + 128);
    ASSERT_EQ(ascii.size(), 96u);
    ASSERT_EQ(*ascii.begin(), 32);
    ASSERT_EQ(*ascii.rbegin(), 127);
    for (size_t p = 33; p < 128; ++p) {
      const char a = static_cast<char>(map[p - 1]), b = static_cast<char>(map[p]);
      const int r = CompareLocaleChar(locale->ID(), std::string_view(&a, 1), std::string_view(&b, 1));
      // Comparing neighbours is enough to prove the whole order. Characters that the locale treats
      // as equal stand in byte order, which gives each locale exactly one valid map.
      ASSERT_TRUE(r < 0 || (r == 0 && a < b)) << p;
    }
  }
  // The locale's order, not the bytes': digits before letters, "a" before "B".
  const TZODAVELocaleCharMap& us = locales.GetLocaleCharMap(0x0409);
  const auto position = [&us](char c) { return std::find(us.begin(), us.end(), c) - us.begin(); };
  EXPECT_LT(position('9'), position('a'));
  EXPECT_LT(position('a'), position('B'));
}

// The installed locales join the list on its first use after PopulateLocales, whichever member comes first; locale
// 0's character map is answered before that, by "ANSI Standard", and the list is the same whole list afterwards.
TEST(Locales, TheInstalledLocalesJoinOnFirstUseWhateverUseComesFirst) {
  // A copy of the shared list's rows, against which every fresh list below is compared.
  const std::vector<ListedLocale> whole = Listed(Populated(), Populated().List());
  // Each entry calls a different member first on a fresh list, so a member that forgets to bring
  // in the installed locales fails in its own round.
  const std::vector<std::function<void(TZODAVELocales&)>> first_uses = {
      [&whole](TZODAVELocales& l) { EXPECT_EQ(l.List().Count(), static_cast<int32_t>(whole.size())); },
      [](TZODAVELocales& l) { EXPECT_EQ(l.LocaleAt(1)->ID(), Populated().LocaleAt(1)->ID()); },
      [](TZODAVELocales& l) { EXPECT_TRUE(l.IsValidLocaleConstant("german (germany)")); },
      [](TZODAVELocales& l) { EXPECT_EQ(l.ConvertIDToLocaleConstant(0x0409), "English (United States)"); },
      [](TZODAVELocales& l) { EXPECT_EQ(l.GetLocaleCharMap(0x0407), BuildLocaleCharMap(0x0407)); },
      [&whole](TZODAVELocales& l) {
        rtl::StringList names;
        l.GetLocaleNames(names);
        EXPECT_EQ(names.Count(), static_cast<int32_t>(whole.size()));
      },
  };
  for (size_t use = 0; use < first_uses.size(); ++use) {
    SCOPED_TRACE(use);
    TZODAVELocales locales;
    // The second round fills the same object again after Clear, so joining on first use must work
    // once per PopulateLocales and not once per object.
    for (int round = 0; round < 2; ++round) {
      locales.PopulateLocales();
      // This reference is taken before the installed locales join and compared with entry 0's map
      // afterwards, so the join must neither move nor replace that map.
      const TZODAVELocaleCharMap& ansi = locales.GetLocaleCharMap(0);
      for (size_t i = 0; i < ansi.size(); ++i) ASSERT_EQ(ansi[i], i);
      first_uses[use](locales);
      // Several uses have happened by now; equality with the whole list shows that the locales
      // joined once and not again with each use.
      EXPECT_EQ(Listed(locales, locales.List()), whole);
      EXPECT_EQ(&ansi, &locales.LocaleAt(0)->GetCharMap());  // "ANSI Standard"'s own map, listed first.
      locales.Clear();
      // Asking for the list after Clear does not bring the locales back; that takes another
      // PopulateLocales.
      EXPECT_EQ(locales.List().Count(), 0);
      EXPECT_EQ(locales.ConvertLocaleConstantToID("ANSI Standard"), 0u);
      // With no entry left to answer for locale 0, the map is the shared identity map, recognised
      // by its address.
      EXPECT_EQ(&locales.GetLocaleCharMap(0), &IdentityCharMap());
    }
  }
}

TEST(Locales, TheEngineManagerFillsTheListOnInitializeAndEmptiesItOnReset) {
  TZODAVEEngineManager engine;
  EXPECT_EQ(engine.LocaleList().Count(), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    engine.Initialize("zodave.lck");
    // LocaleList() and Locales() are two views of the same list, so the count from one fits the
    // entries from the other.
    EXPECT_EQ(Listed(engine.Locales(), engine.LocaleList()), Listed(Populated(), Populated().List()));
    EXPECT_EQ(engine.Locales().ConvertLocaleConstantToID("German (Germany)"), 0x0407u);
    engine.Reset();
    EXPECT_EQ(engine.LocaleList().Count(), 0);
    // 0 is the answer for a name not found: after Reset, the conversions see the emptied list too,
    // and the next round shows that Initialize can fill it again.
    EXPECT_EQ(engine.Locales().ConvertLocaleConstantToID("German (Germany)"), 0u);
  }
}

}  // namespace
}  // namespace orvelle::db
