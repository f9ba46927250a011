// Locales used from several threads at once: a character map is built once and every thread sees it whole; the
// list is read without a lock; swaps of the process-wide settings are serialised by the locale section.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "db/engine/locales/locales.h"

namespace orvelle::db {
namespace {

// The latches wait for exactly this many threads, so the loops that start threads must run to the
// same number, or the waiting threads never go on. The second test also lists one locale
// identifier for each thread.
constexpr int kThreads = 4;

TEST(LocaleThreads, ACharacterMapIsBuiltOnceForAllThreads) {
  TZODAVELocales locales;
  locales.PopulateLocales();
  // Built directly, without the list. The threads therefore make the first use of the list, and
  // the installed locales join it while all of them are asking.
  const TZODAVELocaleCharMap expected = BuildLocaleCharMap(0x0407);
  // No thread passes the latch until all have arrived, so their first requests for the map overlap
  // instead of following one another.
  std::latch start(kThreads);
  std::vector<const TZODAVELocaleCharMap*> seen(kThreads, nullptr);
  std::vector<uint32_t> ids(kThreads, 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing t. Each thread writes only
    // its own elements, which needs no lock, and they are read after the joins.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      seen[static_cast<size_t>(t)] = &locales.GetLocaleCharMap(0x0407);
      ids[static_cast<size_t>(t)] = locales.ConvertLocaleConstantToID("german (germany)");
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    // Equal addresses show that one map serves all threads; the comparison of contents then shows
    // that it is complete.
    EXPECT_EQ(seen[static_cast<size_t>(t)], seen[0]);
    EXPECT_EQ(*seen[static_cast<size_t>(t)], expected);
    EXPECT_EQ(ids[static_cast<size_t>(t)], 0x0407u);
  }
}

TEST(LocaleThreads, SwapsUnderTheSectionRestoreTheProcessSettings) {
  const rtl::FormatSettings before = rtl::DefaultFormatSettings();
  TZODAVELocales locales;
  const uint32_t ids[kThreads] = {0, 0x0407, 0x0409, 0x040C};
  std::latch start(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Looked up before the latch, so that the rounds contend for the section and not for this
      // work.
      const TZODAVELocaleSettings mine = GetDefaultLocaleSettings(ids[t]);
      start.arrive_and_wait();
      for (int round = 0; round < 20; ++round) {
        locales.LockLocaleSettings();
        TZODAVELocaleSettings saved;
        locales.GetLocaleSettings(saved);
        locales.SetLocaleSettings(mine);
        TZODAVELocaleSettings now;
        locales.GetLocaleSettings(now);
        if (!(now == mine)) ++mismatches[static_cast<size_t>(t)];  // Nobody swapped in between.
        // Each holder puts back what it found. With 4 threads of 20 rounds, the 80 nested saves
        // and restores end at the settings from before the test, provided that no swap crosses
        // another.
        locales.SetLocaleSettings(saved);
        locales.UnlockLocaleSettings();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << t;
  EXPECT_EQ(LocaleSettingsFrom(rtl::DefaultFormatSettings()), LocaleSettingsFrom(before));
}

}  // namespace
}  // namespace orvelle::db
