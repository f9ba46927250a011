// Waiting in a test for something another thread or process brings about, never for a fixed time: the condition is
// asked again every few milliseconds until it holds; the limit is only there so that a test that would otherwise hang
// fails instead (no loaded machine needs it).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orvelle::test_support {

// True once `condition` holds; false when `limit` passed first.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace orvelle::test_support
