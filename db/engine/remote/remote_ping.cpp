// The remote client's pinging: a timer that fires every PingInterval seconds and a thread that sends REQUEST_PING
// (no parameters, no reply) under the request lock, so a ping never lands inside another request's exchange.
#include "db/engine/remote/frame_client.h"
#include "db/engine/remote/ping_thread.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/threads/timer.h"

namespace orvelle::db {

namespace {

// A ping tries this often before it leaves the connection to the next request.
constexpr int kPingAttempts = 2;

}  // namespace

void TZODAVERemoteClient::StartPing() {
  const TZODAVERemoteConnection& connection = session_.RemoteConnection();
  if (!LoggedIn() || !connection.Ping) return;
  if (ping_thread_ == nullptr) {
    auto thread = std::make_unique<TZODAVEPingThread>(*this);
    thread->Start();
    ping_thread_ = std::move(thread);
  }
  ping_timer_->SetEnabled(false);
  ping_timer_->SetInterval(static_cast<uint32_t>(connection.PingInterval) * 1000);
  ping_timer_->SetOnTimer([this](TZODAVEBaseObject*) {
    if (!pinging_.exchange(true)) ping_thread_->Ping();
  });
  ping_timer_->SetEnabled(true);
}

void TZODAVERemoteClient::StopPing() noexcept {
  ping_timer_->SetEnabled(false);
  if (ping_thread_ != nullptr) {
    ping_thread_->TerminateAndWait();
    ping_thread_.reset();
  }
  pinging_.store(false);
}

bool TZODAVERemoteClient::PingThreadRunning() const { return ping_thread_ != nullptr; }

void TZODAVERemoteClient::PingSettingsChanged() {
  if (LoggedIn() && session_.RemoteConnection().Ping) {
    StartPing();
  } else {
    StopPing();
  }
}

void TZODAVERemoteClient::SendPing(const TZODAVEPingThread& thread) {
  {
    TZODAVECriticalSectionGuard lock(request_lock_);
    sending_ping_ = true;
    for (int attempt = 0; attempt < kPingAttempts && !thread.Terminated(); ++attempt) {
      bool sent = false;
      if (Connected()) {
        try {
          PrepareExchange();
          frames_->BeginRequest(REQUEST_PING);
          sent = SendMessage(REQUEST_PING, /*side=*/false);
        } catch (...) {
          sent = false;
        }
        frames_->EndExchange();
      }
      if (sent) break;
      if (!Connected()) {
        try {
          Reconnect();
        } catch (...) {
          break;  // The next request finds the connection's state.
        }
      }
    }
    sending_ping_ = false;
  }
  pinging_.store(false);
}

}  // namespace orvelle::db
