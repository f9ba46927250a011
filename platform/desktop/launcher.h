// Starting helper programs of the desktop: the seam between the program and the processes it starts.
//
// A Launcher starts one program from an argument list (argv[0] is the program, looked up in PATH) and does not
// wait for it. The process-wide launcher is a SpawnLauncher unless a test (or a later application issue) installs
// another one with SetLauncher, for example one that records the argument lists instead of starting anything.
//
// Programs are started with posix_spawnp and an argument list, never through a shell, so no character of a file
// name is ever interpreted. A started child is reaped by a detached thread, so no zombie stays behind.
//
// Thread safety: CurrentLauncher and SetLauncher may be called from any thread; SetLauncher must not run while
// another thread uses the launcher it replaces.
#pragma once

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

  // Starts `argv[0]` with the arguments `argv` (argv[0] included). Returns true when the program was started;
  // false when it could not be (not found, not executable, an empty list). Never raises.
  virtual bool Start(const std::vector<std::string>& argv) = 0;
  // True when `program` can be started (an executable file of that name in PATH, or the path itself).
  virtual bool IsAvailable(const std::string& program) = 0;
};

// The real launcher: posix_spawnp with the process's environment.
class SpawnLauncher : public Launcher {
 public:
  bool Start(const std::vector<std::string>& argv) override;
  bool IsAvailable(const std::string& program) override;
};

// The process-wide launcher (a SpawnLauncher until SetLauncher installs another). The reference stays valid until
// the next SetLauncher.
Launcher& CurrentLauncher();
// Installs `launcher` (nullptr: back to a SpawnLauncher) and returns the one it replaces.
std::unique_ptr<Launcher> SetLauncher(std::unique_ptr<Launcher> launcher);

}  // namespace orvelle::desktop
