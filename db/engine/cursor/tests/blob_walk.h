// The independent BLOB tools run from a test: the walker of a table's BLOB chains (db/engine/tests/tools/blobwalk.py)
// and the writer of sound and damaged chains (blobchains.py), both struct and zlib only. Also the memo table the BLOB
// tests share and the model file the walker compares with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db::engine_testing {

// Runs `script` with sys.argv[1] the tools folder (on sys.path; blobwalk and blobchains imported) and `args` after
// it; `input` on its standard input.
inline test_support::PythonResult RunBlobTools(std::string_view script, const std::vector<std::string>& args,
                                               std::string input = {}) {
  std::string program = "import sys\nsys.path.insert(0, sys.argv[1])\nimport blobwalk\nimport blobchains\n";
  program += script;
  std::vector<std::string> all{EngineToolsFolder()};
  all.insert(all.end(), args.begin(), args.end());
  return test_support::RunPython({.script = program, .args = all, .input = std::move(input)});
}

// The memo tables of the BLOB tests: ID (integer, auto-increment, the primary index) and one BLOB field per entry of
// `compressions` (numbers 2, 3, ...; memos, each with its zlib level), with BLOB blocks of block_size bytes.
inline void CreateMemoTable(CursorRig& rig, std::string_view name, int32_t block_size,
                            const std::vector<uint8_t>& compressions) {
  TZODAVECursor& creator = rig.Cursor(name);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger, 0, kSubTypeAutoInc)};
  for (size_t i = 0; i < compressions.size(); ++i) {
    TZODAVEFieldDefinition memo =
        Field(static_cast<uint16_t>(2 + i), "Memo" + std::to_string(2 + i), kDataTypeBlob, 0, kSubTypeMemo);
    memo.Compression = compressions[i];
    fields.push_back(memo);
  }
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("", {1}, /*unique=*/true);
  creator.CreateTable(0, 1, 0, false, "", "", 4096, block_size, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
  creator.Destroy();
}

// Makes the record whose ID (field 1) is `id` the cursor's current record, through the primary index.
inline bool SetToMemoRecord(TZODAVECursor& cursor, int32_t id) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  uint8_t value[4];
  PutLittleEndian<int32_t>(value, id);
  cursor.PutField(1, record.data(), value);
  TZODAVEKeyBuffer key{};
  cursor.GetKeyValues(record.data(), key.data());
  return cursor.SetToBookmark(key.data(), /*near_set=*/false, /*suppress_change_detection=*/false);
}

// The live BLOB values a test expects, by (RecordID, field number), written as the file blobwalk.read_model reads:
// per value RecordID (int32), field number (uint16), size (int32) little-endian, then the bytes.
inline std::string BlobModelFile(const std::map<std::pair<int32_t, uint16_t>, std::string>& values) {
  std::string out;
  auto put = [&out](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  for (const auto& [key, bytes] : values) {
    put(static_cast<uint32_t>(key.first), 4);
    put(key.second, 2);
    put(bytes.size(), 4);
    out += bytes;
  }
  return out;
}

}  // namespace orvelle::db::engine_testing
