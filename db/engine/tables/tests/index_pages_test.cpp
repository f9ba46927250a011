// Index pages: every payload form on disk as golden bytes written from the format tables, reading them back,
// capacities, damaged pages, seeded leaves against a writer in Python, and a seeded run of inserts and deletes that keeps the compression counts right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/index_page_counts.h"
#include "db/engine/tables/tests/index_fixture.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::IndexOver;

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (const char c : hex) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string Compact(const std::string& hex) {
  std::string out;
  for (const char c : hex) {
    if (c != ' ') out += c;
  }
  return out;
}

class IndexPagesTest : public engine_testing::IndexFileFixture {
 protected:
  std::string PageBytes(int32_t number) {
    const std::string bytes = test_support::ReadFileBytes(index_path_);
    const size_t at = static_cast<size_t>(kIndexFileHeaderSize) + static_cast<size_t>(number - 1) * 1024;
    return bytes.substr(at, 1024);
  }
};

TEST_F(IndexPagesTest, EveryPayloadFormAsGoldenBytes) {
  struct Entry {
    std::string key;  // Hex.
    int32_t number;   // Record or child page.
    int32_t lower_count = 0;
  };
  struct Case {
    const char* name;
    uint16_t key_size;
    bool unique;
    uint8_t compression;
    bool no_statistics;
    uint8_t page_type;
    std::vector<Entry> entries;
    std::string header;   // The 13 header bytes (hex).
    std::string payload;  // The entries on disk (hex); the rest of the payload is zero.
  };
  // Non-unique keys of 9 bytes: one null-indicator byte, 4 key bytes, 4 identity bytes that differ in their first.
  const std::vector<Entry> twins = {{"0105000000 01000000", 10}, {"0105000000 02000000", 11}};
  const Case cases[] = {
      {"unique key with 8 trailing zeros, compression 2", 10, true, icTrailingByte, false, kRootLeafPage,
       {{"0102 0000000000000000", 7}}, "03 0100 00000000 00000000 0700", "08 0102 07000000"},
      {"non-unique twins, compression 0", 9, false, icNone, false, kLeafPage, twins,
       "02 0200 00000000 00000000 0000",
       "0105000000 01000000 0a000000  0105000000 02000000 0b000000"},
      {"non-unique twins, compression 1", 9, false, icDuplicateByte, false, kLeafPage, twins,
       "02 0200 00000000 00000000 1700",
       "00 0105000000 01000000 0a000000  05 02000000 0b000000"},
      {"non-unique twins, compression 2", 9, false, icTrailingByte, false, kLeafPage, twins,
       "02 0200 00000000 00000000 1600",
       "03 0105 01000000 0a000000  03 0105 02000000 0b000000"},
      {"non-unique twins, compression 3", 9, false, icFull, false, kLeafPage, twins,
       "02 0200 00000000 00000000 1600",
       "00 03 0105 01000000 0a000000  05 00 02000000 0b000000"},
      {"unique keys, compression 3", 6, true, icFull, false, kLeafPage,
       {{"014142000000", 1}, {"014143440000", 2}, {"014143444500", 3}}, "02 0300 00000000 00000000 1800",
       "00 03 014142 01000000  02 02 4344 02000000  04 01 45 03000000"},
      {"unique keys, compression 1", 6, true, icDuplicateByte, false, kLeafPage,
       {{"014142000000", 1}, {"014143440000", 2}}, "02 0200 00000000 00000000 1400",
       "00 014142000000 01000000  02 43440000 02000000"},
      {"upper page with key statistics", 5, true, icFull, false, kRootUpperPage,
       {{"0100000005", 3, 40}, {"0100000009", 4, 2}}, "00 0200 00000000 00000000 0000",
       "0100000005 03000000 28000000  0100000009 04000000 02000000"},
      {"upper page without key statistics", 5, true, icFull, true, kUpperPage,
       {{"0100000005", 3, 40}, {"0100000009", 4, 2}}, "01 0200 00000000 00000000 0000",
       "0100000005 03000000  0100000009 04000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, c.key_size, c.unique, c.compression, c.no_statistics)});
    TZODAVEPage& page = NewPage(*file, 1, c.page_type);
    int32_t counter = 0;
    for (const Entry& e : c.entries) {
      page.InsertKey(Bytes(e.key).data(), counter);
      page.SetRecordNumber(counter, e.number);
      page.SetLowerKeyCount(counter, e.lower_count);
      page.AdjustKeyCompression(counter, true, false);
    }
    file->PutBuffer(&page);
    Save(file);

    const std::string bytes = PageBytes(1);
    const std::string expected = Compact(c.header) + Compact(c.payload);
    EXPECT_EQ(test_support::Hex(reinterpret_cast<const uint8_t*>(bytes.data()), expected.size() / 2), expected);
    EXPECT_EQ(bytes.find_first_not_of('\0', expected.size() / 2), std::string::npos);

    auto back = Reopen();
    TZODAVEPage& read = GetPage(*back, 1, 1);
    ASSERT_EQ(read.NumberOfKeys(), c.entries.size());
    EXPECT_EQ(read.PageType(), c.page_type);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const auto k = static_cast<int32_t>(i + 1);
      EXPECT_EQ(test_support::Hex(read.GetKey(k), c.key_size), Compact(c.entries[i].key));
      EXPECT_EQ(read.GetRecordNumber(k), c.entries[i].number);
      const bool counts = read.IsUpperPage() && !c.no_statistics;
      EXPECT_EQ(read.GetLowerKeyCount(k), counts ? c.entries[i].lower_count : read.IsUpperPage() ? 0 : 1);
    }
    const int32_t size = read.CompressedSize();
    read.RecalcCompressedSize();
    EXPECT_EQ(read.CompressedSize(), size);
    back->PutBuffer(&read);
  }
}

// A page written again after most of its entries went holds zeros behind its remaining entries: the bytes a write
// encodes into (a run's area, a kept disk form's room) may hold an earlier, fuller page.
TEST_F(IndexPagesTest, PageWrittenAgainWithFewerEntriesEndsInZeros) {
  struct Case {
    const char* name;
    uint8_t type;
    bool unique;
    uint8_t compression;
    int32_t disk_entry_bytes;  // Key size 9 and the bytes beside it on disk (compressed: 0, from CompressedSize).
  };
  const Case cases[] = {{"uncompressed leaf, unique", kLeafPage, true, icNone, 9 + 4},
                        {"uncompressed root leaf, non-unique", kRootLeafPage, false, icNone, 9 + 4},
                        {"compressed leaf", kLeafPage, false, icFull, 0},
                        {"upper page with key statistics", kUpperPage, true, icNone, 9 + 8}};
  constexpr int32_t kKept = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, 9, c.unique, c.compression)});
    TZODAVEPage& page = NewPage(*file, 1, c.type);
    const int32_t full = page.GetMaximumKeys() - 1;
    for (int32_t n = 1; n <= full; ++n) {
      const uint8_t key[9] = {1, 0, 0, static_cast<uint8_t>(n / 7), static_cast<uint8_t>(n), 0, 0, 0,
                              static_cast<uint8_t>(n)};
      int32_t counter = page.NumberOfKeys();
      page.InsertKey(key, counter);
      page.SetRecordNumber(counter, 100 + n);
      page.SetLowerKeyCount(counter, n);
      page.AdjustKeyCompression(counter, true, false);
    }
    ASSERT_FALSE(page.PageDataOverflowed());
    file->PutBuffer(&page);
    file->FlushBuffers();

    TZODAVEPage& again = GetPage(*file, 1, 1);
    while (again.NumberOfKeys() > kKept) {
      int32_t last = again.NumberOfKeys();
      again.AdjustKeyCompression(last, /*inserted=*/false, /*keep_size=*/false);
      again.DeleteKey(last);
    }
    const int32_t entries = c.disk_entry_bytes > 0 ? kKept * c.disk_entry_bytes : again.CompressedSize();
    const int32_t used = kPageHeaderSize + entries;
    file->PutBuffer(&again);
    Save(file);

    const std::string bytes = PageBytes(1);
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_NE(bytes.find_last_not_of('\0'), std::string::npos);
    EXPECT_LT(bytes.find_last_not_of('\0'), static_cast<size_t>(used));
    auto back = Reopen();
    TZODAVEPage& read = GetPage(*back, 1, 1);
    ASSERT_EQ(read.NumberOfKeys(), kKept);
    for (int32_t k = 1; k <= kKept; ++k) {
      EXPECT_EQ(read.GetKey(k)[4], k) << k;
      EXPECT_EQ(read.GetRecordNumber(k), 100 + k) << k;
      EXPECT_EQ(read.GetLowerKeyCount(k), read.IsUpperPage() ? k : 1) << k;
    }
    back->PutBuffer(&read);
  }
}

// In memory an uncompressed leaf keeps only the key and the record number of each entry; upper pages and compressed
// leaves keep the counts beside them. A page turned into the other family (a leaf into an upper page and back) keeps
// its keys and record numbers, and writes and reads back the same bytes.
TEST_F(IndexPagesTest, EntryBytesInMemoryByPageFamily) {
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t compression;
    int32_t entry_bytes;  // Key size 9 and the bytes beside it.
  };
  const Case cases[] = {{"uncompressed leaf", kLeafPage, icNone, 9 + 4},
                        {"uncompressed root leaf", kRootLeafPage, icNone, 9 + 4},
                        {"compressed leaf", kLeafPage, icFull, 9 + 10},
                        {"upper page", kUpperPage, icNone, 9 + 10},
                        {"root upper page", kRootUpperPage, icNone, 9 + 10}};
  constexpr int32_t kKeys = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, 9, false, c.compression)});
    TZODAVEPage& page = NewPage(*file, 1, c.type);
    std::vector<int32_t> none;
    page.AppendRecordNumbers(1, 1, none);
    EXPECT_TRUE(none.empty());  // A page without keys has no numbers.
    // Keys inserted from the back, each in front: every insert moves the entries before it.
    for (int32_t n = kKeys; n >= 1; --n) {
      const uint8_t key[9] = {1, 0, 0, 0, static_cast<uint8_t>(n), 0, 0, 0, static_cast<uint8_t>(n)};
      int32_t counter = 0;
      page.InsertKey(key, counter);
      page.SetRecordNumber(counter, 100 + n);
      page.SetLowerKeyCount(counter, n);
      page.AdjustKeyCompression(counter, true, false);
    }
    EXPECT_EQ(page.EntrySize(), c.entry_bytes);
    EXPECT_EQ(page.Size(), kKeys * c.entry_bytes);
    EXPECT_LE(page.Room(), (page.GetMaximumKeys() + 1) * c.entry_bytes);
    const auto check = [&](const TZODAVEPage& p, bool upper) {
      ASSERT_EQ(p.NumberOfKeys(), kKeys);
      for (int32_t k = 1; k <= kKeys; ++k) {
        EXPECT_EQ(p.GetKey(k)[4], k) << k;
        EXPECT_EQ(p.GetKey(k)[8], k) << k;
        EXPECT_EQ(p.GetRecordNumber(k), 100 + k) << k;
        if (!upper) {
          EXPECT_EQ(p.GetLowerKeyCount(k), 1) << k;
        }
        if (c.compression == icNone && !upper) {
          EXPECT_EQ(p.DuplicateCount(k) + p.TrailingCount(k), 0) << k;
        }
      }
      // The numbers of a stretch of entries at once, behind what the list held already, as read one by one.
      struct Stretch {
        int32_t from;
        int32_t to;
      };
      for (const Stretch s :
           {Stretch{1, kKeys}, Stretch{1, 1}, Stretch{7, 19}, Stretch{kKeys, kKeys}, Stretch{12, 11}}) {
        std::vector<int32_t> numbers{-1};
        p.AppendRecordNumbers(s.from, s.to, numbers);
        std::vector<int32_t> want{-1};
        for (int32_t k = s.from; k <= s.to; ++k) want.push_back(p.GetRecordNumber(k));
        EXPECT_EQ(numbers, want) << s.from << " .. " << s.to;
      }
    };
    check(page, page.IsUpperPage());
    // Into the other family and back.
    const uint8_t other = page.IsUpperPage() ? kLeafPage : kUpperPage;
    const uint8_t type = page.PageType();
    page.SetPageType(other);
    check(page, page.IsUpperPage());
    EXPECT_EQ(page.Size(), kKeys * page.EntrySize());
    page.SetPageType(type);
    check(page, page.IsUpperPage());
    EXPECT_EQ(page.Size(), kKeys * c.entry_bytes);
    // A leaf's entries have no lower-key counts: an upper page that was one starts them at zero.
    if (page.IsUpperPage()) {
      EXPECT_EQ(page.GetTotalLowerKeyCount(), 0);
      for (int32_t k = 1; k <= kKeys; ++k) page.SetLowerKeyCount(k, k);
    }
    page.SetIsDirty(true);
    file->PutBuffer(&page);
    Save(file);

    auto back = Reopen();
    TZODAVEPage& read = GetPage(*back, 1, 1);
    EXPECT_EQ(read.PageType(), c.type);
    EXPECT_EQ(read.Size(), kKeys * c.entry_bytes);
    check(read, read.IsUpperPage());
    if (read.IsUpperPage()) {
      EXPECT_EQ(read.GetTotalLowerKeyCount(), kKeys * (kKeys + 1) / 2);
    }
    back->PutBuffer(&read);
  }
}

// An entry put in with its number and count at once (InsertEntry), or behind the last one (AppendKey), leaves the
// page exactly as the separate steps do (InsertKey, SetRecordNumber, SetLowerKeyCount, AdjustKeyCompression), in
// memory and on disk, for every page family and compression; keys that arrive in order move no entry.
TEST_F(IndexPagesTest, EntriesPutInAtOnceEqualTheStepByStepEntries) {
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t compression;
    bool unique;
    bool no_statistics;
  };
  const Case cases[] = {{"uncompressed leaf, non-unique", kLeafPage, icNone, false, false},
                        {"uncompressed leaf, unique", kRootLeafPage, icNone, true, false},
                        {"leaf, compression 1", kLeafPage, icDuplicateByte, false, false},
                        {"leaf, compression 2", kLeafPage, icTrailingByte, true, false},
                        {"leaf, compression 3", kLeafPage, icFull, false, false},
                        {"upper page with key statistics", kUpperPage, icFull, true, false},
                        {"upper page without key statistics", kRootUpperPage, icNone, true, true}};
  constexpr uint16_t kKeySize = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, kKeySize, c.unique, c.compression, c.no_statistics)});
    TZODAVEPage& steps = NewPage(*file, 1, c.type);
    const std::unique_ptr<TZODAVEBuffer> at_once_owner = file->CreateBuffer();
    auto& at_once = static_cast<TZODAVEPage&>(*at_once_owner);
    at_once.Initialize(1);
    at_once.SetPageType(c.type);
    const bool leaf = !steps.IsUpperPage();
    std::mt19937 random(20261216u);
    int32_t number = 0;
    // Keys rising in steps with shared leading bytes and zero tails, most behind the last entry, some before it.
    const auto next_key = [&](int32_t n) {
      std::vector<uint8_t> key(kKeySize, 0);
      key[0] = 1;
      key[2] = static_cast<uint8_t>(n / 16);
      key[3] = static_cast<uint8_t>(n % 16 == 0 ? 0 : n);
      key[kKeySize - 1] = static_cast<uint8_t>(n);
      return key;
    };
    for (int32_t n = 1; n <= 40; ++n) {
      const std::vector<uint8_t> key = next_key(n);
      const bool behind = random() % 4 != 0;
      int32_t counter = behind ? steps.NumberOfKeys() : static_cast<int32_t>(random() % (steps.NumberOfKeys() + 1));
      int32_t counter_at_once = counter;
      ++number;
      steps.InsertKey(key.data(), counter);
      steps.SetRecordNumber(counter, 1000 + number);
      steps.SetLowerKeyCount(counter, number);
      steps.AdjustKeyCompression(counter, /*inserted=*/true, /*keep_size=*/false);
      const int64_t shifted = IndexEntriesShiftedByThread();
      if (behind && leaf) {
        counter_at_once = at_once.AppendKey(key.data(), 1000 + number);
      } else {
        at_once.InsertEntry(key.data(), counter_at_once, 1000 + number, number);
        at_once.AdjustKeyCompression(counter_at_once, /*inserted=*/true, /*keep_size=*/false);
      }
      if (behind) {
        EXPECT_EQ(IndexEntriesShiftedByThread(), shifted) << "key " << n;
      }
      ASSERT_EQ(counter_at_once, counter) << "key " << n;
      ASSERT_TRUE(at_once.SameMemoryForm(steps)) << "key " << n;
      EXPECT_EQ(at_once.GetRecordNumber(counter), 1000 + number);
      EXPECT_EQ(at_once.GetLowerKeyCount(counter), leaf ? 1 : c.no_statistics ? 0 : number);
    }
    std::vector<uint8_t> disk_steps(1024), disk_at_once(1024);
    steps.Write(disk_steps.data());
    at_once.Write(disk_at_once.data());
    EXPECT_EQ(disk_at_once, disk_steps);
    file->PutBuffer(&steps);
    file->FreeBuffers();
  }
}

// Keys appended together behind a leaf's last entry (AppendKeys) leave the leaf as the same keys appended one by
// one (AppendKey): the same entries, counts, room, dirty flag and compressed size in memory and the same bytes on
// disk, in runs that cross the room's growth and fill the page, on uncompressed leaves and in every compression,
// for keys of 4 to 17 bytes.
TEST_F(IndexPagesTest, KeysAppendedTogetherEqualKeysAppendedOneByOne) {
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t compression;
    bool unique;
    uint16_t key_size;
    std::vector<int32_t> runs;  // Keys appended together, run after run.
  };
  const Case cases[] = {{"uncompressed leaf, non-unique, runs of one", kLeafPage, icNone, false, 9, {1, 1, 1, 1}},
                        {"uncompressed leaf, non-unique, uneven runs", kLeafPage, icNone, false, 9, {3, 1, 7, 20, 40}},
                        {"uncompressed root leaf, unique, one run to the full page", kRootLeafPage, icNone, true, 4,
                         {126}},
                        {"uncompressed leaf, unique, after single keys", kLeafPage, icNone, true, 12, {1, 2, 60}},
                        {"leaf, compression 1, unique", kLeafPage, icDuplicateByte, true, 12, {1, 50}},
                        {"leaf, compression 2, non-unique", kRootLeafPage, icTrailingByte, false, 9, {2, 1, 33}},
                        {"leaf, compression 3, non-unique", kLeafPage, icFull, false, 9, {5, 30, 1, 20}},
                        {"leaf, compression 3, unique keys of 4 bytes", kLeafPage, icFull, true, 4, {90, 10}},
                        {"uncompressed leaf, unique keys of 8 bytes", kLeafPage, icNone, true, 8, {2, 50}},
                        {"leaf, compression 3, non-unique keys of 16 bytes", kLeafPage, icFull, false, 16, {3, 30}},
                        {"leaf, compression 1, unique keys of 17 bytes", kLeafPage, icDuplicateByte, true, 17, {1, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, c.key_size, c.unique, c.compression)});
    TZODAVEPage& one_by_one = NewPage(*file, 1, c.type);
    const std::unique_ptr<TZODAVEBuffer> together_owner = file->CreateBuffer();
    auto& together = static_cast<TZODAVEPage&>(*together_owner);
    together.Initialize(1);
    together.SetPageType(c.type);
    together.SetIsDirty(false);
    one_by_one.SetIsDirty(false);
    struct KeyEntry {
      const uint8_t* key;
      int32_t record_number;
    };
    // Rising keys with shared leading bytes, some ending in zeros.
    std::vector<std::vector<uint8_t>> keys;
    int32_t n = 0;
    for (const int32_t run : c.runs) {
      std::vector<KeyEntry> entries;
      const std::size_t first = keys.size();
      for (int32_t i = 0; i < run; ++i, ++n) {
        std::vector<uint8_t> key(c.key_size, 0);
        key[0] = 1;
        key[1] = static_cast<uint8_t>(n / 64);
        key[2] = static_cast<uint8_t>(n & ~7);
        key[c.key_size - 1] = static_cast<uint8_t>(n % 8 == 0 ? 0 : n);
        keys.push_back(key);
      }
      for (std::size_t k = first; k < keys.size(); ++k) {
        entries.push_back({keys[k].data(), 5000 + static_cast<int32_t>(k)});
        one_by_one.AppendKey(keys[k].data(), 5000 + static_cast<int32_t>(k));
      }
      together.AppendKeys(std::span<const KeyEntry>(entries));
      ASSERT_EQ(static_cast<std::size_t>(together.NumberOfKeys()), keys.size());
      ASSERT_TRUE(together.SameMemoryForm(one_by_one)) << "after " << keys.size() << " keys";
      EXPECT_EQ(together.Room(), one_by_one.Room());
      EXPECT_EQ(together.Size(), one_by_one.Size());
      EXPECT_TRUE(together.IsDirty());
      EXPECT_EQ(together.CompressedSize(), one_by_one.CompressedSize());
      EXPECT_FALSE(together.PageDataOverflowed());
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto counter = static_cast<int32_t>(k + 1);
      EXPECT_EQ(std::vector<uint8_t>(together.GetKey(counter), together.GetKey(counter) + c.key_size), keys[k]);
      EXPECT_EQ(together.GetRecordNumber(counter), 5000 + counter - 1);
    }
    std::vector<uint8_t> disk_one_by_one(1024), disk_together(1024);
    one_by_one.Write(disk_one_by_one.data());
    together.Write(disk_together.data());
    EXPECT_EQ(disk_together, disk_one_by_one);
    file->PutBuffer(&one_by_one);
    file->FreeBuffers();
  }
}

// The counts come from the file: a damaged page may hold any 32-bit values, and their sums must not overflow.
TEST_F(IndexPagesTest, KeyCountSumsStayInThe32BitRange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* name;
    std::vector<int32_t> counts;  // The lower-key counts of the entries.
    int32_t total;                // GetTotalLowerKeyCount.
    int32_t before_last;          // GetPageKeyCount of the last entry.
    int64_t sum_before_last;      // LowerKeyCountsBefore of the last entry: the same sum, not taken into 32 bits.
  };
  const std::vector<Case> cases = {
      {"small counts", {40, 2, 7}, 49, 42, 42},
      {"a sum just inside", {kMax - 10, 4, 6}, kMax, kMax - 6, int64_t{kMax} - 6},
      {"two largest counts", {kMax, kMax, 5}, kMax, kMax, 2 * int64_t{kMax}},
      {"smallest counts", {kMin, kMin, -1}, kMin, kMin, 2 * int64_t{kMin}},
      {"largest and smallest", {kMax, kMin, 1}, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, 5, true, icFull, false)});
    TZODAVEPage& page = NewPage(*file, 1, kRootUpperPage);
    int32_t counter = 0;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      const uint8_t key[5] = {1, 0, 0, 0, static_cast<uint8_t>(i + 1)};
      page.InsertKey(key, counter);
      page.SetRecordNumber(counter, static_cast<int32_t>(i + 2));
      page.SetLowerKeyCount(counter, c.counts[i]);
    }
    EXPECT_EQ(page.GetTotalLowerKeyCount(), c.total);
    EXPECT_EQ(page.GetPageKeyCount(static_cast<int32_t>(c.counts.size())), c.before_last);
    EXPECT_EQ(LowerKeyCountsBefore(page, static_cast<int32_t>(c.counts.size())), c.sum_before_last);
    // Every position, also before the first entry and past the last: the counts of the entries before it.
    const auto entries = static_cast<int32_t>(c.counts.size());
    for (int32_t position = -1; position <= entries + 2; ++position) {
      int64_t sum = 0;
      for (int32_t k = 1; k < position && k <= entries; ++k) sum += c.counts[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(LowerKeyCountsBefore(page, position), sum) << "position " << position;
    }
    page.SetLowerKeyCount(2, kMax);
    page.IncLowerKeyCount(2);
    EXPECT_EQ(page.GetLowerKeyCount(2), kMax);
    page.SetLowerKeyCount(2, kMin);
    page.DecLowerKeyCount(2);
    EXPECT_EQ(page.GetLowerKeyCount(2), kMin);
    file->PutBuffer(&page);
    file->FreeBuffers();
  }
}

// A count moved one up or down (the descent of an insertion or a deletion) is the count read and set again one up or
// down, the sum kept in the 32-bit range: the same bytes, the same dirty state, on every kind of page. Pages that
// hold no counts (leaves, upper pages without key statistics, pages without keys) stay as they were, clean.
TEST_F(IndexPagesTest, CountsMovedByOneEqualTheCountReadAndSetAgain) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* name;
    uint8_t type;
    bool no_statistics;
    int32_t entries;  // Entries on the page; 0: none.
    int32_t count;    // The moved entry's count set before (stored only where the page holds counts).
    bool up;          // IncLowerKeyCount, else DecLowerKeyCount.
    int32_t after;    // GetLowerKeyCount of the entry afterwards.
    bool changes;     // The page changes (and turns dirty).
  };
  const Case cases[] = {
      {"upper page, a count down", kUpperPage, false, 5, 7, false, 6, true},
      {"upper page, a count up", kUpperPage, false, 5, 7, true, 8, true},
      {"root upper page, the count down to zero", kRootUpperPage, false, 3, 1, false, 0, true},
      {"root upper page, a count of zero down", kRootUpperPage, false, 3, 0, false, -1, true},
      {"upper page, the largest count up stays", kUpperPage, false, 4, kMax, true, kMax, true},
      {"upper page, the smallest count down stays", kUpperPage, false, 4, kMin, false, kMin, true},
      {"upper page without key statistics", kUpperPage, true, 5, 7, false, 0, false},
      {"root upper page without key statistics, up", kRootUpperPage, true, 5, 7, true, 0, false},
      {"leaf, down", kLeafPage, false, 5, 0, false, 1, false},
      {"root leaf, up", kRootLeafPage, false, 5, 0, true, 1, false},
      {"upper page without keys", kUpperPage, false, 0, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, 5, true, icNone, c.no_statistics)});
    TZODAVEPage& page = NewPage(*file, 1, c.type);
    const std::unique_ptr<TZODAVEBuffer> twin_owner = file->CreateBuffer();
    auto& twin = static_cast<TZODAVEPage&>(*twin_owner);
    twin.Initialize(1);
    twin.SetPageType(c.type);
    for (TZODAVEPage* p : {&page, &twin}) {
      for (int32_t n = 1; n <= c.entries; ++n) {
        const uint8_t key[5] = {1, 0, 0, 0, static_cast<uint8_t>(n)};
        int32_t at = n - 1;
        p->InsertEntry(key, at, 100 + n, 10 * n);
      }
      if (c.entries >= 2) p->SetLowerKeyCount(2, c.count);
      p->SetIsDirty(false);
    }
    const int32_t at = c.entries >= 2 ? 2 : 1;
    const int32_t expected = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{twin.GetLowerKeyCount(at)} + (c.up ? 1 : -1), kMin, kMax));
    twin.SetLowerKeyCount(at, expected);
    if (c.up) {
      page.IncLowerKeyCount(at);
    } else {
      page.DecLowerKeyCount(at);
    }
    EXPECT_EQ(page.GetLowerKeyCount(at), c.after);
    EXPECT_TRUE(page.SameMemoryForm(twin));
    EXPECT_EQ(page.IsDirty(), twin.IsDirty());
    EXPECT_EQ(page.IsDirty(), c.changes);
    file->PutBuffer(&page);
    file->FreeBuffers();
  }
}

// Entries deleted one by one from a full page keep the entries' room while they fill half of it or it is a few
// entries' bytes (128 at most), and give it back down to their bytes (an entry's at least) once they fill less than
// half: the remaining entries are the page's in order, on a leaf and on an upper page, deleted from the front, the
// back and the middle.
TEST_F(IndexPagesTest, DeletedEntriesGiveTheRoomBackBelowHalfOfIt) {
  enum class From : uint8_t { kFront, kBack, kMiddle };
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t key_size;
    From from;
  };
  const Case cases[] = {
      {"leaf of keys of 5 bytes, from the front", kLeafPage, 5, From::kFront},
      {"leaf of keys of 5 bytes, from the back", kRootLeafPage, 5, From::kBack},
      {"upper page of keys of 12 bytes, from the middle", kUpperPage, 12, From::kMiddle},
  };
  constexpr int32_t kRoomAlwaysKept = 128;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, c.key_size, true, icNone, false)});
    TZODAVEPage& page = NewPage(*file, 1, c.type);
    const int32_t entry = page.EntrySize();
    std::vector<int32_t> model;  // The record numbers (children) of the entries, in order.
    for (int32_t n = 1; n <= page.GetMaximumKeys(); ++n) {
      std::vector<uint8_t> key(c.key_size, 0);
      key[0] = 1;
      key[c.key_size - 2] = static_cast<uint8_t>(n >> 8);
      key[c.key_size - 1] = static_cast<uint8_t>(n);
      int32_t at = n - 1;
      page.InsertEntry(key.data(), at, 1000 + n, 0);
      model.push_back(1000 + n);
    }
    while (!model.empty()) {
      const auto count = static_cast<int32_t>(model.size());
      int32_t at = c.from == From::kFront ? 1 : c.from == From::kBack ? count : (count + 1) / 2;
      const int32_t room = page.Room();
      model.erase(model.begin() + (at - 1));
      page.DeleteKey(at);
      const int32_t bytes = static_cast<int32_t>(model.size()) * entry;
      ASSERT_EQ(at, std::min<int32_t>(c.from == From::kFront ? 1 : c.from == From::kBack ? count : (count + 1) / 2,
                                      static_cast<int32_t>(model.size())));
      ASSERT_EQ(page.NumberOfKeys(), model.size());
      ASSERT_EQ(page.Size(), bytes);
      ASSERT_EQ(page.Room(), room > kRoomAlwaysKept && bytes < room / 2 ? std::max(bytes, entry) : room)
          << "keys left " << model.size();
      for (int32_t k = 1; k <= page.NumberOfKeys(); ++k) {
        ASSERT_EQ(page.GetRecordNumber(k), model[static_cast<std::size_t>(k - 1)]) << k;
      }
    }
    file->PutBuffer(&page);
    file->FreeBuffers();
  }
}

TEST_F(IndexPagesTest, FullTextDataPageKeepsItsPayload) {
  auto file = CreateIndexFile();
  TZODAVEPage& page = NewPage(*file, kTextIndexPos, kTextDataPage);
  page.AllocateBuffer();
  EXPECT_EQ(page.Size(), 1011);
  std::memcpy(page.Buffer(), "words", 5);
  page.Buffer()[1010] = 0x7F;
  page.SetRightNumber(9);
  file->PutBuffer(&page);
  Save(file);
  const std::string bytes = PageBytes(1);
  EXPECT_EQ(test_support::Hex(reinterpret_cast<const uint8_t*>(bytes.data()), 18),
            Compact("04 0000 00000000 09000000 0000 776f726473"));
  EXPECT_EQ(static_cast<uint8_t>(bytes[1023]), 0x7F);
  auto back = Reopen();
  TZODAVEPage& read = GetPage(*back, kTextIndexPos, 1);
  EXPECT_EQ(read.Size(), 1011);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.Buffer()), 5), "words");
  EXPECT_EQ(read.RightNumber(), 9);
  back->PutBuffer(&read);
}

TEST_F(IndexPagesTest, CapacitiesAtPageSize1024) {
  struct Case {
    const char* name;
    uint8_t type;
    bool no_statistics;
    uint8_t compression;
    int32_t maximum;
  };
  const Case cases[] = {{"upper page with key statistics", kUpperPage, false, icNone, 36},
                        {"upper page without key statistics", kUpperPage, true, icNone, 42},
                        {"uncompressed leaf", kLeafPage, false, icNone, 42},
                        {"compressed leaf", kLeafPage, false, icTrailingByte, 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, 20, true, c.compression, c.no_statistics)});
    TZODAVEPage& page = NewPage(*file, 1, c.type);
    EXPECT_EQ(page.GetMaximumKeys(), c.maximum);
    std::vector<uint8_t> key(20, 0);
    int32_t counter = 0;
    for (int32_t n = 1; n <= c.maximum + 1; ++n) {
      key[0] = static_cast<uint8_t>(n);
      key[1] = 0xFF;
      page.InsertKey(key.data(), counter);
      page.AdjustKeyCompression(counter, true, false);
      const bool over = c.compression == icNone ? n > c.maximum : page.CompressedSize() > 1011;
      EXPECT_EQ(page.PageDataOverflowed(), over) << n;
    }
    file->PutBuffer(&page);
    file->FreeBuffers();
  }
}

// A page made anew or taken again after holding keys: Initialize leaves no keys, no bytes in use, a clean page and
// less than a page's room, every byte of it zero (a new page's buffer comes with a whole page's bytes).
TEST_F(IndexPagesTest, InitializeEmptiesAPageWhateverItHeld) {
  struct InitializeCase {
    const char* name;
    int32_t keys;
  };
  const InitializeCase cases[] = {{"new page", 0}, {"one key", 1}, {"half full", 21}, {"full", 42}};
  for (const InitializeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, 20, true, icNone)});
    TZODAVEPage& page = NewPage(*file, 1, kLeafPage);
    std::vector<uint8_t> key(20, 0xA5);
    for (int32_t n = 1; n <= c.keys; ++n) {
      key[0] = static_cast<uint8_t>(n);
      int32_t counter = n - 1;
      page.InsertKey(key.data(), counter);
      page.SetRecordNumber(counter, 1000 + n);
    }
    ASSERT_EQ(page.NumberOfKeys(), c.keys);
    page.SetIsDirty(true);
    page.Initialize(1);
    EXPECT_EQ(page.NumberOfKeys(), 0);
    EXPECT_EQ(page.Size(), 0);
    EXPECT_EQ(page.PageType(), 0);
    EXPECT_FALSE(page.IsDirty());
    EXPECT_GT(page.Room(), 0);
    EXPECT_LT(page.Room(), 1024 / 2);
    const uint8_t* bytes = page.Buffer();
    EXPECT_TRUE(std::all_of(bytes, bytes + page.Room(), [](uint8_t b) { return b == 0; }));
    file->PutBuffer(&page);
    file->FreeBuffers();
  }
}

// An index file's cache emptied and filled again (a statement's result at each execution) takes its next pages in
// the page objects it freed, whatever index and kind of page they held, and every page read again holds the file's
// bytes. The freed pages kept idle take a few hundred KiB at most, and none whose entries took a room of the file's
// rooms (a full page), which a dropped cache gives back.
TEST_F(IndexPagesTest, AnEmptiedIndexCacheTakesItsPagesInThePagesItFreed) {
  enum class Kept { kAll, kNone, kBounded };
  struct Case {
    const char* name;
    int32_t pages;  // Leaves, every second one of the non-unique compressed index.
    int32_t keys;   // A page.
    bool reverse;   // Read back from the last page on (an idle page of the other index takes each).
    Kept kept;
  };
  const Case cases[] = {{"one key a page, read in order", 2, 1, false, Kept::kAll},
                        {"pages of both indexes, read against the order", 6, 7, true, Kept::kAll},
                        {"full pages, their entries in the file's rooms", 4, 42, false, Kept::kNone},
                        {"more small pages than the idle pages' bound", 2000, 7, false, Kept::kBounded}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, 20, true, icNone),
                                 IndexOver("ByCode", {5}, 9, false, icDuplicateByte)});
    std::vector<const TZODAVEBuffer*> freed;
    std::vector<int32_t> numbers;
    const auto pos_of = [](int32_t page_index) { return page_index % 2 == 0 ? 1 : 2; };
    const auto key_of = [](int32_t pos, int32_t page_index, int32_t n) {
      std::vector<uint8_t> key(pos == 1 ? 20 : 9, 0);
      key[0] = 1;
      key[1] = static_cast<uint8_t>(page_index >> 8);
      key[2] = static_cast<uint8_t>(page_index);
      key[3] = static_cast<uint8_t>(n);
      if (pos == 2) key[8] = static_cast<uint8_t>(n);  // The identity bytes.
      return key;
    };
    for (int32_t p = 0; p < c.pages; ++p) {
      TZODAVEPage& page = NewPage(*file, pos_of(p), kLeafPage);
      for (int32_t n = 1; n <= c.keys; ++n) page.AppendKey(key_of(pos_of(p), p, n).data(), 1000 * p + n);
      freed.push_back(&page);
      numbers.push_back(page.Number());
      file->PutBuffer(&page);
    }
    ASSERT_TRUE(file->FlushBuffers());
    const std::string written = test_support::ReadFileBytes(index_path_);
    file->FreeBuffers();
    EXPECT_EQ(file->BufferCount(), 0);
    const std::size_t idle = file->IdleBufferCount();
    switch (c.kept) {
      case Kept::kAll:
        EXPECT_EQ(idle, static_cast<std::size_t>(c.pages));
        break;
      case Kept::kNone:
        EXPECT_EQ(idle, 0u);
        break;
      case Kept::kBounded:
        // A page of 7 entries holds at least 96 bytes of room beside its object.
        EXPECT_GE(idle, 512u);
        EXPECT_LT(idle, static_cast<std::size_t>(c.pages));
        EXPECT_LE(idle * (sizeof(TZODAVEBuffer) + 96), std::size_t{256} << 10);
        break;
    }

    std::size_t taken_again = 0;
    for (int32_t i = 0; i < c.pages; ++i) {
      const int32_t p = c.reverse ? c.pages - 1 - i : i;
      TZODAVEPage& page = GetPage(*file, pos_of(p), numbers[static_cast<std::size_t>(p)]);
      if (std::find(freed.begin(), freed.end(), &page) != freed.end()) ++taken_again;
      ASSERT_EQ(page.NumberOfKeys(), c.keys) << "page " << p;
      EXPECT_EQ(page.KeySize(), pos_of(p) == 1 ? 20 : 9) << "page " << p;
      EXPECT_FALSE(page.IsDirty());
      for (int32_t n = 1; n <= c.keys; ++n) {
        const std::vector<uint8_t> key = key_of(pos_of(p), p, n);
        EXPECT_EQ(std::memcmp(page.GetKey(n), key.data(), key.size()), 0) << "page " << p << " key " << n;
        EXPECT_EQ(page.GetRecordNumber(n), 1000 * p + n) << "page " << p << " key " << n;
      }
      std::vector<uint8_t> disk(1024);
      page.Write(disk.data());
      const std::size_t at =
          static_cast<std::size_t>(kIndexFileHeaderSize) + static_cast<std::size_t>(page.Number() - 1) * 1024;
      EXPECT_EQ(std::string(disk.begin(), disk.end()), written.substr(at, 1024)) << "page " << p;
      file->PutBuffer(&page);
    }
    // Every idle page was taken again, or is still idle where the cache reused a page of its own first.
    if (c.kept == Kept::kAll) {
      EXPECT_EQ(file->IdleBufferCount(), 0u);
    }
    EXPECT_GE(taken_again + file->IdleBufferCount(), idle);
    file->FreeBuffers();
  }
}

TEST_F(IndexPagesTest, DamagedPagesRaiseIndexCorrupt) {
  struct Case {
    const char* name;
    uint16_t key_size;
    bool unique;
    uint8_t compression;
    std::string page;  // Header and payload (hex).
    uint16_t error;
  };
  const Case cases[] = {
      {"sound compression 1 page", 4, true, icDuplicateByte, "02 0200 00000000 00000000 0f00  00 01020304 01000000  03 05 02000000",
       0},
      {"duplicate count above KeySize", 4, true, icDuplicateByte,
       "02 0200 00000000 00000000 0f00  00 01020304 01000000  05 05 02000000", ZODAVE_INDEXCORRUPT},
      {"trailing count above KeySize", 4, true, icTrailingByte, "02 0100 00000000 00000000 0500  05 01000000",
       ZODAVE_INDEXCORRUPT},
      {"trailing count into the identity", 9, false, icTrailingByte, "02 0100 00000000 00000000 0500  06 01000000",
       ZODAVE_INDEXCORRUPT},
      {"both counts above KeySize", 4, true, icFull, "02 0200 00000000 00000000 0000  00 00 01020304 01000000  03 02 02000000",
       ZODAVE_INDEXCORRUPT},
      {"more entries than the payload holds", 10, true, icNone, "02 4900 00000000 00000000 0000", ZODAVE_INDEXCORRUPT},
      {"compressed entries beyond the payload", 10, true, icTrailingByte, "02 f401 00000000 00000000 0000",
       ZODAVE_INDEXCORRUPT},
      {"upper entries beyond the payload", 10, true, icNone, "01 3900 00000000 00000000 0000", ZODAVE_INDEXCORRUPT},
      {"stored KeySize above 4,106", 5000, true, icNone, "02 0100 00000000 00000000 0000", ZODAVE_INDEXCORRUPT},
      {"free page of such an index", 5000, true, icNone, "02 0000 00000000 05000000 0000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CreateIndexFile({IndexOver("ByKey", {1}, c.key_size, c.unique, c.compression)});
    TZODAVEPage& page = NewPage(*file, 1, kLeafPage);
    file->PutBuffer(&page);
    Save(file);
    std::string bytes = test_support::ReadFileBytes(index_path_);
    const std::vector<uint8_t> damaged = Bytes(c.page);
    std::memcpy(bytes.data() + kIndexFileHeaderSize, damaged.data(), damaged.size());
    test_support::WriteFileBytes(index_path_, bytes);
    auto back = Reopen();
    TZODAVEBuffer* buffer = nullptr;
    EXPECT_EQ(EngineErrorOf([&] { back->GetBuffer(nullptr, 1, 1, false, kReadDirectionNone, buffer); }), c.error);
    if (buffer != nullptr) back->PutBuffer(buffer);
  }
}

// A model entry: key bytes and record number.
struct ModelEntry {
  std::vector<uint8_t> key;
  int32_t number;
  bool operator==(const ModelEntry&) const = default;
};

TEST_F(IndexPagesTest, RandomInsertsAndDeletesKeepTheCountsRight) {
  constexpr uint16_t kKeySize = 12;
  for (const uint8_t compression : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    for (const bool unique : {true, false}) {
      SCOPED_TRACE(testing::Message() << "compression " << int{compression} << (unique ? " unique" : " non-unique"));
      std::mt19937 random(20261212u + compression * 2u + (unique ? 1u : 0u));
      auto file = CreateIndexFile({IndexOver("ByKey", {1}, kKeySize, unique, compression)});
      TZODAVEPage& page = NewPage(*file, 1, kLeafPage);
      const std::unique_ptr<TZODAVEBuffer> copy_owner = file->CreateBuffer();
      auto& copy = static_cast<TZODAVEPage&>(*copy_owner);
      std::vector<ModelEntry> model;
      std::vector<uint8_t> disk(1024);
      for (int step = 0; step < 400; ++step) {
        const bool insert = model.empty() || (model.size() < 50 && random() % 3 != 0);
        if (insert) {
          // Keys with a few shared leading bytes, zero tails of any length and random identity bytes.
          std::vector<uint8_t> key(kKeySize, 0);
          const size_t length = random() % (kKeySize + 1);
          for (size_t i = 0; i < length; ++i) key[i] = static_cast<uint8_t>(random() % 3);
          for (size_t i = kKeySize - 4; !unique && i < kKeySize; ++i) key[i] = static_cast<uint8_t>(random() % 2);
          int32_t counter = static_cast<int32_t>(random() % (model.size() + 1));
          const ModelEntry entry{key, static_cast<int32_t>(random() % 100000)};
          model.insert(model.begin() + counter, entry);
          page.InsertKey(key.data(), counter);
          page.SetRecordNumber(counter, entry.number);
          page.AdjustKeyCompression(counter, true, false);
        } else {
          int32_t counter = static_cast<int32_t>(random() % model.size()) + 1;
          model.erase(model.begin() + (counter - 1));
          page.AdjustKeyCompression(counter, false, false);
          page.DeleteKey(counter);
          EXPECT_LE(counter, static_cast<int32_t>(model.size()));
        }
        const uint16_t kept = page.CompressedSize();
        page.RecalcCompressedSize();
        ASSERT_EQ(page.CompressedSize(), kept) << "step " << step;

        page.Write(disk.data());
        copy.Initialize(1);
        copy.Read(disk.data());
        ASSERT_EQ(copy.NumberOfKeys(), model.size()) << "step " << step;
        for (size_t i = 0; i < model.size(); ++i) {
          const auto k = static_cast<int32_t>(i + 1);
          const ModelEntry got{std::vector<uint8_t>(copy.GetKey(k), copy.GetKey(k) + kKeySize),
                               copy.GetRecordNumber(k)};
          ASSERT_EQ(got, model[i]) << "step " << step << ", entry " << k;
          ASSERT_EQ(copy.DuplicateCount(k), page.DuplicateCount(k));
          ASSERT_EQ(copy.TrailingCount(k), page.TrailingCount(k));
        }
        ASSERT_EQ(copy.CompressedSize(), kept);
      }
      file->PutBuffer(&page);
      file->FreeBuffers();
    }
  }
}

// The leaf page of the entries given as arguments (hex key:record number), written from the format tables with
// Python's struct: counts first, then the stored key bytes, then the record number.
constexpr std::string_view kLeafImage = R"(import struct, sys
key_size, unique, compression = int(sys.argv[1]), sys.argv[2] == "1", int(sys.argv[3])
entries = [(bytes.fromhex(k), int(r)) for k, r in (a.split(":") for a in sys.argv[4:])]
def trailing_zeros(part):
    return min(len(part) - len(part.rstrip(b"\0")), 254)
out, previous = b"", None
for key, record in entries:
    d = 0
    if compression in (1, 3) and previous is not None:
        while d < min(key_size, 254) and key[d] == previous[d]:
            d += 1
    split = not unique and key_size - d >= 5
    t = 0
    if compression in (2, 3):
        t = trailing_zeros(key[d:key_size - 4] if split else key[d:]) if unique or split else 0
    stored = key[d:key_size - 4 - t] + key[key_size - 4:] if split else key[d:key_size - t]
    counts = {0: b"", 1: bytes([d]), 2: bytes([t]), 3: bytes([d, t])}[compression]
    out += counts + stored + struct.pack("<i", record)
    previous = key
print(struct.pack("<BHiiH", 2, len(entries), 0, 0, len(out) if compression else 0).hex() + out.hex())
)";

TEST_F(IndexPagesTest, SeededLeavesMatchAnIndependentWriter) {
  constexpr uint16_t kKeySize = 11;
  for (const uint8_t compression : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    for (const bool unique : {true, false}) {
      SCOPED_TRACE(testing::Message() << "compression " << int{compression} << (unique ? " unique" : " non-unique"));
      std::mt19937 random(7u + compression * 2u + (unique ? 1u : 0u));
      auto file = CreateIndexFile({IndexOver("ByKey", {1}, kKeySize, unique, compression)});
      TZODAVEPage& page = NewPage(*file, 1, kLeafPage);
      std::vector<std::string> args = {std::to_string(kKeySize), unique ? "1" : "0", std::to_string(compression)};
      int32_t counter = 0;
      for (int n = 0; n < 40; ++n) {
        std::vector<uint8_t> key(kKeySize, 0);
        const size_t length = random() % (kKeySize + 1);
        for (size_t i = 0; i < length; ++i) key[i] = static_cast<uint8_t>(random() % 3);
        for (size_t i = kKeySize - 4; !unique && i < kKeySize; ++i) key[i] = static_cast<uint8_t>(random() % 2);
        const auto number = static_cast<int32_t>(random() % 100000);
        page.InsertKey(key.data(), counter);
        page.SetRecordNumber(counter, number);
        page.AdjustKeyCompression(counter, true, false);
        args.push_back(test_support::Hex(key.data(), key.size()) + ":" + std::to_string(number));
      }
      file->PutBuffer(&page);
      Save(file);
      const test_support::PythonResult image = test_support::RunPython({.script = std::string(kLeafImage), .args = args});
      ASSERT_TRUE(test_support::PythonSucceeded(image));
      const std::string bytes = PageBytes(1);
      const size_t used = (image.out.size() - 1) / 2;
      EXPECT_EQ(test_support::Hex(reinterpret_cast<const uint8_t*>(bytes.data()), used) + "\n", image.out);
      EXPECT_EQ(bytes.find_first_not_of('\0', used), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
