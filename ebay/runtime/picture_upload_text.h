// The texts of the picture upload service: the multipart body that carries one JPEG file, and the reading of the
// service's script-like reply.
//
// Body (B the boundary; every text line ends with CR LF):
//   --B
//   Content-Disposition: form-data; name="s"
//   <empty line>
//   0
//   --B
//   Content-Disposition: form-data; name="p"; filename="B.jpg"
//   Content-Type: image/jpeg
//   <empty line>
//   <the picture's bytes> CR LF
//   --B--
// The file name sent is the boundary followed by ".jpg", whatever the local file is called. The service wants no
// Content-Length line of the caller's own (the transport adds the one that counts the body).
//
// Reply: the service answers with assignments such as
//   pObj.error = "";
//   pObj.url = "https://.../picture.jpg";
// A reply with the empty error assignment carries the picture's address in the url assignment; any other reply
// carries the service's error text in the error assignment. A value ends at the first `";`; a value that would run
// across a CR LF, or a missing assignment, makes the reply unreadable.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace orvelle::ebay {

// The upload body drawn above for the picture bytes `picture`, with boundary `boundary`.
std::string PictureUploadBody(std::string_view boundary, std::string_view picture);

// What a reply of the service says.
struct PictureReply {
  enum class Kind {
    kUrl,         // The upload succeeded; `value` is the picture's address.
    kError,       // The service reports an error; `value` is its text.
    kUnreadable,  // Neither could be read; `value` is empty.
  };
  Kind kind = Kind::kUnreadable;
  std::string value;
};

// Reads the reply text `reply` (UTF-8) as drawn above.
PictureReply ReadPictureReply(std::string_view reply);

}  // namespace orvelle::ebay
