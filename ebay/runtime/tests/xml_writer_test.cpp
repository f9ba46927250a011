// Writing schema objects as XML: which elements are written and how, escaping, encodings, the request envelopes, the
// MIME stream and the re-encoding of documents.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ebay/runtime/quvo_xml.h"
#include "ebay/runtime/tests/test_schema.h"
#include "ebay/runtime/tests/xml_test_support.h"
#include "ebay/runtime/xwsdl_xml.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay {
namespace {

using namespace test;  // NOLINT: the test schema's classes

// Checks writing by comparing the produced bytes with the complete expected document, since order,
// escaping and namespace declarations all matter. Well-formed results are also handed to Python's
// minidom, so the reader under test is not the only judge of the writer. Most tests fill an
// object, write it to a memory stream and compare; those for failed writes start with a stream
// holding "old" to show that it is left alone. Request envelopes, the separate MIME stream and the
// re-encoding of whole documents follow the same pattern.
constexpr char kDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// Raised for a value, list item or root name that cannot be written.
constexpr char kWriteError[] = "XWSDLObjectToXMLDocument : SAX Parsing Exception";

class XmlWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestSchema(); }
};

struct WriteCase {
  std::string name;
  // A factory returning the base class lets one table hold different schema classes, and each
  // object is built only when its case runs.
  std::function<std::unique_ptr<TXWSDLClass>()> make;  // The object to write.
  std::string ns = "";                                  // The namespace of the elements.
  // Compared with the declaration put in front of it, so it must match to the byte, including the
  // order of attributes.
  std::string body = "";                                // The document after the declaration, root element R.
  // When set, body is not looked at and the case adds nothing to the documents given to Python.
  bool fails = false;                                   // The write raises the write error instead.
};

// Builds a request and lets fill set its values. The unique_ptr converts to one of the base class,
// so a lambda that returns this result fits WriteCase::make.
std::unique_ptr<TTestT_GetItemRequest> Request(const std::function<void(TTestT_GetItemRequest&)>& fill) {
  auto r = std::make_unique<TTestT_GetItemRequest>();
  fill(*r);
  return r;
}

// Each case writes one object with root R and compares the whole output. The cases pair what is
// written with what is left out, since a null value, an empty list and an object without element
// values leave no trace.
TEST_F(XmlWriterTest, WritesWhatIsSetInElementOrder) {
  const std::vector<WriteCase> cases = {
      {.name = "all values null: only the root",
       .make = [] { return Request([](auto&) {}); },
       .body = "<R/>"},
      {.name = "base class elements first, then the class's own",
       .make = [] { return Request([](auto& r) {
                      // ItemID is set first but written second: the order comes from the classes,
                      // not from the order of the calls.
                      r.ItemID()->SetValue("110");
                      r.DetailLevel()->set_ReturnAll();
                    }); },
       .body = "<R><DetailLevel>ReturnAll</DetailLevel><ItemID>110</ItemID></R>"},
      {.name = "_Name is written as Name",
       .make = [] {
         auto s = std::make_unique<TTestT_StoreType>();
         // The trailing underscore of the accessor and the leading one of the property are both
         // absent from the XML name.
         s->Name_()->SetValue("Shop");
         return s;
       },
       .body = "<R><Name>Shop</Name></R>"},
      {.name = "a list as repeated sibling elements in list order",
       .make = [] { return Request([](auto& r) {
                      for (const char* t : {"a", "b", "c"}) r.Tags()->New()->SetValue(t);
                    }); },
       .body = "<R><Tags>a</Tags><Tags>b</Tags><Tags>c</Tags></R>"},
      {.name = "a list of complex items, each with its own elements",
       .make = [] { return Request([](auto& r) {
                      // New appends an item and returns it, so each call here starts another Items
                      // element. Seller appears in the second one because its UserID is set.
                      r.Items()->New()->ItemID()->SetValue("1");
                      r.Items()->New()->Seller()->UserID()->SetValue("u");
                    }); },
       .body = "<R><Items><ItemID>1</ItemID></Items><Items><Seller><UserID>u</UserID></Seller></Items></R>"},
      {.name = "an empty list and an empty complex object are left out",
       .make = [] { return Request([](auto& r) { r.ErrorLanguage()->SetValue("de"); }); },
       .body = "<R><ErrorLanguage>de</ErrorLanguage></R>"},
      {.name = "an amount with its attributes after its text",
       .make = [] { return Request([](auto& r) {
                      r.Refund()->SetValue(12.5);
                      r.Refund()->currencyID()->set_EUR();
                      // The attribute behind _type is written as type, without the underscore.
                      r.Refund()->_type()->SetValue("Full");
                    }); },
       .body = R"(<R><Refund currencyID="EUR" type="Full">12.5</Refund></R>)"},
      {.name = "a null amount with only its attribute set is left out",
       .make = [] { return Request([](auto& r) { r.Refund()->currencyID()->set_EUR(); }); },
       .body = "<R/>"},
      {.name = "a complex object whose only set value is an attribute's is left out",
       .make = [] { return Request([](auto& r) { r.Item()->StartPrice()->currencyID()->set_EUR(); }); },
       .body = "<R/>"},
      {.name = "the namespace is declared on each first-level child when the root has none",
       .make = [] { return Request([](auto& r) {
                      // One simple value, one complex object and one list item show that each kind
                      // of first-level child carries the declaration. Title, one level deeper,
                      // inherits it from Item and does not repeat it.
                      r.ItemID()->SetValue("1");
                      r.Item()->Title()->SetValue("T");
                      r.Tags()->New()->SetValue("a");
                    }); },
       .ns = "urn:x",
       .body = R"(<R><ItemID xmlns="urn:x">1</ItemID><Item xmlns="urn:x"><Title>T</Title></Item>)"
               R"(<Tags xmlns="urn:x">a</Tags></R>)"},
      {.name = "an object's Xmlns changes the namespace of its own subtree only",
       .make = [] { return Request([](auto& r) {
                      // The object's own namespace replaces urn:x on Item. Ack, a sibling, still
                      // gets urn:x.
                      r.Item()->SetXmlns("urn:y");
                      r.Item()->Title()->SetValue("T");
                      r.Ack()->SetValue("Success");
                    }); },
       .ns = "urn:x",
       .body = R"(<R><Item xmlns="urn:y"><Title>T</Title></Item><Ack xmlns="urn:x">Success</Ack></R>)"},
      {.name = "a value that is XML is inserted as an element",
       .make = [] { return Request([](auto& r) {
                      // The text goes through as markup: its tags are not escaped, and &amp; is
                      // not escaped a second time.
                      r.ErrorLanguage()->SetValue(R"(<b k="1">t &amp; u<i/></b>)");
                      r.ErrorLanguage()->SetValueIsXML(true);
                    }); },
       .body = R"(<R><ErrorLanguage><b k="1">t &amp; u<i/></b></ErrorLanguage></R>)"},
      {.name = "a value that is XML keeps its own namespace inside a namespace",
       .make = [] { return Request([](auto& r) {
                      // The element c has no prefix and belongs to no namespace. Without the
                      // xmlns="" that the writer adds to p:b, it would fall into the urn:x
                      // declared on ErrorLanguage.
                      r.ErrorLanguage()->SetValue(R"(<p:b xmlns:p="urn:p"><c/></p:b>)");
                      r.ErrorLanguage()->SetValueIsXML(true);
                    }); },
       .ns = "urn:x",
       .body = R"(<R><ErrorLanguage xmlns="urn:x"><p:b xmlns="" xmlns:p="urn:p"><c/></p:b></ErrorLanguage></R>)"},
      {.name = "a value that is XML but not well-formed fails",
       .make = [] { return Request([](auto& r) {
                      // The end tag does not match the start tag. The value is parsed when the
                      // object is written, so the failure shows there and not in SetValue.
                      r.ErrorLanguage()->SetValue("<b>t</c>");
                      r.ErrorLanguage()->SetValueIsXML(true);
                    }); },
       .fails = true},
      {.name = "a null list item fails",
       .make = [] { return Request([](auto& r) {
                      r.Tags()->New()->SetValue("a");
                      // The second item is never given a value. Unlike a null property, which is
                      // left out, a null item fails the write.
                      r.Tags()->New();
                    }); },
       .fails = true},
      {.name = "text escapes & < > and CR; quotes stay",
       .make = [] { return Request([](auto& r) { r.ItemID()->SetValue("a&b<c>\"d'\re\nf\tg"); }); },
       .body = "<R><ItemID>a&amp;b&lt;c&gt;\"d'&#13;e\nf\tg</ItemID></R>"},
      {.name = "attributes escape & < > \" and TAB, LF, CR",
       .make = [] { return Request([](auto& r) {
                      // The amount must be set for its attribute to be written at all; 1.0 keeps
                      // its decimal place in the text.
                      r.Refund()->SetValue(1.0);
                      // Tab, line feed and carriage return must become references in an attribute,
                      // because a parser turns the literal characters into spaces. In element text
                      // the tab and line feed stay as they are.
                      r.Refund()->currencyID()->SetValue("E\"U\tR\nO\r<&>");
                    }); },
       .body = R"(<R><Refund currencyID="E&quot;U&#9;R&#10;O&#13;&lt;&amp;&gt;">1.0</Refund></R>)"},
      {.name = "non-ASCII text is written as UTF-8",
       .make = [] { return Request([](auto& r) { r.ItemID()->SetValue("Grüße € 😀"); }); },
       .body = "<R><ItemID>Grüße € 😀</ItemID></R>"},
      {.name = "a control character inside a value fails",
       .make = [] { return Request([](auto& r) { r.ItemID()->SetValue("a\x01z"); }); },
       .fails = true},
      {.name = "text that is not UTF-8 fails",
       .make = [] { return Request([](auto& r) { r.ItemID()->SetValue("a\xFFz"); }); },
       .fails = true},
      {.name = "a noncharacter inside a value fails",
       .make = [] { return Request([](auto& r) { r.ItemID()->SetValue("a\xEF\xBF\xBEz"); }); },
       .fails = true},
  };
  // Collects the successful documents so that one Python run can check them all after the loop.
  std::vector<std::string> written;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TXWSDLClass> object = c.make();
    rtl::MemoryStream out;
    const std::string error = ErrorOf([&] { SaveToStream(*object, out, "R", c.ns, "UTF-8", /*BOM=*/false); });
    if (c.fails) {
      EXPECT_EQ(error, kWriteError);
      // A failed case has no document to compare or to pass on to Python.
      continue;
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(out.Bytes(), kDeclaration + c.body);
    written.emplace_back(out.Bytes());
  }
  // An exact match with body does not prove that body itself is well-formed; the independent
  // parser does.
  for (const std::string& verdict : MinidomVerdicts(written)) EXPECT_EQ(verdict, "ok");
}

TEST_F(XmlWriterTest, RootNamesAndTextForms) {
  TTestT_GetItemRequest r;
  r.ItemID()->SetValue("1");
  // With an empty root name the root takes the name of the object's class.
  EXPECT_EQ(ToUnicodeString(r, "", /*XMLDeclaration=*/false, /*BOM=*/false),
            "<TTestT_GetItemRequest><ItemID>1</ItemID></TTestT_GetItemRequest>");
  // The BOM comes first, ahead of the declaration, and the text form declares UTF-8.
  EXPECT_EQ(ToUnicodeString(r, "Root", /*XMLDeclaration=*/true, /*BOM=*/true),
            std::string("\xEF\xBB\xBF") + kDeclaration + "<Root><ItemID>1</ItemID></Root>");
  // A root name that is no XML name fails like any other write, and nothing reaches the stream.
  for (const char* bad : {"1abc", "a b", "a:b", "<x>"}) {
    SCOPED_TRACE(bad);
    rtl::MemoryStream out("old");
    EXPECT_EQ(ErrorOf([&] { SaveToStream(r, out, bad, "", "UTF-8", false); }), kWriteError);
    // The old content is intact, so a write that fails has not emptied or partly overwritten the
    // stream.
    EXPECT_EQ(out.Bytes(), "old");
  }
  // A simple value as the object: the root holds its text; a null one fails.
  TTestT_string s;
  // A null value as a child is merely left out, but as the root it would leave nothing to write,
  // so it fails.
  EXPECT_EQ(ErrorOf([&] { ToUnicodeString(s, "", false, false); }), kWriteError);
  s.SetValue("v");
  EXPECT_EQ(ToUnicodeString(s, "", false, false), "<TTestT_string>v</TTestT_string>");
}

// A character the encoding has is written as its byte; any other becomes a decimal reference. For
// example ő, U+0151, is \xF5 in ISO-8859-2 and &#337; in windows-1252.
TEST_F(XmlWriterTest, EncodingsWriteEveryCharacterOrItsReference) {
  const std::string text = "Grüße € ő ж 😀 <&>";
  struct Case {
    std::string encoding;
    bool bom;
    // Left empty for the rows with a BOM, whose bytes are checked by their first characters and
    // through Python instead.
    std::string expected_text_bytes;  // The ItemID element's content as the encoding writes it.
  };
  // The literals are split after \xDF, \xE1 and \xA7 because a hex escape takes in every hex digit
  // that follows, and the next letter is e. The euro sign shows the difference between the tables:
  // \x80 in windows-1252, \xDB in macintosh, &#8364; in cp850.
  const std::vector<Case> cases = {
      {"UTF-8", false, "Grüße € ő ж 😀 &lt;&amp;&gt;"},
      {"windows-1252", false, "Gr\xFC\xDF" "e \x80 &#337; &#1078; &#128512; &lt;&amp;&gt;"},
      {"cp850", false, "Gr\x81\xE1" "e &#8364; &#337; &#1078; &#128512; &lt;&amp;&gt;"},
      {"macintosh", false, "Gr\x9F\xA7" "e \xDB &#337; &#1078; &#128512; &lt;&amp;&gt;"},
      {"ISO-8859-2", false, "Gr\xFC\xDF" "e &#8364; \xF5 &#1078; &#128512; &lt;&amp;&gt;"},
      {"UTF-16", true, ""},
      {"UTF-8", true, ""},
  };
  TTestT_GetItemRequest r;
  r.ItemID()->SetValue(text);
  std::vector<std::string> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    rtl::MemoryStream out;
    SaveToStream(r, out, "R", "", c.encoding, c.bom);
    if (!c.expected_text_bytes.empty()) {
      // The declaration must name the encoding exactly as the caller gave it, since a parser
      // relies on it to decode the bytes.
      EXPECT_EQ(out.Bytes(), R"(<?xml version="1.0" encoding=")" + c.encoding + R"(" standalone="yes"?><R><ItemID>)" +
                                 c.expected_text_bytes + "</ItemID></R>");
    }
    written.emplace_back(out.Bytes());
  }
  // Indexes 5 and 6 are the two BOM rows of the table, so a row inserted before them shifts these
  // checks. The length 4 is given because the literal contains a zero byte, which would otherwise
  // end it: UTF-16 is written with the low byte first.
  EXPECT_EQ(written[5].substr(0, 4), std::string("\xFF\xFE<\0", 4));
  EXPECT_EQ(written[6].substr(0, 4), "\xEF\xBB\xBF<");
  // Python reads every document back to the original text.
  static const char kScript[] = R"(import base64, sys, xml.dom.minidom
for line in sys.stdin.read().split():
    d = xml.dom.minidom.parseString(base64.b64decode(line))
    print(d.getElementsByTagName("ItemID")[0].firstChild.data)
)";
  std::string input;
  // Base64 puts each document on a line of its own, whatever bytes it contains.
  for (const std::string& w : written) input += rtl::Base64Encode(w) + "\n";
  const std::vector<std::string> texts = Lines(RunPython(kScript, input));
  // The script catches no exception, so a document Python cannot parse ends it early and shows up
  // as missing lines. The text itself has no line break, so each document gives exactly one.
  ASSERT_EQ(texts.size(), cases.size());
  for (const std::string& t : texts) EXPECT_EQ(t, text);
}

TEST_F(XmlWriterTest, AnUnknownEncodingWritesNothing) {
  TTestT_GetItemRequest r;
  r.ItemID()->SetValue("1");
  for (const char* name : {"no-such-encoding", "", "UTF 8", "8bit"}) {
    SCOPED_TRACE(name);
    rtl::MemoryStream out("old");
    // Only the presence of an error is checked, not its wording.
    EXPECT_NE(ErrorOf([&] { SaveToStream(r, out, "R", "", name, false); }), "");
    // The encoding is rejected before the stream is touched.
    EXPECT_EQ(out.Bytes(), "old");
  }
}

// The envelope wraps the request's elements in a root named after the request type and puts the
// credentials, if any, before them. Each case varies the token, the OAuth value or the API while
// the request stays the same.
TEST_F(XmlWriterTest, RequestEnvelopes) {
  TTestT_GetItemRequest request;
  request.DetailLevel()->set_ReturnAll();
  request.ItemID()->SetValue("110");
  struct Case {
    std::string name;
    std::string token;
    std::string oauth;
    TeBayApi api;
    std::string expected;
  };
  // Also the expected start for the Shopping case, which uses the same namespace.
  const std::string trading = R"(<GetItemRequest xmlns="urn:ebay:apis:eBLBaseComponents">)";
  // Holds the closing tag too, so each expected text is the opening tag, the optional credentials
  // and this. DetailLevel comes first although both are plain values, because base class elements
  // precede the class's own.
  const std::string elements = "<DetailLevel>ReturnAll</DetailLevel><ItemID>110</ItemID></GetItemRequest>";
  // Blankness only decides whether a credential counts: a token of spaces gives no credentials,
  // while " Ag&AA= " is written with its spaces and its & escaped. A non-blank OAuth value
  // suppresses the token element, a blank one does not.
  const std::vector<Case> cases = {
      {"the token as stored, not trimmed", " Ag&AA= ", "", TeBayApi::kTrading,
       trading + "<RequesterCredentials><eBayAuthToken> Ag&amp;AA= </eBayAuthToken></RequesterCredentials>" + elements},
      {"no credentials with OAuth", "AgAA", "v^1.1#i", TeBayApi::kTrading, trading + elements},
      {"no credentials for a blank token", "   ", "", TeBayApi::kTrading, trading + elements},
      {"a blank OAuth is no OAuth", "AgAA", "  ", TeBayApi::kShopping,
       trading + "<RequesterCredentials><eBayAuthToken>AgAA</eBayAuthToken></RequesterCredentials>" + elements},
      {"the namespace of another API", "", "", TeBayApi::kFinding,
       R"(<GetItemRequest xmlns="http://www.ebay.com/marketplace/search/v1/services">)" + elements},
  };
  std::vector<std::string> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request type is passed as GetItem, and the root becomes GetItemRequest.
    written.push_back(EnvelopeOf(c.api, request, "GetItem", c.token, c.oauth));
    EXPECT_EQ(written.back(), kDeclaration + c.expected);
  }
  for (const std::string& verdict : MinidomVerdicts(written)) EXPECT_EQ(verdict, "ok");
}

TEST_F(XmlWriterTest, ApiNamespaces) {
  // Several APIs share a namespace, so the result cannot be mapped back to a single API.
  const std::vector<std::pair<TeBayApi, std::string>> cases = {
      {TeBayApi::kTrading, "urn:ebay:apis:eBLBaseComponents"},
      {TeBayApi::kMerchantData, "urn:ebay:apis:eBLBaseComponents"},
      {TeBayApi::kBestMatch, "http://www.ebay.com/marketplace/search/v1/services"},
      {TeBayApi::kProductMeta, "http://www.ebay.com/marketplace/marketplacecatalog/v1/services"},
      {TeBayApi::kBulkData, "http://www.ebay.com/marketplace/services"},
      {TeBayApi::kResolutionCaseManagement, "http://www.ebay.com/marketplace/resolution/v1/services"},
      {TeBayApi::kReturnManagement, "http://www.ebay.com/marketplace/returns/v1/services"},
      {TeBayApi::kBusinessPoliciesManagement, "http://www.ebay.com/marketplace/selling/v1/services"},
      {TeBayApi::kRelatedItemsManagement, "http://www.ebay.com/marketplace/sellerinventory/v1/services"},
  };
  // The namespace is also printed on a mismatch, to show which row failed.
  for (const auto& [api, ns] : cases) EXPECT_EQ(TQuvoXml::ApiNamespace(api), ns) << ns;
}

TEST_F(XmlWriterTest, StreamsAreLeftExactlyAsLongAsWhatWasWritten) {
  // A result written into a stream that held a longer one must not keep the old tail.
  TTestT_GetItemRequest request;
  request.ItemID()->SetValue("1");
  request.Picture()->LoadFromString("abc");
  TeBaySession session;
  // The old content is longer than any expected result here, so a stream that is not cut to the
  // new length would end in leftover x characters.
  rtl::MemoryStream xml(std::string(500, 'x'));
  rtl::MemoryStream mime(std::string(100, 'm'));
  // With a MIME stream given, the picture's raw bytes go there and its element stays in the XML as
  // an empty one. The session holds no token, so no credentials are written.
  TQuvoXml().TradingXWSDLRequestObjectToXMLRequestStream(session, request, "GetItem", xml, &mime, nullptr);
  EXPECT_EQ(xml.Bytes(), kDeclaration + std::string(R"(<GetItemRequest xmlns="urn:ebay:apis:eBLBaseComponents">)") +
                             "<ItemID>1</ItemID><Picture/></GetItemRequest>");
  EXPECT_EQ(mime.Bytes(), "abc");

  rtl::MemoryStream saved(std::string(500, 'x'));
  // SaveToStream takes no MIME stream, so the same picture is written inline as Base64.
  SaveToStream(request, saved, "R", "", "UTF-8", false);
  EXPECT_EQ(saved.Bytes(), kDeclaration + std::string("<R><ItemID>1</ItemID><Picture>YWJj</Picture></R>"));

  rtl::MemoryStream from(R"(<r><a>1</a></r>)");
  rtl::MemoryStream to(std::string(500, 'x'));
  // Re-encoding must shorten its target in the same way, and it returns true when it has finished.
  EXPECT_TRUE(TQuvoXml().XMLStreamToXMLStream(from, to, /*XMLDeclaration=*/false, "UTF-8", /*BOM=*/false));
  EXPECT_EQ(to.Bytes(), "<r><a>1</a></r>");
}

TEST_F(XmlWriterTest, ReEncodingKeepsPrefixesAndDropsComments) {
  // The bytes \xFC and \xDF are ü and ß in the declared ISO-8859-1, so they must be decoded by
  // that declaration and not as UTF-8.
  const std::string source =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE a:r><!--before-->"
      "<a:r xmlns:a=\"urn:a\" k=\"v&amp;\"><a:x>Gr\xFC\xDF" "e<![CDATA[<&>]]></a:x><!--inside--><?pi data?>"
      "<y xmlns=\"urn:y\"/></a:r>";
  // The DOCTYPE and both comments are gone and the CDATA section has become escaped text joined to
  // its neighbour. Prefixes, namespace declarations and the processing instruction stay.
  const std::string body =
      "<a:r xmlns:a=\"urn:a\" k=\"v&amp;\"><a:x>Grüße&lt;&amp;&gt;</a:x><?pi data?><y xmlns=\"urn:y\"/></a:r>";
  rtl::MemoryStream from(source);
  from.SetPosition(10);  // Re-encoding reads from the start whatever the position.
  EXPECT_EQ(TQuvoXml().XMLStreamToWideString(from, /*XMLDeclaration=*/false), body);
  rtl::MemoryStream to;
  // The call before has already read from this stream, so this one too depends on starting over
  // from the beginning.
  TQuvoXml().XMLStreamToXMLStream(from, to, /*XMLDeclaration=*/true, "windows-1252", /*BOM=*/false);
  // ü and ß have the same bytes in windows-1252 as in the source, so here the declaration and the
  // markup change but those two bytes do not.
  EXPECT_EQ(to.Bytes(), "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>"
                        "<a:r xmlns:a=\"urn:a\" k=\"v&amp;\"><a:x>Gr\xFC\xDF" "e&lt;&amp;&gt;</a:x><?pi data?>"
                        "<y xmlns=\"urn:y\"/></a:r>");
  EXPECT_EQ(MinidomVerdicts({std::string(to.Bytes())}), std::vector<std::string>{"ok"});
  rtl::MemoryStream broken("<a><b></a>");
  // Input that is not well-formed raises an error instead of returning the part read so far.
  EXPECT_NE(ErrorOf([&] { TQuvoXml().XMLStreamToWideString(broken, false); }), "");
}

}  // namespace
}  // namespace orvelle::ebay
