// The edge cases of the engine root's file registries and of the files themselves, in one process: sharing and
// handles, exclusive use, create over registered files, names without case, renames, temporary names, listings,
// in-memory contents and locks, read-only files and Reset. One table, one row per edge case.
#include "db/engine/files/file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/memory_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// One test walks a table of rows, and each row is a function run on a fresh Fixture, so
// registries, handle numbers and the folder start over every time. A row opens or creates a file,
// gets a handle number and a pointer to the registered object, and passes both back with the store
// to close it. Disk and memory have separate registries behind the same calls, but an idle
// in-memory file stays registered with its contents, while one on disk drops out at its last
// close. Contents on disk are prepared and checked outside the engine through Put and Get.
constexpr TZODAVEFileStore kFileRegistryDisk = TZODAVEFileStore::kDisk;
constexpr TZODAVEFileStore kMemory = TZODAVEFileStore::kMemory;

// One engine on a fault layer over the POSIX layer (passing everything through unless a row asks), a private
// folder, and short forms of the registry calls.
struct Fixture {
  // Each layer is handed a reference to the one above it here, so this order of declaration is
  // also the order in which they must be built.
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  test_support::TempDir dir{"orvelle-file-registry"};

  std::string Path(const std::string& name) const { return dir / name; }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the row goes on to open it.
  void Put(const std::string& name, const std::string& content) const { std::ofstream(Path(name)) << content; }
  std::string Get(const std::string& name) const { return test_support::ReadFileBytes(Path(name)); }

  struct Opened {
    int32_t handle;
    TZODAVEFile* file;
    // read_only tells that this open ended up without writing, for whatever cause.
    // marked_read_only is set for a file whose own mode forbids writing, and stays false when only
    // the writable open was refused.
    bool read_only;
    bool marked_read_only;
  };
  // On refusal the handle field holds the negated error code, so rows compare it with a handle
  // number or with a code.
  Opened Open(const std::string& name, TZODAVEFileStore store, TZODAVEFileOptions options = {}) {
    TZODAVEOpenedFile opened;
    const int32_t handle = engine.OpenFile(name, store, options, opened);
    return {handle, opened.file, opened.read_only, opened.marked_read_only};
  }
  // CreateFile reports no read-only state, so both flags are plain false here and say nothing
  // about the file.
  Opened Create(const std::string& name, TZODAVEFileStore store, TZODAVEFileOptions options = {}) {
    TZODAVEFile* file = nullptr;
    const int32_t handle = engine.CreateFile(name, store, options, file);
    return {handle, file, false, false};
  }
  // Seek and write are two calls, so the file's section is held across both to keep another user
  // from moving the position in between. Empty text makes a 0-byte write, which sets the file's
  // size to the offset.
  static int32_t WriteAt(TZODAVEFile* file, int32_t handle, int64_t offset, const std::string& text) {
    file->LockFileSection();
    file->Seek(handle, offset, kSeekFromBeginning);
    const int32_t n = file->Write(handle, text.data(), static_cast<int32_t>(text.size()));
    file->UnlockFileSection();
    return n;
  }
  // Cuts the string to the bytes really read, so a short read shows as a shorter string, and both
  // a failed read (-1) and one at the end give an empty string.
  static std::string ReadAt(TZODAVEFile* file, int32_t handle, int64_t offset, int32_t count) {
    std::string bytes(static_cast<size_t>(count), '?');
    file->LockFileSection();
    file->Seek(handle, offset, kSeekFromBeginning);
    const int32_t n = file->Read(handle, bytes.data(), count);
    file->UnlockFileSection();
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  std::vector<std::string> Names(TZODAVEFileStore store, const std::string& mask, bool include_path,
                                 bool include_extensions) {
    rtl::StringList list;
    // The listing must replace what the list held: rows compare whole lists, so this entry would
    // show up if it were kept.
    list.Add("stale");
    engine.GetFileNames(store, mask, include_path, include_extensions, list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    // Sorting makes the result independent of the order in which a folder is read. It goes by byte
    // value, so "Two.DAT" comes before "one.dat".
    std::sort(names.begin(), names.end());
    return names;
  }
};

using Names = std::vector<std::string>;

struct Case {
  const char* name;
  std::function<void(Fixture&)> run;
};

const Case kCases[] = {
    {"two opens share one object with two handle numbers", [](Fixture& f) {
       f.Put("a.dat", "hello");
       const auto first = f.Open(f.Path("a.dat"), kFileRegistryDisk);
       const auto second = f.Open(f.Path("a.dat"), kFileRegistryDisk);
       EXPECT_EQ(first.handle, 1);
       EXPECT_EQ(second.handle, 2);
       EXPECT_EQ(first.file, second.file);
       // The count is of registered objects, not of handles: two opens of one file still make 1.
       EXPECT_EQ(f.engine.Files().FileCount(kFileRegistryDisk), 1);
       EXPECT_EQ(f.engine.CloseFile(first.file, kFileRegistryDisk, first.handle), 0);
       EXPECT_EQ(Fixture::ReadAt(second.file, second.handle, 1, 10), "ello");  // Still usable.
       EXPECT_EQ(f.engine.Files().FileCount(kFileRegistryDisk), 1);
       EXPECT_EQ(f.engine.CloseFile(second.file, kFileRegistryDisk, second.handle), 0);
       EXPECT_EQ(f.engine.Files().FileCount(kFileRegistryDisk), 0);
     }},
    {"handle numbers start at 1 and never repeat", [](Fixture& f) {
       const auto created = f.Create("/mem/h.dat", kMemory);  // A create opens exclusively.
       EXPECT_EQ(created.handle, 1);
       // A refused open uses up no handle number: the next two successful opens get 2 and 3.
       EXPECT_EQ(f.Open("/mem/h.dat", kMemory).handle, -ZODAVE_OSEACCES);
       EXPECT_EQ(f.engine.CloseFile(created.file, kMemory, created.handle), 0);
       const auto a = f.Open("/mem/h.dat", kMemory);
       const auto b = f.Open("/mem/h.dat", kMemory);
       EXPECT_EQ(a.handle, 2);
       EXPECT_EQ(b.handle, 3);
       EXPECT_EQ(f.engine.CloseFile(a.file, kMemory, a.handle), 0);
       // Number 2 was just closed and 3 is still open, yet the next is 4. A released number isn't
       // handed out again, so a stale handle can't be taken for a newer one.
       EXPECT_EQ(f.Open("/mem/h.dat", kMemory).handle, 4);
       EXPECT_EQ(f.engine.CloseFile(a.file, kMemory, a.handle), -ZODAVE_OSENOENT);  // Not open any more.
       EXPECT_EQ(f.engine.CloseFile(nullptr, kMemory, 1), -ZODAVE_OSENOENT);
     }},
    {"exclusive conflicts both ways", [](Fixture& f) {
       f.Put("x.dat", "x");
       const auto shared = f.Open(f.Path("x.dat"), kFileRegistryDisk);
       EXPECT_EQ(f.Open(f.Path("x.dat"), kFileRegistryDisk, {.exclusive = true}).handle, -ZODAVE_OSEACCES);
       EXPECT_EQ(f.engine.CloseFile(shared.file, kFileRegistryDisk, shared.handle), 0);
       const auto exclusive = f.Open(f.Path("x.dat"), kFileRegistryDisk, {.exclusive = true});
       // The handle is 1 again because the last close removed the entry of the file on disk, and
       // the numbering belongs to the registered object. An in-memory entry stays and would count
       // on.
       EXPECT_EQ(exclusive.handle, 1);
       EXPECT_EQ(f.Open(f.Path("x.dat"), kFileRegistryDisk).handle, -ZODAVE_OSEACCES);
       EXPECT_EQ(f.Open(f.Path("x.dat"), kFileRegistryDisk, {.exclusive = true}).handle, -ZODAVE_OSEACCES);
       EXPECT_EQ(f.engine.CloseFile(exclusive.file, kFileRegistryDisk, exclusive.handle), 0);
     }},
    {"creating a registered open file is refused", [](Fixture& f) {
       const auto created = f.Create(f.Path("c.dat"), kFileRegistryDisk);
       EXPECT_EQ(Fixture::WriteAt(created.file, created.handle, 0, "keep"), 4);
       const auto again = f.Create(f.Path("C.DAT"), kFileRegistryDisk);
       EXPECT_EQ(again.handle, -ZODAVE_OSEACCES);
       // A refused create still gives out the registered object, so a caller must judge by the
       // handle and not by the pointer.
       EXPECT_EQ(again.file, created.file);
       EXPECT_EQ(f.engine.CloseFile(created.file, kFileRegistryDisk, created.handle), 0);
       EXPECT_EQ(f.Get("c.dat"), "keep");
     }},
    {"creating a file on disk that exists replaces its contents", [](Fixture& f) {
       f.Put("r.dat", "old contents");
       const auto created = f.Create(f.Path("r.dat"), kFileRegistryDisk);
       EXPECT_EQ(created.handle, 1);
       // The 12 old bytes are gone as soon as the create returns, before anything is written.
       EXPECT_EQ(created.file->FileSize(), 0);
       EXPECT_EQ(f.engine.CloseFile(created.file, kFileRegistryDisk, created.handle), 0);
       EXPECT_EQ(f.Get("r.dat"), "");
     }},
    {"creating a registered idle in-memory file empties it", [](Fixture& f) {
       const auto created = f.Create("/mem/m.dat", kMemory);
       EXPECT_EQ(Fixture::WriteAt(created.file, created.handle, 0, "abc"), 3);
       EXPECT_EQ(f.engine.CloseFile(created.file, kMemory, created.handle), 0);
       const auto reopened = f.Open("/mem/m.dat", kMemory);  // Kept its contents.
       EXPECT_EQ(Fixture::ReadAt(reopened.file, reopened.handle, 0, 10), "abc");
       EXPECT_EQ(f.engine.CloseFile(reopened.file, kMemory, reopened.handle), 0);
       const auto recreated = f.Create("/mem/m.dat", kMemory);
       // The entry and its object are reused, and only the contents are dropped, so the count
       // below stays at 1.
       EXPECT_EQ(recreated.file, created.file);
       EXPECT_EQ(recreated.file->FileSize(), 0);
       EXPECT_EQ(f.engine.Files().FileCount(kMemory), 1);
     }},
    {"an in-memory file that was never created does not exist", [](Fixture& f) {
       const auto opened = f.Open("/mem/none.dat", kMemory);
       EXPECT_EQ(opened.handle, -ZODAVE_OSENOENT);
       EXPECT_EQ(opened.file, nullptr);
       EXPECT_FALSE(f.engine.FileExists("/mem/none.dat", kMemory, false));
       EXPECT_EQ(f.engine.DeleteFile("/mem/none.dat", kMemory), -ZODAVE_OSENOENT);
       EXPECT_EQ(f.engine.RenameFile("/mem/none.dat", kMemory, "/mem/other.dat"), -ZODAVE_OSENOENT);
     }},
    {"a temporary in-memory file goes with its last handle", [](Fixture& f) {
       const auto created = f.Create("/mem/t.dat", kMemory, {.temporary = true});
       EXPECT_TRUE(f.engine.FileExists("/mem/t.dat", kMemory, false));
       EXPECT_EQ(f.engine.CloseFile(created.file, kMemory, created.handle), 0);
       // Without the temporary option the entry would have stayed registered after its last close,
       // as in the row that reopens an idle file.
       EXPECT_FALSE(f.engine.FileExists("/mem/t.dat", kMemory, false));
     }},
    {"a temporary file on disk is deleted at its last close", [](Fixture& f) {
       const auto created = f.Create(f.Path("t.tmp"), kFileRegistryDisk, {.temporary = true});
       EXPECT_EQ(created.handle, 1);
       // Looks at the disk itself while the handle is open: the file has to exist under its name
       // until the close.
       EXPECT_TRUE(std::filesystem::exists(f.Path("t.tmp")));
       EXPECT_EQ(f.engine.CloseFile(created.file, kFileRegistryDisk, created.handle), 0);
       EXPECT_FALSE(std::filesystem::exists(f.Path("t.tmp")));
     }},
    {"names that differ in case or surrounding blanks are one file", [](Fixture& f) {
       const auto memory = f.Create("/mem/Customer.DAT", kMemory);
       EXPECT_EQ(f.engine.CloseFile(memory.file, kMemory, memory.handle), 0);
       EXPECT_EQ(f.Open("  /MEM/customer.dat\t", kMemory).file, memory.file);
       // Refused because the open just above is never closed in this row, so the file is in use
       // under its other spelling.
       EXPECT_EQ(f.Create(" /mem/CUSTOMER.dat ", kMemory).handle, -ZODAVE_OSEACCES);
       std::filesystem::create_directory(f.Path("Data"));
       f.Put("Data/Orders.dat", "x");
       const auto disk = f.Open(f.Path("Data/Orders.dat"), kFileRegistryDisk);
       // On a file system that tells case apart this path doesn't exist, so the open can only
       // succeed by finding the registered entry.
       EXPECT_EQ(f.Open("  " + f.Path("DATA/orders.DAT") + " ", kFileRegistryDisk).file, disk.file);
       EXPECT_EQ(f.engine.Files().FileCount(kFileRegistryDisk), 1);
       int32_t index_pos = -1;
       EXPECT_TRUE(f.engine.FindFile(f.Path("data/ORDERS.dat"), kFileRegistryDisk, index_pos));
       EXPECT_EQ(index_pos, 0);
     }},
    {"renaming onto a registered name is refused, even from an unregistered file", [](Fixture& f) {
       f.Put("a.dat", "A");
       f.Put("b.dat", "B");
       const auto b = f.Open(f.Path("b.dat"), kFileRegistryDisk);
       // a.dat was never opened by the engine, but the target matches the open b.dat once case is
       // ignored, so the target has to be checked even when the source has no entry.
       EXPECT_EQ(f.engine.RenameFile(f.Path("a.dat"), kFileRegistryDisk, f.Path("B.dat")), -ZODAVE_OSEACCES);
       EXPECT_EQ(f.engine.RenameFile(f.Path("b.dat"), kFileRegistryDisk, f.Path("c.dat")), -ZODAVE_OSEACCES);  // In use.
       EXPECT_EQ(f.engine.DeleteFile(f.Path("b.dat"), kFileRegistryDisk), -ZODAVE_OSEACCES);
       EXPECT_EQ(f.engine.CloseFile(b.file, kFileRegistryDisk, b.handle), 0);
       EXPECT_EQ(f.engine.RenameFile(f.Path("a.dat"), kFileRegistryDisk, f.Path("c.dat")), 0);  // Unregistered, free.
       EXPECT_EQ(f.Get("c.dat"), "A");
       // By now neither file is registered. The target is there on disk, and a rename doesn't
       // overwrite it.
       EXPECT_EQ(f.engine.RenameFile(f.Path("c.dat"), kFileRegistryDisk, f.Path("b.dat")), -ZODAVE_OSEACCES);  // Exists.
       EXPECT_EQ(f.engine.DeleteFile(f.Path("c.dat"), kFileRegistryDisk), 0);
       EXPECT_EQ(f.engine.DeleteFile(f.Path("c.dat"), kFileRegistryDisk), -ZODAVE_OSENOENT);
     }},
    {"an in-memory rename moves the entry to its new place", [](Fixture& f) {
       const auto a = f.Create("/mem/a.dat", kMemory);
       EXPECT_EQ(Fixture::WriteAt(a.file, a.handle, 0, "A"), 1);
       // Left open on purpose: it is the taken name below and the neighbour that shows where the
       // renamed entry lands.
       f.Create("/mem/m.dat", kMemory);
       EXPECT_EQ(f.engine.RenameFile("/mem/a.dat", kMemory, "/mem/z.dat"), -ZODAVE_OSEACCES);  // In use.
       EXPECT_EQ(f.engine.CloseFile(a.file, kMemory, a.handle), 0);
       EXPECT_EQ(f.engine.RenameFile("/mem/a.dat", kMemory, "/mem/M.DAT"), -ZODAVE_OSEACCES);  // Taken.
       EXPECT_EQ(f.engine.RenameFile("/mem/a.dat", kMemory, "/mem/z.dat"), 0);
       int32_t index_pos = -1;
       EXPECT_TRUE(f.engine.FindFile("/mem/z.dat", kMemory, index_pos));
       // The registry is kept in name order. It held a, m and now holds m, z, so the renamed entry
       // moved from 0 to 1. Changing the name in place would break the order that lookups depend
       // on.
       EXPECT_EQ(index_pos, 1);
       EXPECT_FALSE(f.engine.FindFile("/mem/a.dat", kMemory, index_pos));
       // When nothing is found, the index is the place where the name would be inserted: a.dat
       // would come before m.dat, at 0.
       EXPECT_EQ(index_pos, 0);
       const auto z = f.Open("/mem/Z.dat", kMemory);
       EXPECT_EQ(Fixture::ReadAt(z.file, z.handle, 0, 5), "A");
     }},
    {"temporary names skip every taken candidate", [](Fixture& f) {
       // A fixed thread ID makes the names predictable: the ID, a dash, a counter from 0 and the
       // extension.
       f.engine.SetThreadIDSource([] { return 1234567u; });
       f.Put("1234567-0.tmp", "");
       f.Put("1234567-1.tmp", "");
       // Candidates 0 and 1 exist, so 2 is the first free one. The blanks around the folder are
       // trimmed and the missing separator is added.
       EXPECT_EQ(f.engine.GetTempFileName(" " + f.dir.path() + " ", ".tmp", kFileRegistryDisk, false),
                 f.Path("1234567-2.tmp"));
       // The trailing slash isn't doubled. The answer is the same as before because choosing a
       // name makes no file, so the name isn't reserved.
       EXPECT_EQ(f.engine.GetTempFileName(f.dir.path() + "/", ".tmp", kFileRegistryDisk, false), f.Path("1234567-2.tmp"));
       f.Create("1234567-0.mem", kMemory);
       EXPECT_EQ(f.engine.GetTempFileName("", ".mem", kMemory, false), "1234567-1.mem");  // No folder part.
       f.engine.SetThreadIDSource([] { return 42u; });
       EXPECT_EQ(f.engine.GetTempFileName("/mem", ".dat", kMemory, false), "/mem/42-0.dat");
     }},
    {"temporary names of two threads whose IDs begin alike differ before either file is made", [](Fixture& f) {
       // Databases' folders are shared between processes: two threads choosing at once must not choose alike.
       f.engine.SetThreadIDSource([] { return 1234501u; });
       // The two IDs differ only in their last digit. A name built from the leading digits alone,
       // say 12345, would be the same for both, and with no file made yet the check for taken
       // names couldn't separate them.
       const std::string first = f.engine.GetTempFileName(f.dir.path(), ".tmp", kFileRegistryDisk, false);
       f.engine.SetThreadIDSource([] { return 1234502u; });
       EXPECT_NE(f.engine.GetTempFileName(f.dir.path(), ".tmp", kFileRegistryDisk, false), first);
     }},
    {"listings of files on disk never carry a folder", [](Fixture& f) {
       f.Put("one.dat", "");
       f.Put("Two.DAT", "");
       f.Put("three.idx", "");
       f.Put(".hidden.dat", "");
       std::filesystem::create_directory(f.Path("sub.dat"));
       // Asking for the path changes nothing here. The hidden file and the folder sub.dat are left
       // out although both fit the mask, and the mask matches Two.DAT without regard to case.
       EXPECT_EQ(f.Names(kFileRegistryDisk, f.Path("*.dat"), true, true), (Names{"Two.DAT", "one.dat"}));
       EXPECT_EQ(f.Names(kFileRegistryDisk, f.Path("*.dat"), true, false), (Names{"Two", "one"}));
       EXPECT_EQ(f.Names(kFileRegistryDisk, f.Path("*"), false, true), (Names{"Two.DAT", "one.dat", "three.idx"}));
     }},
    {"listings of in-memory files", [](Fixture& f) {
       f.Create("/mem/db/Orders.dat", kMemory);
       f.Create("/mem/db/orders.idx", kMemory);
       f.Create("/mem/other/x.dat", kMemory);
       // The mask is compared without case, but the name comes back in the spelling it was created
       // with.
       EXPECT_EQ(f.Names(kMemory, "/MEM/db/*.DAT", true, true), (Names{"/mem/db/Orders.dat"}));
       EXPECT_EQ(f.Names(kMemory, "/mem/db/*", false, true), (Names{"Orders.dat", "orders.idx"}));
       // Without extensions the two names differ only in case, and both are still listed.
       EXPECT_EQ(f.Names(kMemory, "/mem/db/*", true, false), (Names{"/mem/db/Orders", "/mem/db/orders"}));
       // A mask without a folder matches files in any folder: Orders comes from /mem/db and x from
       // /mem/other.
       EXPECT_EQ(f.Names(kMemory, "*.dat", false, false), (Names{"Orders", "x"}));
     }},
    {"in-memory reads at and across the end", [](Fixture& f) {
       const auto m = f.Create("/mem/r.dat", kMemory);
       EXPECT_EQ(Fixture::WriteAt(m.file, m.handle, 0, "0123456789"), 10);
       EXPECT_EQ(Fixture::ReadAt(m.file, m.handle, 10, 4), "");
       EXPECT_EQ(Fixture::ReadAt(m.file, m.handle, 7, 10), "789");
       // The read from 7 asked for 10 bytes and got 3, and the position moved by those 3 only.
       EXPECT_EQ(m.file->Seek(m.handle, 0, kSeekFromCurrent), 10);  // Left at the end.
       EXPECT_EQ(Fixture::ReadAt(m.file, m.handle, 50, 4), "");
     }},
    {"in-memory writes past the end leave zeros between", [](Fixture& f) {
       const auto m = f.Create("/mem/w.dat", kMemory);
       EXPECT_EQ(Fixture::WriteAt(m.file, m.handle, 70000, "end"), 3);
       EXPECT_EQ(m.file->FileSize(), 70003);
       // The buffer grows by whole blocks: 70003 bytes take two.
       EXPECT_EQ(static_cast<TZODAVEMemoryFile*>(m.file)->FileBufferSize(), 2 * kMemoryFileBlockSize);
       EXPECT_EQ(Fixture::ReadAt(m.file, m.handle, 65530, 12), std::string(12, '\0'));
       // Offset 69999 is the last byte of the gap. Of the 10 bytes asked for, 4 are left before
       // the end at 70003: one zero and the three written.
       EXPECT_EQ(Fixture::ReadAt(m.file, m.handle, 69999, 10), std::string(1, '\0') + "end");
     }},
    {"in-memory truncation keeps its blocks, to 0 frees them, and a later gap reads zeros", [](Fixture& f) {
       const auto m = f.Create("/mem/t.dat", kMemory);
       auto* memory = static_cast<TZODAVEMemoryFile*>(m.file);
       EXPECT_EQ(Fixture::WriteAt(m.file, m.handle, 0, std::string(100, 'x')), 100);
       // A 0-byte write sets the size to the position, here from 100 down to 10, and returns 0 as
       // the count of bytes written.
       EXPECT_EQ(Fixture::WriteAt(m.file, m.handle, 10, ""), 0);
       EXPECT_EQ(m.file->FileSize(), 10);
       EXPECT_EQ(memory->FileBufferSize(), kMemoryFileBlockSize);
       EXPECT_EQ(Fixture::WriteAt(m.file, m.handle, 50, "y"), 1);
       // The 43 bytes are offsets 8 and 9 with the old x, 10 to 49 as zeros and 50 with the y. The
       // kept block still covers the cut-off range, so the old x bytes there must be cleared or
       // they would come back.
       EXPECT_EQ(Fixture::ReadAt(m.file, m.handle, 8, 43), "xx" + std::string(40, '\0') + "y");
       EXPECT_EQ(Fixture::WriteAt(m.file, m.handle, 200000, ""), 0);  // A 0-byte write also extends.
       EXPECT_EQ(m.file->FileSize(), 200000);
       EXPECT_EQ(memory->FileBufferSize(), 4 * kMemoryFileBlockSize);
       EXPECT_EQ(Fixture::WriteAt(m.file, m.handle, 0, ""), 0);
       EXPECT_EQ(m.file->FileSize(), 0);
       EXPECT_EQ(memory->FileBufferSize(), 0);
     }},
    {"in-memory seeks from the end and writes before the start", [](Fixture& f) {
       const auto m = f.Create("/mem/s.dat", kMemory);
       EXPECT_EQ(Fixture::WriteAt(m.file, m.handle, 0, "abcdef"), 6);
       EXPECT_EQ(m.file->Seek(m.handle, -2, kSeekFromEnd), 4);
       char two[2];
       EXPECT_EQ(m.file->Read(m.handle, two, 2), 2);
       EXPECT_EQ(std::string(two, 2), "ef");
       // The seek itself isn't refused: 6 - 10 gives -4, and that position is kept. It is the read
       // and the writes after it that must cope with a negative offset.
       EXPECT_EQ(m.file->Seek(m.handle, -10, kSeekFromEnd), -4);
       EXPECT_EQ(m.file->Read(m.handle, two, 2), 0);
       EXPECT_EQ(m.file->Write(m.handle, "zz", 2), -1);  // Nothing written before the first byte.
       EXPECT_EQ(m.file->Write(m.handle, "", 0), -1);    // Nor a negative size.
       EXPECT_EQ(m.file->FileSize(), 6);
       EXPECT_EQ(m.file->Seek(m.handle, 1, 7), -4);  // An unknown origin keeps the position.
       EXPECT_EQ(Fixture::ReadAt(m.file, m.handle, 0, 10), "abcdef");
     }},
    {"the in-memory lock list", [](Fixture& f) {
       const auto m = f.Create("/mem/l.dat", kMemory);
       TZODAVEFile* file = m.file;
       EXPECT_TRUE(file->Lock(100, 10));    // 100..109
       EXPECT_FALSE(file->Lock(100, 10));   // Again through the same file: refused.
       EXPECT_FALSE(file->Lock(109, 1));    // Shares the last byte.
       // The range is 95..100, so it meets the held one in byte 100 alone.
       EXPECT_FALSE(file->Lock(95, 6));     // Shares the first byte.
       EXPECT_FALSE(file->Lock(90, 100));   // Covers it.
       EXPECT_TRUE(file->Lock(110, 5));     // Adjacent after.
       EXPECT_TRUE(file->Lock(90, 10));     // Adjacent before.
       EXPECT_FALSE(file->Lock(200, 0));    // Empty.
       EXPECT_FALSE(file->Unlock(101, 9));  // No lock starts there.
       EXPECT_TRUE(file->Unlock(100, 1));   // By start offset; the length is not compared.
       // Locking all ten bytes again shows that the unlock with length 1 had released the whole
       // range.
       EXPECT_TRUE(file->Lock(100, 10));
       // The last possible byte can be locked, although offset plus length wraps to 0 in 64 bits.
       // A check on that plain sum would get this case wrong.
       EXPECT_TRUE(file->Lock(UINT64_MAX, 1));
       EXPECT_FALSE(file->Lock(UINT64_MAX - 1, 3));  // Past the last byte.
     }},
    {"a run of adjacent locks goes back in one call, or not at all", [](Fixture& f) {
       for (const bool in_memory : {true, false}) {
         SCOPED_TRACE(in_memory ? "in memory" : "on disk");
         const auto m = f.Create(in_memory ? "/mem/r.dat" : f.Path("r.dat"), in_memory ? kMemory : kFileRegistryDisk);
         TZODAVEFile* file = m.file;
         // Taken from the top down, 1000 to 991, as ten separate locks of one byte.
         for (uint64_t byte = 1000; byte > 990; --byte) ASSERT_TRUE(file->Lock(byte, 1));  // 991..1000
         ASSERT_TRUE(file->Lock(1001, 2));                                                 // Another length.
         // The arguments are start, length of each lock and number of locks: 995 to 1001. The
         // first six are there, but the lock at 1001 has length 2, so the whole call is refused
         // before anything is released.
         EXPECT_FALSE(file->UnlockRun(995, 1, 7));  // Runs into the range of length 2: nothing released.
         EXPECT_FALSE(file->UnlockRun(990, 1, 3));  // 990 was never locked.
         EXPECT_FALSE(file->Lock(995, 1));          // Still held.
         const int unlocks = f.fault.CallCount(TZODAVEOSCall::kUnlock);
         EXPECT_TRUE(file->UnlockRun(993, 1, 6));  // 993..998
         // On disk the six adjacent locks go back to the operating system in a single call, while
         // an in-memory file keeps its locks itself and makes none.
         EXPECT_EQ(f.fault.CallCount(TZODAVEOSCall::kUnlock) - unlocks, in_memory ? 0 : 1);
         EXPECT_TRUE(file->Lock(993, 6));       // Free again as one range.
         EXPECT_FALSE(file->Lock(992, 1));      // Below and above the run: still held.
         EXPECT_FALSE(file->Lock(999, 1));
         EXPECT_TRUE(file->Unlock(999, 1));     // Each lock of a run stays a lock of its own.
         EXPECT_TRUE(file->UnlockRun(991, 1, 2));
         EXPECT_TRUE(file->UnlockRun(1000, 1, 1));
         EXPECT_TRUE(file->Unlock(993, 6));
         EXPECT_TRUE(file->UnlockRun(1001, 2, 1));
         // The range 991..1002 spans every byte locked in this pass, so one leftover lock would
         // refuse it.
         EXPECT_TRUE(file->Lock(991, 12));  // Nothing is held any more.
         EXPECT_TRUE(file->Unlock(991, 12));
         EXPECT_EQ(f.engine.CloseFile(file, in_memory ? kMemory : kFileRegistryDisk, m.handle), 0);
       }
     }},
    {"an in-memory file keeps a transaction's record locks as one entry", [](Fixture& f) {
       // Single bytes from the top down, as a transaction's records take them: one entry, each still a lock.
       const auto m = f.Create("/mem/t.dat", kMemory);
       TZODAVEFile* file = m.file;
       constexpr uint64_t kTop = UINT64_MAX;
       constexpr uint64_t kCount = 50'000;
       // 50,000 locks from UINT64_MAX downwards, each directly below the last, so the run can grow
       // at its lower end.
       for (uint64_t i = 0; i < kCount; ++i) ASSERT_TRUE(file->Lock(kTop - i, 1));
       EXPECT_EQ(file->LockEntryCount(), 1u);
       EXPECT_FALSE(file->Lock(kTop - kCount / 2, 1));
       EXPECT_TRUE(file->Lock(kTop - kCount, 1));  // The byte below joins the run.
       EXPECT_EQ(file->LockEntryCount(), 1u);
       // Each byte is still a lock of its own inside the merged entry, so one can be released from
       // the middle. Taking it again joins the two halves back into one entry.
       EXPECT_TRUE(file->Unlock(kTop - kCount / 2, 1));  // One in the middle: the run splits.
       EXPECT_EQ(file->LockEntryCount(), 2u);
       EXPECT_TRUE(file->Lock(kTop - kCount / 2, 1));
       EXPECT_EQ(file->LockEntryCount(), 1u);
       // The count is kCount + 1 because of the extra byte locked below the run. The run ends
       // exactly at UINT64_MAX, where an end computed as one past the last byte would wrap to 0.
       EXPECT_TRUE(file->UnlockRun(kTop - kCount, 1, kCount + 1));
       EXPECT_EQ(file->LockEntryCount(), 0u);
       EXPECT_TRUE(file->Lock(kTop - kCount, kCount + 1));  // Nothing is held any more.
     }},
    {"a file marked read-only opens read-only", [](Fixture& f) {
       f.Put("ro.dat", "ro");
       chmod(f.Path("ro.dat").c_str(), 0444);
       const auto opened = f.Open(f.Path("ro.dat"), kFileRegistryDisk);
       EXPECT_EQ(opened.handle, 1);
       EXPECT_TRUE(opened.read_only);
       EXPECT_TRUE(opened.marked_read_only);
       EXPECT_EQ(Fixture::WriteAt(opened.file, opened.handle, 0, "x"), -1);
       EXPECT_EQ(f.engine.CloseFile(opened.file, kFileRegistryDisk, opened.handle), 0);
       EXPECT_EQ(f.Get("ro.dat"), "ro");
     }},
    {"a file that refuses writing falls back to reading", [](Fixture& f) {
       f.Put("nw.dat", "nw");
       // The file's mode stays writable and only the layer refuses, which separates this case from
       // a file marked read-only: read_only is set here and marked_read_only is not.
       f.fault.RefuseWritableOpen(f.Path("nw.dat"));
       const auto opened = f.Open(f.Path("nw.dat"), kFileRegistryDisk);
       EXPECT_EQ(opened.handle, 1);
       EXPECT_TRUE(opened.read_only);
       EXPECT_FALSE(opened.marked_read_only);
       EXPECT_EQ(Fixture::ReadAt(opened.file, opened.handle, 0, 5), "nw");
       EXPECT_EQ(Fixture::WriteAt(opened.file, opened.handle, 0, "x"), -1);
       const auto second = f.Open(f.Path("nw.dat"), kFileRegistryDisk, {.read_only = false});  // Replaces the flag only.
       EXPECT_FALSE(second.read_only);
       EXPECT_EQ(Fixture::WriteAt(second.file, second.handle, 0, "x"), -1);  // Still the read-only handle.
     }},
    {"after Reset nothing is left", [](Fixture& f) {
       f.engine.Initialize("zodave.lck");
       EXPECT_TRUE(f.engine.Initialized());
       f.Create("/mem/a.dat", kMemory);
       // Both files are left open, so Reset has to drop entries that still have handles.
       f.Create(f.Path("open.dat"), kFileRegistryDisk);
       f.engine.LocaleList().Add(new TZODAVEBaseObject());
       f.engine.Reset();
       EXPECT_FALSE(f.engine.Initialized());
       EXPECT_EQ(f.engine.Files().FileCount(kMemory), 0);
       EXPECT_EQ(f.engine.Files().FileCount(kFileRegistryDisk), 0);
       EXPECT_EQ(f.engine.LocaleList().Count(), 0);
       // An exclusive open is refused while another handle exists, so success shows that the old
       // one is gone, and handle 1 shows a newly registered object.
       EXPECT_EQ(f.Open(f.Path("open.dat"), kFileRegistryDisk, {.exclusive = true}).handle, 1);  // Closed by Reset.
       EXPECT_EQ(f.Open("/mem/a.dat", kMemory).handle, -ZODAVE_OSENOENT);
     }},
};

TEST(FileRegistry, EdgeCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so that files left open, fixed thread IDs and armed refusals of one
    // row don't reach the next.
    Fixture fixture;
    c.run(fixture);
  }
}

}  // namespace
}  // namespace orvelle::db
