// The server's login limits (host settings) and TZODAVELoginThrottle, its limit on failed logins per client address
// for both ports together.
//
//   count     each failed login (a wrong user or password, a credentials block that breaks its bounds) is noted with
//             its time; only the latest `failures` within the window are kept.
//   lock      the failure that makes `failures` within `window_ms` locks the address for `window_ms` from then on:
//             its logins are refused without their password being checked. Refusals neither count nor extend the
//             lock. The first refusal of a lock says so (the caller logs it once).
//   open      once the lock has passed the address starts again from no failures. A successful login clears
//             nothing: failures of one address count whatever logins succeed between them.
// Other addresses are never affected. Times are milliseconds of LoginClockMs, so tests move them with the test
// clock; the clock going back keeps a lock at most that much longer.
//
// Memory is bounded: addresses with nothing left to remember are forgotten as the table fills, and beyond
// kMaxAddresses tracked addresses a new address is not tracked until room is made.
//
// Thread safety: every member may be called from any thread (one mutex).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace orvelle::db {

// The clock of the login limits (the throttle, the time a connection has to log in): the process clock's UTC
// reading (rtl::NowUtc, which tests fix and move) in milliseconds.
int64_t LoginClockMs();

// The login limits of a server, in seconds and failed logins; values below 1 count as 1.
struct TZODAVELoginLimits {
  // A connection (either port) that has not logged in this long after it was accepted is closed, with its session
  // if it has one; pings do not extend it.
  int32_t timeout = 60;
  // After `failures` failed logins from one address within `throttle_window`, logins from that address are refused
  // with 11287, the password unchecked, for `throttle_window`.
  int32_t failures = 5;
  int32_t throttle_window = 60;

  // The limits with values below 1 raised to 1.
  TZODAVELoginLimits Workable() const;
};

class TZODAVELoginThrottle {
 public:
  // The most addresses remembered at once.
  static constexpr size_t kMaxAddresses = 65536;

  // Values below 1 count as 1.
  TZODAVELoginThrottle(int32_t failures, int64_t window_ms);
  TZODAVELoginThrottle(const TZODAVELoginThrottle&) = delete;
  TZODAVELoginThrottle& operator=(const TZODAVELoginThrottle&) = delete;

  // True while logins from address are refused at now_ms; first_refusal then tells whether this is the lock's
  // first refusal.
  bool Refuses(std::string_view address, int64_t now_ms, bool& first_refusal);
  bool Refuses(std::string_view address, bool& first_refusal) {
    return Refuses(address, LoginClockMs(), first_refusal);
  }
  // Notes a failed login from address at now_ms (see the top).
  void Failed(std::string_view address, int64_t now_ms);
  void Failed(std::string_view address) { Failed(address, LoginClockMs()); }
  // The number of addresses remembered (for inspection).
  size_t Tracked();
  // New limits (values below 1 count as 1); everything remembered is forgotten.
  void Configure(int32_t failures, int64_t window_ms);

 private:
  struct Address {
    std::deque<int64_t> failures;  // Times of the latest failures (at most failures_), oldest first.
    int64_t locked_until = 0;      // Refused before this time; 0: not locked.
    bool refusal_reported = false; // The current lock's first refusal has been reported.
  };

  // True when the entry holds nothing that matters at now_ms.
  bool Forgettable(const Address& entry, int64_t now_ms) const;
  // Forgets every forgettable address. REQUIRES: mutex_ held.
  void Prune(int64_t now_ms);

  std::mutex mutex_;                                // Guards the fields below.
  size_t failures_;                                 // Failures within the window that lock an address.
  int64_t window_ms_;                               // The window, and the length of a lock.
  std::map<std::string, Address, std::less<>> addresses_;  // What is remembered per client address.
  size_t prune_at_ = kFirstPrune;                   // Size of addresses_ at which the next Prune runs.

  static constexpr size_t kFirstPrune = 1024;
};

}  // namespace orvelle::db
