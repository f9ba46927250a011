/*
 * Builds a message in one growing buffer: parameters are appended behind 27 bytes left free for
 * the header, which is filled in last, once the sizes are known. EndRequest and EndReply run the
 * same steps, CompressAndPad, then the header, then Encipher, and differ in the header type they
 * write and return. The methods share the write position and the finished size; a finished size of
 * 0 marks a message still open for Pack.
 */
#include "db/engine/remote/frame_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "db/engine/codec/compression_streams.h"
#include "db/engine/remote/compression_byte.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

namespace {

// Room a message keeps below INT32_MAX for its header and padding.
constexpr int64_t kLargestMessage = std::numeric_limits<int32_t>::max() - kMessageAlignment;

}  // namespace

TZODAVEFrameWriter::TZODAVEFrameWriter() : buffer_(kMessageChunkSize) {}

void TZODAVEFrameWriter::Reserve(int64_t size) {
  if (size <= static_cast<int64_t>(buffer_.size())) return;
  if (size > kLargestMessage) throw std::length_error("message too large");
  // Rounds up to whole chunks: 65,537 bytes give 2 chunks, 131,072 bytes. The sum stays in 64 bits
  // because the rounded size can reach 2^31. Growing may move the buffer, so pointers into it
  // taken earlier are no longer valid.
  const int64_t chunks = (size + kMessageChunkSize - 1) / kMessageChunkSize;
  buffer_.resize(static_cast<size_t>(chunks * kMessageChunkSize));
}

void TZODAVEFrameWriter::Shrink() {
  if (buffer_.size() == static_cast<size_t>(kMessageChunkSize)) return;
  // Swapping with a fresh vector releases the memory, which resizing down would keep as capacity.
  // The packed bytes are lost, so the positions restart too.
  std::vector<uint8_t>(kMessageChunkSize).swap(buffer_);
  pack_pos_ = kMessageHeaderSize;
  total_size_ = 0;
}

void TZODAVEFrameWriter::BeginPack() {
  pack_pos_ = kMessageHeaderSize;
  total_size_ = 0;
  Reserve(kMessageHeaderSize);
}

void TZODAVEFrameWriter::Pack(const void* data, int32_t size) {
  assert(size >= 0);
  assert(total_size_ == 0);
  // A first parameter of 5 bytes ends at 27 + 4 + 5 = 36. Reserve throws before pack_pos_ moves,
  // so a refused parameter leaves the message as it was.
  const int64_t end = static_cast<int64_t>(pack_pos_) + 4 + size;
  Reserve(end);
  PutLittleEndian<int32_t>(buffer_.data() + pack_pos_, size);
  if (size > 0) std::memcpy(buffer_.data() + pack_pos_ + 4, data, static_cast<size_t>(size));
  pack_pos_ = static_cast<int32_t>(end);
}

void TZODAVEFrameWriter::PackString(std::string_view text) {
  // Checked before the cast, which could turn a larger size into a wrong or negative int32.
  if (text.size() > static_cast<size_t>(kLargestMessage)) throw std::length_error("message too large");
  Pack(text.data(), static_cast<int32_t>(text.size()));
}

void TZODAVEFrameWriter::PackDouble(double value) {
  uint8_t bytes[8];
  PutLittleEndianDouble(bytes, value);
  Pack(bytes, sizeof bytes);
}

int32_t TZODAVEFrameWriter::CompressAndPad(TZODAVEEngineManager& engine, const TZODAVEFrameSeal& seal) {
  assert(seal.body_level <= kMaxCompressionLevel && seal.sender_level <= kMaxCompressionLevel);
  int32_t param_size = ParamSize();
  if (seal.body_level != 0) {
    const uint8_t* body = buffer_.data() + kMessageHeaderSize;
    const auto body_size = static_cast<uint32_t>(param_size);
    // The deflated bytes come back in their own vector, so they can overwrite the area they were
    // made from. They may be longer than the input, hence the second Reserve.
    const std::vector<uint8_t> deflated =
        seal.streams != nullptr ? seal.streams->Compress(engine, body, body_size, seal.deflate_level)
                                : engine.Compress(body, body_size, seal.deflate_level);
    if (deflated.size() > static_cast<size_t>(kLargestMessage - kMessageHeaderSize)) {
      throw std::length_error("message too large");
    }
    param_size = static_cast<int32_t>(deflated.size());
    Reserve(kMessageHeaderSize + static_cast<int64_t>(param_size));
    std::copy(deflated.begin(), deflated.end(), buffer_.begin() + kMessageHeaderSize);
  }
  // With 9 parameter bytes the message is 36 bytes, padded to 40, so 4 zero bytes follow the
  // parameters.
  total_size_ = PaddedMessageSize(param_size);
  Reserve(total_size_);
  std::fill(buffer_.begin() + kMessageHeaderSize + param_size, buffer_.begin() + total_size_, uint8_t{0});
  return param_size;
}

void TZODAVEFrameWriter::Encipher(TZODAVEEngineManager& engine, const TZODAVEFrameSeal& seal) {
  if (seal.cipher == nullptr) return;
  engine.Encrypt(*seal.cipher, buffer_.data() + kEncipheredFrom, static_cast<uint32_t>(total_size_ - kEncipheredFrom));
}

TZODAVERequestHeader TZODAVEFrameWriter::EndRequest(TZODAVEEngineManager& engine, const TZODAVEFrameSeal& seal) {
  const int32_t param_size = CompressAndPad(engine, seal);
  const TZODAVERequestHeader header{.RequestSignature = seal.signature,
                                    .TotalRequestSize = total_size_,
                                    .RequestCompression = MakeCompressionByte(seal.body_level, seal.sender_level),
                                    .RequestCode = seal.code,
                                    .RequestParamSize = param_size};
  PackRequestHeader(header, buffer_.data());
  // Must follow the header, whose bytes 20 to 26 lie in the enciphered range.
  Encipher(engine, seal);
  return header;
}

TZODAVEReplyHeader TZODAVEFrameWriter::EndReply(TZODAVEEngineManager& engine, const TZODAVEFrameSeal& seal) {
  const int32_t param_size = CompressAndPad(engine, seal);
  const TZODAVEReplyHeader header{.ReplySignature = seal.signature,
                                  .TotalReplySize = total_size_,
                                  .ReplyCompression = MakeCompressionByte(seal.body_level, seal.sender_level),
                                  .ResultCode = seal.code,
                                  .ResultSize = param_size};
  PackReplyHeader(header, buffer_.data());
  Encipher(engine, seal);
  return header;
}

}  // namespace orvelle::db
