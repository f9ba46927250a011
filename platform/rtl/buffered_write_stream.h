// BufferedWriteStream: a stream that gathers what is written to it and hands it to another stream in large
// pieces, so that a writer of many small texts costs the target one write per block instead of one per text.
//
//   Write        appends to the block; once the block holds `block_size` bytes or more, all of them go to the
//                target in one WriteBuffer (so the target sees at most one write per `block_size` bytes, plus the
//                last one of Flush)
//   Flush        hands what the block holds to the target; called by the owner at the end, on every path
//   Seek, Size   flush first, then ask the target; Position() of the current position needs no flush
//   Read         flushes, then reads from the target
// The destructor does not flush: a failure there could not be reported. Errors of the target (EWriteError, ...)
// propagate from the call that hands it the bytes; the block is empty afterwards either way.
//
// Thread safety: one thread at a time, as every stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace orvelle::rtl {

class BufferedWriteStream final : public Stream {
 public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

  // `target` is borrowed and must outlive this stream; writing starts at its position.
  explicit BufferedWriteStream(Stream& target, std::size_t block_size = kDefaultBlockSize);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t new_size) override;

  // Hands the gathered bytes to the target. Raises what the target's WriteBuffer raises.
  void Flush();
  // Number of bytes gathered and not yet handed on.
  std::size_t Pending() const { return block_.size(); }

 private:
  Stream& target_;           // Borrowed: where the bytes go.
  std::size_t block_size_;   // Bytes gathered before they are handed on.
  std::string block_;        // The bytes gathered since the last hand-over.
};

}  // namespace orvelle::rtl
