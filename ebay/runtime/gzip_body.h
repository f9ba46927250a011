// Decoding a response body by its Content-Encoding: the gzip content coding is inflated, "identity" is no coding,
// and a body in any other coding is refused rather than handed over undecoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvelle::ebay {

// The most bytes a response body may hold, as received and again after inflating (256 MiB).
inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{256} * 1024 * 1024;

// Inflates `compressed`, a gzip stream or a zlib stream (the header tells which; 32 KiB window), and returns the
// data; an empty input gives an empty result. Inflating stops at the end of the first stream; bytes after it are ignored.
// Raises rtl::Exception with the decompressor's message when the data is not a valid stream or ends before the
// stream's end ("incorrect header check", "buffer error", ...), and with
// "Inflated response body exceeds <max_bytes> bytes" when the data would grow beyond `max_bytes`.
std::string InflateGzipBody(std::string_view compressed, std::size_t max_bytes = kMaxResponseBodyBytes);

// Decodes `body` by `content_encoding`, the codings in the order they were applied, separated by commas (several
// Content-Encoding lines joined with ", "). Blanks and ASCII case are ignored, as are "identity" and empty list
// members; "gzip" (and its old name "x-gzip") is undone with InflateGzipBody, last applied first. No coding gives
// `body` unchanged. Raises rtl::Exception "Unsupported Content-Encoding: <coding>" for any other coding, and
// InflateGzipBody's errors.
std::string DecodeContentCodings(std::string body, std::string_view content_encoding,
                                 std::size_t max_bytes = kMaxResponseBodyBytes);

}  // namespace orvelle::ebay
