// TZODAVELockSlotGenerator: the engine's source of random slots for shared locks in lock-file regions (a slot is
// one byte of a 65,535-byte region; two readers that draw different slots hold the region together).
//
// Thread-safe: any thread may draw while others do. Seeded by the engine manager's Initialize (from the system's
// random source) or by a test (a fixed seed repeats the draws).
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace orvelle::db {

class TZODAVELockSlotGenerator {
 public:
  static constexpr uint16_t kFirstSlot = 1;
  static constexpr uint16_t kLastSlot = 65'534;

  // Starts the draws over from `seed`.
  void Seed(uint64_t seed);
  // Seeds from the system's random source.
  void SeedRandomly();
  // A slot in kFirstSlot .. kLastSlot, uniformly.
  uint16_t Next();

 private:
  std::mutex mutex_;                 // Guards engine_.
  std::mt19937_64 engine_{1};        // The draws (a fixed start until seeded).
};

}  // namespace orvelle::db
