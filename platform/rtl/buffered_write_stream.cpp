/*
 * Gathers small writes in one string and passes them to the target in the order they came.
 * Reading, sizing and real moves empty the string first, so pending bytes land where the caller
 * wrote them.
 */
#include "platform/rtl/buffered_write_stream.h"

#include <algorithm>

namespace orvelle::rtl {

BufferedWriteStream::BufferedWriteStream(Stream& target, std::size_t block_size)
    : target_(target), block_size_(std::max<std::size_t>(block_size, 1)) {
  block_.reserve(block_size_);
}

std::int64_t BufferedWriteStream::Read(void* buffer, std::int64_t count) {
  Flush();
  return target_.Read(buffer, count);
}

std::int64_t BufferedWriteStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  block_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  if (block_.size() >= block_size_) Flush();
  return count;
}

std::int64_t BufferedWriteStream::Seek(std::int64_t offset, SeekOrigin origin) {
  // A target at 100 with 20 bytes pending reports 120.
  if (offset == 0 && origin == SeekOrigin::Current) {
    return target_.Seek(0, SeekOrigin::Current) + static_cast<std::int64_t>(block_.size());
  }
  Flush();
  return target_.Seek(offset, origin);
}

std::int64_t BufferedWriteStream::Size() {
  Flush();
  return target_.Size();
}

void BufferedWriteStream::SetSize(std::int64_t new_size) {
  Flush();
  target_.SetSize(new_size);
}

void BufferedWriteStream::Flush() {
  if (block_.empty()) return;
  // Clears the block on return and on a throw alike, so bytes of a failed write are not sent again
  // by the next Flush.
  struct Empty {
    std::string& block;
    ~Empty() { block.clear(); }
  } empty{block_};
  target_.WriteBuffer(block_.data(), static_cast<std::int64_t>(block_.size()));
}

}  // namespace orvelle::rtl
