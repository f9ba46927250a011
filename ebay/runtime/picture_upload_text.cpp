/*
 * Builds the multipart form for a picture upload line by line, and reads the service's reply by
 * searching for fixed assignment texts, without interpreting it as script.
 */
#include "ebay/runtime/picture_upload_text.h"

#include <optional>

namespace orvelle::ebay {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kNoErrorKey = R"(pObj.error = "")";
constexpr std::string_view kErrorStartKey = R"(pObj.error = ")";
constexpr std::string_view kUrlStartKey = R"(pObj.url = ")";
constexpr std::string_view kValueEndKey = R"(";)";

void AddLine(std::string& out, std::string_view text) {
  out += text;
  out += kLineEnd;
}

// The value that follows the first `start_key` up to the first value end after it; none when either is missing or
// the value runs across a line end.
std::optional<std::string_view> ValueAfter(std::string_view reply, std::string_view start_key) {
  const std::size_t start = reply.find(start_key);
  if (start == std::string_view::npos) return std::nullopt;
  // Searching only behind the key keeps an earlier assignment's end from matching: for pObj.url =
  // "a"; the rest starts at a, the end is found at 1 and the value is "a".
  const std::string_view rest = reply.substr(start + start_key.size());
  const std::size_t end = rest.find(kValueEndKey);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view value = rest.substr(0, end);
  if (value.find(kLineEnd) != std::string_view::npos) return std::nullopt;
  return value;
}

}  // namespace

std::string PictureUploadBody(std::string_view boundary, std::string_view picture) {
  const std::string delimiter = "--" + std::string(boundary);
  std::string body;
  // The 300 allows for the text around the picture and only saves reallocations; a long boundary
  // still fits.
  body.reserve(picture.size() + 300);
  AddLine(body, delimiter);
  AddLine(body, R"(Content-Disposition: form-data; name="s")");
  AddLine(body, "");
  AddLine(body, "0");
  AddLine(body, delimiter);
  AddLine(body, R"(Content-Disposition: form-data; name="p"; filename=")" + std::string(boundary) + R"(.jpg")");
  AddLine(body, "Content-Type: image/jpeg");
  AddLine(body, "");
  // The bytes go in unescaped, so the caller must choose a boundary that does not occur in them.
  // The empty line added next supplies the CR LF that must precede the closing delimiter.
  body += picture;
  AddLine(body, "");
  AddLine(body, delimiter + "--");
  return body;
}

PictureReply ReadPictureReply(std::string_view reply) {
  // Decided first because kErrorStartKey also matches the empty assignment, which would then read
  // as an error with no text.
  const bool no_error = reply.find(kNoErrorKey) != std::string_view::npos;
  const std::optional<std::string_view> value = ValueAfter(reply, no_error ? kUrlStartKey : kErrorStartKey);
  if (!value) return {};
  return {no_error ? PictureReply::Kind::kUrl : PictureReply::Kind::kError, std::string(*value)};
}

}  // namespace orvelle::ebay
