#include "platform/desktop/launcher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/desktop/child_setup.h"

extern char** environ;

namespace orvelle::desktop {

namespace {

std::mutex& LauncherMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<Launcher>& LauncherSlot() {
  static std::unique_ptr<Launcher> launcher = std::make_unique<SpawnLauncher>();
  return launcher;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Children whose reaper thread could not be started. Every later spawn (of any SpawnLauncher) collects those that
// have ended and tries again to give the others a reaper.
std::mutex& OrphanMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<pid_t>& Orphans() {
  static std::vector<pid_t> orphans;
  return orphans;
}

void WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Hands `pid` to a reaper made by `starter`; false when no thread could be started (the child is then an orphan).
bool StartReaper(const SpawnLauncher::ThreadStarter& starter, pid_t pid) noexcept {
  try {
    starter([pid] { WaitForChild(pid); });
    return true;
  } catch (const std::exception&) {
    return false;  // std::system_error when the system has no thread left, std::bad_alloc
  }
}

void CollectOrphans(const SpawnLauncher::ThreadStarter& starter) noexcept {
  std::lock_guard<std::mutex> lock(OrphanMutex());
  std::vector<pid_t>& orphans = Orphans();
  std::vector<pid_t> still_waiting;
  for (const pid_t pid : orphans) {
    int status = 0;
    pid_t r = 0;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != 0) continue;  // reaped now (or no longer ours: ECHILD)
    if (!StartReaper(starter, pid)) still_waiting.push_back(pid);
  }
  orphans.swap(still_waiting);
}

void AddOrphan(pid_t pid) noexcept {
  std::lock_guard<std::mutex> lock(OrphanMutex());
  try {
    Orphans().push_back(pid);
  } catch (const std::exception&) {
    // Out of memory as well: the child stays a zombie until this process ends, which is all that is left to do.
  }
}

}  // namespace

SpawnLauncher::SpawnLauncher() : SpawnLauncher([](std::function<void()> body) {
  std::thread(std::move(body)).detach();
}) {}

SpawnLauncher::SpawnLauncher(ThreadStarter starter) : starter_(std::move(starter)) {}

int SpawnLauncher::Spawn(const std::vector<std::string>& argv) {
  CollectOrphans(starter_);
  if (argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<char*> args;
  try {
    args.reserve(argv.size() + 1);
  } catch (const std::exception&) {
    return ENOMEM;
  }
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const ChildSetup setup;
  if (setup.error() != 0) return setup.error();
  pid_t pid = 0;
  if (const int rc = ::posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ);
      rc != 0) {
    return rc;
  }
  // Reap the child whenever it ends; the program never waits for it.
  if (!StartReaper(starter_, pid)) AddOrphan(pid);
  return 0;
}

bool SpawnLauncher::IsAvailable(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return IsExecutableFile(program);
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/" + program)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

Launcher& CurrentLauncher() {
  std::lock_guard<std::mutex> lock(LauncherMutex());
  return *LauncherSlot();
}

std::unique_ptr<Launcher> SetLauncher(std::unique_ptr<Launcher> launcher) {
  std::lock_guard<std::mutex> lock(LauncherMutex());
  if (!launcher) launcher = std::make_unique<SpawnLauncher>();
  std::swap(launcher, LauncherSlot());
  return launcher;
}

}  // namespace orvelle::desktop
