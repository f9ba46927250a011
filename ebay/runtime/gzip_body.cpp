#include "ebay/runtime/gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {
namespace {

// 15 window bits (32 KiB) plus 32: inflate recognises a gzip or a zlib header by itself.
constexpr int kWindowBitsAutoHeader = 47;
constexpr std::size_t kOutChunk = 64 * 1024;

// Owns a z_stream set up for inflating.
class Inflater {
 public:
  Inflater() {
    const int rc = inflateInit2(&stream_, kWindowBitsAutoHeader);
    if (rc != Z_OK) throw rtl::Exception(zError(rc));
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};  // zlib's state; next_in/next_out point into the caller's buffers.
};

[[noreturn]] void RaiseZlib(const z_stream& stream, int rc) {
  throw rtl::Exception(stream.msg != nullptr ? stream.msg : zError(rc));
}

[[noreturn]] void RaiseTooLarge(std::size_t max_bytes) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, max_bytes).ptr;
  throw rtl::Exception("Inflated response body exceeds " + std::string(digits, end) + " bytes");
}

// The members of a comma-separated list, trimmed of blanks; empty members are dropped.
std::vector<std::string_view> ListMembers(std::string_view list) {
  std::vector<std::string_view> members;
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    std::string_view member = list.substr(0, comma);
    while (!member.empty() && (member.front() == ' ' || member.front() == '\t')) member.remove_prefix(1);
    while (!member.empty() && (member.back() == ' ' || member.back() == '\t')) member.remove_suffix(1);
    if (!member.empty()) members.push_back(member);
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return members;
}

}  // namespace

std::string DecodeContentCodings(std::string body, std::string_view content_encoding, std::size_t max_bytes) {
  std::vector<std::string_view> codings = ListMembers(content_encoding);
  std::erase_if(codings, [](std::string_view coding) { return rtl::SameText(coding, "identity"); });
  for (const std::string_view coding : codings) {
    if (!rtl::SameText(coding, "gzip") && !rtl::SameText(coding, "x-gzip")) {
      throw rtl::Exception("Unsupported Content-Encoding: " + std::string(coding));
    }
  }
  for (std::size_t i = 0; i < codings.size(); ++i) body = InflateGzipBody(body, max_bytes);
  return body;
}

std::string InflateGzipBody(std::string_view compressed, std::size_t max_bytes) {
  if (compressed.empty()) return {};  // A coded body with no bytes is an empty body.
  Inflater inflater;
  z_stream& zs = inflater.stream();
  std::string out;
  std::string_view rest = compressed;
  char chunk[kOutChunk];
  for (;;) {
    // zlib counts input in uInt; feed very large inputs in slices.
    if (zs.avail_in == 0 && !rest.empty()) {
      const std::size_t take = std::min<std::size_t>(rest.size(), UINT_MAX);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
      zs.avail_in = static_cast<uInt>(take);
      rest.remove_prefix(take);
    }
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - zs.avail_out;
    if (produced > max_bytes - out.size()) RaiseTooLarge(max_bytes);
    out.append(chunk, produced);
    if (rc == Z_STREAM_END) return out;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && rest.empty()) {
      // The input ended before the stream did.
      RaiseZlib(zs, Z_BUF_ERROR);
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) RaiseZlib(zs, rc);
    if (rc == Z_OK && produced == 0 && zs.avail_in == 0 && rest.empty()) RaiseZlib(zs, Z_BUF_ERROR);
  }
}

}  // namespace orvelle::ebay
