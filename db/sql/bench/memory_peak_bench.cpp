// The memory a run over a big table takes, ours beside sqlite3's: each side runs in a process of its own (this
// program started again with --side=ours or --side=sqlite), so that each peak is its own. The run: the table big of
// big_table.h with ORVELLE_SQL_BENCH_ROWS rows (1,000,000 by default) loaded in one transaction, then a tenth of the
// rows updated, another tenth deleted, and the rows grouped by f (1,000 groups), each statement in its own
// transaction; both sides with caches larger than their files (ours: the engine's data and index caches given room;
// sqlite: cache_size of 2 GB), neither syncing.
//
// Printed per side: the peak resident set (VmHWM), the size of the files it wrote, the peak less the files (what the
// run holds beyond caching its files) and the run's seconds; then that difference ours over sqlite's beside the
// goal (at most 1.5); then each side's peak within each step of the run (the load, each statement), so that the
// step holding the peak shows (the kernel's peak is set back to the resident set between steps; where it cannot
// be, no step figures are printed). Other arguments (those scripts/bench passes to every benchmark) are ignored.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/bench/rows_table.h"
#include "db/engine/database/database_manager.h"
#include "db/sql/bench/big_table.h"
#include "db/sql/bench/statement_bench.h"

extern char** environ;

namespace orvelle::db {
namespace {

constexpr double kGoalTimes = 1.5;

int64_t Rows() {
  const char* rows = std::getenv("ORVELLE_SQL_BENCH_ROWS");
  return rows != nullptr && std::atoll(rows) >= 100 ? std::atoll(rows) : 1'000'000;
}

// The steps of a run whose peaks are printed apart: the load and each statement after it.
constexpr int kRunSteps = 4;
constexpr std::array<const char*, kRunSteps> kRunStepNames{"load", "update", "delete", "group by"};

// The peak resident set of this process in bytes (VmHWM of /proc/self/status).
int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

// Sets the peak resident set back to the resident set now (clear_refs 5): false when the kernel refuses.
bool ResetPeakResident() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return clear_refs.good();
}

// The peaks of a run: the whole run's and each step's (-1 each when the peak could not be set back).
struct RunPeaks {
  int64_t whole = -1;
  std::array<int64_t, kRunSteps> steps{-1, -1, -1, -1};

  // Ends step `step`: notes its peak and starts the next one's.
  void EndStep(int step, bool& resettable) {
    const int64_t peak = PeakResidentBytes();
    whole = std::max(whole, peak);
    if (resettable) steps[static_cast<std::size_t>(step)] = peak;
    resettable = resettable && ResetPeakResident();
  }
};

int64_t FolderBytes(const std::string& folder) {
  int64_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += static_cast<int64_t>(entry.file_size());
  }
  return bytes;
}

// The statements of the run after the load, the same text on both sides.
std::vector<std::string> RunStatements(int64_t rows) {
  const std::string tenth = std::to_string(rows / 10);
  return {"UPDATE big SET f = f + 1, s = 'changed' WHERE i BETWEEN " + tenth + " AND " +
              std::to_string(2 * rows / 10 - 1),
          "DELETE FROM big WHERE i BETWEEN " + std::to_string(5 * rows / 10) + " AND " +
              std::to_string(6 * rows / 10 - 1),
          "SELECT f, COUNT(*), SUM(k) FROM big GROUP BY f"};
}

// Prints the peak, the files, the seconds and the steps' peaks of this process's side as one line.
void PrintSide(const std::string& folder, double seconds, const RunPeaks& peaks) {
  std::printf("%lld %lld %.3f", static_cast<long long>(std::max(peaks.whole, PeakResidentBytes())),
              static_cast<long long>(FolderBytes(folder)), seconds);
  for (const int64_t step : peaks.steps) std::printf(" %lld", static_cast<long long>(step));
  std::printf("\n");
}

void RunOurs(int64_t rows) {
  bench::ScratchDir folder;
  double seconds = 0;
  RunPeaks peaks;
  bool resettable = ResetPeakResident();
  {
    TStatementHost host("Bench", folder.Path());
    bench::GiveCachesRoom(host.Database().Engine());
    seconds = bench::Seconds([&] {
      bench::CreateOurBigTables(host, {"big"});
      bench::LoadOurBig(host, rows);
      peaks.EndStep(0, resettable);
      int step = 1;
      for (const std::string& sql : RunStatements(rows)) {
        bench::TOurStatement(host.Database(), sql).Execute({});
        peaks.EndStep(step++, resettable);
      }
    });
  }
  PrintSide(folder.Path(), seconds, peaks);
}

void RunSqlite(int64_t rows) {
  bench::ScratchDir folder;
  double seconds = 0;
  RunPeaks peaks;
  bool resettable = ResetPeakResident();
  {
    bench::SqliteDatabase db = bench::OpenSqlite(folder.File("sqlite.db"), /*exclusive=*/false,
                                                 bench::SqliteBigSchema({"big"}).c_str());
    seconds = bench::Seconds([&] {
      bench::LoadSqliteBig(db.get(), rows);
      peaks.EndStep(0, resettable);
      int step = 1;
      for (const std::string& sql : RunStatements(rows)) {
        {
          const bench::SqliteStatement statement = bench::PrepareSqlite(db.get(), sql.c_str());
          bench::SqliteRows(statement.get());
        }
        peaks.EndStep(step++, resettable);
      }
    });
  }
  PrintSide(folder.Path(), seconds, peaks);
}

struct Side {
  int64_t peak = -1;
  int64_t files = -1;
  double seconds = 0;
  std::array<int64_t, kRunSteps> steps{-1, -1, -1, -1};
};

// Runs this program again with --side=name and reads its line.
Side RunSide(const char* self, const std::string& name) {
  std::array<int, 2> pipe_ends{};
  if (::pipe(pipe_ends.data()) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  const std::string flag = "--side=" + name;
  std::array<char*, 3> argv{const_cast<char*>(self), const_cast<char*>(flag.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    throw std::runtime_error("cannot start " + std::string(self));
  }
  std::string output;
  std::array<char, 256> chunk{};
  for (ssize_t n = 0; (n = ::read(pipe_ends[0], chunk.data(), chunk.size())) > 0;) output.append(chunk.data(), n);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Side side;
  long long peak = 0;
  long long files = 0;
  std::array<long long, kRunSteps> steps{};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(output.c_str(), "%lld %lld %lf %lld %lld %lld %lld", &peak, &files, &side.seconds, &steps[0],
                  &steps[1], &steps[2], &steps[3]) != 3 + kRunSteps) {
    throw std::runtime_error("the " + name + " side failed: " + output);
  }
  side.peak = peak;
  side.files = files;
  for (std::size_t i = 0; i < steps.size(); ++i) side.steps[i] = steps[i];
  return side;
}

double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace
}  // namespace orvelle::db

int main(int argc, char** argv) {
  using namespace orvelle::db;
  try {
    const int64_t rows = Rows();
    for (int i = 1; i < argc; ++i) {
      const std::string_view argument = argv[i];
      if (argument == "--side=ours") {
        RunOurs(rows);
        return 0;
      }
      if (argument == "--side=sqlite") {
        RunSqlite(rows);
        return 0;
      }
    }
    const Side ours = RunSide("/proc/self/exe", "ours");
    const Side sqlite = RunSide("/proc/self/exe", "sqlite");
    std::printf("memory of a run over %lld rows (load, update a tenth, delete a tenth, group by), MiB:\n",
                static_cast<long long>(rows));
    std::printf("%-8s %10s %10s %14s %9s\n", "side", "peak", "files", "peak - files", "seconds");
    for (const auto& [name, side] : {std::pair{"ours", ours}, std::pair{"sqlite", sqlite}}) {
      std::printf("%-8s %10.1f %10.1f %14.1f %9.2f\n", name, MiB(side.peak), MiB(side.files),
                  MiB(side.peak - side.files), side.seconds);
    }
    const double times = static_cast<double>(ours.peak - ours.files) / static_cast<double>(sqlite.peak - sqlite.files);
    std::printf("peak less files, ours over sqlite: %.2f (goal at most %.1f): goal %s\n", times, kGoalTimes,
                times <= kGoalTimes ? "met" : "missed");
    if (ours.steps[0] >= 0 && sqlite.steps[0] >= 0) {
      std::printf("peak within each step, MiB:\n%-8s", "side");
      for (const char* step : kRunStepNames) std::printf(" %10s", step);
      std::printf("\n");
      for (const auto& [name, side] : {std::pair{"ours", ours}, std::pair{"sqlite", sqlite}}) {
        std::printf("%-8s", name);
        for (const int64_t step : side.steps) std::printf(" %10.1f", MiB(step));
        std::printf("\n");
      }
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "memory benchmark failed: %s\n", error.what());
    return 1;
  }
}
