// Torn and lost writes at file level. A small workload appends records (or BLOB blocks) in rounds, each round
// flushing its blocks, writing the header and syncing. The fault layer ends the workload at each of its writes
// (before the write, after it, or half-way through it), or a machine crash drops what was not synced. Afterwards
// the file opens with header checks or raises 8961; never anything else, and never a fault of memory (the suite
// runs under the sanitizers). After the repair and a header write the check passes, and every block of a round
// that completed reads back intact.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_block.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;
using engine_testing::TFakeCursor;
using engine_testing::TFakeTableOwner;

constexpr int kRounds = 3;
constexpr int kBlocksPerRound = 4;
constexpr int32_t kBlobBlockSize = 64;

// One kind of table file under the workload.
struct FileKind {
  const char* name;
  // Creates the file with its header (and definitions) written and synced.
  std::function<void(TZODAVEEngineManager&, TZODAVEBufferedFileOwner&, const std::string&)> create;
  // Opens the file.
  std::function<std::unique_ptr<TZODAVEBufferedFile>(TZODAVEEngineManager&, TZODAVEBufferedFileOwner&,
                                                     const std::string&)>
      open;
  // Fills block `number` for round data (the new block is lent by the cache).
  std::function<void(TZODAVEBuffer&, int32_t number)> fill;
  // Whether the block holds what `fill` put there.
  std::function<bool(const TZODAVEBuffer&, int32_t number)> intact;
  std::function<void(TZODAVEBufferedFile&)> check;
  std::function<bool(TZODAVEBufferedFile&, TZODAVEBufferCursor&)> repair;
  std::function<void(TZODAVEBufferedFile&)> write_definitions;
  bool check_measures_length = false;  // The header check compares the counted blocks with the file's length.
};

void PrintTo(const FileKind& kind, std::ostream* os) { *os << kind.name; }

std::vector<TZODAVEFieldDefinition> Fields() {
  std::vector<TZODAVEFieldDefinition> fields(2);
  fields[0].FieldName = "ID";
  fields[0].DataType = kDataTypeInteger;
  fields[1].FieldName = "Name";
  fields[1].DataType = kDataTypeString;
  fields[1].Length = 20;
  uint16_t offset = 25;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    SetFieldDataSize(fields[i]);
    fields[i].Offset = offset;
    offset = static_cast<uint16_t>(offset + fields[i].DataSize + 1);
  }
  return fields;
}

FileKind DataKind() {
  FileKind kind;
  kind.name = "data file";
  kind.create = [](TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, const std::string& path) {
    TZODAVEDataFile file(engine, owner);
    file.SetFileName(path);
    file.CreateFile();
    file.SetFieldDefinitions(Fields());
    file.UpdateHeader(0, 0, 0, false, {}, "", 1024, 512, 0);
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
    file.Flush();
  };
  kind.open = [](TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, const std::string& path) {
    auto file = std::make_unique<TZODAVEDataFile>(engine, owner);
    file->SetFileName(path);
    file->SetExclusive(true);
    file->OpenFile();
    return std::unique_ptr<TZODAVEBufferedFile>(std::move(file));
  };
  kind.fill = [](TZODAVEBuffer& buffer, int32_t number) {
    auto& record = static_cast<TZODAVERecord&>(buffer);
    record.SetOriginalNumber(number);
    record.SetID(number * 7);
    for (int32_t i = 25; i < record.Size(); ++i) record.Buffer()[i] = static_cast<uint8_t>(number + i);
    record.SetIsDirty(true);
  };
  kind.intact = [](const TZODAVEBuffer& buffer, int32_t number) {
    const auto& record = static_cast<const TZODAVERecord&>(buffer);
    if (record.ID() != number * 7) return false;
    for (int32_t i = 25; i < record.Size(); ++i) {
      if (record.Buffer()[i] != static_cast<uint8_t>(number + i)) return false;
    }
    return true;
  };
  kind.check = [](TZODAVEBufferedFile& file) { static_cast<TZODAVEDataFile&>(file).CheckHeader(); };
  kind.repair = [](TZODAVEBufferedFile& file, TZODAVEBufferCursor& cursor) {
    return static_cast<TZODAVEDataFile&>(file).RepairHeader(&cursor, false);
  };
  kind.write_definitions = [](TZODAVEBufferedFile& file) {
    static_cast<TZODAVEDataFile&>(file).WriteFieldDefinitions();
  };
  kind.check_measures_length = true;
  return kind;
}

FileKind BlobKind() {
  FileKind kind;
  kind.name = "BLOB file";
  kind.create = [](TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, const std::string& path) {
    TZODAVEBlobFile file(engine, owner, kBlobBlockSize, false);
    file.SetFileName(path);
    file.CreateFile();
    file.WriteHeader(true);
    file.Flush();
  };
  kind.open = [](TZODAVEEngineManager& engine, TZODAVEBufferedFileOwner& owner, const std::string& path) {
    auto file = std::make_unique<TZODAVEBlobFile>(engine, owner, kBlobBlockSize, false);
    file->SetFileName(path);
    file->SetExclusive(true);
    file->OpenFile();
    return std::unique_ptr<TZODAVEBufferedFile>(std::move(file));
  };
  kind.fill = [](TZODAVEBuffer& buffer, int32_t number) {
    auto& block = static_cast<TZODAVEBlock&>(buffer);
    std::vector<uint8_t> data(static_cast<size_t>(block.Capacity()), static_cast<uint8_t>(number * 3));
    block.PutBlockData(0, static_cast<uint16_t>(data.size()), data.data());
    block.SetSignature(number);
    block.SetPrevNumber(number - 1);
  };
  kind.intact = [](const TZODAVEBuffer& buffer, int32_t number) {
    const auto& block = static_cast<const TZODAVEBlock&>(buffer);
    if (block.Signature() != number || block.PrevNumber() != number - 1 || block.Length() != block.Capacity()) {
      return false;
    }
    for (int32_t i = 0; i < block.Capacity(); ++i) {
      if (block.Buffer()[i] != static_cast<uint8_t>(number * 3)) return false;
    }
    return true;
  };
  kind.check = [](TZODAVEBufferedFile& file) { static_cast<TZODAVEBlobFile&>(file).CheckHeader(); };
  kind.repair = [](TZODAVEBufferedFile& file, TZODAVEBufferCursor& cursor) {
    return static_cast<TZODAVEBlobFile&>(file).RepairHeader(&cursor, false);
  };
  kind.write_definitions = [](TZODAVEBufferedFile&) {};
  return kind;
}

// Appends kBlocksPerRound blocks per round, then flushes them, writes the header and syncs. `before_sync` runs
// before each round's sync (a crash there loses the round). Returns the rounds that completed; stops at the first
// engine error.
int RunWorkload(TZODAVEBufferedFile& file, const FileKind& kind, const std::function<bool(int)>& crash_before_sync) {
  int completed = 0;
  try {
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kBlocksPerRound; ++i) {
        const int32_t number = file.IOBlocksUsed() + 1;
        TZODAVEBuffer* buffer = nullptr;
        file.GetBuffer(nullptr, 0, number, false, kReadDirectionNone, buffer);
        kind.fill(*buffer, number);
        file.PutBuffer(buffer);
      }
      file.FlushBuffers();
      file.WriteHeader(true);
      if (crash_before_sync && crash_before_sync(round)) return completed;
      file.Flush();
      ++completed;
    }
  } catch (const EZODAVEEngineError&) {
  }
  return completed;
}

// A fresh file of `kind` with its header written and synced, open through a fault layer the test may arm.
struct CrashRig {
  CrashRig(const FileKind& kind, const std::string& path) {
    kind.create(engine, owner, path);
    file = kind.open(engine, owner, path);
  }

  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  TFakeTableOwner owner{"crash", "db"};
  std::unique_ptr<TZODAVEBufferedFile> file;  // Closed first.
};

class TableFilesCrashTest : public ::testing::TestWithParam<FileKind> {
 protected:
  // Opens the file after the crash with a fresh engine, checks, repairs and verifies it.
  void Verify(int completed_rounds) {
    TZODAVEPosixOSLayer posix;
    TZODAVEEngineManager engine(posix);
    TFakeTableOwner owner("crash", "db");
    const FileKind& kind = GetParam();
    {
      auto file = kind.open(engine, owner, path_);
      const uint16_t error = EngineErrorOf([&] { kind.check(*file); });
      EXPECT_TRUE(error == 0 || error == ZODAVE_HEADERCORRUPT) << error;
      if (error != 0) ++header_errors_;
      TFakeCursor cursor;
      kind.repair(*file, cursor);
      file->WriteHeader(true);
      kind.write_definitions(*file);
    }
    auto file = kind.open(engine, owner, path_);
    EXPECT_EQ(EngineErrorOf([&] { kind.check(*file); }), 0);
    const int32_t expected = completed_rounds * kBlocksPerRound;
    ASSERT_GE(file->IOBlocksUsed(), expected);
    for (int32_t number = 1; number <= expected; ++number) {
      TZODAVEBuffer* buffer = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, number, false, kReadDirectionNone, buffer));
      EXPECT_TRUE(kind.intact(*buffer, number)) << "block " << number;
      file->PutBuffer(buffer);
    }
  }

  int header_errors_ = 0;  // Crashes after which the header check failed.
  test_support::TempDir dir_{"orvelle-table-crash"};
  std::string path_ = dir_ / "crash.tbl";
};

TEST_P(TableFilesCrashTest, AStopAtAnyWriteLeavesARepairableFile) {
  const FileKind& kind = GetParam();
  // The writes of an undisturbed workload.
  int writes = 0;
  {
    CrashRig rig(kind, path_);
    const int before = rig.fault.WriteCount();
    EXPECT_EQ(RunWorkload(*rig.file, kind, {}), kRounds);
    writes = rig.fault.WriteCount() - before;
  }
  ASSERT_GT(writes, 0);
  for (const TZODAVEStopMode mode :
       {TZODAVEStopMode::kBeforeWrite, TZODAVEStopMode::kAfterWrite, TZODAVEStopMode::kHalfWrite}) {
    for (int stop = 1; stop <= writes; ++stop) {
      SCOPED_TRACE(testing::Message() << kind.name << ", mode " << static_cast<int>(mode) << ", write " << stop);
      int completed = 0;
      {
        CrashRig rig(kind, path_);
        rig.fault.SetStopPoint(stop, mode);
        completed = RunWorkload(*rig.file, kind, {});
        EXPECT_TRUE(rig.fault.Stopped());
      }
      Verify(completed);
    }
  }
  // Some stops left blocks the header does not count, or a block cut short. (The BLOB file's check only tests its
  // free pointer; its repair measures the length.)
  if (kind.check_measures_length) {
    EXPECT_GT(header_errors_, 0);
  }
}

TEST_P(TableFilesCrashTest, AMachineCrashLosesOnlyUnsyncedRounds) {
  const FileKind& kind = GetParam();
  for (int crash_round = 0; crash_round < kRounds; ++crash_round) {
    SCOPED_TRACE(testing::Message() << kind.name << ", crash in round " << crash_round);
    int completed = 0;
    {
      CrashRig rig(kind, path_);
      completed = RunWorkload(*rig.file, kind, [&](int round) {
        if (round != crash_round) return false;
        rig.fault.DropUnsyncedData();
        return true;
      });
      EXPECT_EQ(completed, crash_round);
    }
    Verify(completed);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TableFilesCrashTest, ::testing::Values(DataKind(), BlobKind()),
                         [](const ::testing::TestParamInfo<FileKind>& info) {
                           return std::string(info.param.name[0] == 'd' ? "DataFile" : "BlobFile");
                         });

}  // namespace
}  // namespace orvelle::db
