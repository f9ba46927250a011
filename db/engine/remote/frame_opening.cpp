/*
 * Validates a message in two stages. The prefix check compares signature and size before the rest
 * is received; opening then deciphers, checks the header fields and inflates the body, all within
 * the caller's buffer. Each stage relies on the one before it, and the first failed check is
 * returned as a fault code. On success the header is rewritten to match the plain parameters, so
 * later code can read the buffer as an uncompressed message.
 */
#include "db/engine/remote/frame_opening.h"

#include <algorithm>

#include "db/engine/codec/cipher.h"
#include "db/engine/codec/compression_streams.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {

namespace {

TZODAVESignatureBytes DigestBytes(const TMD5Digest& digest) noexcept {
  const std::array<uint8_t, 16> bytes = MD5DigestBytes(digest);
  TZODAVESignatureBytes signature;
  std::copy(bytes.begin(), bytes.end(), signature.begin());
  return signature;
}

// Expects opened.param_size to hold the compressed size and replaces it with the inflated one. The
// output goes to a separate vector because the input still lies in message. The buffer grows only
// when needed: 100,000 inflated bytes need 100,027 with the header, so a 65,536-byte buffer is
// resized, which invalidates earlier pointers into it.
TZODAVEFrameFault InflateBody(TZODAVEEngineManager& engine, std::vector<uint8_t>& message, int32_t max_message_size,
                              TZODAVEOpenedFrame& opened, TZODAVECompressionStreams* streams) {
  std::vector<uint8_t> inflated;
  try {
    const uint8_t* body = message.data() + kMessageHeaderSize;
    const auto body_size = static_cast<uint32_t>(opened.param_size);
    // The header's 27 bytes count towards the limit, so a small body cannot expand past the
    // largest message.
    const auto max_out = static_cast<uint32_t>(max_message_size - kMessageHeaderSize);
    inflated = streams != nullptr ? streams->Decompress(engine, body, body_size, max_out)
                                  : engine.Decompress(body, body_size, max_out);
  } catch (const EZODAVEEngineError&) {
    return TZODAVEFrameFault::kBodyDoesNotInflate;
  }
  opened.param_size = static_cast<int32_t>(inflated.size());
  if (message.size() < kMessageHeaderSize + inflated.size()) message.resize(kMessageHeaderSize + inflated.size());
  std::copy(inflated.begin(), inflated.end(), message.begin() + kMessageHeaderSize);
  return TZODAVEFrameFault::kNone;
}

}  // namespace

std::string_view FrameFaultText(TZODAVEFrameFault fault) noexcept {
  switch (fault) {
    case TZODAVEFrameFault::kNone:
      return "no fault";
    case TZODAVEFrameFault::kForeignSignature:
      return "foreign signature";
    case TZODAVEFrameFault::kShorterThanHeader:
      return "total size below the header";
    case TZODAVEFrameFault::kNotMultipleOf8:
      return "total size not a multiple of 8";
    case TZODAVEFrameFault::kTooLarge:
      return "total size above the largest message";
    case TZODAVEFrameFault::kParamSizeOutside:
      return "parameter size outside the message";
    case TZODAVEFrameFault::kBadCompressionByte:
      return "invalid compression byte";
    case TZODAVEFrameFault::kBodyDoesNotInflate:
      return "compressed body does not inflate within the largest message";
  }
  // Reached only for a value outside the enumeration.
  return "unknown fault";
}

const TZODAVESignatureBytes& DefaultSignatureBytes() noexcept {
  // Computed once on first use; the static lifetime keeps the returned reference valid for later
  // callers.
  static const TZODAVESignatureBytes bytes = [] {
    TMD5Digest digest;
    MD5String(TZODAVEEngineManager::kDefaultSignature, digest);
    return DigestBytes(digest);
  }();
  return bytes;
}

TZODAVESignatureBytes SignatureBytesOf(const TZODAVEEngineManager& engine) noexcept {
  return DigestBytes(engine.SignatureDigest());
}

TZODAVEFrameFault CheckFramePrefix(const uint8_t* prefix, const TZODAVESignatureBytes& own_signature,
                                   int32_t max_message_size, int32_t& total) noexcept {
  const bool own = std::equal(own_signature.begin(), own_signature.end(), prefix);
  const TZODAVESignatureBytes& fallback = DefaultSignatureBytes();
  if (!own && !std::equal(fallback.begin(), fallback.end(), prefix)) return TZODAVEFrameFault::kForeignSignature;
  const int32_t stated = GetLittleEndian<int32_t>(prefix + kSignatureSize);
  // Negative and zero sizes end here, before the remainder test. A stated 27 passes this line but
  // fails the next (27 % 8 is 3), so 32 is the smallest size accepted.
  if (stated < kMessageHeaderSize) return TZODAVEFrameFault::kShorterThanHeader;
  if (stated % kMessageAlignment != 0) return TZODAVEFrameFault::kNotMultipleOf8;
  if (stated > max_message_size) return TZODAVEFrameFault::kTooLarge;
  // Written only when every check has passed; on a fault the caller's total keeps its old value.
  total = stated;
  return TZODAVEFrameFault::kNone;
}

TZODAVEFrameFault OpenFrame(TZODAVEEngineManager& engine, std::vector<uint8_t>& message, int32_t total,
                            TZODAVECipherData* cipher, int32_t max_message_size, TZODAVEOpenedFrame& opened,
                            TZODAVECompressionStreams* streams) {
  // With at least 32 bytes present, the header can be read and the subtractions below stay
  // positive.
  if (total < kMinMessageSize || message.size() < static_cast<size_t>(total)) {
    return TZODAVEFrameFault::kShorterThanHeader;
  }
  // Deciphering comes first because the parameter size and compression byte are read from the
  // deciphered bytes. It happens in place, so a later fault leaves the message altered.
  if (cipher != nullptr) {
    engine.Decrypt(*cipher, message.data() + kEncipheredFrom, static_cast<uint32_t>(total - kEncipheredFrom));
  }
  TZODAVERequestHeader header = UnpackRequestHeader(message.data());
  // A 32-byte message leaves room for 0 to 5 parameter bytes; a size of 6 is a fault.
  if (header.RequestParamSize < 0 || header.RequestParamSize > total - kMessageHeaderSize) {
    return TZODAVEFrameFault::kParamSizeOutside;
  }
  const std::optional<TZODAVECompressionLevels> levels = ReadCompressionByte(header.RequestCompression);
  if (!levels) return TZODAVEFrameFault::kBadCompressionByte;
  // Filled before inflating because InflateBody takes the compressed size from here.
  opened = {.compression_byte = header.RequestCompression,
            .levels = *levels,
            .code = header.RequestCode,
            .param_size = header.RequestParamSize};
  if (levels->body != 0) {
    const TZODAVEFrameFault fault = InflateBody(engine, message, max_message_size, opened, streams);
    if (fault != TZODAVEFrameFault::kNone) return fault;
  }
  opened.total = kMessageHeaderSize + opened.param_size;
  // Both sizes now describe the plain message without padding: 5 parameter bytes give a total of
  // 32. Packing touches only the header, so the parameters after it stay as they are.
  header.RequestParamSize = opened.param_size;
  header.TotalRequestSize = opened.total;
  PackRequestHeader(header, message.data());
  return TZODAVEFrameFault::kNone;
}

}  // namespace orvelle::db
