// PercentProgress: the percent reports of a long cursor operation (an import, an export).
//
// Each step computes trunc(done / total x 100) in 64-bit integers (done beyond total counts as total) and reports it
// when it has grown by at least `step` points since the last report (which starts at 0); Finish reports 100 unless
// 100 was the last value reported. A total of 0 or less reports nothing until Finish.
// Not thread-safe: one operation on its caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

namespace orvelle::db {

class PercentProgress {
 public:
  // report: called with each percentage (may raise; the caller's operation then ends).
  PercentProgress(std::function<void(uint16_t)> report, uint16_t step) : report_(std::move(report)), step_(step) {}

  void Step(int64_t done, int64_t total) {
    if (total <= 0) return;
    if (done > total) done = total;
    if (done < 0) done = 0;
    // Keep done x 100 inside 64 bits: drop low bits of both until total x 100 fits.
    while (total > std::numeric_limits<int64_t>::max() / 100) {
      total >>= 7;
      done >>= 7;
    }
    const int64_t percent = done * 100 / total;
    if (percent >= last_ + step_) Report(percent);
  }

  void Finish() {
    if (last_ != 100) Report(100);
  }

  int64_t LastReported() const { return last_; }

 private:
  void Report(int64_t percent) {
    last_ = percent;
    report_(static_cast<uint16_t>(percent));
  }

  std::function<void(uint16_t)> report_;  // Where reports go.
  int64_t step_;                          // Points between two reports.
  int64_t last_ = 0;                      // The last value reported.
};

}  // namespace orvelle::db
