// Starting helper programs of the desktop: the seam between the program and the processes it starts.
//
// A Launcher starts one program from an argument list (argv[0] is the program, looked up in PATH) and does not
// wait for it. The process-wide launcher is a SpawnLauncher unless a test (or a later application issue) installs
// another one with SetLauncher, for example one that records the argument lists instead of starting anything.
//
// Programs are started with posix_spawnp and an argument list, never through a shell, so no character of a file
// name is ever interpreted. The child keeps only descriptors 0-2: no socket, database file or pipe of this process
// stays open in the started program. A started child is reaped by a detached thread waiting for its pid (never
// waitpid(-1), which would take children of other parts of the program), so no zombie stays behind.
//
// Thread safety: CurrentLauncher and SetLauncher may be called from any thread; SetLauncher must not run while
// another thread uses the launcher it replaces.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvelle::desktop {

class Launcher {
 public:
  Launcher() = default;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  virtual ~Launcher() = default;

  // Starts `argv[0]` with the arguments `argv` (argv[0] included; a name without "/" is looked up in PATH, a path
  // with "/" is taken as it stands). Returns 0 when the program was started, else the error number of the failed
  // start: ENOENT for a missing program, EACCES for a file that is not executable, EINVAL for an empty list or
  // program name, ... Never raises.
  virtual int Spawn(const std::vector<std::string>& argv) = 0;
  // Spawn(argv) == 0.
  bool Start(const std::vector<std::string>& argv) { return Spawn(argv) == 0; }
  // True when `program` can be started (an executable file of that name in PATH, or the path itself).
  virtual bool IsAvailable(const std::string& program) = 0;
};

// The real launcher: posix_spawnp with the process's environment.
//
// A child whose reaper thread cannot be started (no thread left: std::system_error) is still reported as started;
// it is remembered, and every later Spawn of any SpawnLauncher reaps it once it has ended (or tries again to give
// it a reaper), so nothing escapes Spawn and no zombie stays for long.
class SpawnLauncher : public Launcher {
 public:
  // Starts `body` on a new detached thread; raises (std::system_error) when it cannot.
  using ThreadStarter = std::function<void(std::function<void()> body)>;

  // Reapers on detached std::threads.
  SpawnLauncher();
  // Reapers started by `starter` (tests pass one that fails).
  explicit SpawnLauncher(ThreadStarter starter);

  int Spawn(const std::vector<std::string>& argv) override;
  bool IsAvailable(const std::string& program) override;

 private:
  ThreadStarter starter_;
};

// The process-wide launcher (a SpawnLauncher until SetLauncher installs another). The reference stays valid until
// the next SetLauncher.
Launcher& CurrentLauncher();
// Installs `launcher` (nullptr: back to a SpawnLauncher) and returns the one it replaces.
std::unique_ptr<Launcher> SetLauncher(std::unique_ptr<Launcher> launcher);

}  // namespace orvelle::desktop
