// YieldPacer: lets other threads run during a long loop on the calling thread, without giving up the processor on
// every turn of the loop.
//
// A loop calls Tick() once per turn. Every kTurnsPerLook turns Tick() reads the monotonic clock, and once
// kInterval has passed since the last yield (or since the pacer was made) it yields the processor once. A loop that
// used to yield after every turn thus yields about every kInterval of its own work, and pays a clock read per
// kTurnsPerLook turns instead of a system call per turn.
//
// Thread safety: one pacer belongs to one loop on one thread.
#pragma once

#include <chrono>
#include <thread>

namespace orvelle::rtl {

class YieldPacer {
 public:
  static constexpr int kTurnsPerLook = 16;
  static constexpr std::chrono::milliseconds kInterval{4};

  YieldPacer() = default;
  YieldPacer(const YieldPacer&) = delete;
  YieldPacer& operator=(const YieldPacer&) = delete;

  // One turn of the loop; yields when the interval has passed.
  void Tick() {
    if (++turns_ < kTurnsPerLook) return;
    turns_ = 0;
    const Clock::time_point now = Clock::now();
    if (now - last_yield_ < kInterval) return;
    std::this_thread::yield();
    ++yields_;
    last_yield_ = Clock::now();
  }

  // Yields made so far.
  long Yields() const { return yields_; }

 private:
  using Clock = std::chrono::steady_clock;

  int turns_ = 0;                            // Turns since the clock was last read.
  long yields_ = 0;                          // Yields made by Tick().
  Clock::time_point last_yield_ = Clock::now();  // When the last yield ended (at first: when the pacer was made).
};

}  // namespace orvelle::rtl
