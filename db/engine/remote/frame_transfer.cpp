#include "db/engine/remote/frame_transfer.h"

#include <algorithm>
#include <cassert>

#include "db/lib/net/socket_wrapper.h"

namespace orvelle::db {

namespace {

enum class ReadEnd : uint8_t { kDone, kTimedOut, kClosed, kStopped };

// Reads until buffer holds `until` bytes from position `have` on (chunks of at most 65,536 bytes). Each receive
// asks for up to `take` bytes (at least `until`): bytes the message is known to hold, taken in the same call. Each
// receive waits at most timeout_ms for its first byte, through the socket's own receive time-out: one system call
// per receive, no separate wait.
ReadEnd ReadUntil(TZODAVESocketWrapper& socket, std::vector<uint8_t>& buffer, int32_t& have, int32_t until,
                  int32_t take, const TZODAVEReceiveLimits& limits, const std::function<bool()>& stopped,
                  int32_t total) {
  take = std::max(take, until);
  while (have < until) {
    if (stopped && stopped()) return ReadEnd::kStopped;
    const int32_t chunk = std::min(take - have, kMessageChunkSize);
    GrowMessageBuffer(buffer, static_cast<int64_t>(have) + chunk);
    int32_t got = 0;
    try {
      got = socket.ReceiveWithin(buffer.data() + have, chunk, limits.timeout_ms);
    } catch (...) {
      return ReadEnd::kClosed;  // The wrapper closed the socket before it raised.
    }
    if (got == kReceiveTimedOut) {
      if (!socket.Connected()) return ReadEnd::kClosed;
      if (have > 0 && limits.keep_waiting && limits.keep_waiting()) continue;
      return ReadEnd::kTimedOut;
    }
    if (got <= 0) return ReadEnd::kClosed;
    have += got;
    if (total > 0 && limits.progress) limits.progress(std::min(have, total), total);
  }
  return ReadEnd::kDone;
}

}  // namespace

void GrowMessageBuffer(std::vector<uint8_t>& buffer, int64_t size) {
  if (size <= static_cast<int64_t>(buffer.size())) return;
  const int64_t chunks = (size + kMessageChunkSize - 1) / kMessageChunkSize;
  buffer.resize(static_cast<size_t>(chunks * kMessageChunkSize));
}

void ShrinkMessageBuffer(std::vector<uint8_t>& buffer) {
  if (buffer.size() == static_cast<size_t>(kMessageChunkSize)) return;
  std::vector<uint8_t>(kMessageChunkSize).swap(buffer);
}

TZODAVEReceived ReceiveFrame(TZODAVESocketWrapper& socket, std::vector<uint8_t>& buffer,
                             const TZODAVEReceiveLimits& limits, const std::function<bool()>& stopped,
                             TZODAVEReadAhead* ahead) {
  TZODAVEReceived result;
  if (ahead != nullptr && !ahead->bytes.empty()) {
    GrowMessageBuffer(buffer, static_cast<int64_t>(ahead->bytes.size()));
    std::copy(ahead->bytes.begin(), ahead->bytes.end(), buffer.begin());
    result.received = static_cast<int32_t>(ahead->bytes.size());
    ahead->bytes.clear();
  }
  const auto inside_message = [&](ReadEnd end) {
    result.end = end == ReadEnd::kTimedOut  ? (result.received == 0 ? TZODAVEReceiveEnd::kIdle
                                                                     : TZODAVEReceiveEnd::kStalled)
                 : end == ReadEnd::kStopped ? TZODAVEReceiveEnd::kStopped
                                            : TZODAVEReceiveEnd::kClosed;
    return result;
  };
  // With read-ahead the first receive takes whatever has arrived, up to a chunk. Without, it asks for the smallest
  // message's bytes, which every message holds: a message of that size arrives in one call, and nothing of a
  // following message is taken.
  const int32_t first_take = ahead != nullptr ? kMessageChunkSize : kMinMessageSize;
  ReadEnd end = ReadUntil(socket, buffer, result.received, kFramePrefixSize, first_take, limits, stopped, 0);
  if (end != ReadEnd::kDone) return inside_message(end);
  int32_t total = 0;
  result.fault = CheckFramePrefix(buffer.data(), limits.own_signature, limits.max_message_size, total);
  if (result.fault != TZODAVEFrameFault::kNone) {
    result.end = TZODAVEReceiveEnd::kFault;
    return result;
  }
  if (limits.progress) limits.progress(std::min(result.received, total), total);
  end = ReadUntil(socket, buffer, result.received, total, total, limits, stopped, total);
  if (end != ReadEnd::kDone) return inside_message(end);
  if (result.received > total) {
    assert(ahead != nullptr);  // Only a read-ahead reaches past the message.
    ahead->bytes.assign(buffer.begin() + total, buffer.begin() + result.received);
    result.received = total;
  }
  result.end = TZODAVEReceiveEnd::kComplete;
  result.total = total;
  return result;
}

bool SendFrame(TZODAVESocketWrapper& socket, const uint8_t* data, int32_t size, const std::function<bool()>& stopped,
               const std::function<void(int32_t sent)>& progress) {
  int32_t sent = 0;
  while (sent < size) {
    if ((stopped && stopped()) || !socket.Connected()) return false;
    int32_t moved = 0;
    try {
      moved = socket.SendBuffer(data + sent, std::min(size - sent, kMessageChunkSize));
    } catch (...) {
      return false;  // The wrapper closed the socket before it raised.
    }
    if (moved <= 0) return false;
    sent += moved;
    if (progress) progress(sent);
  }
  return true;
}

}  // namespace orvelle::db
