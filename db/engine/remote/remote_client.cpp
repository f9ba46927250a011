// The remote client's connection life: connect, the connect and reconnect exchanges, login, logout, disconnect.
//
// Connect request (REQUEST_CONNECTPARAMS, plain):  client version (8, currency 45100), encrypted (1), computer name
//   and process number (string), thread (4). Reply: session handle (4), server version (8, currency), build (4,
//   servers from 4.23), a text (not read), the unique session id (string, servers from 4.38).
// Reconnect request (REQUEST_RECONNECT, plain): client version (8), session handle (4), encrypted (1), computer
//   name and process number (string), thread (4), the unique id (string, servers from 4.38). Reply: the result only.
// Login request (REQUEST_LOGIN): the credentials block's length n (4) and the block: length byte of the user name,
//   its bytes, length byte of the password, its bytes, zeros up to n = (both lengths + 2) rounded up to 8; always
//   enciphered with the traffic key (which, with the default EncryptPassword, is public: it hides nothing).
#include "db/engine/remote/remote_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/credentials_block.h"
#include "db/engine/remote/frame_client.h"
#include "db/engine/remote/ping_thread.h"
#include "db/engine/remote/remote_admin.h"
#include "db/engine/remote/remote_database_requests.h"
#include "db/engine/remote/remote_request.h"
#include "db/engine/remote/remote_trace.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/net/socket_wrapper.h"
#include "db/lib/os/system_info.h"
#include "db/lib/threads/timer.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

namespace {

// Server versions from which the connect reply carries the build number and the unique session id.
constexpr int64_t kBuildNumberVersion = 42300;
constexpr int64_t kUniqueIdVersion = 43800;
// Rejected logins before the login gives up.
constexpr int kLoginAttempts = 3;

// Marks a connect or reconnect exchange: nothing is enciphered or deciphered meanwhile.
class TZODAVEInitializingScope {
 public:
  explicit TZODAVEInitializingScope(TZODAVEFrameClient& frames) : frames_(frames) {
    frames_.SetInitializingConnection(true);
  }
  ~TZODAVEInitializingScope() { frames_.SetInitializingConnection(false); }
  TZODAVEInitializingScope(const TZODAVEInitializingScope&) = delete;
  TZODAVEInitializingScope& operator=(const TZODAVEInitializingScope&) = delete;

 private:
  TZODAVEFrameClient& frames_;
};

// The computer name followed by the process number, as the server keeps the client's identity.
std::string ClientIdentity() { return ComputerName() + std::to_string(CurrentProcessID()); }

}  // namespace

TZODAVERemoteClient::TZODAVERemoteClient(TZODAVESessionManager& session)
    : session_(session),
      socket_(std::make_unique<TZODAVEClientSocketWrapper>(kInvalidSocket)),
      frames_(std::make_unique<TZODAVEFrameClient>(session.EngineManager(), *socket_)),
      admin_(std::make_unique<TZODAVERemoteAdminCalls>(*this)),
      databases_(std::make_unique<TZODAVERemoteDatabaseRequests>(*this)),
      ping_timer_(std::make_unique<TZODAVEThreadTimer>()) {
  InstallFrameHandlers();
}

TZODAVERemoteClient::~TZODAVERemoteClient() {
  StopPing();
  Disconnect();
}

std::string TZODAVERemoteClient::RemoteLocation() const {
  const TZODAVERemoteConnection& connection = session_.RemoteConnection();
  return connection.Host.empty() ? connection.Address : connection.Host;
}

void TZODAVERemoteClient::RaiseRemote(uint16_t code, std::string_view user_name, std::string_view message) {
  TZODAVEErrorContext context;
  context.remote_name = RemoteLocation();
  context.user_name = user_name;
  context.message = message;
  session_.EngineManager().TZODAVEEngineManager::RaiseError(code, context);
}

void TZODAVERemoteClient::TraceConnection(uint8_t event_type, uint32_t elapsed_ms) {
  if (!session_.RemoteConnection().Tracing) return;
  TZODAVETraceRecord record = BaseTraceRecord(session_, event_type, elapsed_ms);
  DeliverTrace(session_, record);
}

void TZODAVERemoteClient::OpenSocket(uint8_t trace_event) {
  const TZODAVERemoteConnection& connection = session_.RemoteConnection();
  const auto started = std::chrono::steady_clock::now();
  try {
    const int32_t timeout_ms = static_cast<int32_t>(connection.TimeOut) * 1000;
    socket_->Open(connection.Host, connection.Address, connection.Service, static_cast<uint16_t>(connection.Port),
                  timeout_ms, tcp_no_delay_);
    socket_->SetSendTimeout(timeout_ms);  // A server that stops reading ends a send as a lost connection.
  } catch (const std::exception&) {
    Disconnect();
    RaiseRemote(ZODAVE_REMOTECONNECT);
  }
  connected_.store(true);
  TraceConnection(trace_event, ElapsedSince(started));
}

void TZODAVERemoteClient::Connect() {
  // Under the request lock: a ping thread that reconnects never meets a half-made connection or key.
  TZODAVECriticalSectionGuard lock(request_lock_);
  if (Connected()) return;
  reconnect_stop_asking_ = false;
  session_.SetRemoteID(0);
  remote_unique_id_.clear();
  OpenSocket(kTraceConnect);
  try {
    TMD5Digest digest;
    MD5String(session_.EncryptPassword(), digest);
    const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
    cipher_ = std::make_unique<TZODAVECipherData>(
        session_.EngineManager().CryptoInit(key.data(), static_cast<uint32_t>(key.size())));
  } catch (const std::exception&) {
    Disconnect();
    RaiseRemote(ZODAVE_REMOTECONNECT);
  }
  RunConnectExchange();
}

void TZODAVERemoteClient::RunConnectExchange() {
  TZODAVERemoteRequest request(*this, REQUEST_CONNECTPARAMS, /*check_connection=*/false);
  TZODAVEInitializingScope initializing(*frames_);
  TZODAVEFrameWriter& params = request.Params();
  params.PackValue<int64_t>(kClientEngineVersion);
  params.PackValue<uint8_t>(session_.IsEncrypted() ? 1 : 0);
  params.PackString(ClientIdentity());
  params.PackValue<uint32_t>(CurrentThreadID());
  request.SendOnce();
  request.ReceiveOnce();
  if (request.ResultCode() != 0) {
    Disconnect();
    RaiseRemote(request.ResultCode());
  }
  TZODAVEFrameReader& reply = request.Reply();
  session_.SetRemoteID(reply.UnpackValue<int32_t>());
  remote_engine_version_ = reply.UnpackValue<int64_t>();
  remote_build_number_ = remote_engine_version_ >= kBuildNumberVersion ? reply.UnpackValue<int32_t>() : 0;
  reply.SkipUnpack();  // The server's edition text.
  remote_unique_id_.clear();
  if (remote_engine_version_ >= kUniqueIdVersion) reply.UnpackString(remote_unique_id_);
}

void TZODAVERemoteClient::Reconnect() {
  if (Connected()) return;
  OpenSocket(kTraceReconnect);
  RunReconnectExchange();
}

void TZODAVERemoteClient::RunReconnectExchange() {
  // Runs inside the request that found the connection dead: the side writer carries it, so the request itself
  // stays as it was finished.
  TZODAVECriticalSectionGuard lock(request_lock_);
  PrepareExchange();
  TZODAVEInitializingScope initializing(*frames_);
  TZODAVEFrameWriter& params = frames_->BeginSideMessage(REQUEST_RECONNECT);
  params.PackValue<int64_t>(kClientEngineVersion);
  params.PackValue<int32_t>(session_.RemoteID());
  params.PackValue<uint8_t>(session_.IsEncrypted() ? 1 : 0);
  params.PackString(ClientIdentity());
  params.PackValue<uint32_t>(CurrentThreadID());
  if (remote_engine_version_ >= kUniqueIdVersion) params.PackString(remote_unique_id_);
  if (!SendMessage(REQUEST_RECONNECT, /*side=*/true)) RaiseRemote(ZODAVE_REMOTECOMMLOST);
  try {
    ReceiveWithCallbacks({});
  } catch (const LostConnection&) {
    RaiseRemote(ZODAVE_REMOTECOMMLOST);
  }
  const uint16_t result = frames_->ReplyHeader().ResultCode;
  if (result != 0) {
    Disconnect();
    RaiseRemote(result);
  }
}

void TZODAVERemoteClient::HandleReconnect() {
  if (reconnect_stop_asking_) rtl::Abort();
  bool continue_connecting = true;
  if (session_.OnReconnect) {
    session_.DoReconnect(continue_connecting, reconnect_stop_asking_);
    if (!continue_connecting) rtl::Abort();
    reconnect_stop_asking_ = false;
  }
  Reconnect();
}

void TZODAVERemoteClient::CheckForConnection() {
  if (Connected() && !ConnectionClosedByPeer()) return;
  if (Connected()) Disconnect();
  HandleReconnect();
}

void TZODAVERemoteClient::Disconnect() noexcept {
  if (connected_.load()) {
    const auto started = std::chrono::steady_clock::now();
    try {
      socket_->CloseSocket();
    } catch (...) {
      // The socket is gone all the same.
    }
    connected_.store(false);
    try {
      TraceConnection(kTraceDisconnect, ElapsedSince(started));
    } catch (...) {
    }
    return;
  }
  try {
    socket_->CloseSocket();  // A socket left by a failed open or a chaos close.
  } catch (...) {
  }
}

void TZODAVERemoteClient::ChaosDisconnect() {
  try {
    socket_->CloseSocket();
  } catch (...) {
  }
}

void TZODAVERemoteClient::Login() {
  TZODAVERemoteConnection& connection = session_.RemoteConnection();
  std::string user_name = connection.UserName;
  std::string password = connection.Password;
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1 || user_name.empty() || password.empty()) {
      if (!session_.DoLogin(user_name, password)) {
        Disconnect();
        rtl::Abort();
      }
      connection.UserName = user_name;
      connection.Password = password;
    }
    uint16_t result = 0;
    {
      TZODAVERemoteRequest request(*this, REQUEST_LOGIN, /*check_connection=*/false);
      std::vector<uint8_t> block = LoginCredentialsBlock(user_name, password);
      session_.EngineManager().Encrypt(*cipher_, block.data(), static_cast<uint32_t>(block.size()));
      request.Params().PackValue<int32_t>(static_cast<int32_t>(block.size()));
      request.Params().Pack(block.data(), static_cast<int32_t>(block.size()));
      request.SendOnce();
      request.ReceiveOnce();
      result = request.ResultCode();
    }
    if (result == 0) {
      logged_in_.store(true);
      StartPing();
      return;
    }
    if (result != ZODAVE_REMOTEINVLOGIN) {
      Disconnect();
      RaiseRemote(result, user_name);
    }
    const std::string rejected = user_name;
    user_name.clear();
    password.clear();
    connection.UserName.clear();
    connection.Password.clear();
    if (attempt >= kLoginAttempts) {
      Disconnect();
      RaiseRemote(ZODAVE_REMOTEINVLOGIN, rejected);
    }
  }
}

void TZODAVERemoteClient::Logout() noexcept {
  if (!LoggedIn()) return;
  StopPing();
  try {
    TZODAVERemoteRequest request(*this, REQUEST_LOGOUT);
    bool sent = request.Send();
    if (!sent) {
      HandleReconnect();
      sent = request.Send();
    }
    if (sent) logged_in_.store(false);
  } catch (...) {
    // A failing logout is not reported.
  }
  Disconnect();
}

TZODAVERemoteAdministration& TZODAVERemoteClient::Administration() { return *admin_; }

TZODAVERemoteDatabaseCalls* TZODAVERemoteClient::DatabaseCalls() { return databases_.get(); }

}  // namespace orvelle::db
