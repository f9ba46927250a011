// The orders of the engine's sorted lists: their answers on a table of cases, and that each is a strict weak order
// over a sample of items (so the standard algorithms may sort and search with them).
#include "db/engine/definitions/list_orders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orvelle::db {
namespace {

// Checks the laws of a three-way strict weak order over every pair and triple of `items`.
template <typename T>
void ExpectStrictWeakOrder(const std::vector<T>& items, const std::function<int(const T&, const T&)>& compare) {
  // Shared by the pair and triple checks. At five it ends the triple loops, while the pair checks
  // go on over all items.
  int failures = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(compare(items[i], items[i]), 0) << "item " << i << " not equal to itself";
    for (std::size_t j = 0; j < items.size(); ++j) {
      const int ij = compare(items[i], items[j]);
      // The answer must be -1, 0 or 1, and swapping the arguments must negate it, which also makes
      // equality symmetric.
      if (ij < -1 || ij > 1 || ij != -compare(items[j], items[i])) {
        ++failures;
        ADD_FAILURE() << "items " << i << " and " << j << " compare " << ij;
      }
      for (std::size_t k = 0; k < items.size() && failures < 5; ++k) {
        const int jk = compare(items[j], items[k]);
        const int ik = compare(items[i], items[k]);
        // Less-than and equality must each carry over from i to j to k, and a mix of both must not
        // end in greater. If i equals j, j is below k and yet i equals k, the second condition
        // catches it at the triple j, i, k.
        if ((ij < 0 && jk < 0 && ik >= 0) || (ij == 0 && jk == 0 && ik != 0) || (ij <= 0 && jk <= 0 && ik > 0)) {
          ++failures;
          ADD_FAILURE() << "items " << i << ", " << j << ", " << k << " are not transitive";
        }
      }
    }
  }
}

TEST(ListOrders, AnswersOnCases) {
  // The comparisons run while the table is being built; the loop below just checks the stored
  // results.
  struct Case {
    const char* name;
    int result;
    int expected;
  };
  // The limits expose an order computed by subtraction: the smallest minus the largest value
  // overflows and would wrap to 1, the wrong sign.
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  // The pair near 2^63 would look equal if compared as doubles. "B" precedes "a" by byte (42
  // before 61), but follows it under locale 0x0407, where the letter counts before its case.
  const Case cases[] = {
      {"lock offsets far apart", CompareLockOffsets(kMin64, kMax64), -1},
      {"lock offsets reversed", CompareLockOffsets(kMax64, kMin64), 1},
      {"lock offsets near 2^63", CompareLockOffsets(kMax64 - 1, kMax64), -1},
      {"lock offsets equal", CompareLockOffsets(42, 42), 0},
      {"block numbers far apart", CompareBlockNumbers(kMin32, kMax32), -1},
      {"block numbers reversed", CompareBlockNumbers(kMax32, -1), 1},
      {"block numbers equal", CompareBlockNumbers(7, 7), 0},
      {"names without case", CompareTrimmedNames("Customers", "CUSTOMERS"), 0},
      {"names trimmed", CompareTrimmedNames("  orders ", "Orders"), 0},
      {"names ordered", CompareTrimmedNames("alpha", " Beta"), -1},
      {"names reversed", CompareTrimmedNames("beta", "Alpha"), 1},
      {"characters of locale 0 by byte", CompareLocaleCharacters(0, "B", "a"), -1},
      {"characters of a locale by its order", CompareLocaleCharacters(0x0407, "B", "a"), 1},
      {"a before A under a locale", CompareLocaleCharacters(0x0407, "a", "A"), -1},
      {"identical characters", CompareLocaleCharacters(0x0407, "\xc3\xa4", "\xc3\xa4"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

TEST(ListOrders, AreStrictWeakOrders) {
  // The repeated 1 gives two separate items that compare as equal, which the equality law needs to
  // be tested at all.
  const std::vector<int64_t> offsets = {std::numeric_limits<int64_t>::min(), -1, 0, 1, 1,
                                        std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int64_t>::max()};
  // The item type is written out because it cannot be deduced from a lambda passed for a
  // std::function parameter.
  ExpectStrictWeakOrder<int64_t>(offsets, [](const int64_t& a, const int64_t& b) { return CompareLockOffsets(a, b); });

  const std::vector<int32_t> blocks = {std::numeric_limits<int32_t>::min(), -5, 0, 1, 3, 3,
                                       std::numeric_limits<int32_t>::max()};
  ExpectStrictWeakOrder<int32_t>(blocks, [](const int32_t& a, const int32_t& b) { return CompareBlockNumbers(a, b); });

  // Contains groups that are equal after trimming and ignoring case, such as "a", "A" and " a ",
  // or "" and " ". For the accented and punctuated names no particular order is expected, just a
  // consistent one.
  const std::vector<std::string> names = {"", " ", "a", "A", " a ", "ab", "Ab ", "b", "Zeta", "zeta", "Äpfel",
                                          "apfel", "Straße", "strasse", "table_1", "table-1", "Table 1"};
  ExpectStrictWeakOrder<std::string>(
      names, [](const std::string& a, const std::string& b) { return CompareTrimmedNames(a, b); });

  // Characters that a locale compares as equal (accents at primary strength) are told apart by their bytes.
  const std::vector<std::string> characters = {" ", "-", "0", "9", "a", "A", "\xc3\xa1", "\xc3\x81", "\xc3\xa4",
                                               "b", "s", "\xc3\x9f", "z", "Z", "e", "\xc3\xa9", "\xc3\xa8", "~",
                                               "\x80", "\xfe", "\xff"};
  // The same laws must hold for the byte order of locale 0 and for the language orders, including
  // the lone bytes 80, FE and FF, which are not valid UTF-8.
  for (const uint32_t locale : {0u, 0x0407u, 0x0409u, 0x040Cu}) {
    SCOPED_TRACE("locale " + std::to_string(locale));
    ExpectStrictWeakOrder<std::string>(characters, [locale](const std::string& a, const std::string& b) {
      return CompareLocaleCharacters(locale, a, b);
    });
    for (std::size_t i = 0; i < characters.size(); ++i) {
      for (std::size_t j = 0; j < characters.size(); ++j) {
        if (i != j) {
          // The laws above would accept two different characters that compare as equal, so this is
          // checked separately: 0 is reserved for identical strings.
          EXPECT_NE(CompareLocaleCharacters(locale, characters[i], characters[j]), 0) << i << " " << j;
        }
      }
    }
  }

  // Fit for the standard algorithms.
  std::vector<std::string> sorted = names;
  // std::sort has undefined behaviour with a comparison that is not a strict weak order. Names
  // that compare as equal may end up in any order among themselves.
  std::sort(sorted.begin(), sorted.end(), OrderLess<CompareTrimmedNames>{});
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), OrderLess<CompareTrimmedNames>{}));
  // The search has to use the same order as the sort. "ZETA" is not in the list in this spelling,
  // so a match proves that case is ignored.
  const auto found =
      std::lower_bound(sorted.begin(), sorted.end(), std::string("ZETA"), OrderLess<CompareTrimmedNames>{});
  // Must be fatal, because the next check dereferences the iterator.
  ASSERT_NE(found, sorted.end());
  // Compared through the order and not as text, since either "Zeta" or "zeta" may come first.
  EXPECT_EQ(CompareTrimmedNames(*found, "zeta"), 0);
}

}  // namespace
}  // namespace orvelle::db
