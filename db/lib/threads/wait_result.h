// The result codes of the engine's waits on events and semaphores, and the time-out that means "no limit".
#pragma once

#include <cstdint>

namespace orvelle::db {

constexpr int32_t kWaitAbandoned = 0;  // The object was abandoned (never produced by this port's objects).
constexpr int32_t kWaitSignalled = 1;  // The wait succeeded.
constexpr int32_t kWaitTimeout = 2;    // The time-out passed first.
constexpr int32_t kWaitFailed = 3;     // The wait failed.

// A time-out of all 32 bits set (passed as -1) waits without limit.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace orvelle::db
