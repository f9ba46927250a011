// The engine's test helper: a second process with an engine manager of its own, driven by commands on standard
// input (the protocol is described in tests/support/helper_process.h). Tests of sharing and locking between
// processes start it; later parts of the engine add commands.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tests/helper/backup_commands.h"
#include "db/engine/tests/helper/cursor_commands.h"
#include "db/engine/tests/helper/database_commands.h"
#include "db/engine/tests/helper/lock_file_commands.h"
#include "db/engine/tests/helper/stock_commands.h"
#include "db/engine/tests/helper/table_lock_commands.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_workload.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"

namespace orvelle::db {
namespace {

// Letters count wherever they stand in the word: "xr" and "rx" both mean exclusive and read-only.
// Other characters are ignored, and an empty word sets nothing.
TZODAVEFileOptions ParseFlags(const std::string& flags) {
  return {.exclusive = flags.find('x') != std::string::npos,
          .read_only = flags.find('r') != std::string::npos,
          .temporary = flags.find('t') != std::string::npos,
          .hidden = false};
}

// Answers one command line at a time. The command groups keep their own state between lines, and
// the plain file commands share files_, which maps the name used in a command to its open file.
// Engine and fault layer are borrowed and must outlive this object.
class Helper {
 public:
  Helper(TZODAVEEngineManager& engine, TZODAVEFaultOSLayer* fault)
      : engine_(engine), lock_file_(engine), table_locks_(engine, fault), database_(engine, fault),
        cursor_(engine, fault) {}

  // Runs one command line and returns its answer.
  std::string Run(const std::string& line) {
    // The first two words are split off here; each handler takes its further arguments from the
    // same stream, in order.
    std::istringstream in(line);
    std::string command, name;
    in >> command >> name;
    if (command == "ping") return "ready";
    // A group returns nullopt for a command that is not its own, so the first one that knows the
    // command answers. A name claimed by a group never reaches the plain file commands further
    // down, so new names must not clash with those.
    if (auto answer = lock_file_.Run(command, name, in)) return *answer;
    if (auto answer = table_locks_.Run(command, name, in)) return *answer;
    if (auto answer = database_.Run(command, name, in)) return *answer;
    if (auto answer = cursor_.Run(command, name, in)) return *answer;
    if (auto answer = RunBackupCommand(engine_, command, name, in)) return *answer;
    if (auto answer = RunStockCommand(engine_, command, name, in)) return *answer;
    if (command == "open") return Open(name, Word(in));
    if (command == "create") return Create(name, Word(in));
    if (command == "close") return std::to_string(engine_.CloseFile(files_[name], TZODAVEFileStore::kDisk, Int(in)));
    if (command == "write") return Write(name, in);
    if (command == "read") return Read(name, in);
    // "0" stands both for a file that is not known and for a flush that failed.
    if (command == "flush") return Bool(File(name) != nullptr && File(name)->Flush(0));
    if (command == "lock" || command == "unlock") {
      // Two initialised variables, not two calls within one argument list: declarations are
      // evaluated from left to right, so the offset is surely read before the length.
      const uint64_t offset = Int(in), length = Int(in);
      TZODAVEFile* file = File(name);
      if (file == nullptr) return "0";
      return Bool(command == "lock" ? file->Lock(offset, length) : file->Unlock(offset, length));
    }
    if (command == "delete") return std::to_string(engine_.DeleteFile(name, TZODAVEFileStore::kDisk));
    if (command == "rename") return std::to_string(engine_.RenameFile(name, TZODAVEFileStore::kDisk, Word(in)));
    // The target comes first: "replace a b" moves b over a. This and "remove" call the C library
    // directly, past the engine, and answer 0 or the errno of the failure.
    if (command == "replace") return std::to_string(rename(Word(in).c_str(), name.c_str()) == 0 ? 0 : errno);
    if (command == "remove") return std::to_string(remove(name.c_str()) == 0 ? 0 : errno);
    if (command == "workload") return Workload(name, in);
    return "?";
  }

 private:
  // Gives an empty string when the line has no further word, so flags can be left out.
  static std::string Word(std::istringstream& in) {
    std::string word;
    in >> word;
    return word;
  }
  // Gives 0 when the number is missing or is not a number, so a trailing argument left out counts
  // as 0.
  static int64_t Int(std::istringstream& in) {
    int64_t value = 0;
    in >> value;
    return value;
  }
  static std::string Bool(bool value) { return value ? "1" : "0"; }

  // Looks up with find, since operator[] would add an empty entry for an unknown name.
  TZODAVEFile* File(const std::string& name) {
    const auto it = files_.find(name);
    return it == files_.end() ? nullptr : it->second;
  }

  std::string Open(const std::string& name, const std::string& flags) {
    TZODAVEOpenedFile opened;
    const int32_t result = engine_.OpenFile(name, TZODAVEFileStore::kDisk, ParseFlags(flags), opened);
    // Only a result above 0 counts as success and stores the file. The answer carries the result
    // and both read-only marks in either case.
    if (result > 0) files_[name] = opened.file;
    return std::to_string(result) + " " + Bool(opened.read_only) + " " + Bool(opened.marked_read_only);
  }

  std::string Create(const std::string& name, const std::string& flags) {
    TZODAVEFile* file = nullptr;
    const int32_t result = engine_.CreateFile(name, TZODAVEFileStore::kDisk, ParseFlags(flags), file);
    if (result > 0) files_[name] = file;
    return std::to_string(result);
  }

  std::string Write(const std::string& name, std::istringstream& in) {
    const int32_t handle = static_cast<int32_t>(Int(in));
    const int64_t offset = Int(in);
    const std::string text = Word(in);
    TZODAVEFile* file = File(name);
    if (file == nullptr) return "-1";
    // Seek and Write form one step under the file section, because Write starts at the position
    // Seek has set; another user of the file must not move it in between.
    file->LockFileSection();
    file->Seek(handle, offset, kSeekFromBeginning);
    const int32_t written = file->Write(handle, text.data(), static_cast<int32_t>(text.size()));
    file->UnlockFileSection();
    return std::to_string(written);
  }

  std::string Read(const std::string& name, std::istringstream& in) {
    const int32_t handle = static_cast<int32_t>(Int(in));
    const int64_t offset = Int(in);
    // Sized to the number of bytes asked for, which is also the limit passed to Read.
    std::string text(static_cast<size_t>(Int(in)), '\0');
    TZODAVEFile* file = File(name);
    if (file == nullptr) return "-1";
    file->LockFileSection();
    file->Seek(handle, offset, kSeekFromBeginning);
    const int32_t count = file->Read(handle, text.data(), static_cast<int32_t>(text.size()));
    file->UnlockFileSection();
    // Cuts the buffer to what was read, so no zero padding reaches the answer: asking for 10 bytes
    // where 4 are left gives "4 " and those four bytes. A negative count gives an empty text.
    text.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return std::to_string(count) + " " + text;
  }

  // Runs operations 1 .. <count> of the table workload (tests/support/table_workload.h) on the shared table <name>
  // (a path without extension), each under the table's write lock in the database's lock file, printing "done <j>"
  // after each; the session forces buffer flushes when <force> is 1. Answers "end", or "error <code>" at the first
  // engine error.
  std::string Workload(const std::string& name, std::istringstream& in) {
    const int32_t count = static_cast<int32_t>(Int(in));
    const bool force = Int(in) == 1;
    const size_t slash = name.find_last_of('/');
    // The name is split after its last slash: "data/orders" gives the folder "data/" and the table
    // "orders". Without a slash, npos + 1 wraps to 0, so the folder is empty and the whole name is
    // the table.
    engine_testing::TFakeDatabaseOwner database(engine_, name.substr(0, slash + 1));
    database.FakeSession().force_buffer_flush = force;
    try {
      // The lock manager is set on the database and opened before the table manager exists, as the
      // workload locks through it. Declared before the table, it is also destroyed after it.
      TZODAVEDatabaseLockManager locks(database);
      database.lock_manager = &locks;
      locks.Open();
      TZODAVETableManager table(database, name.substr(slash + 1));
      table.OpenTable(false, true);
      for (int32_t j = 1; j <= count; ++j) {
        engine_testing::RunLockedWorkloadOperation(table, j);
        // endl flushes each line at once, so a reader knows that operation j has finished even if
        // the process is killed during the next one.
        std::cout << "done " << j << std::endl;
      }
      table.CloseTable(false, false);
    } catch (const EZODAVEEngineError& e) {
      return "error " + std::to_string(e.ErrorCode());
    }
    return "end";
  }

  TZODAVEEngineManager& engine_;               // The helper's engine.
  std::map<std::string, TZODAVEFile*> files_;  // Files opened or created, by the name the command gave.
  LockFileCommands lock_file_;                 // The lock-file commands.
  TableLockCommands table_locks_;              // The commands of a table manager with its locks.
  DatabaseCommands database_;                  // The commands of a database manager with its transactions.
  CursorCommands cursor_;                      // The commands of a cursor with its record locks.
};

// Any text other than "after" and "half" selects the stop before the write.
TZODAVEStopMode ParseStopMode(const std::string& text) {
  if (text == "after") return TZODAVEStopMode::kAfterWrite;
  if (text == "half") return TZODAVEStopMode::kHalfWrite;
  return TZODAVEStopMode::kBeforeWrite;
}

// Reads the options, builds the engine on the plain or the fault layer, then answers commands
// until standard input ends. The locals are declared in order of dependence, so the helper is
// destroyed before the engine, and the engine before the layers below it.
int Main(int argc, char** argv) {
  TZODAVEPosixOSLayer posix;
  std::unique_ptr<TZODAVEFaultOSLayer> fault;
  bool hold = false;
  // Makes the action for a stop point and copies hold as it is at that moment. "--hold" therefore
  // has to come before the stop option: in "--stop-at 3 half --hold" the process still kills
  // itself at the stop.
  const auto stop = [&hold] {
    return [hold] {
      if (hold) {
        // Stopped where the test wants a process to die: it kills the helper once it is ready.
        std::cout << "stopped" << std::endl;
        // pause returns after a handled signal, so the loop keeps the process from running on past
        // the stop point.
        for (;;) pause();
      }
      raise(SIGKILL);
    };
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hold") hold = true;
    // Created by the first option that needs it and then kept, so "--stop-at" and
    // "--stop-at-change" set their points on the same layer.
    if ((arg == "--fault" || arg == "--stop-at" || arg == "--stop-at-change") && !fault) {
      fault = std::make_unique<TZODAVEFaultOSLayer>(posix);
    }
    if (arg == "--stop-at" && i + 2 < argc) {
      fault->SetStopPoint(std::stoi(argv[i + 1]), ParseStopMode(argv[i + 2]), stop());
      // Skips the two values just used; the loop's own step then moves past the option. With fewer
      // than two values left, the option creates the layer but sets no stop point.
      i += 2;
    }
    if (arg == "--stop-at-change" && i + 2 < argc) {
      fault->SetChangeStopPoint(std::stoi(argv[i + 1]), ParseStopMode(argv[i + 2]), stop());
      i += 2;
    }
  }
  // The cast gives both branches the common base type, so the engine gets a reference to the
  // chosen layer itself.
  TZODAVEEngineManager engine(fault ? static_cast<TZODAVEOSLayer&>(*fault) : posix);
  TZODAVEEngineManagerHandOver hand_over(engine);
  engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  // The pointer is null without a fault option; the cursor and database commands that need the
  // layer then answer "E0".
  Helper helper(engine, fault.get());
  // Each answer is flushed with endl before the next line is read; otherwise a test waiting for it
  // on a pipe could wait forever.
  std::string line;
  while (std::getline(std::cin, line)) std::cout << helper.Run(line) << std::endl;
  return 0;
}

}  // namespace
}  // namespace orvelle::db

int main(int argc, char** argv) { return orvelle::db::Main(argc, argv); }
