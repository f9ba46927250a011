// The login throttle: failed logins per client address and the locks they lead to.
#include "db/server/sessions/login_throttle.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/rtl/clock.h"

namespace orvelle::db {

namespace {

// Holds for each client address either a queue of failure times or the end of a lock, in one map
// under one mutex. Failed adds times and turns a full queue into a lock. Refuses answers from the
// lock and drops the entry once it has passed. Failed also prunes the map before it adds a new
// address to a map that has grown to prune_at_.
constexpr double kMsPerDay = 86400000.0;

}  // namespace

TZODAVELoginLimits TZODAVELoginLimits::Workable() const {
  return {.timeout = std::max(timeout, int32_t{1}),
          .failures = std::max(failures, int32_t{1}),
          .throttle_window = std::max(throttle_window, int32_t{1})};
}

TZODAVELoginThrottle::TZODAVELoginThrottle(int32_t failures, int64_t window_ms)
    : failures_(static_cast<size_t>(std::max(failures, int32_t{1}))), window_ms_(std::max(window_ms, int64_t{1})) {}

void TZODAVELoginThrottle::Configure(int32_t failures, int64_t window_ms) {
  std::lock_guard lock(mutex_);
  failures_ = static_cast<size_t>(std::max(failures, int32_t{1}));
  window_ms_ = std::max(window_ms, int64_t{1});
  // Queues and locks measured by the old limits would mean nothing under the new ones.
  addresses_.clear();
  prune_at_ = kFirstPrune;
}

int64_t LoginClockMs() { return std::llround(rtl::NowUtc() * kMsPerDay); }

bool TZODAVELoginThrottle::Refuses(std::string_view address, int64_t now_ms, bool& first_refusal) {
  first_refusal = false;
  std::lock_guard lock(mutex_);
  const auto it = addresses_.find(address);
  if (it == addresses_.end()) return false;
  Address& entry = it->second;
  if (entry.locked_until == 0) return false;
  if (now_ms >= entry.locked_until) {
    addresses_.erase(it);  // The lock has passed: the address starts again from no failures.
    return false;
  }
  first_refusal = !entry.refusal_reported;
  entry.refusal_reported = true;
  return true;
}

void TZODAVELoginThrottle::Failed(std::string_view address, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = addresses_.find(address);
  if (it == addresses_.end()) {
    // Pruning comes before the size check, so that expired entries make room for the new address.
    if (addresses_.size() >= prune_at_) Prune(now_ms);
    if (addresses_.size() >= kMaxAddresses) return;
    it = addresses_.emplace(std::string(address), Address{}).first;
  }
  Address& entry = it->second;
  if (entry.locked_until != 0) {
    if (now_ms < entry.locked_until) return;  // Checked as the lock began (a concurrent login): nothing more.
    // The lock has passed, so this failure is the first of a new count.
    entry = Address{};
  }
  // With 5 failures and a 60000 ms window, failures at 0, 10000, 20000, 30000 and 60000 do not
  // lock, as the first has just left the window; one more at 65000 does, until 125000.
  entry.failures.push_back(now_ms);
  while (!entry.failures.empty() && now_ms - entry.failures.front() >= window_ms_) entry.failures.pop_front();
  if (entry.failures.size() > failures_) entry.failures.pop_front();
  if (entry.failures.size() < failures_) return;
  entry.failures.clear();
  entry.locked_until = now_ms + window_ms_;
  entry.refusal_reported = false;
}

size_t TZODAVELoginThrottle::Tracked() {
  std::lock_guard lock(mutex_);
  return addresses_.size();
}

bool TZODAVELoginThrottle::Forgettable(const Address& entry, int64_t now_ms) const {
  if (entry.locked_until != 0) return now_ms >= entry.locked_until;
  // The newest failure decides: once it has left the window, the older ones have too.
  return entry.failures.empty() || now_ms - entry.failures.back() >= window_ms_;
}

void TZODAVELoginThrottle::Prune(int64_t now_ms) {
  std::erase_if(addresses_, [&](const auto& item) { return Forgettable(item.second, now_ms); });
  // With 300 addresses left the next prune waits for 1024, with 3000 for 6000, with 40000 for
  // 65536.
  prune_at_ = std::min(std::max(kFirstPrune, addresses_.size() * 2), kMaxAddresses);
  assert(prune_at_ >= addresses_.size());
}

}  // namespace orvelle::db
