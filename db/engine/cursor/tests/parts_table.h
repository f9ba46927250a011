// The "parts" table of the tests in which another user changes a table under a cursor: ID (integer) and Pad (a text
// of 330 bytes, left null), one unique index over both: 337-byte keys, two a leaf on 1,024-byte pages, so its dozen
// records make a tree of several levels. PartsUsers pairs this process's rig with the other user (the engine's test
// helper in a process of its own, or a second database manager of this process, per WithEachPeer), whose cursor is
// open on the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/tests/helper/cursor_commands.h"
#include "db/engine/tests/support/command_peer.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::engine_testing {

inline constexpr int32_t kPartsRecords = 12;
inline constexpr int32_t kPartsIdStep = 10;  // The records hold ID 10, 20, .. 120 in record slots 1 .. 12.

// Makes and fills "parts" through an exclusive cursor, then closes it, so the cursors of a test start with cold
// caches.
inline void CreateParts(CursorRig& rig) {
  TZODAVECursor& creator = rig.Cursor("parts");
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger), Field(2, "Pad", kDataTypeString, 330)};
  TZODAVEIndexDefinitions indexes{};
  indexes[kPrimaryIndexPos] = Index("", {1, 2}, /*unique=*/true);
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                      /*leave_open=*/false);
  creator.OpenCursor();
  {
    RecordWriter writer(creator);
    for (int32_t n = 1; n <= kPartsRecords; ++n) {
      std::vector<uint8_t> record = writer.NewRecord();
      uint8_t id[4];
      PutLittleEndian<int32_t>(id, n * kPartsIdStep);
      creator.PutField(1, record.data(), id);
      writer.Write(record);
    }
    writer.Flush();
  }
  creator.Destroy();
}

// This process's rig with "parts" made, and the other user with its cursor open on it.
struct PartsUsers {
  explicit PartsUsers(bool other_process) : other(other_process, rig.engine, rig.fault) {
    CreateParts(rig);
    EXPECT_EQ(other.Do("cursor-open " + rig.dir.path() + "/ parts"), "ok");
  }
  CursorRig rig;
  CommandPeer<CursorCommands> other;
};

}  // namespace orvelle::db::engine_testing
