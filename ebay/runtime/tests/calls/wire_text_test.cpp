// The texts around a Trading call and a picture upload: call names, API header lines, the multipart bodies (byte for
// byte, and as Python's e-mail parser reads them) and the reading of the picture service's reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebay/runtime/picture_upload_text.h"
#include "ebay/runtime/tests/python_oracle.h"
#include "ebay/runtime/trading_request_text.h"

namespace orvelle::ebay {
namespace {

// Fixed, so that the expected multipart bodies can be written out as literals and compared byte
// for byte. The same bodies then go through Python's parser, which gets this boundary on the first
// line of its input; the remaining tests compare plain texts and parsed values.
constexpr char kBoundary[] = "0123456789ABCDEF0123456789ABCDEF";

// Python's reading of a multipart/form-data body: per part its name, its content type and its payload in hex.
std::vector<std::string> PythonParts(const std::string& body) {
  // Only the first line feed splits the input, so line feeds inside the body survive. The parser
  // needs a message header to learn the boundary, hence the Content-Type line put in front.
  // Payloads are printed as hex because raw bytes could break the line-based output.
  static const char kScript[] = R"(import sys, email, email.policy
data = sys.stdin.buffer.read()
boundary, body = data.split(b'\n', 1)
msg = email.message_from_bytes(b'Content-Type: multipart/form-data; boundary=' + boundary + b'\r\n\r\n' + body,
                               policy=email.policy.HTTP)
for part in msg.iter_parts():
    print(part.get_param('name', header='content-disposition'), part.get_content_type(),
          part.get_payload(decode=True).hex())
)";
  return test::Lines(test::RunPython(kScript, std::string(kBoundary) + "\n" + body));
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a negative char would give a negative index into the digits. For
  // the byte FF, 255 >> 4 and 255 & 15 are both 15, giving "ff", in lower case like Python's
  // hex().
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

TEST(WireTextTest, CallNameOfRequestClass) {
  struct Case {
    const char* class_name;
    const char* call;
  };
  // The name is what stands between the first underscore and "Request"; a suffix such as "Type" is
  // dropped. "A_B_Request" gives "B_", which shows that the first underscore counts, not the last.
  // Without an underscore or without "Request" the result is empty, as it is when nothing stands
  // between them.
  const Case cases[] = {
      {"TeBayT_GetUserRequest", "GetUser"},
      {"TeBayT_GetSellerTransactionsRequest", "GetSellerTransactions"},
      {"TeBayT_EPSRequestType", "EPS"},
      {"TeBayT_GetUserRequestType", "GetUser"},
      {"TeBayT_AbstractRequestType", "Abstract"},
      {"TeBayT_GetUserResponse", ""},
      {"GetUserRequest", ""},
      {"TeBayT_RequestFoo", ""},
      {"A_B_Request", "B_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    EXPECT_EQ(TradingCallNameOf(c.class_name), c.call);
  }
}

TEST(WireTextTest, HeaderLinesInTheirOrder) {
  const std::vector<std::string> tail = {
      "X-EBAY-API-COMPATIBILITY-LEVEL: 1331",
      "X-EBAY-API-CALL-NAME: GetUser",
      "X-EBAY-API-SITEID: 77",
      "XML-ENGINE-VENDOR: Orvelle eBay XML ",
      "X-EBAY-API-SESSION-CERTIFICATE: dev-1;app-2;cert-3",
      "X-EBAY-API-DEV-NAME: dev-1",
      "X-EBAY-API-APP-NAME: app-2",
      "X-EBAY-API-CERT-NAME: cert-3",
  };
  // The spaces around the version must not reach the header line. With no OAuth token set, no
  // token line is written, so the list equals the tail alone.
  TradingHeaderValues values{.api_version = " 1331 ", .call_name = "GetUser", .site_id = 77, .dev_id = "dev-1",
                             .app_id = "app-2", .cert_id = "cert-3"};
  EXPECT_EQ(TradingHeaderLines(values), tail);

  // Unlike the version, the token keeps its surrounding spaces, hence the two spaces after the
  // colon in the expected line. The token line comes first, and the developer, application and
  // certificate lines are still sent after it.
  values.oauth = " v^1.1#i^1 ";
  std::vector<std::string> with_oauth = {"X-EBAY-API-IAF-TOKEN:  v^1.1#i^1 "};
  with_oauth.insert(with_oauth.end(), tail.begin(), tail.end());
  EXPECT_EQ(TradingHeaderLines(values), with_oauth);

  values.site_id = -1;
  // The token is still set, so its line has index 0 and the site line moves from index 2 to 3. A
  // negative site is written as it is, not left out.
  EXPECT_EQ(TradingHeaderLines(values)[3], "X-EBAY-API-SITEID: -1");
}

TEST(WireTextTest, TradingMultipartBody) {
  const std::string xml = R"(<?xml version="1.0"?><UploadSiteHostedPicturesRequest/>)";
  // The data holds a zero byte, line ends and a line starting with two dashes, so it must be
  // copied by length and must not be taken for a boundary line.
  const std::string data("\xFF\xD8\0\r\n--x\r\n\xFF\xD9", 11);
  const std::string body = TradingMultipartBody(kBoundary, xml, data);
  // Each part's content is followed by two line ends. The pieces are joined as std::string, which
  // keeps the zero byte in the data.
  const std::string expected = std::string("--0123456789ABCDEF0123456789ABCDEF\r\n") +
                               "Content-Disposition: form-data; name=\"XML\"\r\n"
                               "Content-Type: text/plain; charset=US-ASCII\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n"
                               "\r\n" +
                               xml + "\r\n\r\n" +
                               "--0123456789ABCDEF0123456789ABCDEF\r\n"
                               "Content-Disposition: form-data; name=\"DATA\"\r\n"
                               "Content-Type: application/octet-stream; charset=ISO-8859-1\r\n"
                               "Content-Transfer-Encoding: binary\r\n"
                               "\r\n" +
                               data + "\r\n\r\n" + "--0123456789ABCDEF0123456789ABCDEF--\r\n";
  EXPECT_EQ(body, expected);
  EXPECT_EQ(MultipartContentTypeLine(kBoundary),
            "Content-Type: multipart/form-data; boundary=0123456789ABCDEF0123456789ABCDEF");
  // A reader keeps one of the two line ends after each part's bytes as part of its content.
  const std::vector<std::string> parts = {"XML text/plain " + Hex(xml + "\r\n"),
                                          "DATA application/octet-stream " + Hex(data + "\r\n")};
  EXPECT_EQ(PythonParts(body), parts);
}

TEST(WireTextTest, PictureUploadBody) {
  // The length is given because the fifth byte is zero; built from the literal alone, the string
  // would end after four bytes.
  const std::string picture("\xFF\xD8\xFF\xE0\0\x10JFIF\r\n\xFF\xD9", 14);
  const std::string body = PictureUploadBody(kBoundary, picture);
  // Here a single line end follows each content, unlike in the Trading body. The file name is the
  // boundary with ".jpg" added, so a change to one must be made in both.
  const std::string expected = std::string("--0123456789ABCDEF0123456789ABCDEF\r\n") +
                               "Content-Disposition: form-data; name=\"s\"\r\n"
                               "\r\n"
                               "0\r\n"
                               "--0123456789ABCDEF0123456789ABCDEF\r\n"
                               "Content-Disposition: form-data; name=\"p\"; "
                               "filename=\"0123456789ABCDEF0123456789ABCDEF.jpg\"\r\n"
                               "Content-Type: image/jpeg\r\n"
                               "\r\n" +
                               picture + "\r\n" + "--0123456789ABCDEF0123456789ABCDEF--\r\n";
  EXPECT_EQ(body, expected);
  // With only one line end before the next boundary, the parser returns exactly the picture's
  // bytes. The part "s" carries no content type, so the parser reports its default, text/plain.
  const std::vector<std::string> parts = {"s text/plain " + Hex("0"), "p image/jpeg " + Hex(picture)};
  EXPECT_EQ(PythonParts(body), parts);
}

TEST(WireTextTest, PictureReplies) {
  using Kind = PictureReply::Kind;
  struct Case {
    const char* name;
    std::string reply;
    Kind kind;
    // The address for kUrl, the service's message for kError, and empty for kUnreadable.
    std::string value;
  };
  // An empty error together with a closed address gives kUrl, in either order and even if the
  // address is empty. A non-empty error gives kError with its text. A value that lacks its closing
  // quote or contains a carriage return and line feed is unreadable, yet a bare line feed is kept:
  // "a\nb" comes back whole.
  const std::vector<Case> cases = {
      {"address", "<script>\r\npObj.error = \"\";\r\npObj.url = \"https://i.example/p/1.jpg\";\r\n</script>",
       Kind::kUrl, "https://i.example/p/1.jpg"},
      {"address before the error", "pObj.url = \"u\";pObj.error = \"\";", Kind::kUrl, "u"},
      {"empty address", "pObj.error = \"\"; pObj.url = \"\";", Kind::kUrl, ""},
      {"address in UTF-8", "pObj.error = \"\"; pObj.url = \"https://b\xC3\xBC.example/\xE2\x82\xAC\";",
       Kind::kUrl, "https://b\xC3\xBC.example/\xE2\x82\xAC"},
      {"address across a line end", "pObj.error = \"\";\r\npObj.url = \"https://i.example/\r\np.jpg\";",
       Kind::kUnreadable, ""},
      {"address across a bare line feed", "pObj.error = \"\"; pObj.url = \"a\nb\";", Kind::kUrl, "a\nb"},
      {"no address", "pObj.error = \"\";", Kind::kUnreadable, ""},
      {"address without end", "pObj.error = \"\"; pObj.url = \"https://i.example/p.jpg", Kind::kUnreadable, ""},
      {"error text", "pObj.error = \"Picture too large\";\r\npObj.url = \"\";", Kind::kError, "Picture too large"},
      {"error across a line end", "pObj.error = \"too\r\nlarge\";", Kind::kUnreadable, ""},
      {"error without end", "pObj.error = \"too large", Kind::kUnreadable, ""},
      {"nothing known", "<html>502 Bad Gateway</html>", Kind::kUnreadable, ""},
      {"empty", "", Kind::kUnreadable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureReply reply = ReadPictureReply(c.reply);
    // The kind has to be checked along with the value, since an empty value occurs both with kUrl
    // and with kUnreadable.
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.value, c.value);
  }
}

}  // namespace
}  // namespace orvelle::ebay
