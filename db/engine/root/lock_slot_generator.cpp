// The engine's random lock slots.
#include "db/engine/root/lock_slot_generator.h"

namespace orvelle::db {

void TZODAVELockSlotGenerator::Seed(uint64_t seed) {
  std::lock_guard<std::mutex> guard(mutex_);
  engine_.seed(seed);
}

void TZODAVELockSlotGenerator::SeedRandomly() {
  std::random_device device;
  // The first draw is widened before the shift, so two 32-bit draws fill both halves.
  const uint64_t seed = (uint64_t{device()} << 32) ^ device();
  // Called without mutex_ held: Seed locks it, and std::mutex is not recursive.
  Seed(seed);
}

uint16_t TZODAVELockSlotGenerator::Next() {
  std::uniform_int_distribution<uint32_t> slots(kFirstSlot, kLastSlot);
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<uint16_t>(slots(engine_));
}

}  // namespace orvelle::db
