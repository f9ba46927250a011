#include "ebay/runtime/http_session.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

namespace orvelle::ebay {
namespace {

struct Session {
  std::mutex mutex;                  // Guards the fields below (not the share's data).
  CURLSH* share = nullptr;           // Owned while open.
  std::vector<CURLM*> idle_drivers;  // Owned; the last one is lent next.
  bool open = false;
};

// The session lives as long as the process (never destroyed): a program that ends without CloseHttpSession leaves
// its drivers reachable, and libcurl may take the share's locks until the very end.
Session& TheSession() {
  static Session* const session = new Session;
  return *session;
}

// One mutex per kind of shared data, as libcurl asks.
std::array<std::mutex, CURL_LOCK_DATA_LAST>& ShareLocks() {
  static auto* const locks = new std::array<std::mutex, CURL_LOCK_DATA_LAST>;
  return *locks;
}

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
  ShareLocks()[static_cast<std::size_t>(data)].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void*) { ShareLocks()[static_cast<std::size_t>(data)].unlock(); }

// A share object for DNS answers and TLS sessions; null when libcurl refuses one of its settings.
CURLSH* MakeShare() {
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  const bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &LockShare) == CURLSHE_OK &&
                  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &UnlockShare) == CURLSHE_OK &&
                  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) {
    curl_share_cleanup(share);
    return nullptr;
  }
  return share;
}

}  // namespace

void OpenHttpSession() {
  Session& s = TheSession();
  std::lock_guard lock(s.mutex);
  if (s.open) return;
  s.share = MakeShare();
  s.open = true;
}

void CloseHttpSession() {
  Session& s = TheSession();
  std::lock_guard lock(s.mutex);
  if (!s.open) return;
  for (CURLM* multi : s.idle_drivers) curl_multi_cleanup(multi);
  s.idle_drivers.clear();
  if (s.share != nullptr) curl_share_cleanup(s.share);
  s.share = nullptr;
  s.open = false;
}

CURLSH* HttpSessionShare() {
  Session& s = TheSession();
  std::lock_guard lock(s.mutex);
  return s.share;
}

int PooledHttpDrivers() {
  Session& s = TheSession();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.idle_drivers.size());
}

HttpDriver::HttpDriver() : multi_(nullptr) {
  Session& s = TheSession();
  {
    std::lock_guard lock(s.mutex);
    if (s.open && !s.idle_drivers.empty()) {
      multi_ = s.idle_drivers.back();
      s.idle_drivers.pop_back();
      return;
    }
  }
  multi_ = curl_multi_init();
}

HttpDriver::~HttpDriver() {
  if (multi_ == nullptr) return;
  Session& s = TheSession();
  {
    std::lock_guard lock(s.mutex);
    if (s.open) {
      try {
        s.idle_drivers.push_back(multi_);
        return;
      } catch (const std::bad_alloc&) {
        // No room to keep it: cleaned up below.
      }
    }
  }
  curl_multi_cleanup(multi_);
}

}  // namespace orvelle::ebay
