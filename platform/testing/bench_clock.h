// Clocks for the benchmarks, which set our time beside another program's in the same run: the elapsed time, and the
// processor time of the calling thread or of the whole process. On a loaded machine the elapsed times carry the waits
// for a processor, the processor times only the work; the benchmarks print both.
#pragma once

#include <time.h>

#include <chrono>

namespace orvelle::test_support {

// Processor seconds the calling thread has used.
inline double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor seconds the whole process has used, all its threads together.
inline double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds elapsed since `start`.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The elapsed seconds `run` takes.
template <typename Run>
double Seconds(const Run& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return SecondsSince(start);
}

// Elapsed and processor seconds of one run.
struct Timed {
  double elapsed = 0;
  double cpu = 0;
};

// Whose processor time a stopwatch reads.
enum class CpuOf { kThread, kProcess };

// Started when made; Stop gives the elapsed and processor seconds since then.
class Stopwatch {
 public:
  explicit Stopwatch(CpuOf cpu_of = CpuOf::kThread)
      : cpu_of_(cpu_of), cpu_start_(Cpu(cpu_of)), start_(std::chrono::steady_clock::now()) {}

  Timed Stop() const { return {SecondsSince(start_), Cpu(cpu_of_) - cpu_start_}; }

 private:
  static double Cpu(CpuOf cpu_of) { return cpu_of == CpuOf::kThread ? ThreadCpuSeconds() : ProcessCpuSeconds(); }

  CpuOf cpu_of_;
  double cpu_start_;
  std::chrono::steady_clock::time_point start_;
};

// Elapsed and processor seconds of `run`: the calling thread's processor time, or the process's where the work runs
// on other threads too.
template <typename Run>
Timed Time(const Run& run, CpuOf cpu_of = CpuOf::kThread) {
  const Stopwatch watch(cpu_of);
  run();
  return watch.Stop();
}

}  // namespace orvelle::test_support
