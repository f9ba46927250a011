// Loading settings files against the floor of reading the same bytes line by line: a file of many sections and a
// file of one section with many keys. The counter "ratio" is the loading time over the time of a bare getline loop
// over the same file, each the best of the runs in CPU time (goal: at most 3); "ratio_elapsed" is the same in
// elapsed time (which a busy machine disturbs more); "ratio_list" is the loading time over reading the file into a
// StringList, for comparison. Loading must stay linear in the text, so the ratios stay
// small however many sections or keys there are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/rtl/ini_file.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/bench_clock.h"

namespace orvelle::rtl {
namespace {

constexpr int kCount = 200'000;

enum class Shape { kManySections = 0, kManyKeys = 1 };

std::string SettingsText(Shape shape) {
  std::string text;
  if (shape == Shape::kManyKeys) text += "[Section]\r\n";
  for (int i = 0; i < kCount; ++i) {
    if (shape == Shape::kManySections) text += "[Section" + std::to_string(i) + "]\r\n";
    text += "Key" + std::to_string(i) + "=Value " + std::to_string(i) + "\r\n";
  }
  return text;
}

// A settings file in the temporary folder, removed at the end.
class SettingsFile {
 public:
  explicit SettingsFile(const std::string& text) {
    char pattern[] = "/tmp/ini_bench_XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) std::abort();
    path_ = pattern;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fd);
  }
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;
  ~SettingsFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;  // The file.
};

using test_support::Stopwatch;
using test_support::Timed;

// Reading the lines: the file read and split into a list of its lines, as the runtime reads a text file.
std::size_t ReadLineList(const std::string& path) {
  StringList lines;
  lines.LoadFromFile(path);
  return static_cast<std::size_t>(lines.Count());
}

// The bare floor: every line of the file read into one reused string.
std::size_t ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::size_t bytes = 0;
  while (std::getline(in, line)) bytes += line.size();
  return bytes;
}

void BM_IniLoad(benchmark::State& state) {
  const Shape shape = static_cast<Shape>(state.range(0));
  const SettingsFile file(SettingsText(shape));
  // The best of the runs of each: the least disturbed by the rest of the machine.
  double load_seconds = 1e9;
  double list_seconds = 1e9;
  double read_seconds = 1e9;
  double load_elapsed = 1e9;
  double read_elapsed = 1e9;
  for (auto _ : state) {
    // CPU times of the thread: other programs on a busy machine do not count.
    const Stopwatch load;
    std::optional<IniFile> ini(std::in_place, file.path());
    const Timed loaded = load.Stop();
    load_seconds = std::min(load_seconds, loaded.cpu);
    load_elapsed = std::min(load_elapsed, loaded.elapsed);
    benchmark::DoNotOptimize(ini->SectionExists("Section1"));
    ini.reset();
    const Stopwatch list;
    benchmark::DoNotOptimize(ReadLineList(file.path()));
    list_seconds = std::min(list_seconds, list.Stop().cpu);
    const Stopwatch read;
    benchmark::DoNotOptimize(ReadLines(file.path()));
    const Timed was_read = read.Stop();
    read_seconds = std::min(read_seconds, was_read.cpu);
    read_elapsed = std::min(read_elapsed, was_read.elapsed);
  }
  state.SetLabel(std::string(shape == Shape::kManySections ? "200000 sections" : "1 section, 200000 keys") +
                 ", goal: ratio at most 3");
  state.counters["load_ms"] = load_seconds * 1000;
  state.counters["list_ms"] = list_seconds * 1000;
  state.counters["getline_ms"] = read_seconds * 1000;
  state.counters["ratio"] = load_seconds / read_seconds;
  state.counters["ratio_elapsed"] = load_elapsed / read_elapsed;
  state.counters["ratio_list"] = load_seconds / list_seconds;
}
BENCHMARK(BM_IniLoad)
    ->Arg(static_cast<int>(Shape::kManySections))
    ->Arg(static_cast<int>(Shape::kManyKeys))
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle::rtl

BENCHMARK_MAIN();
