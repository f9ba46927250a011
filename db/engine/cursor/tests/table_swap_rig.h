// What the tests of replacing a table's files share: an engine whose layer can stop lasting changes as a crash
// would, a table "notes" and a finished work table (in the same folder, another folder or another file system),
// reference copies of both sets of files, and the independent check of copies of folders (hashlib, and tablefiles.py
// for the headers) that tells which complete sets of table files each holds.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {

// One lasting change that reached the layer: its kind and path.
struct LastingCall {
  TZODAVEOSCall kind;
  std::string path;
};

// A layer over another that, once frozen, fails every call that would change something lasting (create, write,
// truncate, sync, rename, exchange, delete, folder sync) with EIO, as if the process had died just before it; reads,
// opens and locks still pass. It logs the lasting calls that went through, and can freeze itself after the n-th.
class CrashLayer final : public TZODAVEOSLayer {
 public:
  explicit CrashLayer(TZODAVEOSLayer& base) : base_(base) {}

  // From the n-th lasting call from now on (n >= 1), nothing lasting is done; 0: never.
  void CrashAt(int n) {
    crash_at_ = n;
    seen_ = 0;
  }
  bool Crashed() const { return crash_at_ > 0 && seen_ >= crash_at_; }
  // The lasting calls done since the last ClearLog.
  const std::vector<LastingCall>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }

  TZODAVEFileHandle OpenDiskFile(std::string_view file_name, bool read_only, bool exclusive, bool temporary,
                                 bool hidden) override {
    return base_.OpenDiskFile(file_name, read_only, exclusive, temporary, hidden);
  }
  TZODAVEFileHandle CreateDiskFile(std::string_view file_name, bool temporary, bool hidden) override {
    if (Refused(TZODAVEOSCall::kCreate, file_name)) return kInvalidFileHandle;
    return base_.CreateDiskFile(file_name, temporary, hidden);
  }
  TZODAVEFileHandle CreatePrivateDiskFile(std::string_view file_name) override {
    if (Refused(TZODAVEOSCall::kCreate, file_name)) return kInvalidFileHandle;
    return base_.CreatePrivateDiskFile(file_name);
  }
  TZODAVEFileHandle OpenDiskFileNoFollow(std::string_view file_name, bool read_only, bool exclusive) override {
    return base_.OpenDiskFileNoFollow(file_name, read_only, exclusive);
  }
  TZODAVEFileHandle CreateDiskFileNoFollow(std::string_view file_name) override {
    if (Refused(TZODAVEOSCall::kCreate, file_name)) return kInvalidFileHandle;
    return base_.CreateDiskFileNoFollow(file_name);
  }
  bool RealPath(std::string_view path, std::string& resolved) override { return base_.RealPath(path, resolved); }
  bool CloseDiskFile(TZODAVEFileHandle handle) override { return base_.CloseDiskFile(handle); }
  bool DeleteDiskFile(std::string_view file_name) override {
    return !Refused(TZODAVEOSCall::kDelete, file_name) && base_.DeleteDiskFile(file_name);
  }
  bool RenameDiskFile(std::string_view old_name, std::string_view new_name) override {
    return !Refused(TZODAVEOSCall::kRename, old_name) && base_.RenameDiskFile(old_name, new_name);
  }
  bool ExchangeDiskFiles(std::string_view file_name_a, std::string_view file_name_b) override {
    return !Refused(TZODAVEOSCall::kExchange, file_name_a) && base_.ExchangeDiskFiles(file_name_a, file_name_b);
  }
  bool FlushDirectory(std::string_view path) override {
    return !Refused(TZODAVEOSCall::kFlushDirectory, path) && base_.FlushDirectory(path);
  }
  bool CreatePrivateDirectory(std::string_view path) override { return base_.CreatePrivateDirectory(path); }
  int32_t DiskFileAge(std::string_view file_name) override { return base_.DiskFileAge(file_name); }
  int IsFileReadOnly(std::string_view file_name) override { return base_.IsFileReadOnly(file_name); }
  int64_t SeekDiskFile(TZODAVEFileHandle handle, TZODAVESeekOrigin origin, int64_t offset) override {
    return base_.SeekDiskFile(handle, origin, offset);
  }
  int32_t ReadDiskFile(TZODAVEFileHandle handle, void* buffer, int32_t count) override {
    return base_.ReadDiskFile(handle, buffer, count);
  }
  int32_t WriteDiskFile(TZODAVEFileHandle handle, const void* buffer, int32_t count) override {
    if (Refused(TZODAVEOSCall::kWrite, {})) return -1;
    return base_.WriteDiskFile(handle, buffer, count);
  }
  bool TruncateDiskFile(TZODAVEFileHandle handle) override {
    return !Refused(TZODAVEOSCall::kTruncate, {}) && base_.TruncateDiskFile(handle);
  }
  bool FlushDiskFile(TZODAVEFileHandle handle) override {
    return !Refused(TZODAVEOSCall::kFlush, {}) && base_.FlushDiskFile(handle);
  }
  int64_t DiskFileSize(TZODAVEFileHandle handle) override { return base_.DiskFileSize(handle); }
  bool LockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override {
    return base_.LockFileRegion(handle, offset, length);
  }
  bool UnlockFileRegion(TZODAVEFileHandle handle, uint64_t offset, uint64_t length) override {
    return base_.UnlockFileRegion(handle, offset, length);
  }
  bool IsSameFile(TZODAVEFileHandle handle, std::string_view file_name) override {
    return base_.IsSameFile(handle, file_name);
  }
  uint32_t TickCount() override { return base_.TickCount(); }
  void Sleep(uint32_t milliseconds) override { base_.Sleep(milliseconds); }
  void ListFiles(rtl::StringList& list, std::string_view mask, bool with_extensions) override {
    base_.ListFiles(list, mask, with_extensions);
  }
  void ListDirectories(rtl::StringList& list, std::string_view mask) override { base_.ListDirectories(list, mask); }

 private:
  // Counts a lasting call; true (EIO) when the layer is frozen by now.
  bool Refused(TZODAVEOSCall kind, std::string_view path) {
    ++seen_;
    if (Crashed()) {
      SetLastOSError(EIO);
      return true;
    }
    log_.push_back({kind, std::string(path)});
    return false;
  }

  TZODAVEOSLayer& base_;          // Borrowed.
  int crash_at_ = 0;              // 0: never.
  int seen_ = 0;                  // Lasting calls since CrashAt.
  std::vector<LastingCall> log_;  // Lasting calls done.
};

// A private folder on another file system than `beside` (/dev/shm when it is one), removed at the end; path()
// empty when there is none.
class ForeignFolder {
 public:
  explicit ForeignFolder(const std::string& beside) {
    struct stat here {};
    struct stat shm {};
    if (stat(beside.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) return;
    std::string pattern = "/dev/shm/orvelle-swap-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ForeignFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ForeignFolder(const ForeignFolder&) = delete;
  ForeignFolder& operator=(const ForeignFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs `action` on a new closed cursor on `table` of `database` (exclusive when asked), freed afterwards.
inline void WithClosedCursor(TZODAVEDatabaseManager& database, std::string_view table, bool exclusive,
                             const std::function<void(TZODAVECursor&)>& action) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(table);
  cursor.SetExclusive(exclusive);
  try {
    action(cursor);
  } catch (...) {
    cursor.Destroy();
    throw;
  }
  cursor.Destroy();
}

// The names of the files of a folder but its lock file, sorted.
inline std::vector<std::string> TableFilesIn(const test_support::TempDir& dir) {
  std::vector<std::string> names;
  for (const std::string& name : dir.Files()) {
    if (name != "zodave.lck") names.push_back(name);
  }
  return names;
}

// Where the work table lies.
enum class WorkPlace { kSameFolder, kOtherFolder, kOtherFileSystem };

// Table "notes" (ID and a memo Body, or ID alone) of `records` records in `database`, closed.
inline void MakeNotes(TZODAVEDatabaseManager& database, std::string_view name, int records, char seed,
                      bool with_blob) {
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName(name);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(kMemoID, "ID", kDataTypeInteger)};
  if (with_blob) fields.push_back(Field(kMemoBody, "Body", kDataTypeBlob, 0, kSubTypeMemo));
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", {kMemoID}, /*unique=*/true);
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes, false);
  creator.Destroy();
  TZODAVECursor& writer = TZODAVECursor::Create(database);
  writer.SetTableName(name);
  writer.SetExclusive(true);
  writer.OpenCursor();
  for (int id = 1; id <= records; ++id) {
    std::optional<std::string> body;
    if (with_blob) body = MemoText(static_cast<std::size_t>(300 + 97 * id), seed);
    AppendMemo(writer, id, body);
  }
  writer.CloseCursor(true);
  writer.Destroy();
}

// "id:body" of every record of table `name` in physical order (body empty without a Body field).
inline std::vector<std::string> ReadNotes(TZODAVEDatabaseManager& database, std::string_view name) {
  TZODAVECursor& reader = TZODAVECursor::Create(database);
  reader.SetTableName(name);
  reader.OpenCursor();
  const bool with_blob = reader.FieldCount() > 1;
  std::vector<std::string> notes;
  std::vector<uint8_t> record(static_cast<std::size_t>(reader.RecordSize()), 0);
  reader.SetToBegin();
  while (reader.GetNextRecord(record.data()) == 0) {
    bool blank = false;
    uint8_t id[8] = {};  // An integer ID, or a large integer after a restructure widened it.
    reader.GetField(kMemoID, record.data(), blank, id);
    const int64_t value = reader.GetFieldDefinition(kMemoID).DataType == kDataTypeLargeInt
                              ? GetLittleEndian<int64_t>(id)
                              : GetLittleEndian<int32_t>(id);
    notes.push_back(std::to_string(value) + ":" + (with_blob ? BlobBytes(reader, record, kMemoBody) : std::string()));
  }
  reader.CloseCursor(true);
  reader.Destroy();
  return notes;
}

// The engine on a crash layer over a fault layer, the table "notes" of `old_records` records (with a memo field
// unless old_without_blob) in its database, and the finished work table (`new_records` records, with a memo field
// unless new_without_blob) under a temporary name in the folder `place` asks for. Reference copies of both sets of
// files lie in refs ("old.dat", ..., "new.blb").
struct SwapRig {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  CrashLayer crash{fault};
  TZODAVEEngineManager engine{crash};
  TFakeSessionOwner session{engine};
  test_support::TempDir dir{"orvelle-swap"};
  test_support::TempDir other{"orvelle-swap-work"};
  test_support::TempDir refs{"orvelle-swap-refs"};
  ForeignFolder foreign{dir.path()};
  std::unique_ptr<TZODAVEDatabaseManager> database;
  std::unique_ptr<TZODAVEDatabaseManager> work_owned;
  TZODAVEDatabaseManager* work = nullptr;
  std::string work_table;
  std::vector<std::string> old_notes;
  std::vector<std::string> new_notes;

  static constexpr int kOldRecords = 5;
  static constexpr int kNewRecords = 7;

  struct Shape {
    WorkPlace place = WorkPlace::kOtherFolder;
    bool old_with_blob = true;
    bool new_with_blob = true;
  };

  explicit SwapRig(const Shape& shape) {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    database = std::make_unique<TZODAVEDatabaseManager>(session, dir.path() + "/", "shop");
    work = database.get();
    if (shape.place != WorkPlace::kSameFolder) {
      const std::string folder = shape.place == WorkPlace::kOtherFolder ? other.path() : foreign.path();
      work_owned = std::make_unique<TZODAVEDatabaseManager>(session, folder + "/", "work");
      work = work_owned.get();
    }
    MakeNotes(*database, "notes", kOldRecords, 'a', shape.old_with_blob);
    work_table = work->GetTempTableName();
    MakeNotes(*work, work_table, kNewRecords, 'k', shape.new_with_blob);
    old_notes = ReadNotes(*database, "notes");
    new_notes = ReadNotes(*work, work_table);
    CopySet(dir.path() + "/notes", "old");
    CopySet(RemoveExtension(work->Directory() + work_table), "new");
  }
  ~SwapRig() { crash.CrashAt(0); }

  // Whether a foreign file system is at hand (else the rows that need one are left out).
  static bool CanPlace(WorkPlace place, const SwapRig& rig) {
    return place != WorkPlace::kOtherFileSystem || !rig.foreign.path().empty();
  }

  // The replacement under test, through a closed cursor on "notes".
  void Replace(bool keep_backup) {
    WithClosedCursor(*database, "notes", /*exclusive=*/false,
                     [&](TZODAVECursor& cursor) { cursor.ReplaceTableFiles(*work, work_table, keep_backup); });
  }

  // Copies the reference sets and the table files of `folder` (the table's by default) to shots/label, for
  // CheckShots.
  void Shoot(const std::string& shots, const std::string& label, const std::string& folder = {}) const {
    const std::filesystem::path into = std::filesystem::path(shots) / label;
    std::filesystem::create_directories(into / "refs");
    std::filesystem::create_directories(into / "folder");
    for (const auto& entry : std::filesystem::directory_iterator(refs.path())) {
      std::filesystem::copy_file(entry.path(), into / "refs" / entry.path().filename());
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? dir.path() : folder)) {
      if (entry.path().filename() != "zodave.lck") {
        std::filesystem::copy_file(entry.path(), into / "folder" / entry.path().filename());
      }
    }
  }

 private:
  static std::string RemoveExtension(const std::string& name) { return name.substr(0, name.rfind('.')); }
  void CopySet(const std::string& base, const std::string& as) {
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      if (std::filesystem::exists(base + extension)) {
        std::filesystem::copy_file(base + extension, refs / (as + extension));
      }
    }
  }
};

inline std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

inline constexpr std::string_view kFolderCheck = R"(import hashlib, os, sys
sys.path.insert(0, sys.argv[1])
import tablefiles
shots, table = sys.argv[2], sys.argv[3].lower()
counts = {"old": int(sys.argv[4]), "new": int(sys.argv[5])}
KINDS = {".dat": (0, ""), ".idx": (1, ""), ".blb": (2, ""),
         ".dbk": (0, "~backup"), ".ibk": (1, "~backup"), ".bbk": (2, "~backup")}

def digest(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()

def sets_in(place):
    groups = {}
    for name in os.listdir(place):
        base, ext = os.path.splitext(name)
        if ext.lower() not in KINDS:
            continue
        slot, suffix = KINDS[ext.lower()]
        groups.setdefault(base.lower() + suffix, ["", "", ""])[slot] = digest(os.path.join(place, name))
    return groups

for label in sorted(os.listdir(shots)):
    folder = os.path.join(shots, label, "folder")
    expected = sets_in(os.path.join(shots, label, "refs"))
    found = sets_in(folder)
    result = [label]
    live = found.get(table, ["", "", ""])
    result.append(next((name for name, files in expected.items() if files == live), "incomplete"))
    for which in ("old", "new"):
        names = sorted(name for name, files in found.items() if files == expected[which])
        for name in names:
            ext = ".dbk" if name.endswith("~backup") else ".dat"
            path = os.path.join(folder, name.replace("~backup", "") + ext)
            header = tablefiles.read_data_file(path)["header"]
            assert header["VersionNum"] == 6 and header["RecordCount"] == counts[which], (label, name, header)
        result.append(names[0] if names else "-")
    print(" ".join(result))
)";

// What the independent check finds in each shot (SwapRig::Shoot) of `shots`, by label: "<live> <old> <new>" where
// live is "old", "new" or "incomplete" (the set under the table's own names) and old / new is the name of a complete
// set of that content ("notes", "notes~backup", a temporary name, or "-" for none). Each complete set's data file is
// read by tablefiles.py, whose record count must be the set's.
inline std::map<std::string, std::string> CheckShots(const std::string& shots) {
  const test_support::PythonResult result = test_support::RunPython(
      {.script = std::string(kFolderCheck),
       .args = {SourcePath("db/engine/tests/tools"), shots, "notes", std::to_string(SwapRig::kOldRecords),
                std::to_string(SwapRig::kNewRecords)}});
  EXPECT_TRUE(test_support::PythonSucceeded(result));
  std::map<std::string, std::string> found;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) found[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return found;
}

}  // namespace orvelle::db::engine_testing
