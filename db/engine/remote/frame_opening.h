// Checking and opening a received message: its first 20 bytes before the rest is read, then the whole message.
//
// Prefix (signature and total size, always plain): the signature must be the receiver engine's signature digest
// or the digest of the default signature "VWRMDL_CPS"; the total must hold at least a header (27 bytes), be a
// multiple of 8 (so at least 32) and not pass the receiver's largest message.
//
// Opening, in order: with a cipher context the message is deciphered from byte 20 (engine Decrypt; the last 4
// bytes were never enciphered); the header is read; its parameter size must lie between 0 and the total minus 27;
// its compression byte must name levels of at most 9 (compression_byte.h); a compressed body is inflated with the
// engine's Decompress, at most to the receiver's largest message minus 27 bytes, and header and inflated parameters
// take the message's place. The result holds the header with the parameter size as received plain (inflated) and
// the total as 27 + that size (padding dropped).
//
// A message that fails a check is a framing fault: the functions report it, they do not raise (the engine's
// Decompress records its 15002 as the last error). Thread safety: none of its own; the cipher context belongs to
// the caller's thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/engine/remote/compression_byte.h"
#include "db/engine/remote/message_header.h"
#include "db/engine/remote/message_limits.h"

namespace orvelle::db {

class TZODAVECipherData;
class TZODAVECompressionStreams;
class TZODAVEEngineManager;

enum class TZODAVEFrameFault : uint8_t {
  kNone,
  kForeignSignature,     // Neither the engine's signature digest nor the default one.
  kShorterThanHeader,    // Total below 27 (zero and negative included).
  kNotMultipleOf8,       // Total not a multiple of 8.
  kTooLarge,             // Total above the largest message.
  kParamSizeOutside,     // Parameter size negative or past the message.
  kBadCompressionByte,   // A compression byte above 99.
  kBodyDoesNotInflate,   // A compressed body that does not inflate, or inflates past the largest message.
};

// A short English text for the log ("signature is foreign", ...).
std::string_view FrameFaultText(TZODAVEFrameFault fault) noexcept;

// The digest of the default signature "VWRMDL_CPS" as 16 bytes.
const TZODAVESignatureBytes& DefaultSignatureBytes() noexcept;
// An engine's signature digest as 16 bytes.
TZODAVESignatureBytes SignatureBytesOf(const TZODAVEEngineManager& engine) noexcept;

// Checks the 20 prefix bytes at `prefix`; sets total when they pass. REQUIRES: prefix addresses 20 bytes.
TZODAVEFrameFault CheckFramePrefix(const uint8_t* prefix, const TZODAVESignatureBytes& own_signature,
                                   int32_t max_message_size, int32_t& total) noexcept;

// What OpenFrame found.
struct TZODAVEOpenedFrame {
  uint8_t compression_byte = 0;      // As received.
  TZODAVECompressionLevels levels{}; // The levels it names.
  uint16_t code = 0;                 // Request code or result code.
  int32_t param_size = 0;            // Parameter bytes, inflated.
  int32_t total = 0;                 // 27 + param_size.
};

// Opens the `total` bytes at the start of `message` (a prefix-checked message), rewriting it in place (see the
// header comment): afterwards message[27, 27 + opened.param_size) holds the plain parameters. `cipher` null: plain.
// `streams`, when given, inflates the body with the connection's kept zlib stream. Returns kNone or the fault found.
TZODAVEFrameFault OpenFrame(TZODAVEEngineManager& engine, std::vector<uint8_t>& message, int32_t total,
                            TZODAVECipherData* cipher, int32_t max_message_size, TZODAVEOpenedFrame& opened,
                            TZODAVECompressionStreams* streams = nullptr);

}  // namespace orvelle::db
