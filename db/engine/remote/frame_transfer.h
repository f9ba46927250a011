// Moving whole messages over a socket wrapper: receiving one message with its bounds, sending one message.
//
// ReceiveFrame reads the 20 prefix bytes (signature and total), checks them (frame_opening.h) before anything else
// is read, then reads the rest in chunks of at most 65,536 bytes. The buffer grows only as bytes arrive (in steps
// of 65,536 bytes, never more than one step beyond the bytes in), so a peer that announces a large message and sends
// little costs little. Every wait for bytes is bounded by the time-out: no byte of a new message in time is kIdle,
// no byte in time inside a message is kStalled.
//
// SendFrame sends a message in chunks of at most 65,536 bytes; the socket wrapper's send time-out (SetSendTimeout)
// bounds each chunk, and a chunk that moves no byte in time closes the socket.
//
// Read-ahead: with a TZODAVEReadAhead, the first receive of a message asks for a whole chunk, and whatever arrived
// after the message (the start of the next one, such as a ping sent right before a request) is kept in it for the
// next ReceiveFrame, which begins with those bytes. Without one, no receive reaches past the message: the first
// asks for the smallest message's 32 bytes, the next ones for what the message still lacks.
//
// Neither raises: a socket failure (which the wrapper reports by raising and closing the socket) ends the transfer
// as kClosed / false. Thread safety: one socket's transfers belong to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/message_header.h"

namespace orvelle::db {

class TZODAVESocketWrapper;

enum class TZODAVEReceiveEnd : uint8_t {
  kComplete,  // A whole, prefix-checked message is in.
  kIdle,      // No byte of a new message within the time-out.
  kStalled,   // No byte within the time-out inside a message.
  kClosed,    // The peer closed the connection, or the socket closed or failed.
  kFault,     // The prefix failed its checks.
  kStopped,   // The caller's stop condition held.
};

struct TZODAVEReceiveLimits {
  TZODAVESignatureBytes own_signature{};            // The receiver engine's signature digest.
  int32_t timeout_ms = -1;                          // Longest wait for a byte; negative: no limit.
  int32_t max_message_size = kDefaultMaxMessageSize;
  // Asked when a wait inside a message runs out: true waits again, false (or none) ends the receive as kStalled.
  std::function<bool()> keep_waiting{};
  // Told the bytes of the message in so far and its total, after each receive once the total is known.
  std::function<void(int32_t received, int32_t total)> progress{};
};

struct TZODAVEReceived {
  TZODAVEReceiveEnd end = TZODAVEReceiveEnd::kClosed;
  TZODAVEFrameFault fault = TZODAVEFrameFault::kNone;  // With kFault: which check failed.
  int32_t total = 0;                                   // With kComplete: the message's size in the buffer.
  int32_t received = 0;                                // Bytes of this message in the buffer.
};

// Bytes of one connection that arrived after the message last received: the start of what follows, at most one
// chunk of 65,536 bytes. Belongs to that connection: clear it when the connection ends.
struct TZODAVEReadAhead {
  std::vector<uint8_t> bytes;  // In the order they arrived.
};

// Receives one message into `buffer` (see the header comment). `stopped`, when set, is asked between waits.
// `ahead`, when given, supplies the bytes read ahead last time and keeps those read past this message; it is
// emptied when the receive ends without a whole message.
TZODAVEReceived ReceiveFrame(TZODAVESocketWrapper& socket, std::vector<uint8_t>& buffer,
                             const TZODAVEReceiveLimits& limits, const std::function<bool()>& stopped = {},
                             TZODAVEReadAhead* ahead = nullptr);

// Sends the `size` bytes at `data`; true when all went out. `progress`, when set, is told the bytes sent so far
// after each chunk.
bool SendFrame(TZODAVESocketWrapper& socket, const uint8_t* data, int32_t size,
               const std::function<bool()>& stopped = {},
               const std::function<void(int32_t sent)>& progress = {});

// Makes a buffer hold at least `size` bytes, growing in whole chunks of 65,536 bytes; never shrinks it.
void GrowMessageBuffer(std::vector<uint8_t>& buffer, int64_t size);
// Cuts a buffer back to one chunk of 65,536 bytes.
void ShrinkMessageBuffer(std::vector<uint8_t>& buffer);

}  // namespace orvelle::db
