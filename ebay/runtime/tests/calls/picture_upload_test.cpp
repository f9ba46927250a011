// The picture upload through the Trading component against the fake server: the body on the wire byte for byte, a
// missing or unnamed file, and every kind of reply of the picture service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ebay/runtime/picture_upload_text.h"
#include "ebay/runtime/tests/calls/trading_test_support.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::ebay {
namespace {

using testing::HeaderValue;
using testing::RecordedRequest;
using test::LinesNamed;

// Sends a picture file through the component's EPS call and checks the multipart body, the replies
// of the picture service and the files that can't be sent. The fixture writes a small picture into
// a temporary folder before each test, and a test then names that file in the request, calls, and
// reads the URL or the error record. The picture holds zero bytes and a "\r\n--" sequence, so code
// that treated it as text or as a part's end would show up. dir_ is declared before picture_
// because members are built in that order and picture_ needs the folder.
class PictureUploadTest : public test::TradingServerTest {
 protected:
  void SetUp() override {
    TradingServerTest::SetUp();
    test_support::WriteFileBytes(picture_, std::string_view(kPicture, sizeof kPicture - 1));
  }

  static constexpr char kPicture[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\r\n--\xFF\xD9";
  test_support::TempDir dir_;
  const std::string picture_ = dir_.File("Kaffeem\xC3\xBChle vorne.jpg");
};

TEST_F(PictureUploadTest, UploadOnTheWire) {
  server_.SetReply("", {.body = "<script>\r\npObj.error = \"\";\r\npObj.url = \"https://i.example/00/s/MTYwMA/z.jpg\";"
                                "\r\n</script>"});
  // A Trading call before: none of its header lines travel with the upload.
  server_.SetReply("GetUser", testing::TradingXmlReply("GetUser", "Success"));
  // No field is set: reaching the request is enough to pick GetUser for the next Call().
  trading_.GetUser().Request();
  ASSERT_TRUE(trading_.Call());

  trading_.EPS().Request()->Picture()->FileName()->SetValue(picture_);
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
  EXPECT_EQ(trading_.Error(), TQuvoError{});
  EXPECT_EQ(trading_.RequestType(), "EPS");
  EXPECT_EQ(trading_.EPS().Response()->Picture()->URL()->GetValue(), "https://i.example/00/s/MTYwMA/z.jpg");

  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const RecordedRequest& sent = requests.back();
  EXPECT_EQ(sent.request_line, "POST /ws/eps HTTP/1.1");
  const std::string content_type = HeaderValue(sent, "Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  // An ASSERT, since substr below would throw on a text shorter than the prefix.
  ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
  const std::string boundary = content_type.substr(prefix.size());
  ASSERT_EQ(boundary.size(), 32u);
  // Built with its length, because the zero bytes inside would end a plain C string after four
  // bytes.
  const std::string picture(kPicture, sizeof kPicture - 1);
  // Two parts: "s" with the value 0, then "p" with the picture. The file name sent is the boundary
  // plus .jpg, so the local name with its umlaut and blank never leaves the machine. With the 32
  // character boundary and the 17 picture bytes the body comes to 295 bytes, which is the
  // Content-Length expected below.
  const std::string body = "--" + boundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"s\"\r\n"
                           "\r\n"
                           "0\r\n"
                           "--" + boundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"p\"; filename=\"" + boundary + ".jpg\"\r\n" +
                           "Content-Type: image/jpeg\r\n"
                           "\r\n" +
                           picture + "\r\n" + "--" + boundary + "--\r\n";
  EXPECT_EQ(sent.body, body);
  // Only the transport's own lines besides the content type: one Content-Length, no API lines, no Expect.
  EXPECT_EQ(LinesNamed(sent.header_lines, {"Content-Length"}),
            std::vector<std::string>{"Content-Length: " + std::to_string(body.size())});
  EXPECT_TRUE(LinesNamed(sent.header_lines, {"X-EBAY-API-CALL-NAME", "X-EBAY-API-SITEID", "Expect"}).empty());
  // Counts the request's header lines; the picture part's own Content-Type is in the body and
  // doesn't count.
  EXPECT_EQ(LinesNamed(sent.header_lines, {"Content-Type"}).size(), 1u);
}

TEST_F(PictureUploadTest, Replies) {
  struct Case {
    const char* name;
    std::string reply;
    bool result;
    TQuvoError error;
    std::string url;
  };
  // Both kinds of failure share type 6 and code "5", so just the text tells a message of the
  // service from a reply that could not be read. An address broken by a line end counts as
  // unreadable and is not joined.
  const std::vector<Case> cases = {
      {"address", "pObj.error = \"\";\r\npObj.url = \"https://i.example/1.jpg\";", true, {}, "https://i.example/1.jpg"},
      {"service error", "pObj.error = \"Bild zu gro\xC3\x9F\";\r\npObj.url = \"\";", false,
       {6, "5", "EPS Error : EPS Response Error: Bild zu gro\xC3\x9F"}, ""},
      {"unreadable", "<html>Bad Gateway</html>", false, {6, "5", "EPS Error : EPS Response parsing Error"}, ""},
      {"address across a line end", "pObj.error = \"\";\r\npObj.url = \"https://i.example/\r\n1.jpg\";", false,
       {6, "5", "EPS Error : EPS Response parsing Error"}, ""},
  };
  // Set once for all rows: the request keeps its file name from call to call.
  trading_.EPS().Request()->Picture()->FileName()->SetValue(picture_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetReply("", {.body = c.reply});
    // An address from an earlier upload is planted, so the failing rows prove that it is gone and
    // can't be taken for the new picture's.
    trading_.EPS().Response()->Picture()->URL()->SetValue("https://i.example/old.jpg");
    EXPECT_EQ(trading_.Call(), c.result);
    EXPECT_EQ(trading_.Error(), c.error);
    EXPECT_EQ(trading_.EPS().Response()->Picture()->URL()->GetValue(), c.url);
  }
}

TEST_F(PictureUploadTest, FileProblems) {
  struct Case {
    const char* name;
    std::string file_name;  // "-": left null.
    TQuvoError error;
  };
  const std::string missing = dir_.File("fehlt.jpg");
  // A folder is reported like a missing file, with code "6". A file name left null is an EPS error
  // with code "5".
  const std::vector<Case> cases = {
      {"missing file", missing, {6, "6", "File not found : " + missing}},
      {"a folder", dir_.path(), {6, "6", "File not found : " + dir_.path()}},
      {"no file name", "-", {6, "5", "EPS Error : TeBayT_string is Null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TeBayT_EPSRequestType* request = trading_.EPS().Request();
    // Without this the last row would still carry the folder's path from the row before and get
    // the wrong error.
    request->Clear();
    if (c.file_name != "-") request->Picture()->FileName()->SetValue(c.file_name);
    EXPECT_FALSE(trading_.Call());
    EXPECT_EQ(trading_.Error(), c.error);
  }
  // Each of these problems is found before anything goes out.
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace orvelle::ebay
