// The lock file's table list: its bytes (checked against Python's struct), bounded reading, appends by another
// process or another lock manager, names without case, the 4,096-table limit, a helper killed while it creates the
// file or appends to it, a deleted lock file, and the in-memory database's lock file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <thread>

#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/lock_file_list.h"
#include "db/engine/locks/tests/lock_test_rig.h"
#include "db/engine/tests/support/helper_process.h"

namespace orvelle::db::engine_testing {
namespace {

using test_support::EngineHelperProcess;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// The lock file a new database on `folder` must get, made by Python: update count 1 and the folder's data files
// ("*.dat" without case, not hidden) in the order the system lists them.
std::string FreshLockFileOf(const std::string& folder) {
  // Builds the expected bytes without the engine's own writer: two little-endian 32-bit numbers,
  // the update count and a length that counts its own 4 bytes, then a length byte and the name for
  // each table. A single table "ab" gives a length of 4 + 3 = 7 and a file of 11 bytes.
  constexpr const char* kScript = R"(
import os, struct, sys
folder = sys.argv[1]
names = [n[:-4].encode() for n in os.listdir(folder)
         if not n.startswith(".") and n.lower().endswith(".dat") and os.path.isfile(os.path.join(folder, n))]
body = b"".join(struct.pack("<B", len(n)) + n for n in names)
sys.stdout.buffer.write(struct.pack("<ii", 1, 4 + len(body)) + body)
)";
  const test_support::PythonResult run = test_support::RunPython({.script = kScript, .args = {folder}});
  EXPECT_TRUE(test_support::PythonSucceeded(run));
  return run.out;
}

// Besides collecting the names, this checks for every caller that IDs run from 1 without gaps in
// list order.
std::vector<std::string> NamesOf(TZODAVEDatabaseLockManager& manager) {
  std::vector<std::string> names;
  for (int i = 0; i < manager.TableCount(); ++i) {
    EXPECT_EQ(manager.Table(i).TableID(), i + 1);
    names.push_back(manager.Table(i).TableName());
  }
  return names;
}

TEST(LockFileTest, NewLockFileListsTheFolderTables) {
  LockRig rig;
  for (const char* name : {"orders", "Kunden", "äpfel", "ITEMS"}) rig.MakeTable(name);
  WriteFileBytes(rig.dir / "notes.txt", "");
  WriteFileBytes(rig.dir / "orders.idx", "");
  // The name does end in ".dat", so only the leading dot keeps it out of the list; the two files
  // before it are kept out by their extensions.
  WriteFileBytes(rig.dir / ".hidden.dat", "");
  auto manager = rig.Open();
  EXPECT_FALSE(manager->ReadOnly());
  // Computed from the same folder after Open, so the comparison holds in whatever order the file
  // system lists the names. The lock file itself is there by now, but its extension keeps it out.
  const std::string expected = FreshLockFileOf(rig.dir.path());
  EXPECT_EQ(ReadFileBytes(rig.LockFilePath()), expected);
  EXPECT_EQ(manager->TableCount(), 4);
  EXPECT_EQ(NamesOf(*manager).size(), 4u);
  // The file was written under another name and moved into place: nothing else is left in the folder.
  EXPECT_EQ(rig.dir.Files(), (std::vector<std::string>{".hidden.dat", "ITEMS.dat", "Kunden.dat", "notes.txt",
                                                       "orders.dat", "orders.idx", "zodave.lck", "äpfel.dat"}));
}

TEST(LockFileTest, ReadingIsBounded) {
  // An 8-byte head, then "\x01a" and "\x04bbbb": 15 bytes in the file, with a stored length of 4 +
  // 7 = 11.
  const std::string two = LockFileImage(3, {"a", "bbbb"});
  std::string crossing = LockFileImage(3, {"a"});  // Length 6: its one entry, "\x01a".
  // Byte 8 is the first entry's length byte. It now claims 5 name bytes, which the appended "xxxx"
  // does supply, but the stored length of 6 ends the list after "a". The file is thus long enough
  // and only the length is violated.
  crossing[8] = 5;
  crossing += "xxxx";
  std::string short_length = two, long_length = two, negative_length = two;
  // Changes the low byte of the length from 11 to 3, less than the length field itself takes.
  short_length[4] = 3;
  negative_length.replace(4, 4, std::string("\x00\x00\x00\x80", 4));  // -2^31.
  long_length.replace(4, 4, std::string("\x05\x00\x10\x00", 4));      // 4 + 4,096 x 256 + 1.
  struct Case {
    const char* name;
    std::string image;
    bool read_only;
    std::vector<std::string> names;  // After Open.
  };
  // Three outcomes are told apart. A list cut off by the end of the file keeps its whole entries:
  // without its last two bytes, "bbbb" is dropped and "a" stays. A length out of range or
  // contradicted by an entry opens read-only. A file too short for the 8-byte head is filled from
  // the folder, which holds "orders".
  const Case cases[] = {
      {"complete list", two, false, {"a", "bbbb"}},
      {"entry torn at the end of the file", two.substr(0, two.size() - 2), false, {"a"}},
      {"length below 4", short_length, true, {}},
      {"length beyond 4 + 4,096 x 256", long_length, true, {}},
      {"negative length", negative_length, true, {}},
      {"entry crossing the length", crossing, true, {}},
      {"empty file", "", false, {"orders"}},
      {"file shorter than its head", std::string("\x01\x00\x00\x00\x04", 5), false, {"orders"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("orders");
    WriteFileBytes(rig.LockFilePath(), c.image);
    auto manager = rig.Open();
    EXPECT_EQ(manager->ReadOnly(), c.read_only);
    if (c.read_only) continue;
    EXPECT_EQ(NamesOf(*manager), c.names);
    // The next append writes the complete list again.
    EXPECT_EQ(manager->AddTable("new").TableID(), static_cast<int>(c.names.size()) + 1);
    std::vector<std::string> names = c.names;
    names.push_back("new");
    // A file without a complete head is started anew with count 1, so the append makes it 2; the
    // other images carry count 3 and go to 4.
    const int32_t count = c.image.size() < kLockFileHeadSize ? 2 : 4;
    EXPECT_EQ(ReadFileBytes(rig.LockFilePath()), LockFileImage(count, names));
  }
}

TEST(LockFileTest, AppendOfAnotherIsLearnedAtTheNextAddTable) {
  struct Case {
    const char* name;
    bool other_process;
  };
  const Case cases[] = {{"another process", true}, {"another lock manager of this process", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("alpha");
    auto a = rig.Open();
    ASSERT_EQ(a->TableCount(), 1);
    // Kept to check that a table's object stays at its address while the list grows, since callers
    // hold on to references to it.
    TZODAVETableLockManager* first = &a->Table(0);
    EngineHelperProcess helper;
    std::unique_ptr<TZODAVEDatabaseLockManager> b;
    std::function<std::string(const std::string&)> add_by_other;
    if (c.other_process) {
      ASSERT_EQ(helper.Send("lockfile-open " + rig.Folder()), "0 1");
      add_by_other = [&](const std::string& name) { return helper.Send("lockfile-add " + name); };
    } else {
      b = rig.Open();
      add_by_other = [&](const std::string& name) { return std::to_string(b->AddTable(name).TableID()); };
    }
    EXPECT_EQ(add_by_other("Beta"), "2");
    EXPECT_EQ(a->TableCount(), 1);  // Not read yet.
    // ID 3 rather than 2 shows that AddTable read the other side's "Beta" before it appended.
    EXPECT_EQ(a->AddTable("gamma").TableID(), 3);
    EXPECT_EQ(NamesOf(*a), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    EXPECT_EQ(&a->Table(0), first);
    EXPECT_EQ(add_by_other("GAMMA"), "3");
    EXPECT_EQ(a->AddTable("BETA").TableID(), 2);
    // The count is 1 from the creation plus one for each of the two appends; the lookups of
    // "GAMMA" and "BETA" found listed names and wrote nothing.
    EXPECT_EQ(ReadFileBytes(rig.LockFilePath()), LockFileImage(3, {"alpha", "Beta", "gamma"}));
  }
}

TEST(LockFileTest, ManagersOnManyThreadsCreateAndAppendAsOne) {
  // Each thread opens its own lock manager at once on a folder without a lock file (one of them creates it, the
  // others open the winner's), then adds names of its own and names every thread adds.
  constexpr int kThreads = 4;
  constexpr int kNames = 12;
  LockRig rig;
  rig.MakeTable("orders");
  // Sized before the threads start, and each thread fills only the map at its own index, so no
  // mutex is needed; the maps are read after the joins.
  std::vector<std::map<std::string, int>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&rig, &ids, t] {
      auto manager = rig.Open();
      for (int i = 0; i < kNames; ++i) {
        for (const std::string& name :
             {"own" + std::to_string(t) + "_" + std::to_string(i), "common" + std::to_string(i)}) {
          ids[t][name] = manager->AddTable(name).TableID();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  auto manager = rig.Open();
  // 1 + 4 x 12 + 12 = 61: the names shared by all threads must be listed once, not once per
  // thread.
  EXPECT_EQ(manager->TableCount(), 1 + kThreads * kNames + kNames);
  EXPECT_EQ(manager->FindTable("orders"), 0);
  for (int t = 0; t < kThreads; ++t) {
    // FindTable gives a 0-based index, hence the + 1. An ID handed out in the middle of the race
    // must still be the name's place in the final list.
    for (const auto& [name, id] : ids[t]) EXPECT_EQ(manager->FindTable(name) + 1, id) << name;
  }
  EXPECT_EQ(rig.dir.Files(), (std::vector<std::string>{"orders.dat", "zodave.lck"}));
}

TEST(LockFileTest, NamesMatchWithoutCase) {
  const std::string long_name(150, 'x');  // 300 bytes of "x" would be cut at 255.
  std::string wide_name;
  // Each "é" is two bytes, so byte 255 would be the first half of the 128th; 127 whole characters
  // make 254 bytes.
  for (int i = 0; i < 200; ++i) wide_name += "é";  // 400 bytes: cut to 254, never inside a character.
  struct Case {
    const char* name;
    std::string listed, asked;
    bool same;
  };
  const Case cases[] = {
      {"ASCII case", "Orders", "ORDERS", true},
      {"case beyond ASCII", "äpfel", "ÄPFEL", true},
      {"a different name", "Orders", "Order", false},
      {"long names cut to 255 bytes", long_name + long_name, long_name + long_name + "y", true},
      {"cut at a character boundary", wide_name, wide_name, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    auto manager = rig.Open();
    TZODAVETableLockManager& listed = manager->AddTable(c.listed);
    EXPECT_LE(listed.TableName().size(), kMaxLockTableName);
    // The cut takes bytes off the end only, and the name keeps the case it was first added with.
    EXPECT_TRUE(c.listed.starts_with(listed.TableName()));
    EXPECT_EQ(&manager->AddTable(c.asked) == &listed, c.same);
    // Where the names differ, the AddTable before this has appended the asked name, so it is found
    // at index 1 instead of 0.
    EXPECT_EQ(manager->FindTable(c.asked) == 0, c.same);
    // What another reader of the file finds.
    auto other = rig.Open();
    EXPECT_EQ(NamesOf(*other), NamesOf(*manager));
  }
  EXPECT_EQ(LockTableName(wide_name).size(), 254u);
}

TEST(LockFileTest, FullListRefusesNewNamesOnly) {
  LockRig rig;
  std::vector<std::string> names;
  // Written straight into the file with one place left, so that the next append takes the last ID
  // and the one after it is refused.
  for (int id = 1; id <= 4095; ++id) names.push_back("t" + std::to_string(id));
  WriteFileBytes(rig.LockFilePath(), LockFileImage(9, names));
  auto manager = rig.Open();
  ASSERT_EQ(manager->TableCount(), 4095);
  EXPECT_EQ(manager->AddTable("last").TableID(), 4096);
  try {
    manager->AddTable("one too many");
    ADD_FAILURE() << "no error";
  } catch (const EZODAVEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ZODAVE_DATABASEFULL);
    EXPECT_EQ(e.ErrorDatabaseName(), rig.owner.ProperDatabaseName());
  }
  // Names already listed are still found in a full list, whatever their case, and the refused name
  // has left nothing behind.
  EXPECT_EQ(manager->AddTable("T17").TableID(), 17);
  EXPECT_EQ(manager->AddTable("LAST").TableID(), 4096);
  EXPECT_EQ(manager->TableCount(), 4096);
  // Others read the full list the same way.
  EXPECT_EQ(rig.Open()->TableCount(), 4096);
}

TEST(LockFileTest, HelperKilledWhileWritingLeavesAUsableLockFile) {
  struct Case {
    const char* name;
    bool lock_file_before;          // The lock file exists before the helper starts.
    std::vector<std::string> stop;  // The helper's stop point: its n-th write.
    const char* command;            // What the helper is doing when it dies.
  };
  // Its entry takes 25 bytes against 14 for "orders" and "kunden" together, so the middle of a
  // list holding all three falls inside this name.
  const std::string torn_name(24, 't');
  const Case cases[] = {
      {"creation: between create and write", false, {"--stop-at", "1", "before"}, "lockfile-open"},
      {"append: between the count and the list", true, {"--stop-at", "2", "before"}, "lockfile-add"},
      {"append: a torn list", true, {"--stop-at", "2", "half"}, "lockfile-add"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("orders");
    rig.MakeTable("kunden");
    // The manager returned here is destroyed at once; the call only serves to create the lock file
    // before the helper starts.
    if (c.lock_file_before) rig.Open();
    const std::string before = ReadFileBytes(rig.LockFilePath());
    {
      EngineHelperProcess helper(c.stop);
      if (std::string(c.command) == "lockfile-add") {
        ASSERT_EQ(helper.Send("lockfile-open " + rig.Folder()), "0 2");
        // The reply is not checked, because the helper is meant to die while it carries out this
        // command.
        helper.Send("lockfile-add " + torn_name);
      } else {
        helper.Send("lockfile-open " + rig.Folder());
      }
      EXPECT_TRUE(helper.WaitKilledBySignal());
    }
    auto manager = rig.Open();
    EXPECT_FALSE(manager->ReadOnly());
    const std::vector<std::string> names = NamesOf(*manager);
    // The name whose append was cut short must not show up, not even in part, and the next new
    // name gets ID 3 in its place.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(manager->AddTable("new").TableID(), 3);
    std::vector<std::string> expected = names;
    expected.push_back("new");
    const std::string image = ReadFileBytes(rig.LockFilePath());
    // Only the entries are compared: the update count in the head depends on how far the killed
    // helper got, so the 0 given to LockFileImage plays no part.
    EXPECT_EQ(image.substr(kLockFileHeadSize), LockFileImage(0, expected).substr(kLockFileHeadSize));
    if (c.lock_file_before) {
      // The entries from before the kill must keep their bytes and places, since other processes
      // derive their lock offsets from those IDs.
      EXPECT_EQ(image.substr(kLockFileHeadSize, before.size() - kLockFileHeadSize), before.substr(kLockFileHeadSize));
    }
  }
}

TEST(LockFileTest, DeletedLockFileRaises10223) {
  struct Case {
    const char* name;
    bool made_again;  // Another process made a new lock file after the deletion.
  };
  const Case cases[] = {{"deleted", false}, {"deleted and made again by another process", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockRig rig;
    rig.MakeTable("orders");
    auto manager = rig.Open();
    // The same call as the one expected to fail below, so the deletion alone makes the difference.
    // The name is listed already: even a lookup that would add nothing must notice that the file
    // is gone.
    EXPECT_EQ(manager->AddTable("orders").TableID(), 1);
    ASSERT_EQ(unlink(rig.LockFilePath().c_str()), 0);
    EngineHelperProcess helper;
    if (c.made_again) {
      // The new file lists the same table under the same path, so neither the path's existence nor
      // the list tells it from the old one. Locks taken in the old file would not meet those of
      // processes using the new one.
      ASSERT_EQ(helper.Send("lockfile-open " + rig.Folder()), "0 1");
    }
    try {
      manager->AddTable("orders");
      ADD_FAILURE() << "no error";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), ZODAVE_LOCKWRITELOCK);
      EXPECT_EQ(e.ErrorDatabaseName(), rig.owner.ProperDatabaseName());
    }
  }
}

TEST(LockFileTest, InMemoryDatabaseKeepsItsLockFileInMemory) {
  LockRig rig;
  TFakeDatabaseOwner memory(rig.engine, "", /*in_memory=*/true);
  memory.memory_tables = {"x", "y"};
  TZODAVEDatabaseLockManager a(memory), b(memory);
  a.Open();
  b.Open();
  EXPECT_FALSE(a.ReadOnly());
  EXPECT_EQ(NamesOf(a), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(a.AddTable("z").TableID(), 3);
  // The second manager finds the name the first one added, so both work on one in-memory file
  // instead of a copy each.
  EXPECT_EQ(b.AddTable("Z").TableID(), 3);
  EXPECT_TRUE(rig.engine.FileExists("zodave.lck", TZODAVEFileStore::kMemory, /*is_hidden=*/true));
  EXPECT_EQ(access("zodave.lck", F_OK), -1);
  // The two managers contend through the in-memory file's lock list.
  rig.engine.Settings().WriteLockTimeout = 1;
  rig.fault.UseTestClock(0);
  EXPECT_TRUE(a.Table(0).ReadLock());
  // The read slot lies inside the region the writer needs whole. By then the writer has its
  // transaction byte and must give it back before the error is raised.
  EXPECT_EQ(EngineErrorOf([&] { b.Table(0).WriteLock(true); }), ZODAVE_WRITELOCK);
  a.Table(0).ReadUnlock();
  // True means that this call took the transaction byte itself, which also shows that the refused
  // attempt did not leave it recorded as held.
  EXPECT_TRUE(b.Table(0).WriteLock(true));
}

}  // namespace
}  // namespace orvelle::db::engine_testing
