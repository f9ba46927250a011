// A bounded fuzz run over the golden table files in fixtures/: a fixed number of seeded mutations of each (bytes
// flipped, the file cut short or extended), each opened, checked, repaired and read block by block. Every step
// either succeeds or raises an engine error; anything else (another exception, a crash, a sanitizer report) fails.
// After a repair that succeeds and logs nothing it cannot fix, the header check passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/index_file.h"
#include "db/engine/tables/tests/table_fixture_contents.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/engine_error.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using namespace table_fixtures;

constexpr int kMutationsPerFile = 250;
// Blocks read after a repair at most (a repaired header counts only the blocks the file holds).
constexpr int32_t kMaxBlocksRead = 64;

// A small deterministic generator (splitmix64), the same on every platform and standard library.
class Mutator {
 public:
  explicit Mutator(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }

  // One mutation of `bytes`: flips in the header and definitions or anywhere, a cut, an extension, or a mix.
  std::string Mutate(std::string bytes) {
    const size_t kind = Below(4);
    if (kind == 0 || kind == 3) {
      const size_t flips = 1 + Below(8);
      for (size_t i = 0; i < flips && !bytes.empty(); ++i) {
        const size_t at = Below(2) == 0 ? Below(std::min<size_t>(bytes.size(), 200)) : Below(bytes.size());
        bytes[at] = static_cast<char>(Below(3) == 0 ? Next() : bytes[at] ^ static_cast<char>(1u << Below(8)));
      }
    }
    if (kind == 1 || (kind == 3 && Below(2) == 0)) bytes.resize(Below(bytes.size() + 1));
    if (kind == 2 || (kind == 3 && Below(2) == 0)) {
      const size_t extra = 1 + Below(200);
      for (size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<char>(Next()));
    }
    return bytes;
  }

 private:
  uint64_t state_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Runs `step`: 0 when it returned, else the code of the engine error it raised. Any other exception propagates and
// fails the test.
uint16_t Step(const std::function<void()>& step) {
  try {
    step();
    return 0;
  } catch (const EZODAVEEngineError& e) {
    return e.ErrorCode();
  }
}

// Which definition position a block is read for: an index page for its index, anything else for 0.
using PositionOfBlock = std::function<int32_t(const FixtureTable&, int32_t)>;

// Reads every block the file counts (at most kMaxBlocksRead), each a step of its own.
void ReadEveryBlock(TZODAVEBufferedFile& file, const FixtureTable& table, const PositionOfBlock& position_of) {
  const int32_t blocks = std::min(file.IOBlocksUsed(), kMaxBlocksRead);
  for (int32_t n = 1; n <= blocks; ++n) {
    Step([&] {
      TZODAVEBuffer* buffer = nullptr;
      const int32_t pos = position_of ? position_of(table, n) : 0;
      if (file.GetBuffer(nullptr, pos, n, false, kReadDirectionNone, buffer)) file.PutBuffer(buffer);
    });
  }
}

class TableFilesFuzzTest : public ::testing::Test {
 protected:
  // Runs kMutationsPerFile mutations of each table's file with `extension`: open, check, repair (after which the
  // check passes unless the repair logged a finding it cannot fix or leaves to the table repair, or the table's
  // locale is missing), read every block, close. `make` makes the file object for a path and an owner;
  // `position_of` picks the definition position each block is read for.
  template <typename File>
  void Fuzz(const std::string& extension,
            const std::function<std::unique_ptr<File>(FixtureOwner&, const FixtureTable&)>& make,
            const PositionOfBlock& position_of = {}) {
    for (const FixtureTable& table : AllFixtureTables()) {
      SCOPED_TRACE(table.name + extension);
      const std::string golden = test_support::ReadFileBytes(FixturePath(table.name + extension));
      ASSERT_FALSE(golden.empty());
      const std::string path = dir_ / (table.name + extension);
      int opened = 0;
      int repaired = 0;
      for (int i = 0; i < kMutationsPerFile; ++i, ++seed_) {
        SCOPED_TRACE("seed " + std::to_string(seed_));
        Mutator mutator(seed_);
        test_support::WriteFileBytes(path, mutator.Mutate(golden));
        FixtureOwner owner(engine_, table.password);
        std::unique_ptr<File> file = make(owner, table);
        file->SetFileName(path);
        if (Step([&] { file->OpenFile(); }) != 0) continue;
        ++opened;
        Step([&] { file->CheckHeader(); });
        engine_testing::TFakeCursor cursor;
        if (Step([&] { file->RepairHeader(&cursor, false); }) == 0) {
          ++repaired;
          const uint16_t check_error = Step([&] { file->CheckHeader(); });
          // Damaged root page pointers are reported, never changed: the table repair rebuilds those indexes.
          const bool unfixable = std::any_of(cursor.lines.begin(), cursor.lines.end(), [](const std::string& line) {
            return line.ends_with(", error cannot be fixed") || line.starts_with("Invalid root page pointer") ||
                   line.starts_with("Invalid data root page pointer");
          });
          EXPECT_TRUE(unfixable || check_error == 0 || check_error == ZODAVE_CANNOTLOADLDDRV)
              << "header check after a full repair raised " << check_error << " after the repair logged:\n"
              << Joined(cursor.lines);
          ReadEveryBlock(*file, table, position_of);
        }
        Step([&] { file->CloseFile(); });
      }
      // The run reaches past the opening checks.
      EXPECT_GT(opened, kMutationsPerFile / 4);
      EXPECT_GT(repaired, 0);
    }
  }

  TZODAVEEngineManager engine_;
  test_support::TempDir dir_{"orvelle-table-fuzz"};
  uint64_t seed_ = 1;
};

TEST_F(TableFilesFuzzTest, MutatedDataFilesRaiseEngineErrorsOnly) {
  Fuzz<TZODAVEDataFile>(".dat", [&](FixtureOwner& owner, const FixtureTable&) {
    return std::make_unique<TZODAVEDataFile>(engine_, owner);
  });
}

TEST_F(TableFilesFuzzTest, MutatedBlobFilesRaiseEngineErrorsOnly) {
  seed_ = 100000;
  Fuzz<TZODAVEBlobFile>(".blb", [&](FixtureOwner& owner, const FixtureTable& table) {
    return std::make_unique<TZODAVEBlobFile>(engine_, owner, kBlobBlockSize, table.password.has_value());
  });
}

// Each index file beside its table's sound data file; every page is read for the index the golden file gives it.
TEST_F(TableFilesFuzzTest, MutatedIndexFilesRaiseEngineErrorsOnly) {
  seed_ = 200000;
  std::vector<std::unique_ptr<FixtureOwner>> data_owners;
  std::map<std::string, std::unique_ptr<TZODAVEDataFile>> data_files;
  for (const FixtureTable& table : AllFixtureTables()) {
    data_owners.push_back(std::make_unique<FixtureOwner>(engine_, table.password));
    auto& data_file = data_files[table.name];
    data_file = std::make_unique<TZODAVEDataFile>(engine_, *data_owners.back());
    data_file->SetFileName(FixturePath(table.name + ".dat"));
    data_file->OpenFile();
  }
  Fuzz<TZODAVEIndexFile>(
      ".idx",
      [&](FixtureOwner& owner, const FixtureTable& table) {
        return std::make_unique<TZODAVEIndexFile>(engine_, owner, *data_files.at(table.name));
      },
      [](const FixtureTable& table, int32_t n) {
        return n <= static_cast<int32_t>(table.pages.size()) ? table.pages[static_cast<size_t>(n - 1)].index_pos : 0;
      });
  for (auto& [name, data_file] : data_files) data_file->CloseFile();
}

}  // namespace
}  // namespace orvelle::db
