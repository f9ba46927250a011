// The block cache of the table files, on a small file kind of its own (a 64-byte header holding the block count,
// 16-byte blocks whose bytes all carry one value): look-ups, read-ahead runs, reuse and growth, the write runs,
// failed writes and flushes, the rule that nothing of a transaction reaches the disk, and the write mark's
// rollback. What reached the disk is read from the fault layer's call log; what the cache allocates, from the
// program's operator new, which counts.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <span>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/buffered_file.h"
#include "db/engine/files/freed_memory.h"
#include "db/engine/files/spare_memory.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/os/posix_os.h"
#include "db/lib/base/sparse_bitmap.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace {
// Allocations made by the program, the bytes they hold now and the bytes they took in all (usable sizes).
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_live_bytes{0};
std::atomic<int64_t> g_allocated_bytes{0};  // Every allocation's usable size, freed or not.

void* CountedAllocation(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  g_allocated_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  g_live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

// Every allocation of this test program is counted (the files of a folder share one program).
void* operator new(std::size_t size) { return CountedAllocation(size); }
void* operator new[](std::size_t size) { return CountedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocation(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace orvelle::db {
namespace {

struct Allocated {
  int64_t allocations = 0;
  int64_t live_bytes = 0;
  int64_t allocated_bytes = 0;
  static Allocated Now() { return {g_allocations.load(), g_live_bytes.load(), g_allocated_bytes.load()}; }
  Allocated operator-(const Allocated& earlier) const {
    return {allocations - earlier.allocations, live_bytes - earlier.live_bytes,
            allocated_bytes - earlier.allocated_bytes};
  }
};

using engine_testing::EngineErrorOf;
using engine_testing::TFakeCursor;
using engine_testing::TFakeTableOwner;

constexpr int32_t kHeaderSize = 64;
constexpr int32_t kBlockSize = 16;

// A block that counts its encodes.
class CountingBuffer final : public TZODAVEBuffer {
 public:
  CountingBuffer(TZODAVEBufferedFile& owner, int32_t& encodes) : TZODAVEBuffer(owner), encodes_(encodes) {}

 protected:
  void EncodeTo(uint8_t* disk_form) override {
    ++encodes_;
    TZODAVEBuffer::EncodeTo(disk_form);
  }

 private:
  int32_t& encodes_;
};

// A file of 16-byte blocks (or block_size) behind a 64-byte header whose first four bytes count the blocks.
class BlockFile final : public TZODAVEBufferedFile {
 public:
  BlockFile(TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, int32_t max_buffers, int32_t expand,
            int32_t block_size = kBlockSize)
      : TZODAVEBufferedFile(engine, owner), max_buffers_(max_buffers), expand_(expand), block_size_(block_size) {}
  ~BlockFile() override { CloseFile(); }

  void Open() {
    OpenFile();
    ReadHeader();
    InitializeBuffers();
  }

  std::unique_ptr<TZODAVEBuffer> CreateBuffer() override { return std::make_unique<CountingBuffer>(*this, encodes); }
  bool KeepsDiskForms() const override { return keeps_disk_forms; }
  [[noreturn]] void RaiseBufferCorrupt() override { RaiseTableError(ZODAVE_FILECORRUPT); }
  void CheckAppendSize() override {
    if (blocks_used_ >= 1000) RaiseTableError(ZODAVE_TABLEFULL);
  }
  bool AppendsFit(int32_t blocks) const override {
    return answers_fit && int64_t{blocks_used_} + blocks - 1 < 1000;
  }
  void IncIOBlocksUsed() override { ++blocks_used_; }
  int32_t GetMaxBuffers() const override { return max_buffers_; }
  int32_t GetReadAheadBufferCount() const override { return 1; }
  int32_t GetIOBlockSize() const override { return block_size_; }
  int32_t GetBufferSize() const override { return block_size_; }
  int64_t GetHeaderSize() const override { return kHeaderSize; }
  int32_t GetIOBlocksUsed() const override { return blocks_used_; }
  int32_t GetLastUpdateStamp() const override { return 0; }
  int32_t GetMRUBuffers() const override { return 4; }
  int32_t GetBufferExpand() const override { return expand_; }
  int32_t GetReadAheadBlocks(TZODAVEBufferCursor* cursor, uint8_t direction) override {
    return cursor == nullptr ? 1 : cursor->GetReadAheadCount(ReadAheadBuffers(), direction);
  }
  void ReadHeader() override {
    uint8_t header[kHeaderSize] = {};
    LockFile();
    Seek(0, kSeekFromBeginning);
    Read(header, kHeaderSize, false);
    UnlockFile();
    blocks_used_ = GetLittleEndian<int32_t>(header);
  }
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  bool CheckForChanges() override { return false; }
  void SaveHeaderImage() override { blocks_used_image_ = blocks_used_; }
  void RestoreHeaderImage() noexcept override { blocks_used_ = blocks_used_image_; }
  // The header's count of blocks, set as a header read again after a shrink of the file would set it.
  void SetBlocksUsed(int32_t value) { blocks_used_ = value; }

  bool keeps_disk_forms = false;  // Answered by KeepsDiskForms.
  bool answers_fit = true;        // AppendsFit answers by CheckAppendSize's limit (else: not known).
  int32_t encodes = 0;            // Encodes of the file's blocks so far.

 private:
  int32_t max_buffers_;            // Cache size target.
  int32_t expand_;                 // Growth when nothing can be reused.
  int32_t block_size_;             // Bytes per block.
  int32_t blocks_used_ = 0;        // Blocks in the file (and appended in the cache).
  int32_t blocks_used_image_ = 0;  // The write mark's copy of the header.
};

// The numbers of a file's cached blocks, most recently used first; a list longer than the cache's buffers (one that
// does not end) shows one number more than there are buffers.
std::vector<int32_t> UseOrder(const BlockFile& file) {
  std::vector<int32_t> numbers;
  for (const TZODAVEBuffer* b = file.FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
    numbers.push_back(b->Number());
    if (numbers.size() > static_cast<std::size_t>(file.BufferCount())) break;
  }
  return numbers;
}

class BlockCacheTest : public ::testing::Test {
 protected:
  // Writes a file of `blocks` blocks, block N holding the byte N.
  void MakeFile(int32_t blocks) {
    std::string bytes(kHeaderSize, '\0');
    PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()), blocks);
    for (int32_t n = 1; n <= blocks; ++n) bytes.append(kBlockSize, static_cast<char>(n));
    test_support::WriteFileBytes(path_, bytes);
  }

  // A cache of 16 buffers over the file MakeFile wrote, blocks 1 .. 6 used and then `prepare` run on it, which keeps
  // the buffers it leaves lent in `held`: two of them put two ways of reaching a block before the same cache state.
  struct PreparedCache {
    std::unique_ptr<BlockFile> file;
    std::vector<TZODAVEBuffer*> held;
  };
  PreparedCache OpenPrepared(const std::function<void(BlockFile&, std::vector<TZODAVEBuffer*>&)>& prepare) {
    PreparedCache cache{OpenFile(false, 16, 4), {}};
    for (int32_t n = 1; n <= 6; ++n) Touch(*cache.file, n);
    prepare(*cache.file, cache.held);
    return cache;
  }
  std::unique_ptr<BlockFile> OpenFile(bool exclusive, int32_t max_buffers = 8, int32_t expand = 64,
                                      int32_t block_size = kBlockSize) {
    auto file = std::make_unique<BlockFile>(engine_, owner_, max_buffers, expand, block_size);
    file->SetFileName(path_);
    file->SetExclusive(exclusive);
    file->Open();
    fault_.ClearCallLog();
    return file;
  }

  // Lends a block and gives it back.
  TZODAVEBuffer* Touch(BlockFile& file, int32_t number, bool read_ahead = false,
                       uint8_t direction = kReadDirectionNone) {
    TZODAVEBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(&cursor_, 0, number, read_ahead, direction, buffer));
    file.PutBuffer(buffer);
    return buffer;
  }

  // Lends a block, fills it with `value` and gives it back dirty.
  void Change(BlockFile& file, int32_t number, uint8_t value) {
    TZODAVEBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(&cursor_, 0, number, false, kReadDirectionNone, buffer));
    std::vector<uint8_t> bytes(kBlockSize, value);
    buffer->CopyBuffer(bytes.data());
    file.PutBuffer(buffer);
  }

  // (offset, length) of the reads or writes in the call log.
  std::vector<std::pair<int64_t, int64_t>> Calls(TZODAVEOSCall kind) const {
    std::vector<std::pair<int64_t, int64_t>> calls;
    for (const TZODAVEOSCallRecord& record : fault_.CallLog()) {
      if (record.kind == kind) calls.emplace_back(record.offset, record.length);
    }
    return calls;
  }
  static std::pair<int64_t, int64_t> Blocks(int32_t first, int32_t count) {
    return {kHeaderSize + int64_t{first - 1} * kBlockSize, int64_t{count} * kBlockSize};
  }

  test_support::TempDir dir_{"orvelle-block-cache"};
  std::string path_ = dir_ / "blocks.dat";
  TZODAVEPosixOSLayer posix_;
  TZODAVEFaultOSLayer fault_{posix_};
  TZODAVEEngineManager engine_{fault_};
  TFakeTableOwner owner_{"blocks", "db"};
  TFakeCursor cursor_;
};

TEST_F(BlockCacheTest, AppendingReadsNothingAndLookUpsCount) {
  MakeFile(10);
  auto file = OpenFile(false);
  TZODAVEBuffer* appended = Touch(*file, 11);
  EXPECT_EQ(appended->Number(), 11);
  EXPECT_EQ(file->IOBlocksUsed(), 11);
  EXPECT_TRUE(Calls(TZODAVEOSCall::kRead).empty());
  EXPECT_EQ(file->CacheHits(), 1u);

  Touch(*file, 3);  // A miss: one read of one block.
  Touch(*file, 3);  // A hit: found in the cache, nothing read.
  EXPECT_EQ(file->CacheMisses(), 1u);
  EXPECT_EQ(file->CacheHits(), 2u);
  EXPECT_EQ(file->Reads(), 1u);
  EXPECT_EQ(file->TotalReads(), uint64_t{kBlockSize});
  EXPECT_EQ(file->FindCachedBuffer(3)->Buffer()[0], 3);
  EXPECT_EQ(Calls(TZODAVEOSCall::kRead), (std::vector{Blocks(3, 1)}));
  EXPECT_EQ(file->FirstBuffer()->Number(), 3);
}

// AppendBuffer lends the block behind the last as GetBuffer of that number lends it, and its return leaves the same
// cache: in new buffers, in the idle buffers of an emptied cache, in reused ones of a full shared cache, in a full
// exclusive cache that flushes for room, under a write mark that a rollback then undoes, and up to the file's limit
// (9479 at the same block, nothing changed). Each case runs on two caches over the same file: one lends through
// GetBuffer, the other through AppendBuffer; after every step both report the same block, loan, counters, list of
// use and writes.
TEST_F(BlockCacheTest, AnAppendLendsWhatAGetBufferBehindTheLastWouldLend) {
  struct AppendCase {
    const char* name;
    bool exclusive;
    int32_t max_buffers;
    int32_t blocks;    // In the file at the start.
    bool emptied;      // Every block lent once and the cache emptied (FreeBuffers) before the appends.
    bool marked;       // The appends run under a write mark, rolled back at the end.
    bool fill;         // Each block is changed before it is given back (else it goes back clean).
    int32_t appends;   // Blocks asked for behind the last.
  };
  const AppendCase cases[] = {
      {"new buffers", false, 64, 3, false, false, true, 20},
      {"idle buffers of an emptied cache", true, 64, 30, true, false, true, 40},
      {"a full shared cache reuses its clean buffers", false, 4, 10, false, false, false, 12},
      {"a full shared cache of changes grows", false, 4, 10, false, false, true, 12},
      {"a full exclusive cache flushes for room", true, 4, 10, false, false, true, 12},
      {"under a write mark", true, 64, 5, false, true, true, 20},
      {"up to the file's limit", false, 64, 995, false, false, true, 10},
  };
  struct Step {
    uint16_t error = 0;
    int32_t number = 0;
    int32_t use_count = 0;
    int32_t blocks_used = 0;
    uint32_t hits = 0;
    uint32_t misses = 0;
    int32_t buffers = 0;
    int32_t capacity = 0;
    int32_t listed = 0;
    std::vector<int32_t> order;  // The list of use, most recent first.
    std::size_t writes = 0;
    bool operator==(const Step&) const = default;
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = [&](bool through_append) {
      MakeFile(c.blocks);
      auto file = OpenFile(c.exclusive, c.max_buffers);
      if (c.emptied) {
        for (int32_t number = 1; number <= c.blocks; ++number) Touch(*file, number);
        file->FreeBuffers();
      }
      if (c.marked) file->BeginWriteMark();
      std::vector<Step> steps;
      for (int32_t i = 0; i < c.appends; ++i) {
        Step& step = steps.emplace_back();
        TZODAVEBuffer* buffer = nullptr;
        step.error = EngineErrorOf([&] {
          if (through_append) {
            buffer = file->AppendBuffer(0);
          } else {
            EXPECT_TRUE(file->GetBuffer(&cursor_, 0, file->IOBlocksUsed() + 1, false, kReadDirectionNone, buffer));
          }
        });
        if (buffer != nullptr) {
          step.number = buffer->Number();
          step.use_count = buffer->UseCount();
          if (c.fill) {
            std::vector<uint8_t> bytes(kBlockSize, static_cast<uint8_t>(0xA0 + i));
            buffer->CopyBuffer(bytes.data());
          }
          file->PutBuffer(buffer);
        }
        step.blocks_used = file->IOBlocksUsed();
        step.hits = file->CacheHits();
        step.misses = file->CacheMisses();
        step.buffers = file->BufferCount();
        step.capacity = file->BufferCapacity();
        step.listed = file->WriteBufferCount();
        step.order = UseOrder(*file);
        step.writes = Calls(TZODAVEOSCall::kWrite).size();
      }
      if (c.marked) {
        file->RollbackWriteMark();
        Step& after = steps.emplace_back();
        after.blocks_used = file->IOBlocksUsed();
        after.buffers = file->BufferCount();
        after.listed = file->WriteBufferCount();
      }
      return steps;
    };
    const std::vector<Step> lent = run(/*through_append=*/false);
    const std::vector<Step> appended = run(/*through_append=*/true);
    ASSERT_EQ(appended.size(), lent.size());
    for (std::size_t i = 0; i < lent.size(); ++i) EXPECT_TRUE(appended[i] == lent[i]) << "step " << i;
    // The cases reach what they are about.
    EXPECT_EQ(lent[0].error, 0);
    EXPECT_EQ(lent[0].number, c.blocks + 1);
    EXPECT_EQ(lent[0].use_count, 1);
    if (std::string_view(c.name) == "up to the file's limit") {
      EXPECT_EQ(lent[4].number, 1000);
      EXPECT_EQ(lent[5].error, ZODAVE_TABLEFULL);
      EXPECT_EQ(lent[5].blocks_used, 1000);
    }
    if (c.marked) {
      EXPECT_EQ(lent.back().blocks_used, c.blocks);
    }
    if (c.exclusive && c.max_buffers < c.appends) {
      EXPECT_GT(lent.back().writes, 0u);
    }
    if (!c.exclusive && c.max_buffers < c.appends) {
      EXPECT_EQ(lent.back().buffers == c.max_buffers, !c.fill) << lent.back().buffers;
    }
  }
}

// A run of appends (AppendBuffers, then PutBuffers) lends and gives back what the appends one by one would: the
// same blocks, loans, counters, list of use and writes, in new buffers, in the idle buffers of an emptied cache and
// under a write mark that a rollback then undoes. A run the cache would make room for (it is full), that would pass
// the file's limit, or whose fit the file does not know is refused with nothing changed.
TEST_F(BlockCacheTest, ARunOfAppendsLendsWhatAppendsOneByOneWould) {
  const struct {
    const char* name;
    bool exclusive;
    int32_t max_buffers;
    int32_t blocks;     // In the file at the start.
    bool emptied;       // Every block lent once and the cache emptied (FreeBuffers) before the appends.
    bool marked;        // The appends run under a write mark, rolled back at the end.
    bool answers_fit;   // The file answers AppendsFit.
    int32_t appends;    // Blocks appended.
    bool taken;         // The run is taken.
  } cases[] = {
      {"new buffers", false, 64, 3, false, false, true, 20, true},
      {"idle buffers of an emptied cache", true, 64, 30, true, false, true, 40, true},
      {"under a write mark", true, 64, 5, false, true, true, 20, true},
      {"up to the file's last block", false, 64, 990, false, false, true, 10, true},
      {"a run of one", false, 64, 3, false, false, true, 1, true},
      {"past the file's last block", false, 64, 995, false, false, true, 10, false},
      {"a cache without room for all", false, 8, 3, false, false, true, 20, false},
      {"a file that does not know", false, 64, 3, false, false, false, 5, false},
  };
  struct State {
    std::vector<int32_t> numbers;  // The blocks lent, in order.
    std::vector<int32_t> loans;    // Their use counts when lent.
    int32_t blocks_used = 0;
    uint32_t hits = 0;
    int32_t buffers = 0;
    int32_t capacity = 0;
    int32_t listed = 0;
    std::vector<int32_t> order;  // The list of use, most recent first.
    std::vector<uint8_t> bytes;  // The first byte of each block, in block order.
    std::size_t writes = 0;
    bool operator==(const State&) const = default;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // run: AppendBuffers and PutBuffers; else AppendBuffer and PutBuffer per block (none when a run is refused).
    const auto append = [&](bool run) {
      MakeFile(c.blocks);
      auto file = OpenFile(c.exclusive, c.max_buffers);
      file->answers_fit = c.answers_fit;
      if (c.emptied) {
        for (int32_t number = 1; number <= c.blocks; ++number) Touch(*file, number);
        file->FreeBuffers();
      }
      if (c.marked) file->BeginWriteMark();
      State state;
      std::vector<TZODAVEBuffer*> lent(static_cast<std::size_t>(c.appends), nullptr);
      const auto fill = [&](std::size_t i) {
        std::vector<uint8_t> bytes(kBlockSize, static_cast<uint8_t>(0xA0 + i));
        lent[i]->CopyBuffer(bytes.data());
      };
      if (run) {
        std::size_t count = 0;
        EXPECT_EQ(file->AppendBuffers(0, lent, count), c.taken);
        EXPECT_EQ(count, c.taken ? lent.size() : 0u);
        for (std::size_t i = 0; i < count; ++i) {
          state.numbers.push_back(lent[i]->Number());
          state.loans.push_back(lent[i]->UseCount());
          fill(i);
        }
        file->PutBuffers(std::span<TZODAVEBuffer* const>(lent.data(), count));
      } else if (c.taken) {
        for (std::size_t i = 0; i < lent.size(); ++i) {
          lent[i] = file->AppendBuffer(0);
          state.numbers.push_back(lent[i]->Number());
          state.loans.push_back(lent[i]->UseCount());
          fill(i);
          file->PutBuffer(lent[i]);
        }
      }
      state.blocks_used = file->IOBlocksUsed();
      state.hits = file->CacheHits();
      state.buffers = file->BufferCount();
      state.capacity = file->BufferCapacity();
      state.listed = file->WriteBufferCount();
      state.order = UseOrder(*file);
      if (c.marked) file->RollbackWriteMark();
      for (int32_t number = 1; number <= file->IOBlocksUsed(); ++number) {
        state.bytes.push_back(Touch(*file, number)->Buffer()[0]);
      }
      file->FlushBuffers();
      state.writes = Calls(TZODAVEOSCall::kWrite).size();
      return state;
    };
    const State one_by_one = append(/*run=*/false);
    const State run = append(/*run=*/true);
    EXPECT_TRUE(run == one_by_one);
    EXPECT_EQ(run.numbers.size(), c.taken ? static_cast<std::size_t>(c.appends) : 0u);
    if (c.taken) {
      EXPECT_EQ(run.numbers.front(), c.blocks + 1);
      EXPECT_EQ(run.blocks_used, c.blocks + c.appends);
      EXPECT_EQ(run.loans, std::vector<int32_t>(static_cast<std::size_t>(c.appends), 1));
      EXPECT_EQ(run.listed, c.appends);
    }
  }
}

// The most-recently-used list links its buffers by their block numbers, found through the cache's table of cached
// blocks, where buffers come and go: through look-ups that hit, misses that take the least recently used buffer's
// place, misses that grow the cache, and drops of blocks anywhere in the list, the list read forwards and backwards
// is the order of last use.
TEST_F(BlockCacheTest, TheMostRecentlyUsedListKeepsTheOrderOfUseAsBuffersComeAndGo) {
  struct MruCase {
    const char* name;
    int32_t max_buffers;
    int32_t blocks;         // Numbers looked up: 1 .. blocks.
    int32_t drop_every;     // Every drop_every-th step drops a few blocks; 0: none.
  };
  const MruCase cases[] = {
      {"reuse only", 32, 200, 0},
      {"reuse and drops", 32, 200, 7},
      {"everything cached, drops", 400, 200, 5},
      {"two buffers", 2, 50, 0},
  };
  for (const MruCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(c.blocks);
    auto file = OpenFile(false, c.max_buffers, 1);
    std::list<int32_t> model;  // Most recent first.
    std::mt19937 random(2024);
    auto expect_order = [&](int step) {
      std::vector<int32_t> forwards;
      std::vector<int32_t> backwards;
      const TZODAVEBuffer* last = nullptr;
      for (const TZODAVEBuffer* b = file->FirstBuffer(); b != nullptr; b = b->NextBuffer()) {
        forwards.push_back(b->Number());
        last = b;
        if (forwards.size() > model.size()) break;
      }
      for (const TZODAVEBuffer* b = last; b != nullptr; b = b->PrevBuffer()) {
        backwards.insert(backwards.begin(), b->Number());
        if (backwards.size() > model.size()) break;
      }
      ASSERT_EQ(forwards, std::vector<int32_t>(model.begin(), model.end())) << "step " << step;
      ASSERT_EQ(backwards, forwards) << "step " << step;
      ASSERT_EQ(file->BufferCount(), static_cast<int32_t>(model.size())) << "step " << step;
    };
    for (int step = 0; step < 3000; ++step) {
      if (c.drop_every > 0 && step % c.drop_every == c.drop_every - 1 && !model.empty()) {
        std::vector<int32_t> dropped;
        for (int i = 0; i < 3; ++i) dropped.push_back(static_cast<int32_t>(random() % c.blocks) + 1);
        ASSERT_TRUE(file->DropBlocks(dropped));
        for (const int32_t n : dropped) model.remove(n);
      } else {
        const int32_t number = static_cast<int32_t>(random() % c.blocks) + 1;
        const bool cached = std::find(model.begin(), model.end(), number) != model.end();
        Touch(*file, number);
        model.remove(number);
        // A miss in a full cache takes the least recently used buffer's place.
        if (!cached && static_cast<int32_t>(model.size()) >= std::max(c.max_buffers, 1)) model.pop_back();
        model.push_front(number);
      }
      expect_order(step);
      if (HasFatalFailure()) return;
    }
  }
}

// A cached block copied out (CopyCachedBlock) leaves the cache as a loan of the block and its return would: the same
// bytes, the same order of use, the same counters; where the loan would do more (a block not cached or past the
// blocks in use, a dirty or lent one, a write mark, another size), the copy is refused and nothing changes. Each case runs on two caches brought to the same state: one copies, the other lends.
TEST_F(BlockCacheTest, ACopyOfACachedBlockLeavesTheCacheAsALoanWould) {
  struct CopyCase {
    const char* name;
    int32_t number;
    int32_t bytes;
    std::function<void(BlockFile&, std::vector<TZODAVEBuffer*>&)> prepare;  // After blocks 1 .. 6 were used.
    bool copied;
  };
  const auto nothing = [](BlockFile&, std::vector<TZODAVEBuffer*>&) {};
  const std::vector<CopyCase> cases = {
      {"a clean block in the middle of the list", 3, kBlockSize, nothing, true},
      {"the least recently used block", 1, kBlockSize, nothing, true},
      {"the most recently used block", 6, kBlockSize, nothing, true},
      {"a block used again since", 2, kBlockSize,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) { Touch(file, 2); }, true},
      {"a block not cached", 9, kBlockSize, nothing, false},
      {"a block past the blocks in use", 21, kBlockSize, nothing, false},
      {"block number 0", 0, kBlockSize, nothing, false},
      {"a negative block number", -1, kBlockSize, nothing, false},
      {"a block past the blocks in use that the cache holds", 6, kBlockSize,
       [](BlockFile& file, std::vector<TZODAVEBuffer*>&) { file.SetBlocksUsed(5); }, false},
      {"another size", 3, kBlockSize - 1, nothing, false},
      {"a dirty block", 4, kBlockSize,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) { Change(file, 4, 0x44); }, false},
      {"a lent block", 5, kBlockSize,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>& held) {
         TZODAVEBuffer* buffer = nullptr;
         ASSERT_TRUE(file.GetBuffer(&cursor_, 0, 5, false, kReadDirectionNone, buffer));
         held.push_back(buffer);
       },
       false},
      {"a write mark", 3, kBlockSize,
       [](BlockFile& file, std::vector<TZODAVEBuffer*>&) { file.BeginWriteMark(); }, false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(20);
    PreparedCache copying_cache = OpenPrepared(c.prepare);
    PreparedCache lending_cache = OpenPrepared(c.prepare);
    BlockFile* const copying = copying_cache.file.get();
    BlockFile* const lending = lending_cache.file.get();
    const std::vector<int32_t> order_before = UseOrder(*copying);
    const uint32_t hits_before = copying->CacheHits();
    fault_.ClearCallLog();
    std::vector<uint8_t> copied(static_cast<size_t>(kBlockSize) + 1, 0xEE);
    ASSERT_EQ(copying->CopyCachedBlock(c.number, copied.data(), c.bytes), c.copied);
    EXPECT_TRUE(fault_.CallLog().empty());
    if (c.copied) {
      TZODAVEBuffer* lent = nullptr;
      ASSERT_TRUE(lending->GetBuffer(&cursor_, 0, c.number, false, kReadDirectionNone, lent));
      std::vector<uint8_t> expected(static_cast<size_t>(kBlockSize) + 1, 0xEE);
      lent->CopyToBuffer(expected.data());
      lending->PutBuffer(lent);
      EXPECT_EQ(copied, expected);
      EXPECT_EQ(copied[0], c.number);
      EXPECT_EQ(UseOrder(*copying), UseOrder(*lending));
      EXPECT_EQ(UseOrder(*copying).front(), c.number);
      EXPECT_EQ(copying->CacheHits(), lending->CacheHits());
      EXPECT_EQ(copying->CacheHits(), hits_before + 1);
    } else {
      EXPECT_EQ(copied, std::vector<uint8_t>(static_cast<size_t>(kBlockSize) + 1, 0xEE));
      EXPECT_EQ(UseOrder(*copying), order_before);
      EXPECT_EQ(copying->CacheHits(), hits_before);
    }
    EXPECT_EQ(copying->CacheMisses(), lending->CacheMisses());
    EXPECT_EQ(copying->BufferCount(), lending->BufferCount());
    for (PreparedCache* cache : {&copying_cache, &lending_cache}) {
      for (TZODAVEBuffer* buffer : cache->held) cache->file->PutBuffer(buffer);
      cache->file->EndWriteMark();
      cache->file->CloseFile();
    }
  }
}

// A loan of a block the caller found inside the blocks in use (GetBufferInUse, an index descent's) is GetBuffer's
// loan without read-ahead: the same buffer and bytes, use count, order of use, hits, misses, reads and write mark
// notes, on a hit, a miss, a dirty or lent block, the last block in use and under a write mark. Each case runs on
// two caches brought to the same state.
TEST_F(BlockCacheTest, ALoanOfABlockInUseIsGetBuffersLoan) {
  struct LoanCase {
    const char* name;
    int32_t number;
    std::function<void(BlockFile&, std::vector<TZODAVEBuffer*>&)> prepare;  // After blocks 1 .. 6 were used.
  };
  const auto nothing = [](BlockFile&, std::vector<TZODAVEBuffer*>&) {};
  const auto lend = [this](BlockFile& file, std::vector<TZODAVEBuffer*>& held, int32_t number) {
    TZODAVEBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(&cursor_, 0, number, false, kReadDirectionNone, buffer));
    held.push_back(buffer);
  };
  const std::vector<LoanCase> cases = {
      {"a clean block in the middle of the list", 3, nothing},
      {"the least recently used block", 1, nothing},
      {"the most recently used block", 6, nothing},
      {"a block not cached", 9, nothing},
      {"the last block in use, not cached", 20, nothing},
      {"the last block in use, cached", 6,
       [](BlockFile& file, std::vector<TZODAVEBuffer*>&) { file.SetBlocksUsed(6); }},
      {"a dirty block", 4, [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) { Change(file, 4, 0x44); }},
      {"a lent block", 5, [&lend](BlockFile& file, std::vector<TZODAVEBuffer*>& held) { lend(file, held, 5); }},
      {"a clean block under a write mark", 3,
       [](BlockFile& file, std::vector<TZODAVEBuffer*>&) { file.BeginWriteMark(); }},
      {"a block the write mark noted", 3,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) {
         file.BeginWriteMark();
         Touch(file, 3);
       }},
      {"a dirty block under a write mark", 4,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) {
         Change(file, 4, 0x44);
         file.BeginWriteMark();
       }},
      {"a block not cached under a write mark", 12,
       [](BlockFile& file, std::vector<TZODAVEBuffer*>&) { file.BeginWriteMark(); }},
  };
  const auto bytes_of = [](const TZODAVEBuffer& buffer) {
    std::vector<uint8_t> bytes(kBlockSize, 0);
    buffer.CopyToBuffer(bytes.data());
    return bytes;
  };
  for (const LoanCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(20);
    PreparedCache in_use_cache = OpenPrepared(c.prepare);
    PreparedCache plain_cache = OpenPrepared(c.prepare);
    BlockFile* const in_use = in_use_cache.file.get();
    BlockFile* const plain = plain_cache.file.get();
    const uint32_t hits_before = in_use->CacheHits();
    fault_.ClearCallLog();
    TZODAVEBuffer* got = nullptr;
    ASSERT_TRUE(in_use->GetBufferInUse(&cursor_, 0, c.number, got));
    const std::vector<std::pair<int64_t, int64_t>> reads_in_use = Calls(TZODAVEOSCall::kRead);
    fault_.ClearCallLog();
    TZODAVEBuffer* lent = nullptr;
    ASSERT_TRUE(plain->GetBuffer(&cursor_, 0, c.number, false, kReadDirectionNone, lent));
    EXPECT_EQ(reads_in_use, Calls(TZODAVEOSCall::kRead));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Number(), c.number);
    EXPECT_EQ(bytes_of(*got), bytes_of(*lent));
    EXPECT_EQ(got->UseCount(), lent->UseCount());
    EXPECT_EQ(got->IsDirty(), lent->IsDirty());
    EXPECT_EQ(UseOrder(*in_use), UseOrder(*plain));
    EXPECT_EQ(UseOrder(*in_use).front(), c.number);
    EXPECT_EQ(in_use->CacheHits(), plain->CacheHits());
    EXPECT_EQ(in_use->CacheMisses(), plain->CacheMisses());
    EXPECT_EQ(in_use->BufferCount(), plain->BufferCount());
    EXPECT_EQ(in_use->IOBlocksUsed(), plain->IOBlocksUsed());
    EXPECT_EQ(in_use->WriteMarkBlocks(), plain->WriteMarkBlocks());
    EXPECT_EQ(in_use->WriteMarkCopies(), plain->WriteMarkCopies());
    if (c.number <= 6) {
      EXPECT_EQ(in_use->CacheHits(), hits_before + 1);
    }
    in_use->PutBuffer(got);
    plain->PutBuffer(lent);
    EXPECT_EQ(UseOrder(*in_use), UseOrder(*plain));
    for (PreparedCache* cache : {&in_use_cache, &plain_cache}) {
      for (TZODAVEBuffer* buffer : cache->held) cache->file->PutBuffer(buffer);
      cache->file->RollbackWriteMark();
      cache->file->CloseFile();
    }
  }
}

// A run of cached copies (CopyCachedBlocks) does what CopyCachedBlock does to each of its blocks in turn, and stops
// where that walk would: at the run's most, after the last block of the members, and at a block the single copy
// refuses (not cached, dirty, lent, another size, a write mark). Before each copy but the first (and before the
// first when asked) it asks for the block `blocks_on` on, as PrefetchBuffer asks. The order of use it leaves is the
// one-by-one copies' wherever the run's blocks lay in the list: side by side in descending order (used in ascending
// order before, the whole list among them), in ascending order, apart, at the list's front and at its end. Each case
// runs on two caches brought to the same state: one copies the run, the other copies block by block.
TEST_F(BlockCacheTest, ARunOfCachedCopiesLeavesTheCacheAsCopiesOfItsBlocksOneByOneWould) {
  constexpr int32_t kBlocks = 20;
  constexpr int32_t kCached = 12;  // Blocks 1 .. kCached were used, in that order.
  struct RunCase {
    const char* name;
    int32_t first;
    int32_t most;
    std::vector<int32_t> members;  // Empty: every block of the file.
    int32_t bytes;
    bool ask_first;
    std::function<void(BlockFile&, std::vector<TZODAVEBuffer*>&)> prepare;
    int32_t copied;
  };
  const auto nothing = [](BlockFile&, std::vector<TZODAVEBuffer*>&) {};
  const std::vector<RunCase> cases = {
      {"every block, up to the most", 3, 6, {}, kBlockSize, false, nothing, 6},
      {"the first asked ahead too", 1, 5, {}, kBlockSize, true, nothing, 5},
      {"up to the last block cached", 9, 10, {}, kBlockSize, false, nothing, kCached - 8},
      {"up to a gap in the members", 2, 10, {2, 3, 4, 6, 7}, kBlockSize, false, nothing, 3},
      {"a first block outside the members", 5, 4, {6, 7}, kBlockSize, false, nothing, 3},
      {"one block at most", 7, 1, {}, kBlockSize, true, nothing, 1},
      {"no block at most", 7, 0, {}, kBlockSize, true, nothing, 0},
      {"the last block used first", kCached, 3, {}, kBlockSize, false, nothing, 1},
      {"a block used again since", 4, 5, {}, kBlockSize, false,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) { Touch(file, 6); }, 5},
      {"every block cached, the whole list", 1, kCached, {}, kBlockSize, false, nothing, kCached},
      {"blocks used in descending order since", 4, 5, {}, kBlockSize, false,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) {
         for (int32_t n = 8; n >= 4; --n) Touch(file, n);
       },
       5},
      {"the list's front and end in one run", 5, 5, {}, kBlockSize, false,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) {
         for (int32_t n = 1; n <= 6; ++n) Touch(file, n);
       },
       5},
      {"blocks used every other one since", 3, 7, {}, kBlockSize, false,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) {
         for (const int32_t n : {4, 6, 8}) Touch(file, n);
       },
       7},
      {"a dirty block in the run", 4, 8, {}, kBlockSize, false,
       [this](BlockFile& file, std::vector<TZODAVEBuffer*>&) { Change(file, 6, 0x66); }, 2},
      {"a lent block first", 5, 4, {}, kBlockSize, true,
       [](BlockFile& file, std::vector<TZODAVEBuffer*>& held) {
         TZODAVEBuffer* buffer = nullptr;
         ASSERT_TRUE(file.GetBuffer(nullptr, 0, 5, false, kReadDirectionNone, buffer));
         held.push_back(buffer);
       },
       0},
      {"a block not cached in the run", 2, 8, {}, kBlockSize, false,
       [](BlockFile& file, std::vector<TZODAVEBuffer*>&) { ASSERT_TRUE(file.DropBlocks({5})); }, 3},
      {"another size", 3, 4, {}, kBlockSize - 1, false, nothing, 0},
      {"a write mark", 3, 4, {}, kBlockSize, false,
       [](BlockFile& file, std::vector<TZODAVEBuffer*>&) { file.BeginWriteMark(); }, 0},
  };
  const TZODAVEBufferedFile::RunAhead ahead_of_run{.blocks_on = 2, .slots_on = 4};
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(kBlocks);
    auto run = OpenFile(false, 32, 4);
    auto single = OpenFile(false, 32, 4);
    std::vector<TZODAVEBuffer*> held_run;
    std::vector<TZODAVEBuffer*> held_single;
    for (BlockFile* file : {run.get(), single.get()}) {
      for (int32_t n = 1; n <= kCached; ++n) Touch(*file, n);
      c.prepare(*file, file == run.get() ? held_run : held_single);
    }
    TZODAVESparseBitmap members(/*minimal=*/false, /*owns_objects=*/false);
    members.SetBitCount(kBlocks);
    for (int32_t n = 1; n <= kBlocks; ++n) {
      if (c.members.empty() || std::find(c.members.begin(), c.members.end(), n) != c.members.end()) {
        members.SetBit(n);
      }
    }
    // Block by block: the members one after another from the first, each copied, until one is refused.
    std::vector<uint8_t> expected(static_cast<size_t>(kBlockSize) * kCached + 1, 0xEE);
    int32_t expected_copies = 0;
    uint64_t expected_asks = 0;
    for (int32_t number = c.first; expected_copies < c.most; ++number) {
      if (expected_copies > 0 && !members.BitSet(number)) break;
      const auto at = static_cast<size_t>(expected_copies) * static_cast<size_t>(c.bytes);
      if (!single->CopyCachedBlock(number, expected.data() + at, c.bytes)) break;
      if ((expected_copies > 0 || c.ask_first) && single->FindCachedBuffer(number + 2) != nullptr) ++expected_asks;
      ++expected_copies;
    }
    EXPECT_EQ(expected_copies, c.copied);
    const uint32_t hits_before = run->CacheHits();
    const uint64_t asks_before = run->Prefetches();
    fault_.ClearCallLog();
    std::vector<uint8_t> copied(expected.size(), 0xEE);
    TZODAVEBufferedFile::RunAhead ahead = ahead_of_run;
    ahead.first = c.ask_first;
    EXPECT_EQ(run->CopyCachedBlocks(c.first, c.most, members, copied.data(), c.bytes, ahead), c.copied);
    EXPECT_TRUE(fault_.CallLog().empty());
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(UseOrder(*run), UseOrder(*single));
    EXPECT_EQ(run->CacheHits(), hits_before + static_cast<uint32_t>(c.copied));
    EXPECT_EQ(run->CacheHits(), single->CacheHits());
    EXPECT_EQ(run->CacheMisses(), single->CacheMisses());
    EXPECT_EQ(run->Prefetches() - asks_before, expected_asks);
    EXPECT_EQ(run->BufferCount(), single->BufferCount());
    for (BlockFile* file : {run.get(), single.get()}) {
      for (TZODAVEBuffer* buffer : file == run.get() ? held_run : held_single) file->PutBuffer(buffer);
      file->EndWriteMark();
      file->CloseFile();
    }
  }
}

TEST_F(BlockCacheTest, NumbersOutsideTheFileRaise) {
  MakeFile(10);
  struct Case {
    const char* name;
    int32_t number;
    bool written_exclusive;  // The short read is accepted.
    uint16_t error;
  };
  const Case cases[] = {
      {"zero", 0, false, ZODAVE_FILECORRUPT},
      {"negative", -5, false, ZODAVE_FILECORRUPT},
      {"two past the end", 12, false, ZODAVE_READERR},
      {"two past the end, short read accepted", 12, true, ZODAVE_FILECORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.written_to = c.written_exclusive;
    auto file = OpenFile(c.written_exclusive);
    TZODAVEBuffer* buffer = reinterpret_cast<TZODAVEBuffer*>(1);
    EXPECT_EQ(EngineErrorOf([&] { file->GetBuffer(&cursor_, 0, c.number, false, kReadDirectionNone, buffer); }),
              c.error);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(engine_.LastErrorContext().table_name, "blocks");
    EXPECT_EQ(file->BufferCount(), 0);
  }
}

TEST_F(BlockCacheTest, ReadAheadRuns) {
  struct Case {
    const char* name;
    std::vector<int32_t> cached;  // Blocks cached before.
    int32_t number;
    uint8_t direction;
    int32_t ask;                  // Blocks the cursor asks for.
    std::pair<int64_t, int64_t> read;
  };
  const Case cases[] = {
      {"forward stops below a cached block", {3, 8}, 5, kReadDirectionForward, 10, Blocks(5, 3)},
      {"forward stops at the end of the file", {3}, 15, kReadDirectionForward, 10, Blocks(15, 6)},
      {"backward starts at block 1", {}, 3, kReadDirectionBackward, 10, Blocks(1, 3)},
      {"backward stops above a cached block", {2, 9}, 7, kReadDirectionBackward, 10, Blocks(3, 5)},
      {"without direction one block", {}, 5, kReadDirectionNone, 10, Blocks(5, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(20);
    auto file = OpenFile(false, 64);
    for (int32_t n : c.cached) Touch(*file, n);
    fault_.ClearCallLog();
    cursor_.read_ahead = c.ask;
    TZODAVEBuffer* buffer = Touch(*file, c.number, true, c.direction);
    EXPECT_EQ(buffer->Number(), c.number);
    EXPECT_EQ(buffer->Buffer()[0], c.number);
    EXPECT_EQ(file->FirstBuffer(), buffer);
    EXPECT_EQ(Calls(TZODAVEOSCall::kRead), (std::vector{c.read}));
    const int32_t first = static_cast<int32_t>((c.read.first - kHeaderSize) / kBlockSize) + 1;
    for (int32_t n = first; n < first + c.read.second / kBlockSize; ++n) {
      ASSERT_NE(file->FindCachedBuffer(n), nullptr) << n;
      EXPECT_EQ(file->FindCachedBuffer(n)->Buffer()[5], n);
    }
  }
}

TEST_F(BlockCacheTest, ADirtyCachedBlockInsideARunKeepsItsData) {
  MakeFile(20);
  auto file = OpenFile(false, 64);
  Change(*file, 7, 0xAA);
  fault_.ClearCallLog();
  cursor_.read_ahead = 10;
  Touch(*file, 5, true, kReadDirectionForward);  // Nothing cached below 5: the run covers block 7.
  EXPECT_EQ(Calls(TZODAVEOSCall::kRead), (std::vector{Blocks(5, 10)}));
  EXPECT_EQ(file->FindCachedBuffer(7)->Buffer()[0], 0xAA);
  EXPECT_TRUE(file->FindCachedBuffer(7)->IsDirty());
}

TEST_F(BlockCacheTest, ACacheOfDirtyBuffersGrowsByTheFilesExpansion) {
  for (const int32_t expand : {64, 4, 32}) {
    SCOPED_TRACE(expand);
    MakeFile(20);
    auto file = OpenFile(false, 4, expand);
    for (int32_t n = 1; n <= 4; ++n) Change(*file, n, 0xEE);
    Touch(*file, 10);
    EXPECT_EQ(file->BufferCapacity(), 4 + expand);
    EXPECT_EQ(file->BufferCount(), 5);
    EXPECT_TRUE(Calls(TZODAVEOSCall::kWrite).empty());
    file->FlushBuffers();
    file->AdjustBuffers();
    EXPECT_EQ(file->BufferCapacity(), 4);
    EXPECT_EQ(file->BufferCount(), 4);
  }
}

TEST_F(BlockCacheTest, ASharedCacheReusesTheLeastRecentlyUsedIdleBuffer) {
  MakeFile(20);
  auto file = OpenFile(false, 4);
  for (int32_t n : {1, 2, 3, 4}) Touch(*file, n);
  Touch(*file, 1);   // Now 2 is the least recently used.
  Touch(*file, 10);  // Shared: reuses while listed + read-ahead reserve (1) < cached (4).
  EXPECT_EQ(file->BufferCount(), 4);
  EXPECT_EQ(file->FindCachedBuffer(2), nullptr);
  EXPECT_EQ(file->FindCachedBuffer(10)->Buffer()[0], 10);
}

TEST_F(BlockCacheTest, FlushWritesRunsInListingOrderOrBlockOrder) {
  struct Case {
    bool exclusive;
    std::vector<std::pair<int64_t, int64_t>> writes;
  };
  const Case cases[] = {{false, {Blocks(7, 2), Blocks(3, 2)}}, {true, {Blocks(3, 2), Blocks(7, 2)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclusive);
    MakeFile(10);
    auto file = OpenFile(c.exclusive);
    for (int32_t n : {7, 8, 3, 4}) Change(*file, n, static_cast<uint8_t>(0x80 + n));
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), c.writes);
    EXPECT_EQ(file->Writes(), 2u);
    EXPECT_EQ(file->WriteBufferCount(), 0);
    EXPECT_FALSE(file->FlushBuffers());
    const std::string bytes = test_support::ReadFileBytes(path_);
    for (int32_t n : {3, 4, 7, 8}) EXPECT_EQ(static_cast<uint8_t>(bytes[Blocks(n, 1).first]), 0x80 + n);
    EXPECT_EQ(static_cast<uint8_t>(bytes[Blocks(5, 1).first]), 5);
  }
}

TEST_F(BlockCacheTest, FreeBuffersDropsUnwrittenChanges) {
  MakeFile(10);
  auto file = OpenFile(false);
  Change(*file, 4, 0x44);
  file->FreeBuffers();
  EXPECT_EQ(file->BufferCount(), 0);
  EXPECT_EQ(file->WriteBufferCount(), 0);
  EXPECT_EQ(Touch(*file, 4)->Buffer()[0], 4);
  EXPECT_TRUE(Calls(TZODAVEOSCall::kWrite).empty());
}

// A cache emptied and filled again (a statement's result at each execution) takes its next blocks in the buffer
// objects it freed, idle and clean whatever they held, and allocates none of them anew; a lent buffer is not among
// them, and closing the file frees them.
TEST_F(BlockCacheTest, AnEmptiedCacheTakesItsNextBlocksInTheBuffersItFreed) {
  MakeFile(30);
  auto file = OpenFile(/*exclusive=*/true, /*max_buffers=*/64);
  std::vector<const TZODAVEBuffer*> freed;
  for (int32_t number = 1; number <= 30; ++number) freed.push_back(Touch(*file, number));
  Change(*file, 4, 0x44);
  Change(*file, 25, 0x55);
  TZODAVEBuffer* held = nullptr;
  ASSERT_TRUE(file->GetBuffer(&cursor_, 0, 7, false, kReadDirectionNone, held));
  file->FreeBuffers();
  EXPECT_EQ(file->BufferCount(), 0);
  EXPECT_EQ(file->IdleBufferCount(), 29u);

  const Allocated before = Allocated::Now();
  std::vector<const TZODAVEBuffer*> taken;
  for (int32_t number = 1; number <= 29; ++number) taken.push_back(Touch(*file, number));
  const Allocated after = Allocated::Now() - before;
  EXPECT_EQ(file->IdleBufferCount(), 0u);
  for (const TZODAVEBuffer* buffer : taken) {
    EXPECT_NE(std::find(freed.begin(), freed.end(), buffer), freed.end()) << "block " << buffer->Number();
    EXPECT_NE(buffer, held);
    EXPECT_FALSE(buffer->IsDirty());
  }
  // The file's bytes, not the changes the freed buffers held.
  for (const int32_t number : {1, 4, 7, 25, 29}) EXPECT_EQ(file->FindCachedBuffer(number)->Buffer()[0], number);
  EXPECT_EQ(held->Number(), 7);
  file->PutBuffer(held);

  file->FreeBuffers();
  EXPECT_EQ(file->IdleBufferCount(), 29u);
  file->CloseFile();
  EXPECT_EQ(file->IdleBufferCount(), 0u);
  EXPECT_TRUE(Calls(TZODAVEOSCall::kWrite).empty());

  // The same reads after a new opening, without idle buffers, allocate one buffer object more per block.
  file->Open();
  const Allocated before_fresh = Allocated::Now();
  for (int32_t number = 1; number <= 29; ++number) Touch(*file, number);
  const Allocated fresh = Allocated::Now() - before_fresh;
  EXPECT_GE(fresh.allocations - after.allocations, 29);
}

// The idle buffers kept take a few MiB at most: of 100 freed blocks of 64 KiB, some are kept, not all.
TEST_F(BlockCacheTest, TheIdleBuffersKeptAreBoundedInBytes) {
  MakeFile(0);
  constexpr int32_t kLargeBlock = 65536;
  auto file = OpenFile(/*exclusive=*/true, /*max_buffers=*/128, /*expand=*/64, kLargeBlock);
  for (int32_t number = 1; number <= 100; ++number) Touch(*file, number);
  ASSERT_EQ(file->BufferCount(), 100);
  file->FreeBuffers();
  EXPECT_GE(file->IdleBufferCount(), 32u);
  EXPECT_LT(file->IdleBufferCount(), 100u);
  EXPECT_LE(file->IdleBufferCount() * kLargeBlock, std::size_t{4} << 20);
}

// A cache that frees many MiB of blocks at once (beyond the idle buffers it keeps) returns the freed pages to the
// system once; a smaller one does not. Either way the cache then reads its blocks again as before.
TEST_F(BlockCacheTest, ALargeFreedCacheReturnsItsPagesOnce) {
  constexpr int32_t kLargeBlock = 65536;
  struct Case {
    const char* name;
    int32_t blocks;  // Of kLargeBlock bytes each, all cached.
    bool close;      // Freed by CloseFile rather than FreeBuffers.
    uint64_t returns;
  };
  // The idle buffers kept take up to 4 MiB; a return needs 8 MiB freed beyond them.
  const Case cases[] = {{"a few MiB freed", 100, false, 0},
                        {"a few MiB freed by the close", 100, true, 0},
                        {"20 MiB freed", 384, false, 1},
                        {"20 MiB freed by the close", 384, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Block N of the file holds the byte N.
    std::string bytes(kHeaderSize, '\0');
    PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()), c.blocks);
    for (int32_t n = 1; n <= c.blocks; ++n) bytes.append(kLargeBlock, static_cast<char>(n));
    test_support::WriteFileBytes(path_, bytes);
    auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/512, /*expand=*/64, kLargeBlock);
    for (int32_t number = 1; number <= c.blocks; ++number) Touch(*file, number);
    ASSERT_EQ(file->BufferCount(), c.blocks);
    const uint64_t before = FreedMemoryReturns();
    if (c.close) {
      file->CloseFile();
    } else {
      file->FreeBuffers();
    }
    EXPECT_EQ(file->BufferCount(), 0);
    EXPECT_EQ(FreedMemoryReturns() - before, c.returns);
    if (c.close) file->Open();
    // The blocks come back from the file with the bytes written.
    for (const int32_t number : {1, c.blocks / 2, c.blocks}) {
      SCOPED_TRACE(number);
      EXPECT_EQ(Touch(*file, number)->Buffer()[kLargeBlock - 1], static_cast<uint8_t>(number));
    }
    file->CloseFile();
  }
}

// A borrower may hold a block while its read of another one finds the table changed and the cache dropped: the
// held block leaves the cache but stays valid, unchanged, until it is given back, and its changes are not written.
TEST_F(BlockCacheTest, FreeBuffersKeepsALentBufferUntilItIsGivenBack) {
  MakeFile(10);
  auto file = OpenFile(false);
  TZODAVEBuffer* held = nullptr;
  ASSERT_TRUE(file->GetBuffer(&cursor_, 0, 4, false, kReadDirectionNone, held));
  std::vector<uint8_t> bytes(kBlockSize, 0x44);
  held->CopyBuffer(bytes.data());
  held->IncUseCount();  // A second borrower of the same block.
  file->FreeBuffers();
  EXPECT_EQ(file->BufferCount(), 0);
  EXPECT_EQ(file->FindCachedBuffer(4), nullptr);
  EXPECT_EQ(held->Number(), 4);
  EXPECT_EQ(held->Buffer()[0], 0x44);

  // The block is read anew into a buffer of its own while the old one is still lent.
  TZODAVEBuffer* fresh = Touch(*file, 4);
  EXPECT_NE(fresh, held);
  EXPECT_EQ(fresh->Buffer()[0], 4);
  file->PutBuffer(held);
  EXPECT_EQ(held->Buffer()[0], 0x44);  // The other borrower still holds it.
  file->PutBuffer(held);
  EXPECT_EQ(file->WriteBufferCount(), 0);
  EXPECT_FALSE(file->FlushBuffers());
  EXPECT_TRUE(Calls(TZODAVEOSCall::kWrite).empty());
  EXPECT_EQ(file->BufferCount(), 1);
}

TEST_F(BlockCacheTest, AFlushDuringAReadAheadDoesNotLetTheReadOverwriteNewerData) {
  MakeFile(20);
  auto file = OpenFile(true, 4);
  for (int32_t n = 6; n <= 9; ++n) Change(*file, n, static_cast<uint8_t>(0xA0 + n));
  fault_.ClearCallLog();
  cursor_.read_ahead = 10;
  // Nothing cached below 5: the run covers 5-14, read before the exclusive cache flushes 6-9 to make room.
  TZODAVEBuffer* buffer = Touch(*file, 5, true, kReadDirectionForward);
  EXPECT_EQ(buffer->Buffer()[0], 5);
  const auto reads = Calls(TZODAVEOSCall::kRead);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.front(), Blocks(5, 10));
  EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), (std::vector{Blocks(6, 4)}));
  // Whatever the cache holds of 6-9 is the newer data, and so is what it reads later.
  for (int32_t n = 6; n <= 9; ++n) {
    SCOPED_TRACE(n);
    if (const TZODAVEBuffer* cached = file->FindCachedBuffer(n)) {
      EXPECT_EQ(cached->Buffer()[0], 0xA0 + n);
    }
    EXPECT_EQ(Touch(*file, n)->Buffer()[0], 0xA0 + n);
  }
}

TEST_F(BlockCacheTest, AFailedWriteKeepsTheFailingAndLaterRunsListed) {
  // Runs 1-2, 4-5 and 7-8; the write of run k fails.
  const std::vector<std::vector<int32_t>> runs = {{1, 2}, {4, 5}, {7, 8}};
  for (const bool exclusive : {false, true}) {
    std::string undisturbed;
    {
      MakeFile(10);
      auto file = OpenFile(exclusive);
      for (const auto& run : runs) {
        for (int32_t n : run) Change(*file, n, static_cast<uint8_t>(0x40 + n));
      }
      file->FlushBuffers();
      undisturbed = test_support::ReadFileBytes(path_);
    }
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE(testing::Message() << (exclusive ? "exclusive" : "shared") << " run " << k);
      MakeFile(10);
      auto file = OpenFile(exclusive);
      for (const auto& run : runs) {
        for (int32_t n : run) Change(*file, n, static_cast<uint8_t>(0x40 + n));
      }
      fault_.FailWriteAt(k);
      EXPECT_EQ(EngineErrorOf([&] { file->FlushBuffers(); }), ZODAVE_WRITEERR);
      for (int r = 0; r < 3; ++r) {
        for (int32_t n : runs[static_cast<size_t>(r)]) {
          const TZODAVEBuffer* buffer = file->FindCachedBuffer(n);
          EXPECT_EQ(buffer->IsDirty(), r + 1 >= k) << n;
          EXPECT_EQ(buffer->WriteFlag(), r + 1 >= k) << n;
        }
      }
      EXPECT_EQ(file->WriteBufferCount(), 2 * (4 - k));
      fault_.ClearCallLog();
      EXPECT_TRUE(file->FlushBuffers());
      std::vector<std::pair<int64_t, int64_t>> rest;
      for (int r = k; r <= 3; ++r) rest.push_back(Blocks(runs[static_cast<size_t>(r - 1)][0], 2));
      EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), rest);
      EXPECT_EQ(test_support::ReadFileBytes(path_), undisturbed);
    }
  }
}

// A listed block lent again cannot be written: its run is refused before any of it reaches the file, wherever the
// block stands in the run, and the run stays listed and dirty for the flush after the block is given back.
TEST_F(BlockCacheTest, ARunWithALentBlockIsRefusedBeforeAnyOfItIsWritten) {
  struct Case {
    const char* name;
    std::vector<int32_t> changed;  // One run, in listing order.
    int32_t lent;
  };
  const Case cases[] = {
      {"first of a run", {2, 3, 4}, 2},
      {"inside a run", {2, 3, 4}, 3},
      {"last of a run", {2, 3, 4}, 4},
      {"a lone block", {6}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(10);
    const std::string before = test_support::ReadFileBytes(path_);
    auto file = OpenFile(/*exclusive=*/false);
    for (int32_t n : c.changed) Change(*file, n, static_cast<uint8_t>(0x60 + n));
    TZODAVEBuffer* lent = nullptr;
    ASSERT_TRUE(file->GetBuffer(&cursor_, 0, c.lent, false, kReadDirectionNone, lent));
    fault_.ClearCallLog();
    EXPECT_EQ(EngineErrorOf([&] { file->FlushBuffers(); }), ZODAVE_FILECORRUPT);
    EXPECT_TRUE(Calls(TZODAVEOSCall::kWrite).empty());
    EXPECT_EQ(test_support::ReadFileBytes(path_), before);
    EXPECT_EQ(file->WriteBufferCount(), static_cast<int32_t>(c.changed.size()));
    for (int32_t n : c.changed) {
      const TZODAVEBuffer* buffer = file->FindCachedBuffer(n);
      EXPECT_TRUE(buffer->IsDirty()) << n;
      EXPECT_TRUE(buffer->WriteFlag()) << n;
    }
    file->PutBuffer(lent);
    EXPECT_TRUE(file->FlushBuffers());
    const auto run = Blocks(c.changed.front(), static_cast<int32_t>(c.changed.size()));
    EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), (std::vector<std::pair<int64_t, int64_t>>{run}));
    EXPECT_EQ(file->WriteBufferCount(), 0);
    const std::string bytes = test_support::ReadFileBytes(path_);
    for (int32_t n : c.changed) EXPECT_EQ(static_cast<uint8_t>(bytes[Blocks(n, 1).first]), 0x60 + n) << n;
  }
}

TEST_F(BlockCacheTest, AFailedSystemFlushRaisesTheWriteError) {
  MakeFile(2);
  auto file = OpenFile(false);
  fault_.FailFlushAt(1);
  EXPECT_EQ(EngineErrorOf([&] { file->Flush(); }), ZODAVE_WRITEERR);
  EXPECT_EQ(engine_.LastErrorContext().table_name, "blocks");
  EXPECT_EQ(engine_.LastOSErrorNumber(), EIO);
  EXPECT_EQ(EngineErrorOf([&] { file->Flush(); }), 0);
}

TEST_F(BlockCacheTest, AnExclusiveCacheInATransactionGrowsInsteadOfWriting) {
  MakeFile(0);
  auto file = OpenFile(true, 4);
  owner_.in_transaction = true;
  for (int32_t n = 1; n <= 10; ++n) Change(*file, n, static_cast<uint8_t>(n));
  EXPECT_TRUE(Calls(TZODAVEOSCall::kWrite).empty());
  EXPECT_EQ(file->BufferCount(), 10);
  EXPECT_GE(file->BufferCapacity(), 10);
  file->AdjustBuffers();  // Nothing may be flushed to shrink either.
  EXPECT_EQ(file->BufferCount(), 10);
  EXPECT_TRUE(Calls(TZODAVEOSCall::kWrite).empty());
  owner_.in_transaction = false;
  file->AdjustBuffers();
  EXPECT_EQ(file->BufferCount(), 4);
  EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), (std::vector{Blocks(1, 10)}));
}

TEST_F(BlockCacheTest, AMissTakesTheLazyReadLockUnlessChangeDetectionIsStrict) {
  MakeFile(10);
  auto file = OpenFile(false);
  cursor_.table_changed = true;
  TZODAVEBuffer* buffer = nullptr;
  EXPECT_FALSE(file->GetBuffer(&cursor_, 0, 3, false, kReadDirectionNone, buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(cursor_.lock_calls, 1);
  owner_.strict = true;
  EXPECT_TRUE(file->GetBuffer(&cursor_, 0, 3, false, kReadDirectionNone, buffer));
  EXPECT_EQ(cursor_.lock_calls, 1);
  file->PutBuffer(buffer);
}

TEST_F(BlockCacheTest, OpeningAMissingFileRaisesNoSuchFile) {
  BlockFile file(engine_, owner_, 4, 64);
  file.SetFileName(dir_ / "missing.dat");
  EXPECT_EQ(EngineErrorOf([&] { file.OpenFile(); }), ZODAVE_OSENOENT);
  EXPECT_FALSE(file.IsOpen());
}

// A write under a mark changes a block that was clean, a block holding an earlier write's unwritten change (when
// there is one) and appends two blocks; the rollback leaves exactly the state before the mark: the next flush
// writes only the earlier change (or nothing), the file keeps its length and every block its bytes.
TEST_F(BlockCacheTest, RollbackPutsTheCacheBackAsAtTheMark) {
  struct Case {
    const char* name;
    bool exclusive;
    bool earlier_change;  // Block 3 holds an unwritten change from before the mark.
  };
  const Case cases[] = {
      {"shared, clean cache", false, false},
      {"shared, an earlier change listed", false, true},
      {"exclusive, clean cache", true, false},
      {"exclusive, an earlier change listed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(10);
    const std::string before = test_support::ReadFileBytes(path_);
    auto file = OpenFile(c.exclusive, 64);
    if (c.earlier_change) Change(*file, 3, 0x30);
    const int32_t listed = file->WriteBufferCount();

    file->BeginWriteMark();
    Change(*file, 3, 0x33);
    Change(*file, 5, 0x55);
    Touch(*file, 6);  // Lent, not changed: stays as it is.
    Change(*file, 11, 0xB1);
    Change(*file, 12, 0xB2);
    EXPECT_EQ(file->IOBlocksUsed(), 12);
    EXPECT_EQ(file->WriteMarkBlocks(), 3);  // 3, 5 and 6; the appended blocks are the write's own.
    EXPECT_EQ(file->WriteMarkCopies(), c.earlier_change ? 1 : 0);
    file->RollbackWriteMark();

    EXPECT_FALSE(file->WriteMarkActive());
    EXPECT_EQ(file->IOBlocksUsed(), 10);
    EXPECT_EQ(file->FindCachedBuffer(11), nullptr);
    EXPECT_EQ(file->FindCachedBuffer(12), nullptr);
    EXPECT_EQ(file->WriteBufferCount(), listed);
    if (TZODAVEBuffer* five = file->FindCachedBuffer(5)) {
      EXPECT_FALSE(five->IsDirty());
      EXPECT_EQ(five->Buffer()[0], 5);
    }
    EXPECT_EQ(file->FindCachedBuffer(6)->Buffer()[0], 6);
    TZODAVEBuffer* three = file->FindCachedBuffer(3);
    if (c.earlier_change) {
      ASSERT_NE(three, nullptr);
      EXPECT_TRUE(three->IsDirty());
      EXPECT_TRUE(three->WriteFlag());
      EXPECT_EQ(three->Buffer()[15], 0x30);
    } else {
      EXPECT_EQ(three, nullptr);
    }
    // Read anew from the disk where the rollback dropped them.
    EXPECT_EQ(Touch(*file, 5)->Buffer()[0], 5);
    EXPECT_EQ(Touch(*file, 3)->Buffer()[0], c.earlier_change ? 0x30 : 3);

    fault_.ClearCallLog();
    EXPECT_EQ(file->FlushBuffers(), c.earlier_change);
    std::vector<std::pair<int64_t, int64_t>> writes;
    if (c.earlier_change) writes.push_back(Blocks(3, 1));
    EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), writes);
    std::string expected = before;
    if (c.earlier_change) std::fill_n(expected.begin() + Blocks(3, 1).first, kBlockSize, '\x30');
    EXPECT_EQ(test_support::ReadFileBytes(path_), expected);
  }
}

// A write that lends more blocks than the mark finds by walking its list (a batch of rows, a long BLOB) is noted
// and rolled back as one that lends a few: each block once, however often it is lent and in whatever order.
TEST_F(BlockCacheTest, AMarkOverManyBlocksNotesEachOnceAndPutsAllBack) {
  struct MarkSizeCase {
    const char* name;
    int32_t blocks;  // Blocks 1 .. blocks are changed under the mark, in the order below.
    bool descending;
  };
  const MarkSizeCase cases[] = {
      {"three", 3, false},         {"sixteen", 16, false},       {"seventeen", 17, true},
      {"forty, ascending", 40, false}, {"forty, descending", 40, true}, {"two hundred", 200, false},
  };
  for (const MarkSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(c.blocks + 5);
    auto file = OpenFile(false, 512);
    // Every third block holds an unwritten change from before the mark: the mark copies exactly those.
    int32_t earlier = 0;
    for (int32_t n = 1; n <= c.blocks; n += 3, ++earlier) Change(*file, n, 0xE0);
    const int32_t listed = file->WriteBufferCount();

    file->BeginWriteMark();
    for (int32_t round = 0; round < 3; ++round) {
      for (int32_t i = 0; i < c.blocks; ++i) {
        const int32_t n = c.descending ? c.blocks - i : i + 1;
        if (round == 1) {
          Touch(*file, n);
        } else {
          Change(*file, n, static_cast<uint8_t>(0x10 + round));
        }
      }
      EXPECT_EQ(file->WriteMarkBlocks(), c.blocks);
      EXPECT_EQ(file->WriteMarkCopies(), earlier);
    }
    Change(*file, c.blocks + 6, 0xA1);  // Appended: the write's own.
    EXPECT_EQ(file->WriteMarkBlocks(), c.blocks);
    file->RollbackWriteMark();

    EXPECT_FALSE(file->WriteMarkActive());
    EXPECT_EQ(file->IOBlocksUsed(), c.blocks + 5);
    EXPECT_EQ(file->WriteBufferCount(), listed);
    for (int32_t n = 1; n <= c.blocks; ++n) {
      const bool changed_before = (n - 1) % 3 == 0;
      EXPECT_EQ(Touch(*file, n)->Buffer()[7], changed_before ? 0xE0 : n) << "block " << n;
    }
    // The next mark starts empty and notes its blocks afresh.
    file->BeginWriteMark();
    Change(*file, 2, 0x22);
    EXPECT_EQ(file->WriteMarkBlocks(), 1);
    file->EndWriteMark();
  }
}

TEST_F(BlockCacheTest, EndWriteMarkKeepsTheChanges) {
  MakeFile(10);
  auto file = OpenFile(false);
  file->BeginWriteMark();
  Change(*file, 2, 0x22);
  Change(*file, 11, 0xB1);
  file->EndWriteMark();
  file->RollbackWriteMark();  // Nothing without a mark.
  EXPECT_EQ(file->IOBlocksUsed(), 11);
  EXPECT_TRUE(file->FlushBuffers());
  EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), (std::vector{Blocks(2, 1), Blocks(11, 1)}));
}

// Under a mark an exclusive cache of dirty buffers grows rather than writing part of the write to make room; a
// flush ends the mark, so that what it wrote is never rolled back in the cache alone.
TEST_F(BlockCacheTest, AMarkedExclusiveCacheGrowsAndAFlushEndsTheMark) {
  MakeFile(20);
  auto file = OpenFile(true, 4, 4);
  file->BeginWriteMark();
  for (int32_t n = 1; n <= 5; ++n) Change(*file, n, static_cast<uint8_t>(0xA0 + n));
  EXPECT_TRUE(Calls(TZODAVEOSCall::kWrite).empty());
  EXPECT_EQ(file->BufferCount(), 5);
  EXPECT_EQ(file->BufferCapacity(), 8);
  file->RollbackWriteMark();
  EXPECT_EQ(file->WriteBufferCount(), 0);
  EXPECT_FALSE(file->FlushBuffers());

  file->BeginWriteMark();
  Change(*file, 7, 0x77);
  EXPECT_TRUE(file->FlushBuffers());
  EXPECT_FALSE(file->WriteMarkActive());
  file->RollbackWriteMark();
  EXPECT_EQ(static_cast<uint8_t>(test_support::ReadFileBytes(path_)[Blocks(7, 1).first]), 0x77);
  EXPECT_EQ(file->FindCachedBuffer(7)->Buffer()[0], 0x77);
}

// A cache dropped during the mark leaves nothing to put back but the header, which the rollback reads anew; a
// block the write appended and still holds lives on, out of the cache, until it is given back.
TEST_F(BlockCacheTest, RollbackAfterADroppedCacheAndWithALentAppendedBlock) {
  MakeFile(10);
  auto file = OpenFile(false);
  file->BeginWriteMark();
  Change(*file, 4, 0x44);
  Change(*file, 11, 0xB1);
  file->FreeBuffers();
  EXPECT_EQ(file->IOBlocksUsed(), 11);
  file->RollbackWriteMark();
  EXPECT_EQ(file->IOBlocksUsed(), 10);
  EXPECT_EQ(Touch(*file, 4)->Buffer()[0], 4);

  file->BeginWriteMark();
  TZODAVEBuffer* held = nullptr;
  ASSERT_TRUE(file->GetBuffer(&cursor_, 0, 11, false, kReadDirectionNone, held));
  held->Buffer()[0] = 0xB2;
  held->SetIsDirty(true);
  file->RollbackWriteMark();
  EXPECT_EQ(file->FindCachedBuffer(11), nullptr);
  EXPECT_EQ(held->Buffer()[0], 0xB2);  // Still valid for its borrower.
  file->PutBuffer(held);
  EXPECT_EQ(file->WriteBufferCount(), 0);
  EXPECT_FALSE(file->FlushBuffers());
}

// The least recently used idle block is the one a new block takes, also for a block used again in between.
TEST_F(BlockCacheTest, ANewBlockTakesTheLeastRecentlyUsedIdleBlock) {
  MakeFile(20);
  auto file = OpenFile(false, 4);
  for (int32_t n : {1, 2, 3, 4}) Touch(*file, n);
  for (const auto& [touched, added, reused] : {std::tuple{1, 10, 2}, std::tuple{3, 11, 4}, std::tuple{10, 12, 1}}) {
    SCOPED_TRACE(added);
    Touch(*file, touched);
    Touch(*file, added);
    EXPECT_EQ(file->BufferCount(), 4);
    EXPECT_EQ(file->FindCachedBuffer(reused), nullptr);
    EXPECT_EQ(file->FindCachedBuffer(added)->Buffer()[0], added);
  }
  EXPECT_EQ(file->FirstBuffer()->Number(), 12);
  file->CloseFile();
}

// The search for a reusable buffer skips the list's tail it found busy before: whatever makes a buffer of that
// tail idle and clean again, or moves one out of it, must let the next search find the least recently used idle
// clean buffer exactly as a walk of the whole list would.
TEST_F(BlockCacheTest, AReusableBufferIsFoundAfterTheBusyTailChanges) {
  struct Case {
    const char* name;
    std::function<void(BlockFile&, TZODAVEBuffer*&)> step;
    int32_t reused;  // The block whose buffer the next new block takes, 0 when the cache grows instead.
  };
  const std::vector<Case> cases = {
      {"a busy block is given back clean",
       [](BlockFile& file, TZODAVEBuffer*& held) {
         file.PutBuffer(held);
         held = nullptr;
       },
       1},
      {"a flush writes the changed blocks",
       [this](BlockFile& file, TZODAVEBuffer*&) {
         owner_.in_transaction = false;
         EXPECT_TRUE(file.FlushBuffers());
         owner_.in_transaction = true;
       },
       2},
      {"the only idle clean block is changed", [this](BlockFile& file, TZODAVEBuffer*&) { Change(file, 5, 0x55); },
       0},
      {"the busy tail's newest block is changed again",
       [this](BlockFile& file, TZODAVEBuffer*&) { Change(file, 4, 0x44); }, 5},
      // Block 3 leaves the tail for the list's front, still changed: the tail left behind is still busy.
      {"a block of the busy tail is used again", [this](BlockFile& file, TZODAVEBuffer*&) { Touch(file, 3); }, 5},
      // The lent block 1 is given back clean and lent again: it stands first now, and block 5 is the idle one.
      {"the busy tail's lent block is given back and lent again",
       [this](BlockFile& file, TZODAVEBuffer*& held) {
         file.PutBuffer(held);
         ASSERT_TRUE(file.GetBuffer(&cursor_, 0, 1, false, kReadDirectionNone, held));
       },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(20);
    auto file = OpenFile(true, 4, 1);
    owner_.in_transaction = true;
    TZODAVEBuffer* held = nullptr;
    ASSERT_TRUE(file->GetBuffer(&cursor_, 0, 1, false, kReadDirectionNone, held));
    for (int32_t n : {2, 3, 4}) Change(*file, n, static_cast<uint8_t>(n));
    // Block 1 lent and 2 to 4 changed: the cache grows for block 5, and the search has walked the whole list.
    Touch(*file, 5);
    ASSERT_EQ(file->BufferCount(), 5);
    c.step(*file, held);
    Touch(*file, 6);
    EXPECT_EQ(file->BufferCount(), c.reused == 0 ? 6 : 5);
    for (int32_t n = 1; n <= 6; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(file->FindCachedBuffer(n) == nullptr, n == c.reused);
    }
    EXPECT_EQ(file->FindCachedBuffer(6)->Buffer()[0], 6);
    file->PutBuffer(held);
    owner_.in_transaction = false;
    file->CloseFile();
  }
}

// Disk forms: a file that keeps them, while old images are kept, gives a listed block's old bytes without an encode
// and writes the form prepared for the journal without encoding the block again.
TEST_F(BlockCacheTest, DiskFormsGiveTheOldBytesAndTheFlushWritesThePreparedForm) {
  MakeFile(4);
  auto file = OpenFile(false);
  file->keeps_disk_forms = true;
  file->SetKeepOldImages(true);
  uint8_t scratch[2 * kBlockSize] = {};
  const auto bytes = [](const uint8_t* at, uint8_t value) {
    return std::vector<uint8_t>(at, at + kBlockSize) == std::vector<uint8_t>(kBlockSize, value);
  };
  Touch(*file, 2);  // Read: the file's bytes kept beside the block.
  EXPECT_EQ(file->DiskFormCount(/*prepared=*/false), 1);
  for (const uint8_t value : {uint8_t{0x77}, uint8_t{0x55}}) {
    SCOPED_TRACE(static_cast<int>(value));
    const uint8_t before = file->FindCachedBuffer(2)->Buffer()[0];
    Change(*file, 2, value);
    const int32_t encodes = file->encodes;
    const TZODAVEBufferedFile::WriteForms forms = file->PrepareWrite(*file->FindCachedBuffer(2), scratch);
    ASSERT_NE(forms.old_form, nullptr);
    EXPECT_TRUE(bytes(forms.old_form, before)) << "the old form is the file's bytes";
    EXPECT_TRUE(bytes(forms.new_form, value));
    EXPECT_EQ(file->DiskFormCount(/*prepared=*/true), 1);
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(file->encodes - encodes, 1) << "the block was encoded again for its write";
    EXPECT_EQ(Calls(TZODAVEOSCall::kWrite).back(), Blocks(2, 1));
    EXPECT_EQ(test_support::ReadFileBytes(path_).substr(kHeaderSize + kBlockSize, kBlockSize),
              std::string(kBlockSize, static_cast<char>(value)));
    // What was written is now the file's bytes.
    EXPECT_EQ(file->DiskFormCount(/*prepared=*/false), 1);
    EXPECT_EQ(file->DiskFormCount(/*prepared=*/true), 0);
  }
  // Without old images kept, nothing is kept beside the blocks.
  file->SetKeepOldImages(false);
  Change(*file, 2, 0x33);
  EXPECT_TRUE(file->FlushBuffers());
  Touch(*file, 3);
  EXPECT_EQ(file->DiskFormCount(/*prepared=*/false), 0);
}

// A guard on the file (a commit's journal) is told the position and length of every write before it is done, as the
// system sees them: a lone block written from its prepared form, a run of two blocks, and a write of the file's own.
TEST_F(BlockCacheTest, AGuardIsToldEachWriteAsTheSystemSeesIt) {
  MakeFile(6);
  auto file = OpenFile(false);
  file->keeps_disk_forms = true;
  file->SetKeepOldImages(true);
  struct RecordingGuard final : TZODAVEFileWriteHook {
    void BeforeWrite(TZODAVEEngineFile&, int64_t position, int32_t num_bytes) override {
      writes.emplace_back(position, num_bytes);
    }
    void SyncBeforeCommit(TZODAVEEngineFile&) override {}
    std::vector<std::pair<int64_t, int64_t>> writes;
  } guard;
  uint8_t scratch[2 * kBlockSize] = {};
  Touch(*file, 2);
  Change(*file, 2, 0x21);
  ASSERT_NE(file->PrepareWrite(*file->FindCachedBuffer(2), scratch).old_form, nullptr);
  Change(*file, 4, 0x41);
  Change(*file, 5, 0x51);
  file->SetWriteHook(&guard);
  EXPECT_TRUE(file->FlushBuffers());
  {
    TZODAVEFileSectionGuard section(*file);
    file->Seek(8, kSeekFromBeginning);
    file->Write("abcd", 4);
  }
  file->SetWriteHook(nullptr);
  std::vector<std::pair<int64_t, int64_t>> expected{Blocks(2, 1), Blocks(4, 2), {8, 4}};
  std::vector<std::pair<int64_t, int64_t>> told = guard.writes;
  std::sort(told.begin(), told.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(told, expected);
  EXPECT_EQ(guard.writes, Calls(TZODAVEOSCall::kWrite)) << "in the order written";
  const std::string bytes = test_support::ReadFileBytes(path_);
  EXPECT_EQ(bytes.substr(8, 4), "abcd");
  EXPECT_EQ(bytes.substr(kHeaderSize + kBlockSize, kBlockSize), std::string(kBlockSize, '\x21'));
  EXPECT_EQ(bytes.substr(kHeaderSize + 3 * kBlockSize, 2 * kBlockSize),
            std::string(kBlockSize, '\x41') + std::string(kBlockSize, '\x51'));
}

TEST_F(BlockCacheTest, APreparedFormIsDroppedWhenItsBlockIsLentAgain) {
  MakeFile(4);
  auto file = OpenFile(false);
  file->keeps_disk_forms = true;
  file->SetKeepOldImages(true);
  uint8_t scratch[2 * kBlockSize] = {};
  Change(*file, 3, 0x77);
  (void)file->PrepareWrite(*file->FindCachedBuffer(3), scratch);
  Change(*file, 3, 0x66);  // A borrower changes it after the journal saw it.
  EXPECT_EQ(file->DiskFormCount(/*prepared=*/true), 0);
  EXPECT_TRUE(file->FlushBuffers());
  EXPECT_EQ(test_support::ReadFileBytes(path_).substr(kHeaderSize + 2 * kBlockSize, kBlockSize),
            std::string(kBlockSize, '\x66'));
}

TEST_F(BlockCacheTest, AWriteBesideTheCacheOrAFailedWriteForgetsTheDiskForms) {
  enum class Event { kHeaderWrite, kBlockWrite, kCut, kFailedWrite };
  const struct {
    const char* name;
    Event event;
    bool kept;  // The disk forms outlive it.
  } cases[] = {{"a write of the header", Event::kHeaderWrite, true},
               {"a write over block 3 beside the cache", Event::kBlockWrite, false},
               {"a cut", Event::kCut, false},
               {"a failed write of the cache", Event::kFailedWrite, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(4);
    auto file = OpenFile(false);
    file->keeps_disk_forms = true;
    file->SetKeepOldImages(true);
    Touch(*file, 1);
    Touch(*file, 3);
    ASSERT_EQ(file->DiskFormCount(/*prepared=*/false), 2);
    const auto write_at = [&](int64_t position, const std::string& bytes) {
      TZODAVEFileSectionGuard section(*file);
      file->Seek(position, kSeekFromBeginning);
      file->Write(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    };
    switch (c.event) {
      case Event::kHeaderWrite: write_at(0, test_support::ReadFileBytes(path_).substr(0, kHeaderSize)); break;
      case Event::kBlockWrite: write_at(kHeaderSize + 2 * kBlockSize, std::string(kBlockSize, 'x')); break;
      case Event::kCut: write_at(kHeaderSize + 4 * kBlockSize, ""); break;
      case Event::kFailedWrite:
        Change(*file, 2, 0x44);
        fault_.FailWriteAt(1);
        EXPECT_EQ(EngineErrorOf([&] { file->FlushBuffers(); }), ZODAVE_WRITEERR);
        break;
    }
    EXPECT_EQ(file->DiskFormCount(/*prepared=*/false), c.kept ? 2 : 0);
    if (!c.kept) {
      // Block 3's old bytes are no longer known: the journal reads them from the file.
      Change(*file, 3, 0x45);
      uint8_t scratch[2 * kBlockSize] = {};
      EXPECT_EQ(file->PrepareWrite(*file->FindCachedBuffer(3), scratch).old_form, nullptr);
    }
  }
}

// Disk forms are kept for at most 1 MiB of blocks and old images for at most 512 KiB, each for at least 64 blocks: a
// commit of 100 blocks of 64 KiB keeps 64 forms, not a second copy of every block it wrote, and a transaction that
// changes 100 blocks copies at most 64 of them; with blocks of 16 KiB a commit of 300 keeps 64 forms and a
// transaction copies at most 64, with blocks of 4 KiB 256 forms and 128 copies. Every block is written as it stands
// all the same, and every old form given is the file's bytes: from a form, from an image, or (beyond both, none
// given) read from the file by the journal. A block whose old bytes are not given and that keeps no form gets no new
// form either: it is encoded once, by its write.
TEST_F(BlockCacheTest, DiskFormsAreKeptForAtMostOneMebibyteAndOldImagesForHalfOfOne) {
  const struct {
    const char* name;
    int32_t block_size;
    int32_t blocks;     // Blocks appended, then changed in each later round.
    bool keeps_disk_forms;
    int32_t forms;      // Disk forms kept after each commit.
    int32_t images;     // Old images kept at most.
    int32_t old_forms;  // Blocks whose old bytes a later round's commit is given.
  } cases[] = {{"a file that keeps disk forms, 64 KiB blocks", 64 * 1024, 100, true, 64, 64, 100},
               {"a file without disk forms, 64 KiB blocks", 64 * 1024, 100, false, 0, 64, 64},
               {"a file that keeps disk forms, 16 KiB blocks", 16 * 1024, 300, true, 64, 64, 128},
               {"a file without disk forms, 16 KiB blocks", 16 * 1024, 300, false, 0, 64, 64},
               {"a file that keeps disk forms, 4 KiB blocks", 4 * 1024, 300, true, 256, 128, 300},
               {"a file without disk forms, 4 KiB blocks", 4 * 1024, 300, false, 0, 128, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t block_size = c.block_size;
    const int32_t blocks = c.blocks;
    MakeFile(0);
    auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/2 * blocks, /*expand=*/64, block_size);
    file->keeps_disk_forms = c.keeps_disk_forms;
    file->SetKeepOldImages(true);
    owner_.in_transaction = true;
    std::vector<uint8_t> scratch(2 * static_cast<size_t>(block_size));
    const auto holds = [block_size](const uint8_t* at, int32_t value) {
      return std::all_of(at, at + block_size, [&](uint8_t b) { return b == static_cast<uint8_t>(value); });
    };
    // Round 0 appends the blocks, each later round changes every one of them under a write mark.
    for (int32_t round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      if (round > 0) file->BeginWriteMark();
      for (int32_t number = 1; number <= blocks; ++number) {
        TZODAVEBuffer* buffer = nullptr;
        ASSERT_TRUE(file->GetBuffer(&cursor_, 0, number, false, kReadDirectionNone, buffer));
        const std::vector<uint8_t> bytes(block_size, static_cast<uint8_t>(number + 100 * round));
        buffer->CopyBuffer(bytes.data());
        file->PutBuffer(buffer);
      }
      if (round > 0) file->EndWriteMark();
      EXPECT_LE(file->OldImageCount(), c.images);
      int32_t listed = 0;
      int32_t old_forms = 0;
      int32_t new_forms = 0;
      const int32_t encodes_before_prepare = file->encodes;
      file->ForEachListedBlock([&](int64_t, TZODAVEBuffer& buffer) {
        ++listed;
        const int32_t number = buffer.Number();
        SCOPED_TRACE(number);
        const TZODAVEBufferedFile::WriteForms forms = file->PrepareWrite(buffer, scratch.data());
        if (forms.new_form != nullptr) {
          ++new_forms;
          EXPECT_TRUE(holds(forms.new_form, number + 100 * round));
        } else {
          EXPECT_EQ(forms.old_form, nullptr) << "old bytes come with the new form to compare them with";
        }
        if (forms.old_form != nullptr) {
          ++old_forms;
          EXPECT_NE(round, 0) << "a new block has no old bytes";
          EXPECT_TRUE(holds(forms.old_form, number + 100 * (round - 1))) << "the old form is the file's bytes";
        }
      });
      ASSERT_EQ(listed, blocks);
      EXPECT_EQ(old_forms, round == 0 ? 0 : c.old_forms);
      // New blocks: only those keeping a form are encoded ahead of their write. Later rounds: every block whose
      // old bytes are given (all of them where forms are kept: a form or an image each).
      EXPECT_EQ(new_forms, round == 0 ? c.forms : c.old_forms);
      EXPECT_EQ(file->DiskFormCount(/*prepared=*/true), c.forms);
      const int32_t encodes_before_flush = file->encodes;
      if (round == 0) {
        EXPECT_EQ(encodes_before_flush - encodes_before_prepare, c.forms) << "only the blocks keeping a form";
      }
      ASSERT_TRUE(file->FlushBuffers());
      EXPECT_EQ(file->encodes - encodes_before_flush, blocks - c.forms) << "the blocks without a prepared form";
      EXPECT_EQ(file->DiskFormCount(/*prepared=*/false), c.forms) << "the forms kept after the commit";
      EXPECT_EQ(file->OldImageCount(), 0) << "the images are stale once written";
      const std::string on_disk = test_support::ReadFileBytes(path_);
      ASSERT_EQ(on_disk.size(), static_cast<size_t>(kHeaderSize + int64_t{blocks} * block_size));
      for (int32_t n = 1; n <= blocks; ++n) {
        const size_t at = static_cast<size_t>(kHeaderSize + int64_t{n - 1} * block_size);
        ASSERT_EQ(on_disk.find_first_not_of(static_cast<char>(n + 100 * round), at),
                  n == blocks ? std::string::npos : at + block_size)
            << "block " << n;
      }
    }
    owner_.in_transaction = false;
    file->CloseFile();
  }
}

// The rooms of the disk forms a closed file held go to the process's spare rooms, and the forms the next opening
// keeps of the blocks it reads take them instead of new memory; each form holds the block's bytes on the disk.
TEST_F(BlockCacheTest, TheFormRoomsOfAClosedFileServeTheFormsOfTheNextOpening) {
  while (TakeSpareRoom(0, std::numeric_limits<std::size_t>::max()).capacity() > 0) {
  }
  constexpr int32_t kFormBlock = 4 * 1024;
  constexpr int32_t kFormBlocks = 100;
  constexpr auto kFormBytes = static_cast<std::size_t>(kFormBlocks) * kFormBlock;
  std::string bytes(kHeaderSize, '\0');
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()), kFormBlocks);
  for (int32_t n = 1; n <= kFormBlocks; ++n) bytes.append(kFormBlock, static_cast<char>(n));
  test_support::WriteFileBytes(path_, bytes);
  for (int32_t opening = 0; opening < 3; ++opening) {
    SCOPED_TRACE(opening);
    auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/2 * kFormBlocks, /*expand=*/64, kFormBlock);
    file->keeps_disk_forms = true;
    file->SetKeepOldImages(true);
    owner_.in_transaction = true;
    const std::size_t spare = SpareRoomBytes();
    EXPECT_GE(spare, opening == 0 ? 0 : kFormBytes);
    for (int32_t number = 1; number <= kFormBlocks; ++number) Touch(*file, number);
    EXPECT_EQ(file->DiskFormCount(/*prepared=*/false), kFormBlocks);
    EXPECT_EQ(SpareRoomBytes(), opening == 0 ? spare : spare - kFormBytes) << "every form took a spare room";
    std::vector<uint8_t> scratch(2 * static_cast<size_t>(kFormBlock));
    for (int32_t number = 1; number <= kFormBlocks; ++number) {
      SCOPED_TRACE(number);
      TZODAVEBuffer* buffer = nullptr;
      ASSERT_TRUE(file->GetBuffer(&cursor_, 0, number, false, kReadDirectionNone, buffer));
      const std::vector<uint8_t> changed(kFormBlock, static_cast<uint8_t>(number + opening + 1));
      buffer->CopyBuffer(changed.data());
      file->PutBuffer(buffer);
      const TZODAVEBufferedFile::WriteForms forms = file->PrepareWrite(*file->FindCachedBuffer(number), scratch.data());
      ASSERT_NE(forms.old_form, nullptr);
      ASSERT_EQ(std::count(forms.old_form, forms.old_form + kFormBlock, static_cast<uint8_t>(number + opening)),
                kFormBlock)
          << "the form holds the block's bytes on the disk";
    }
    ASSERT_TRUE(file->FlushBuffers());
    owner_.in_transaction = false;
    file->CloseFile();
    EXPECT_GE(SpareRoomBytes(), kFormBytes);
    EXPECT_LE(SpareRoomBytes(), kMostSpareRoomBytes);
  }
}

// A transaction's old images: each block lent clean under a write mark keeps, once, the bytes the file holds for it;
// a write of the block forgets its image, whose room the next image takes; every old form given to the journal is
// then that block's own bytes on the disk (blocks changed once, and a block written and changed again).
TEST_F(BlockCacheTest, OldImagesGiveEachBlockItsOwnBytesThroughWritesAndReuse) {
  MakeFile(8);
  auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/64);
  file->SetKeepOldImages(true);
  owner_.in_transaction = true;
  const auto change_under_mark = [&](const std::vector<int32_t>& numbers, uint8_t base) {
    file->BeginWriteMark();
    for (const int32_t number : numbers) {
      Change(*file, number, static_cast<uint8_t>(base + number));
      Change(*file, number, static_cast<uint8_t>(base + number + 1));  // Dirty already: no second image.
    }
    file->EndWriteMark();
  };
  change_under_mark({1, 2, 3, 4}, 0xa0);
  EXPECT_EQ(file->OldImageCount(), 4);
  ASSERT_TRUE(file->FlushBuffers());
  EXPECT_EQ(file->OldImageCount(), 0) << "the images are stale once written";
  // Blocks 5 to 7 clean as the file was made; block 2 clean as the flush wrote it (0xa3).
  change_under_mark({5, 2, 6, 7}, 0x40);
  EXPECT_EQ(file->OldImageCount(), 4);
  uint8_t scratch[2 * kBlockSize] = {};
  const std::string on_disk = test_support::ReadFileBytes(path_);
  std::vector<int32_t> seen;
  file->ForEachListedBlock([&](int64_t, TZODAVEBuffer& buffer) {
    const int32_t number = buffer.Number();
    SCOPED_TRACE(number);
    seen.push_back(number);
    const TZODAVEBufferedFile::WriteForms forms = file->PrepareWrite(buffer, scratch);
    ASSERT_NE(forms.old_form, nullptr);
    const auto at = static_cast<size_t>(kHeaderSize + int64_t{number - 1} * kBlockSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(forms.old_form), kBlockSize), on_disk.substr(at, kBlockSize))
        << "the old form is the file's bytes";
    EXPECT_EQ(forms.old_form[0], number == 2 ? 0xa3 : number);
    ASSERT_NE(forms.new_form, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(forms.new_form), kBlockSize),
              std::string(kBlockSize, static_cast<char>(0x40 + number + 1)));
  });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 5, 6, 7}));
  file->SetKeepOldImages(false);
  EXPECT_EQ(file->OldImageCount(), 0);
  uint8_t unknown[kBlockSize] = {};
  EXPECT_FALSE(file->EncodeOldImage(5, unknown));
  ASSERT_TRUE(file->FlushBuffers());
  owner_.in_transaction = false;
}

// A block's old image is taken once in a transaction, at its first loan under a write mark while it is clean: the
// later writes of the same transaction that lend it again, changed or not, keep that image, the file's bytes, and
// encode nothing more; so does a write that was rolled back.
TEST_F(BlockCacheTest, ATransactionImagesEachBlockOnceAtItsFirstCleanLoan) {
  struct Write {
    std::vector<int32_t> changed;
    std::vector<int32_t> touched;  // Lent and given back unchanged, after the changes.
    bool rolled_back;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    std::vector<int32_t> imaged;  // The blocks with an image at the end, ascending.
  };
  const Case cases[] = {
      {"one write", {{{1, 2, 3}, {}, false}}, {1, 2, 3}},
      {"later writes lend changed blocks again",
       {{{1, 2, 3}, {}, false}, {{2, 3, 4}, {1}, false}, {{1, 4, 5}, {2, 3}, false}},
       {1, 2, 3, 4, 5}},
      {"blocks lent clean, changed by a later write", {{{1}, {2, 3}, false}, {{2, 3}, {1}, false}}, {1, 2, 3}},
      {"a rolled-back write, then its blocks again", {{{1, 2}, {6}, true}, {{2, 3}, {1}, false}}, {1, 2, 3, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFile(8);
    const std::string on_disk = test_support::ReadFileBytes(path_);
    auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/64);
    file->SetKeepOldImages(true);
    owner_.in_transaction = true;
    uint8_t value = 0x40;
    for (const Write& write : c.writes) {
      file->BeginWriteMark();
      for (const int32_t number : write.changed) Change(*file, number, value);
      for (const int32_t number : write.touched) Touch(*file, number);
      if (write.rolled_back) {
        file->RollbackWriteMark();
      } else {
        file->EndWriteMark();
      }
      ++value;
    }
    EXPECT_EQ(file->OldImageCount(), static_cast<int32_t>(c.imaged.size()));
    EXPECT_EQ(file->encodes, static_cast<int32_t>(c.imaged.size())) << "one encode per image";
    for (int32_t number = 1; number <= 8; ++number) {
      SCOPED_TRACE(number);
      uint8_t image[kBlockSize] = {};
      const bool imaged = std::find(c.imaged.begin(), c.imaged.end(), number) != c.imaged.end();
      ASSERT_EQ(file->EncodeOldImage(number, image), imaged);
      if (!imaged) continue;
      const auto at = static_cast<size_t>(kHeaderSize + int64_t{number - 1} * kBlockSize);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(image), kBlockSize), on_disk.substr(at, kBlockSize))
          << "the image is the file's bytes";
    }
    file->SetKeepOldImages(false);
    owner_.in_transaction = false;
  }
}

// A cache of thousands of blocks holds each block's buffer and, beside it, a few bytes: no allocation per block
// besides the buffer's own (a leaf of the table per 64 blocks, its list of leaves growing by doubling), and at most
// 16 bytes per block of bookkeeping (a pointer in the table, the ordered numbers).
TEST_F(BlockCacheTest, ACachedBlockCostsItsBufferAndAFewBytesBeside) {
  MakeFile(0);
  constexpr int32_t kBlocks = 960;  // The file kind takes at most 1,000.
  auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/8192);
  const Allocated before_probe = Allocated::Now();
  std::unique_ptr<TZODAVEBuffer> probe = file->CreateBuffer();
  const Allocated one = Allocated::Now() - before_probe;
  probe.reset();
  ASSERT_GE(one.allocations, 1);
  const Allocated before = Allocated::Now();
  for (int32_t number = 1; number <= kBlocks; ++number) {
    TZODAVEBuffer* buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(&cursor_, 0, number, false, kReadDirectionNone, buffer));
    file->PutBuffer(buffer);
  }
  const Allocated cache = Allocated::Now() - before;
  ASSERT_EQ(file->BufferCount(), kBlocks);
  const int64_t other_allocations = cache.allocations - kBlocks * one.allocations;
  const int64_t other_bytes = cache.live_bytes - kBlocks * one.live_bytes;
  EXPECT_LT(other_allocations, kBlocks / 16);
  EXPECT_LE(other_bytes, int64_t{16} * kBlocks) << other_bytes / kBlocks << " bytes per block";
  // Every block is still found.
  for (const int32_t number : {1, 2, 64, 65, 639, kBlocks}) {
    ASSERT_EQ(file->FindCachedBuffer(number)->Number(), number);
  }
}

// A cached block whose memory form grows to a size the file's rooms hold takes it there, apart from the heap that
// everything else shares, keeping its bytes; a buffer the file did not make for itself takes none; dropping the
// cache gives every room back, so that at most one empty chunk per size stays.
TEST_F(BlockCacheTest, GrownBlocksTakeTheirBytesFromTheFilesRoomsAndADroppedCacheGivesThemBack) {
  constexpr int32_t kGrownBlocks = 40;
  const int32_t grown_sizes[] = {600, 1000, 4096};
  MakeFile(kGrownBlocks);
  auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/64);
  const auto grown_size = [&](int32_t number) { return grown_sizes[number % std::size(grown_sizes)]; };
  for (int32_t number = 1; number <= kGrownBlocks; ++number) {
    TZODAVEBuffer* buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(&cursor_, 0, number, false, kReadDirectionNone, buffer));
    buffer->SetSize(grown_size(number));
    std::fill(buffer->Buffer() + kBlockSize, buffer->Buffer() + buffer->Size(), static_cast<uint8_t>(~number));
    file->PutBuffer(buffer);
  }
  EXPECT_EQ(file->BufferRooms().TakenRooms(), static_cast<std::size_t>(kGrownBlocks));
  EXPECT_GE(file->BufferRooms().ChunkCount(), std::size(grown_sizes));
  for (int32_t number = 1; number <= kGrownBlocks; ++number) {
    const TZODAVEBuffer* buffer = file->FindCachedBuffer(number);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Size(), grown_size(number));
    for (int32_t i = 0; i < buffer->Size(); ++i) {
      ASSERT_EQ(buffer->Buffer()[i], i < kBlockSize ? number : static_cast<uint8_t>(~number)) << number << " " << i;
    }
  }
  {
    std::unique_ptr<TZODAVEBuffer> other = file->CreateBuffer();
    other->SetSize(1000);
    EXPECT_EQ(file->BufferRooms().TakenRooms(), static_cast<std::size_t>(kGrownBlocks));
  }
  file->FreeBuffers();
  EXPECT_EQ(file->BufferCount(), 0);
  EXPECT_EQ(file->BufferRooms().TakenRooms(), 0u);
  EXPECT_LE(file->BufferRooms().ChunkCount(), std::size(grown_sizes));
}

// A shared cache's flush writes its blocks in listing order from the list itself: it allocates the scratch area of
// its run and no copy of the list (a bulk load's commit lists every block it appended), and nothing of the list
// stays after it. The list holds consecutive blocks as one run: listing the changes of 960 cached blocks in a row
// takes a few bytes, where a number per block would take 3,840. The scratch area goes to the process's spare rooms
// after the flush, and the next flush takes it from there instead of allocating one.
TEST_F(BlockCacheTest, AFlushTakesTheWriteListWithoutCopyingIt) {
  // No spare room left by another test: the first flush allocates its area.
  while (TakeSpareRoom(0, std::numeric_limits<std::size_t>::max()).capacity() > 0) {
  }
  MakeFile(0);
  constexpr int32_t kBlocks = 960;  // The file kind takes at most 1,000.
  auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/8192);
  for (int32_t number = 1; number <= kBlocks; ++number) {
    TZODAVEBuffer* buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(&cursor_, 0, number, false, kReadDirectionNone, buffer));
    file->PutBuffer(buffer);
  }
  const auto list = static_cast<int64_t>(kBlocks * sizeof(int32_t));  // A plain list of the numbers.
  const Allocated before_listing = Allocated::Now();
  for (int32_t number = 1; number <= kBlocks; ++number) Change(*file, number, static_cast<uint8_t>(number));
  const Allocated listing = Allocated::Now() - before_listing;
  ASSERT_EQ(file->WriteBufferCount(), kBlocks);
  EXPECT_LE(listing.live_bytes, 64) << "the blocks of one run listed for writing";
  fault_.ClearCallLog();
  const std::size_t spare_before = SpareRoomBytes();
  const Allocated before = Allocated::Now();
  ASSERT_TRUE(file->FlushBuffers());
  const Allocated flush = Allocated::Now() - before;
  const int64_t scratch = int64_t{kBlocks} * kBlockSize;  // One run of consecutive blocks.
  EXPECT_GE(flush.allocated_bytes, scratch);
  EXPECT_LT(flush.allocated_bytes - scratch, list / 2) << "a copy of the list takes " << list << " bytes";
  // What stays is the area, kept as a spare room.
  const auto kept = static_cast<int64_t>(SpareRoomBytes() - spare_before);
  EXPECT_GE(kept, scratch);
  EXPECT_LT(flush.live_bytes - kept, list / 2);
  EXPECT_EQ(file->WriteBufferCount(), 0);
  EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), (std::vector{Blocks(1, kBlocks)}));
  for (const int32_t number : {1, 480, kBlocks}) {
    EXPECT_FALSE(file->FindCachedBuffer(number)->IsDirty()) << number;
  }

  // The next flush of the same blocks writes them alike from the spare area.
  for (int32_t number = 1; number <= kBlocks; ++number) Change(*file, number, static_cast<uint8_t>(number + 1));
  fault_.ClearCallLog();
  const Allocated before_again = Allocated::Now();
  ASSERT_TRUE(file->FlushBuffers());
  const Allocated again = Allocated::Now() - before_again;
  EXPECT_LT(again.allocated_bytes, list / 2) << "the area allocated again";
  EXPECT_LT(again.live_bytes, list / 2);
  EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), (std::vector{Blocks(1, kBlocks)}));
  EXPECT_EQ(SpareRoomBytes(), spare_before + static_cast<std::size_t>(kept));
}

// A transaction's flush forgets the image of each block it writes; the slots of the forgotten images are listed
// for reuse in their own bytes, so that the flush allocates nothing for them (a list of them, grown by doubling,
// took fresh memory in every big commit), and the images the transaction takes after it, in the other order, fill
// those slots, each block's the bytes the flush wrote.
TEST_F(BlockCacheTest, AFlushForgetsTheImagesOfTheBlocksItWritesWithoutAllocatingAndTheirSlotsServeAgain) {
  // No spare room left by another test: the flush allocates its area.
  while (TakeSpareRoom(0, std::numeric_limits<std::size_t>::max()).capacity() > 0) {
  }
  constexpr int32_t kBlocks = 900;  // The file kind takes at most 1,000.
  MakeFile(kBlocks);
  auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/8192);
  file->SetKeepOldImages(true);
  owner_.in_transaction = true;
  file->BeginWriteMark();
  for (int32_t number = 1; number <= kBlocks; ++number) Change(*file, number, static_cast<uint8_t>(number + 1));
  file->EndWriteMark();
  ASSERT_EQ(file->OldImageCount(), kBlocks);
  const auto slot_list = static_cast<int64_t>(kBlocks * sizeof(uint32_t));  // A plain list of the slots.
  const Allocated before = Allocated::Now();
  ASSERT_TRUE(file->FlushBuffers());
  const Allocated flush = Allocated::Now() - before;
  EXPECT_EQ(file->OldImageCount(), 0);
  const int64_t area = int64_t{kBlocks} * kBlockSize;  // One run of consecutive blocks.
  EXPECT_GE(flush.allocated_bytes, area);
  EXPECT_LT(flush.allocated_bytes - area, slot_list / 2) << "a list of the free slots takes " << slot_list;

  const std::string on_disk = test_support::ReadFileBytes(path_);
  file->BeginWriteMark();
  for (int32_t number = kBlocks; number >= 1; --number) Change(*file, number, static_cast<uint8_t>(number + 7));
  file->EndWriteMark();
  ASSERT_EQ(file->OldImageCount(), kBlocks);
  for (int32_t number = 1; number <= kBlocks; ++number) {
    SCOPED_TRACE(number);
    uint8_t image[kBlockSize] = {};
    ASSERT_TRUE(file->EncodeOldImage(number, image));
    const auto at = static_cast<size_t>(kHeaderSize + int64_t{number - 1} * kBlockSize);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(image), kBlockSize), on_disk.substr(at, kBlockSize));
    ASSERT_EQ(image[0], static_cast<uint8_t>(number + 1));
  }
  file->SetKeepOldImages(false);
  ASSERT_TRUE(file->FlushBuffers());
  owner_.in_transaction = false;
  // The chunks the images gave up are not left to the process's other tests.
  while (TakeSpareImageChunk(size_t{64} * static_cast<size_t>(kBlockSize)) != nullptr) {
  }
}

// A guarded file's flush (a commit's) that finds no spare room (spare_memory.h) for its area writes from the room its
// guard lends, whatever its size (a short one grows to the run), asks for it once for all its runs and gives it back
// after, leaving the spare rooms as they were; a guard with nothing to lend leaves the flush to allocate its area as
// before, given to the spare rooms after. A commit that forgets the file's images before its flush leaves the flush
// none to forget.
TEST_F(BlockCacheTest, AGuardedFlushWritesFromTheRoomItsGuardLendsAndGivesItBack) {
  struct LendingGuard final : TZODAVEFileWriteHook {
    void BeforeWrite(TZODAVEEngineFile&, int64_t, int32_t) override {}
    void SyncBeforeCommit(TZODAVEEngineFile&) override {}
    std::vector<uint8_t> LendWriteRoom() override {
      ++lends;
      return std::move(room);
    }
    void ReturnWriteRoom(std::vector<uint8_t>&& returned) override {
      ++returns;
      room = std::move(returned);
    }
    std::vector<uint8_t> room;
    int lends = 0;
    int returns = 0;
  };
  struct Case {
    const char* name;
    std::size_t lent;  // The guard's room's size; 0: none to lend.
  };
  constexpr int32_t kBlocks = 960;  // The file kind takes at most 1,000.
  constexpr int32_t kGapFrom = 561;  // Blocks 561 to 660 stay: two runs, the longer first.
  constexpr int32_t kGapTo = 660;
  constexpr std::size_t kRunBytes = std::size_t{kGapFrom - 1} * kBlockSize;  // The longer run.
  const Case cases[] = {{"a room longer than the runs", 64 * 1024}, {"a room shorter than a run", 4 * 1024},
                        {"no room to lend", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (TakeSpareRoom(0, std::numeric_limits<std::size_t>::max()).capacity() > 0) {
    }
    MakeFile(kBlocks);
    auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/8192);
    file->SetKeepOldImages(true);
    owner_.in_transaction = true;
    file->BeginWriteMark();
    for (int32_t number = 1; number <= kBlocks; ++number) {
      if (number < kGapFrom || number > kGapTo) Change(*file, number, static_cast<uint8_t>(number + 3));
    }
    file->EndWriteMark();
    ASSERT_EQ(file->OldImageCount(), kBlocks - (kGapTo - kGapFrom + 1));
    file->ForgetOldImages();
    EXPECT_EQ(file->OldImageCount(), 0);
    LendingGuard guard;
    guard.room.resize(c.lent);
    const uint8_t* const lent = guard.room.data();
    file->SetWriteHook(&guard);
    fault_.ClearCallLog();
    const std::size_t spare_before = SpareRoomBytes();
    const Allocated before = Allocated::Now();
    ASSERT_TRUE(file->FlushBuffers());
    const Allocated flush = Allocated::Now() - before;
    file->SetWriteHook(nullptr);
    EXPECT_EQ(Calls(TZODAVEOSCall::kWrite),
              (std::vector{Blocks(1, kGapFrom - 1), Blocks(kGapTo + 1, kBlocks - kGapTo)}));
    EXPECT_EQ(guard.lends, 1) << "one room for every run of the flush";
    if (c.lent == 0) {
      EXPECT_EQ(guard.returns, 0);
      EXPECT_GE(flush.allocated_bytes, static_cast<int64_t>(kRunBytes));
      EXPECT_GE(SpareRoomBytes(), spare_before + kRunBytes) << "the area kept as a spare room";
    } else {
      EXPECT_EQ(guard.returns, 1);
      EXPECT_GE(guard.room.capacity(), std::max(c.lent, kRunBytes));
      EXPECT_EQ(SpareRoomBytes(), spare_before);
      if (c.lent >= kRunBytes) {
        EXPECT_EQ(guard.room.data(), lent) << "the room lent comes back";
        EXPECT_LT(flush.allocated_bytes, static_cast<int64_t>(kRunBytes / 4)) << "an area of the flush's own";
      }
    }
    const std::string bytes = test_support::ReadFileBytes(path_);
    for (int32_t number = 1; number <= kBlocks; ++number) {
      const bool changed = number < kGapFrom || number > kGapTo;
      const auto at = static_cast<size_t>(kHeaderSize + int64_t{number - 1} * kBlockSize);
      ASSERT_EQ(static_cast<uint8_t>(bytes[at]), static_cast<uint8_t>(changed ? number + 3 : number))
          << "block " << number;
    }
    file->SetKeepOldImages(false);
    owner_.in_transaction = false;
    file.reset();
  }
  while (TakeSpareImageChunk(size_t{64} * static_cast<size_t>(kBlockSize)) != nullptr) {
  }
}

// A run of consecutive blocks longer than 64 KiB is written in pieces of at most 64 KiB (at least one block each),
// each a run of its own, all encoded into one scratch area in turn, so that no write needs an area as big as the run:
// 40 blocks of 4 KiB go out as 16, 16 and 8 blocks, of 5,000 bytes as 13, 13, 13 and 1, and a block as big as a
// piece or bigger alone.
TEST_F(BlockCacheTest, ALongRunIsWrittenInPiecesOfAtMost64KiB) {
  struct Case {
    int32_t block;
    std::vector<int32_t> pieces;  // Blocks per write, in order.
  };
  const Case cases[] = {
      {4 * 1024, {16, 16, 8}},
      {5000, {13, 13, 13, 1}},
      {64 * 1024, std::vector<int32_t>(40, 1)},
      {96 * 1024, std::vector<int32_t>(40, 1)},
  };
  constexpr int32_t kBlocks = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    MakeFile(0);
    auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/64, /*expand=*/64, c.block);
    for (int32_t number = 1; number <= kBlocks; ++number) {
      TZODAVEBuffer* buffer = nullptr;
      ASSERT_TRUE(file->GetBuffer(&cursor_, 0, number, false, kReadDirectionNone, buffer));
      const std::vector<uint8_t> bytes(static_cast<size_t>(c.block), static_cast<uint8_t>(number));
      buffer->CopyBuffer(bytes.data());
      file->PutBuffer(buffer);
    }
    fault_.ClearCallLog();
    ASSERT_TRUE(file->FlushBuffers());
    std::vector<std::pair<int64_t, int64_t>> writes;
    int64_t at = kHeaderSize;
    for (const int32_t blocks : c.pieces) {
      writes.emplace_back(at, int64_t{blocks} * c.block);
      at += int64_t{blocks} * c.block;
    }
    EXPECT_EQ(Calls(TZODAVEOSCall::kWrite), writes);
    EXPECT_EQ(file->Writes(), c.pieces.size());
    EXPECT_EQ(file->WriteBufferCount(), 0);
    const std::string on_disk = test_support::ReadFileBytes(path_);
    ASSERT_EQ(on_disk.size(), static_cast<size_t>(kHeaderSize + int64_t{kBlocks} * c.block));
    for (int32_t number = 1; number <= kBlocks; ++number) {
      const size_t first = static_cast<size_t>(kHeaderSize + int64_t{number - 1} * c.block);
      ASSERT_EQ(on_disk.find_first_not_of(static_cast<char>(number), first),
                number == kBlocks ? std::string::npos : first + static_cast<size_t>(c.block))
          << "block " << number;
    }
    file.reset();
  }
}

// A read-ahead run longer than a mebibyte is read in pieces of at most one, in the order its blocks are handled
// (from the end farthest from the requested block), so that the read's scratch area stays small beside the cache.
// The run is still one miss and one read, and caches every block of it with its bytes.
TEST_F(BlockCacheTest, ALongReadAheadRunIsReadInPiecesOfAtMostOneMebibyte) {
  constexpr int32_t kBigBlock = 64 * 1024;
  constexpr int32_t kBlocks = 40;
  const auto blocks = [](int32_t first, int32_t count) {
    return std::pair<int64_t, int64_t>{kHeaderSize + int64_t{first - 1} * kBigBlock, int64_t{count} * kBigBlock};
  };
  struct Case {
    const char* name;
    int32_t number;
    uint8_t direction;
    std::vector<std::pair<int64_t, int64_t>> reads;
  };
  const Case cases[] = {
      {"forward", 1, kReadDirectionForward, {blocks(33, 8), blocks(17, 16), blocks(1, 16)}},
      {"backward", kBlocks, kReadDirectionBackward, {blocks(1, 16), blocks(17, 16), blocks(33, 8)}},
      {"forward within one piece", 30, kReadDirectionForward, {blocks(30, 11)}},
  };
  std::string bytes(kHeaderSize, '\0');
  PutLittleEndian<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()), kBlocks);
  for (int32_t n = 1; n <= kBlocks; ++n) bytes.append(kBigBlock, static_cast<char>(n));
  test_support::WriteFileBytes(path_, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = OpenFile(/*exclusive=*/false, /*max_buffers=*/64, /*expand=*/64, kBigBlock);
    cursor_.read_ahead = kBlocks;
    TZODAVEBuffer* buffer = Touch(*file, c.number, true, c.direction);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Number(), c.number);
    EXPECT_EQ(file->FirstBuffer(), buffer);
    EXPECT_EQ(Calls(TZODAVEOSCall::kRead), c.reads);
    EXPECT_EQ(file->CacheMisses(), 1u);
    EXPECT_EQ(file->Reads(), 1u);
    int64_t run_bytes = 0;
    for (const auto& read : c.reads) run_bytes += read.second;
    EXPECT_EQ(file->TotalReads(), static_cast<uint64_t>(run_bytes));
    EXPECT_EQ(file->BufferCount(), run_bytes / kBigBlock);
    for (const auto& read : c.reads) {
      const auto first = static_cast<int32_t>((read.first - kHeaderSize) / kBigBlock) + 1;
      for (int32_t n = first; n < first + read.second / kBigBlock; ++n) {
        const TZODAVEBuffer* cached = file->FindCachedBuffer(n);
        ASSERT_NE(cached, nullptr) << n;
        EXPECT_EQ(cached->Buffer()[0], n) << n;
        EXPECT_EQ(cached->Buffer()[kBigBlock - 1], n) << n;
      }
    }
    // Every block of the run counts as read: a look-up of any of them is a hit.
    fault_.ClearCallLog();
    EXPECT_EQ(Touch(*file, c.direction == kReadDirectionBackward ? 1 : kBlocks)->Buffer()[1],
              c.direction == kReadDirectionBackward ? 1 : kBlocks);
    EXPECT_TRUE(Calls(TZODAVEOSCall::kRead).empty());
    EXPECT_EQ(file->CacheMisses(), 1u);
  }
}

}  // namespace
}  // namespace orvelle::db
