// Trading calls end to end against the fake Trading server: the request on the wire (header lines in their order,
// envelope bytes, multipart bodies), the outcome of every kind of reply in the error record, the session check, the
// six calls the application makes with their typed objects, and paging.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ebay/runtime/tests/calls/trading_test_support.h"
#include "ebay/runtime/trading_request_text.h"
#include "platform/rtl/text.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::ebay {
namespace {

using testing::FakeTradingServer;
using testing::HeaderValue;
using testing::RecordedRequest;
using testing::TradingErrorSpec;
using testing::TradingErrorXml;
using testing::TradingReply;
using testing::TradingXmlReply;
using test::EnvelopeStart;
using test::LinesNamed;

// Drives the component through whole calls: a reply is set on the fake server, a typed request is
// filled, Call() sends it, and the test compares the recorded request, the typed response and the
// error record. trading_, session_ and server_ come from the base fixture. Requests and responses
// live in the component and outlast a call, so several tests plant old values or reuse a filled
// request to see what is kept and what is emptied.
class TradingCallsTest : public test::TradingServerTest {};

// The lines picked out of a recorded request for comparison. X-EBAY-API-IAF-TOKEN and Expect are
// listed so that they would be noticed where they don't belong; without these two, Accept-Encoding
// and Content-Type, the 8 API lines of a token call remain.
const std::vector<std::string> kApiLineNames = {
    "Accept-Encoding",       "X-EBAY-API-IAF-TOKEN",           "X-EBAY-API-COMPATIBILITY-LEVEL",
    "X-EBAY-API-CALL-NAME",  "X-EBAY-API-SITEID",              "XML-ENGINE-VENDOR",
    "X-EBAY-API-SESSION-CERTIFICATE", "X-EBAY-API-DEV-NAME",   "X-EBAY-API-APP-NAME",
    "X-EBAY-API-CERT-NAME",  "Content-Type",                   "Expect"};

TEST_F(TradingCallsTest, GetUserOnTheWire) {
  server_.SetReply("GetUser", TradingXmlReply("GetUser", "Success",
                                              "<User><Email>verkauf@example.de</Email><FeedbackScore>1523</FeedbackScore>"
                                              "<UserID>mueller-handel</UserID></User>"));
  TeBayT_GetUserRequest* request = trading_.GetUser().Request();
  // DetailLevel is a list: New() adds an entry, which is then set.
  request->DetailLevel()->New()->set_ReturnAll();
  request->UserID()->SetValue("mueller-handel");
  ASSERT_TRUE(trading_.Call());
  EXPECT_EQ(trading_.Error(), TQuvoError{});
  EXPECT_EQ(trading_.RequestType(), "GetUser");

  const RecordedRequest sent = OnlyRequest();
  EXPECT_EQ(sent.request_line, "POST /ws/api.dll HTTP/1.1");
  // The API lines (their texts are checked on their own) between the transport's gzip line and the content type.
  std::vector<std::string> api_lines = TradingHeaderLines({.api_version = "1331", .call_name = "GetUser",
                                                           .site_id = 77, .dev_id = "dev-1", .app_id = "app-2",
                                                           .cert_id = "cert-3"});
  // Guards the expected list itself: TradingHeaderLines builds it, so a line missing there would
  // otherwise go unnoticed in the comparison below.
  ASSERT_EQ(api_lines.size(), 8u);
  api_lines.insert(api_lines.begin(), "Accept-Encoding: gzip");
  api_lines.push_back("Content-Type: text/xml");
  // Whole lists are compared, so a missing, extra or repeated line fails as well as a wrong text.
  EXPECT_EQ(LinesNamed(sent.header_lines, kApiLineNames), api_lines);
  const std::string body = EnvelopeStart("GetUser") +
                           "<DetailLevel>ReturnAll</DetailLevel><UserID>mueller-handel</UserID></GetUserRequest>";
  // The body must match byte for byte, with no element for a field that was not set.
  EXPECT_EQ(sent.body, body);
  EXPECT_EQ(LinesNamed(sent.header_lines, {"Host"}).size(), 1u);
  EXPECT_EQ(LinesNamed(sent.header_lines, {"Content-Length"}),
            std::vector<std::string>{"Content-Length: " + std::to_string(body.size())});

  TeBayT_GetUserResponse* response = trading_.GetUser().Response();
  EXPECT_TRUE(response->Ack()->is_Success());
  EXPECT_EQ(response->User()->UserID()->GetValue(), "mueller-handel");
  EXPECT_EQ(response->User()->FeedbackScore()->Value(), 1523);
  // The copies of what was sent and received.
  EXPECT_EQ(trading_.XMLRequest(true, false), body);
  EXPECT_NE(trading_.XMLResponse(false, false).find("<UserID>mueller-handel</UserID>"), std::string::npos);

  // With OAuth: its line comes first, no compression line, and the envelope carries no token.
  session_.SetOAuth("v^1.1#i^1#f^0#r^1");
  trading_.HTTP()->SetCompression(false);
  ASSERT_TRUE(trading_.Call());
  const RecordedRequest oauth = server_.Requests().back();
  std::vector<std::string> oauth_lines = {"X-EBAY-API-IAF-TOKEN: v^1.1#i^1#f^0#r^1"};
  // begin() + 1 leaves out the Accept-Encoding line, since compression was switched off; the 8 API
  // lines and the content type stay the same, which makes 10 lines with the OAuth one.
  oauth_lines.insert(oauth_lines.end(), api_lines.begin() + 1, api_lines.end());
  EXPECT_EQ(LinesNamed(oauth.header_lines, kApiLineNames), oauth_lines);
  // The request was not filled again, so the second call also shows that its fields survive the
  // first.
  EXPECT_EQ(oauth.body, std::string(test::kDeclaration) +
                            R"(<GetUserRequest xmlns="urn:ebay:apis:eBLBaseComponents">)"
                            "<DetailLevel>ReturnAll</DetailLevel><UserID>mueller-handel</UserID></GetUserRequest>");
}

TEST_F(TradingCallsTest, RequestWithAttachedBytesIsMultipart) {
  server_.SetReply("UploadSiteHostedPictures", TradingXmlReply("UploadSiteHostedPictures", "Success"));
  // The length is given because of the zero byte: 4 marker bytes, \0, \x10, the 4 letters, \r\n,
  // two dashes and 2 end bytes make 16.
  const std::string picture("\xFF\xD8\xFF\xE0\0\x10JFIF\r\n--\xFF\xD9", 16);
  TeBayT_UploadSiteHostedPicturesRequest* request = trading_.UploadSiteHostedPictures().Request();
  request->PictureName()->SetValue("Kaffeemuehle");
  // Attached bytes are what turns the request into a multipart one; the test sets no other switch
  // for it.
  request->PictureData()->LoadFromString(picture);
  ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;

  const RecordedRequest sent = OnlyRequest();
  const std::string content_type = HeaderValue(sent, "Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
  const std::string boundary = content_type.substr(prefix.size());
  EXPECT_EQ(boundary.size(), 32u);
  // With the check above: 32 characters, each an upper case hex digit.
  EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // The element of the attached bytes stays in the envelope but empty; the bytes themselves travel
  // in a part of their own.
  const std::string xml = EnvelopeStart("UploadSiteHostedPictures") +
                          "<PictureName>Kaffeemuehle</PictureName><PictureData/>"
                          "</UploadSiteHostedPicturesRequest>";
  // The kept copy is the XML alone, without boundaries or picture bytes.
  EXPECT_EQ(trading_.XMLRequest(true, false), xml);
  // The boundary comes from the header line, so a match also proves that header and body use the
  // same one.
  EXPECT_EQ(sent.body, TradingMultipartBody(boundary, xml, picture));
  // Exactly one Content-Length line, the component's own, and no Expect line.
  EXPECT_EQ(LinesNamed(sent.header_lines, {"Content-Length"}),
            std::vector<std::string>{"Content-Length: " + std::to_string(sent.body.size())});
  EXPECT_TRUE(LinesNamed(sent.header_lines, {"Expect"}).empty());
  EXPECT_EQ(HeaderValue(sent, "X-EBAY-API-CALL-NAME"), "UploadSiteHostedPictures");
}

TEST_F(TradingCallsTest, OutcomesInTheErrorRecord) {
  const std::string warning = TradingErrorXml({.short_message = "Token l\xC3\xA4uft bald ab", .code = "21917108",
                                               .severity = "Warning"});
  // No severity is given here, unlike in the warning above.
  const std::string failure = TradingErrorXml({.short_message = "Auth token is invalid.", .code = "931"});
  struct Case {
    const char* name;
    TradingReply reply;
    bool result;
    TQuvoError error;
  };
  // The record's type tells the source: 1 a warning, 2 an error from eBay, 3 HTTP, 4 XML. A
  // warning still returns true, so a caller has to look at the record to see it. With several
  // errors the first one is reported. Without a code the record gets "1", and without a message
  // the text ends after "EBAY Error". For HTTP the code is the status, here "503".
  const std::vector<Case> cases = {
      {"success", TradingXmlReply("GetUser", "Success"), true, {}},
      {"warning", TradingXmlReply("GetUser", "Warning", warning), true,
       {1, "21917108", "EBAY Warning : Token l\xC3\xA4uft bald ab"}},
      {"warning without errors", TradingXmlReply("GetUser", "Warning"), true, {}},
      {"failure", TradingXmlReply("GetUser", "Failure", failure + warning), false,
       {2, "931", "EBAY Error : Auth token is invalid."}},
      {"partial failure", TradingXmlReply("GetUser", "PartialFailure", failure), false,
       {2, "931", "EBAY Error : Auth token is invalid."}},
      {"failure without errors", TradingXmlReply("GetUser", "Failure"), false, {2, "1", "EBAY Error"}},
      {"failure without error code", TradingXmlReply("GetUser", "Failure", TradingErrorXml({.short_message = "x"})),
       false, {2, "1", "EBAY Error : x"}},
      {"failure without message", TradingXmlReply("GetUser", "Failure", TradingErrorXml({.code = "10007"})), false,
       {2, "10007", "EBAY Error"}},
      {"no Ack", TradingXmlReply("GetUser", ""), false, {2, "2", "Call not supported by server : GetUser"}},
      {"malformed XML", {.body = "<GetUserResponse><Ack>Success</Ack>"}, false, {4, "2", "XML Parsing Error"}},
      {"not XML", {.body = "<html><body>Wartungsarbeiten</html>"}, false, {4, "2", "XML Parsing Error"}},
      {"HTTP error", {.status = 503, .reason = "Service Unavailable", .body = "busy"}, false,
       {3, "503", "HTTP Error : HTTP Response Code"}},
  };
  TeBayT_GetUserRequest* request = trading_.GetUser().Request();
  // Set once: each row sends the same request again.
  request->UserID()->SetValue("mueller-handel");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetReply("GetUser", c.reply);
    // None of the replies below holds a User, so what is left of this value after the call shows
    // whether the response was emptied.
    trading_.GetUser().Response()->User()->UserID()->SetValue("from the last call");
    EXPECT_EQ(trading_.Call(), c.result);
    EXPECT_EQ(trading_.Error(), c.error);
    TeBayT_GetUserResponse* response = trading_.GetUser().Response();
    // What remains in the response depends on how far the call got, so a caller should look at the
    // error type before reading it.
    if (c.error.EType == error_type::kXml) {
      // An unreadable reply leaves the response, the reply and its copy empty.
      EXPECT_TRUE(response->IsNull());
      EXPECT_EQ(trading_.XMLResponse(true, false), "");
      EXPECT_EQ(trading_.HTTTPResponse(), "");
    } else if (c.error.EType == error_type::kHttp) {
      // No reply was received: the response keeps what it held.
      EXPECT_EQ(response->User()->UserID()->GetValue(), "from the last call");
    } else {
      // A reply refills the response: it was emptied first.
      EXPECT_TRUE(response->User()->IsNull());
      EXPECT_EQ(trading_.HTTTPResponse(), c.reply.body);
    }
  }
}

TEST_F(TradingCallsTest, RequestThatCannotBeWritten) {
  // A good reply is ready, so the failure below can only come from writing the request.
  server_.SetReply("GetUser", TradingXmlReply("GetUser", "Success"));
  trading_.GetUser().Request()->UserID()->SetValue("m\x01ller");  // No XML text may hold U+0001.
  EXPECT_FALSE(trading_.Call());
  // Type 4 as for an unreadable reply, but code "1" in place of "2": the code tells which
  // direction failed.
  EXPECT_EQ(trading_.Error(),
            (TQuvoError{4, "1", "XML Parsing Error : XWSDLObjectToXMLDocument : SAX Parsing Exception"}));
  // The call's name is noted before the request is written, so it is known even after this
  // failure.
  EXPECT_EQ(trading_.RequestType(), "GetUser");
  // Nothing was sent, and nothing of the request is kept.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(trading_.XMLRequest(true, false), "");
  EXPECT_EQ(trading_.HTTTPRequest(), "");
}

TEST_F(TradingCallsTest, AbortEndsTheCall) {
  // hold keeps the server from answering, so Call() is still waiting when the abort arrives.
  server_.SetReply("GetUser", {.body = testing::TradingResponseXml("GetUser", "Success"), .hold = true});
  trading_.GetUser().Request()->UserID()->SetValue("mueller-handel");
  // Call() blocks this thread, so the abort has to come from another one. It waits until the
  // server holds the request; aborting at once could come before the call has started.
  std::thread aborter([this] {
    if (server_.WaitForHeld(1)) trading_.Abort();
  });
  // An EXPECT, not an ASSERT: returning here would destroy a thread that was not joined, which
  // ends the whole program.
  EXPECT_FALSE(trading_.Call());
  aborter.join();
  EXPECT_EQ(trading_.Error(), (TQuvoError{5, "1", "Operation Aborted"}));
  // The component must be free for another call after an abort.
  EXPECT_FALSE(trading_.Busy());
}

TEST_F(TradingCallsTest, SessionCheck) {
  struct Case {
    const char* name;
    // Takes one thing away from an otherwise complete session.
    std::function<void(TeBaySession&)> change;
    bool valid;
  };
  // One check serves both kinds of call: a missing EPSURL also stops GetSessionID, and a missing
  // TradingUrl also stops the upload. The token is not part of it, since the sign-in calls have to
  // work before there is one.
  const std::vector<Case> cases = {
      {"complete", [](TeBaySession&) {}, true},
      {"without token", [](TeBaySession& s) { s.SetToken(""); }, true},
      {"without EPSURL", [](TeBaySession& s) { s.SetEPSURL(""); }, false},
      {"without DevID", [](TeBaySession& s) { s.SetDevID(""); }, false},
      {"without AppID", [](TeBaySession& s) { s.SetAppID(""); }, false},
      {"without CertID", [](TeBaySession& s) { s.SetCertID(""); }, false},
      {"without TradingUrl", [](TeBaySession& s) { s.SetTradingUrl(""); }, false},
  };
  server_.SetReply("GetSessionID", TradingXmlReply("GetSessionID", "Success", "<SessionID>s-1</SessionID>"));
  server_.SetReply("", {.body = "pObj.error = \"\"; pObj.url = \"https://i.example/1.jpg\";"});
  test_support::TempDir dir;
  const std::string picture = dir.File("p.jpg");
  test_support::WriteFileBytes(picture, "\xFF\xD8\xFF\xD9");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each row, so a value removed in one row is back in the next.
    TeBaySession session;
    session.SetDevID("dev-1");
    session.SetAppID("app-2");
    session.SetCertID("cert-3");
    session.SetTradingUrl(server_.TradingUrl());
    session.SetEPSURL(server_.PictureUrl());
    session.SetToken(test::kToken);
    c.change(session);
    trading_.SetSession(&session);
    // The server keeps recording over the rows, so the rows compare against the count at their
    // start.
    const std::size_t before = server_.Requests().size();
    trading_.GetSessionID().Request()->RuName()->SetValue("Orvelle-RuName");
    const bool trading_call = trading_.Call();
    // Copied, because the upload below writes the same error record.
    const TQuvoError trading_error = trading_.Error();
    trading_.EPS().Request()->Picture()->FileName()->SetValue(picture);
    const bool upload = trading_.Call();
    EXPECT_EQ(trading_call, c.valid);
    EXPECT_EQ(upload, c.valid);
    const TQuvoError invalid{6, "3", "EBAY Session is NOT valid"};
    if (!c.valid) {
      EXPECT_EQ(trading_error, invalid);
      EXPECT_EQ(trading_.Error(), invalid);
      // Neither call may reach the server: the check comes before anything is sent.
      EXPECT_EQ(server_.Requests().size(), before);
    }
    // The component was given a pointer to a session that ends with this round, so it has to be
    // taken away first. The checks above are EXPECTs, so a failing one can't skip this line.
    trading_.SetSession(nullptr);
  }
}

// One of the application's calls: what it fills, what eBay answers and what it then reads.
struct AppCall {
  // Used as the key of the reply, as the expected header value and in the names of the envelope's
  // root.
  const char* call;
  // Reaches the call through the component, which also picks it for the next Call(), and sets the
  // fields.
  std::function<void(TeBayTrading&)> fill;
  std::string request_elements;  // The envelope after the credentials, without the root's end.
  std::string reply_elements;
  // An ASSERT in here leaves just this function, not the test, so the loop goes on with the next
  // call.
  std::function<void(TeBayTrading&)> check;
};

TEST_F(TradingCallsTest, TheApplicationsCalls) {
  // The rows follow one component through the six calls, so each row also shows that nothing of
  // the call before gets into its envelope.
  const std::vector<AppCall> calls = {
      {"GetSessionID", [](TeBayTrading& t) { t.GetSessionID().Request()->RuName()->SetValue("Orvelle-RuName"); },
       "<RuName>Orvelle-RuName</RuName>", "<SessionID>XUUAAA**session</SessionID>",
       [](TeBayTrading& t) { EXPECT_EQ(t.GetSessionID().Response()->SessionID()->GetValue(), "XUUAAA**session"); }},
      {"FetchToken", [](TeBayTrading& t) { t.FetchToken().Request()->SessionID()->SetValue("XUUAAA**session"); },
       "<SessionID>XUUAAA**session</SessionID>",
       "<eBayAuthToken>AgAAAA**new</eBayAuthToken><HardExpirationTime>2028-06-01T10:00:00.000Z</HardExpirationTime>",
       [](TeBayTrading& t) {
         TeBayT_FetchTokenResponse* r = t.FetchToken().Response();
         // The new token is only read from the response here; the test doesn't put it on the
         // session.
         EXPECT_EQ(r->eBayAuthToken()->GetValue(), "AgAAAA**new");
         EXPECT_EQ(r->HardExpirationTime()->W3CStringValue(), "2028-06-01T10:00:00.000Z");
       }},
      {"GetUser", [](TeBayTrading& t) { t.GetUser().Request()->UserID()->SetValue("mueller-handel"); },
       "<UserID>mueller-handel</UserID>", "<User><Email>verkauf@example.de</Email><UserID>mueller-handel</UserID></User>",
       [](TeBayTrading& t) { EXPECT_EQ(t.GetUser().Response()->User()->Email()->GetValue(), "verkauf@example.de"); }},
      {"GetItemTransactions",
       [](TeBayTrading& t) {
         TeBayT_GetItemTransactionsRequest* r = t.GetItemTransactions().Request();
         r->ItemID()->SetValue("110012345678");
         r->TransactionID()->SetValue("2345678901");
       },
       "<ItemID>110012345678</ItemID><TransactionID>2345678901</TransactionID>",
       "<Item><ItemID>110012345678</ItemID><Title>Kaffeem\xC3\xBChle</Title></Item><TransactionArray><Transaction>"
       "<QuantityPurchased>2</QuantityPurchased><TransactionID>2345678901</TransactionID></Transaction>"
       "</TransactionArray>",
       [](TeBayTrading& t) {
         TeBayT_GetItemTransactionsResponse* r = t.GetItemTransactions().Response();
         EXPECT_EQ(r->Item()->Title()->GetValue(), "Kaffeem\xC3\xBChle");
         // An ASSERT, because the next line reads entry 0.
         ASSERT_EQ(r->TransactionArray()->Transaction()->Count(), 1);
         EXPECT_EQ(r->TransactionArray()->Transaction()->Get(0)->QuantityPurchased()->Value(), 2);
       }},
      {"GetMyeBayBuying",
       [](TeBayTrading& t) {
         // WonList comes into being when it is reached. The other lists of the request are not
         // touched and so must not appear in the envelope.
         TeBayT_ItemListCustomizationType* won = t.GetMyeBayBuying().Request()->WonList();
         won->Include()->SetValue(true);
         won->DurationInDays()->SetValue(60);
       },
       "<WonList><Include>true</Include><DurationInDays>60</DurationInDays></WonList>",
       "<WonList><OrderTransactionArray><OrderTransaction><Transaction><TransactionID>77</TransactionID></Transaction>"
       "</OrderTransaction><OrderTransaction><Transaction><TransactionID>78</TransactionID></Transaction>"
       "</OrderTransaction></OrderTransactionArray></WonList>",
       [](TeBayTrading& t) {
         // Here each OrderTransaction holds a single Transaction directly, without an Order around
         // it; readers of this list have to cope with both forms.
         auto* list = t.GetMyeBayBuying().Response()->WonList()->OrderTransactionArray()->OrderTransaction();
         ASSERT_EQ(list->Count(), 2);
         EXPECT_EQ(list->Get(1)->Transaction()->TransactionID()->GetValue(), "78");
       }},
      {"GetSellerTransactions",
       [](TeBayTrading& t) {
         TeBayT_GetSellerTransactionsRequest* r = t.GetSellerTransactions().Request();
         // The times are given as text and must reach the wire unchanged, milliseconds and Z
         // included.
         r->ModTimeFrom()->SetW3CStringValue("2026-12-01T00:00:00.000Z");
         r->ModTimeTo()->SetW3CStringValue("2026-12-12T00:00:00.000Z");
         r->Pagination()->EntriesPerPage()->SetValue(200);
         r->Pagination()->PageNumber()->SetValue(1);
       },
       "<ModTimeFrom>2026-12-01T00:00:00.000Z</ModTimeFrom><ModTimeTo>2026-12-12T00:00:00.000Z</ModTimeTo>"
       "<Pagination><EntriesPerPage>200</EntriesPerPage><PageNumber>1</PageNumber></Pagination>",
       "<HasMoreTransactions>false</HasMoreTransactions><Seller><UserID>mueller-handel</UserID></Seller>",
       [](TeBayTrading& t) {
         TeBayT_GetSellerTransactionsResponse* r = t.GetSellerTransactions().Response();
         EXPECT_FALSE(r->HasMoreTransactions()->Value());
         EXPECT_EQ(r->Seller()->UserID()->GetValue(), "mueller-handel");
       }},
  };
  for (const AppCall& c : calls) {
    SCOPED_TRACE(c.call);
    server_.SetReply(c.call, TradingXmlReply(c.call, "Success", c.reply_elements));
    const std::size_t before = server_.Requests().size();
    // Filling comes right before Call(), since it also decides which call is made.
    c.fill(trading_);
    ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
    EXPECT_EQ(trading_.RequestType(), c.call);
    const std::vector<RecordedRequest> requests = server_.Requests();
    // One more request than before: the call is sent once, without a repeat.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(HeaderValue(requests.back(), "X-EBAY-API-CALL-NAME"), c.call);
    // The expected body is put together from the start with the credentials, the row's elements
    // and the root's end tag, so an element too many fails too.
    EXPECT_EQ(requests.back().body,
              EnvelopeStart(c.call) + c.request_elements + "</" + std::string(c.call) + "Request>");
    c.check(trading_);
  }
}

// A page of GetSellerTransactions with the given transactions.
std::string SellerTransactionsPage(int page, bool more, const std::vector<std::string>& ids) {
  // The totals are fixed at 2 pages and 3 entries and don't follow the arguments, so they fit the
  // two pages of the test below.
  std::string inner = "<PaginationResult><TotalNumberOfPages>2</TotalNumberOfPages><TotalNumberOfEntries>3"
                      "</TotalNumberOfEntries></PaginationResult><HasMoreTransactions>" +
                      std::string(more ? "true" : "false") + "</HasMoreTransactions><PageNumber>" +
                      std::to_string(page) + "</PageNumber><TransactionArray>";
  // The ids are put in as they are, without escaping, so they must not contain XML markup. An
  // empty list gives an empty TransactionArray.
  for (const std::string& id : ids) inner += "<Transaction><TransactionID>" + id + "</TransactionID></Transaction>";
  return inner + "</TransactionArray>";
}

TEST_F(TradingCallsTest, SellerTransactionsOverTwoPages) {
  // Replies given as a list are handed out one per call, in this order.
  server_.SetReplies("GetSellerTransactions",
                     {TradingXmlReply("GetSellerTransactions", "Success", SellerTransactionsPage(1, true, {"1", "2"})),
                      TradingXmlReply("GetSellerTransactions", "Success", SellerTransactionsPage(2, false, {"3"}))});
  std::vector<std::string> ids;
  int page = 0;
  bool more = true;
  while (more) {
    // Stops a third round, which would come if HasMoreTransactions were misread as true on the
    // last page.
    ASSERT_LT(page, 2);
    TeBayT_GetSellerTransactionsRequest* request = trading_.GetSellerTransactions().Request();
    request->Pagination()->EntriesPerPage()->SetValue(2);
    // Sets the number on the request kept from the round before; EntriesPerPage has to stay the
    // same, or the pages would no longer fit together.
    request->Pagination()->PageNumber()->SetValue(++page);
    ASSERT_TRUE(trading_.Call()) << trading_.Error().EStr;
    TeBayT_GetSellerTransactionsResponse* response = trading_.GetSellerTransactions().Response();
    // The reply's own page number must match the one asked for: 1 in the first round, 2 in the
    // second.
    EXPECT_EQ(response->PageNumber()->Value(), page);
    for (int i = 0; i < response->TransactionArray()->Transaction()->Count(); ++i) {
      // Copied out in each round, because the next call empties the response.
      ids.push_back(response->TransactionArray()->Transaction()->Get(i)->TransactionID()->GetValue());
    }
    // This flag alone ends the loop, not the page total in the reply: true after page 1, false
    // after page 2.
    more = response->HasMoreTransactions()->Value();
  }
  // Two ids from page 1 and one from page 2, in the order received and without repeats.
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Page numbers start at 1, so request 0 carries PageNumber 1 and request 1 carries 2. There is
    // one Pagination element in each: setting the number again replaces it and adds no second one.
    EXPECT_EQ(requests[i].body, EnvelopeStart("GetSellerTransactions") + "<Pagination><EntriesPerPage>2</EntriesPerPage>"
                                    "<PageNumber>" + std::to_string(i + 1) +
                                    "</PageNumber></Pagination></GetSellerTransactionsRequest>");
  }
}

}  // namespace
}  // namespace orvelle::ebay
