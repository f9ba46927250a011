/*
 * Slides a fixed-size window over a byte source. ReadFirst and ReadNext both load through FillUp,
 * which alone calls the source and detects its end. The constructor reads nothing, so ReadFirst
 * comes first.
 */
#include "db/engine/cursor/import_chunks.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "platform/rtl/unicode.h"

namespace orvelle::db {

ImportChunks::ImportChunks(Source source, int32_t chunk_size)
    : source_(std::move(source)), window_(static_cast<std::size_t>(chunk_size) + 1, '\0') {
  assert(chunk_size > 3);
}

void ImportChunks::ReadFirst() {
  held_ = 0;
  last_ = false;
  bytes_read_ = 0;
  std::fill(window_.begin(), window_.end(), '\0');
  FillUp();
  std::size_t bom_length = 0;
  if (rtl::DetectBom(Text(), &bom_length) == rtl::BomEncoding::Utf8) ReadNext(bom_length);
}

void ImportChunks::ReadNext(std::size_t from) {
  assert(from <= held_);
  const std::size_t kept = held_ - from;
  std::memmove(window_.data(), window_.data() + from, kept);
  std::fill(window_.begin() + static_cast<std::ptrdiff_t>(kept), window_.end(), '\0');
  held_ = kept;
  // Once the end was seen the source is not called again and last_ stays true.
  if (!last_) FillUp();
}

void ImportChunks::FillUp() {
  const std::size_t room = window_.size() - 1 - held_;
  std::size_t got = 0;
  // A source may return fewer bytes than asked before its end (a pipe); only 0 ends the file.
  while (got < room) {
    const int32_t n = source_(window_.data() + held_ + got, static_cast<int32_t>(room - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  held_ += got;
  bytes_read_ += static_cast<int64_t>(got);
  // Input that exactly fills the room leaves this false; the next fill with room gets 0 bytes and
  // sets it.
  last_ = got < room;
}

bool ImportChunks::HasLineEndAfter(std::size_t from) const {
  // The cap keeps substr from throwing when from lies past held_.
  const std::string_view rest = Text().substr(std::min(from, held_));
  return rest.find("\r\n") != std::string_view::npos;
}

}  // namespace orvelle::db
