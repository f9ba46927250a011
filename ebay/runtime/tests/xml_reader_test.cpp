// Reading XML into schema objects: names, lists, attributes, null and empty values, enumerations, unknown elements,
// namespaces, failures, abort, limits and encodings.
#include <gtest/gtest.h>

#include <atomic>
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

// Checks reading by parsing small documents into the test schema's objects and comparing the
// resulting values. The fixture registers the schema before each test, since the reads fill
// objects of its classes. The table of cases goes through both the stream and the text entry
// point; the later tests cover repeated reads, failures, abort, limits and round trips through the
// writer. A failure is seen as the exception message that ErrorOf returns, where an empty string
// means that nothing was raised.
constexpr char kStreamError[] = "XMLStreamToXWSDLObject : SAX Parsing Exception";
// The expected message depends on the entry point: FromUnicodeString raises this one, while
// LoadFromStream and the mapper's stream read raise the one above.
constexpr char kTextError[] = "ObjectFromXMLStream : SAX Parsing Exception";

// Collects the notes on skipped elements while it lives.
class TagNotes {
 public:
  // The installed hook captures this object, so it may only stay in place while the object lives.
  // The note is stored before on_note runs, so the callback already finds it in notes.
  explicit TagNotes(std::function<void()> on_note = {}) {
    SetXmlTagInvalidHook([this, on_note = std::move(on_note)](std::string_view note) {
      notes.emplace_back(note);
      if (on_note) on_note();
    });
  }
  // Replaces the hook with an empty one. Otherwise an element skipped in a later test would append
  // to a destroyed vector.
  ~TagNotes() { SetXmlTagInvalidHook({}); }
  std::vector<std::string> notes;
};

class XmlReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestSchema(); }
};

// The value text of a simple value, or "<null>".
std::string V(const TXWSDLType& v) { return v.IsNull() ? "<null>" : v.W3CStringValue(); }

// One document with its expected outcome. Cases use designated initializers, so the members must
// be named in the order they are declared here.
struct ReadCase {
  std::string name;
  std::string xml;
  std::function<void(const TTestT_GetItemRequest&)> check = {};  // Runs after a successful read.
  // A failing case leaves check empty. A case that should succeed must set it, because calling an
  // empty std::function throws std::bad_function_call.
  bool fails = false;
};

// Each case is read twice, from a stream and from text, and both reads must give the same values.
// Only the expected error message differs.
TEST_F(XmlReaderTest, ReadsElementsOntoTheirProperties) {
  const std::vector<ReadCase> cases = {
      {.name = "the root's name is not compared; names ignore case",
       .xml = "<Whatever><itemid>1</itemid><ITEM><Title>T</Title></ITEM></Whatever>",
       .check = [](const auto& r) {
         // The root is called Whatever, and itemid and ITEM still reach ItemID and Item, so
         // neither the root's name nor the letter case decides the match.
         EXPECT_EQ(V(*r.ItemID()), "1");
         EXPECT_EQ(V(*r.Item()->Title()), "T");
       }},
      {.name = "an unknown subtree is skipped, nested elements of its name counted",
       .xml = "<R><X><X>in</X><ItemID>no</ItemID></X><ItemID>yes</ItemID><Y><Title/></Y></R>",
       .check = [](const auto& r) {
         // The ItemID holding "no" lies inside the unknown X and must not count as a child of the
         // root; the one after the outer end tag does.
         EXPECT_EQ(V(*r.ItemID()), "yes");
         // Title is a known name elsewhere in the schema, but here it sits inside the unknown Y
         // and must not leak into Item.
         EXPECT_EQ(V(*r.Item()->Title()), "<null>");
       }},
      {.name = "text after a skipped child counts, the child's never",
       .xml = "<R><ItemID>a<X>b</X>c</ItemID></R>",
       .check = [](const auto& r) { EXPECT_EQ(V(*r.ItemID()), "c"); }},
      {.name = "one list item per occurrence, in document order",
       .xml = "<R><Tags>a</Tags><Items><ItemID>1</ItemID></Items><Tags>b</Tags><Items><Title>2</Title></Items>"
              "<Tags>c</Tags></R>",
       .check = [](const auto& r) {
         // The assertion leaves the lambda on a wrong count, so the Get calls below never ask for
         // an item that is not there.
         ASSERT_EQ(r.Tags()->Count(), 3);
         // Joining the three values checks their order as well: Tags elements separated by Items
         // elements still gather in one list as a, b, c.
         EXPECT_EQ(V(*r.Tags()->Get(0)) + V(*r.Tags()->Get(1)) + V(*r.Tags()->Get(2)), "abc");
         ASSERT_EQ(r.Items()->Count(), 2);
         EXPECT_EQ(V(*r.Items()->Get(0)->ItemID()), "1");
         EXPECT_EQ(V(*r.Items()->Get(1)->Title()), "2");
         EXPECT_EQ(r.Items()->Get(1)->ParentClass(), &r);  // An item's parent is the object holding the list.
       }},
      {.name = "attributes, trimmed; type reaches _type",
       .xml = R"(<R><Refund currencyID=" EUR " Type="Full" unknown="x">12.5</Refund></R>)",
       .check = [](const auto& r) {
         // The attribute named unknown is ignored without failing the read, and the element's text
         // is still taken.
         EXPECT_EQ(V(*r.Refund()), "12.5");
         EXPECT_EQ(V(*r.Refund()->currencyID()), "EUR");
         EXPECT_EQ(V(*r.Refund()->_type()), "Full");
       }},
      {.name = "an empty element stays null; white space gives an empty value",
       .xml = "<R><ItemID></ItemID><ErrorLanguage/><Item><Title> </Title></Item></R>",
       .check = [](const auto& r) {
         // V returns "<null>" for a null value and "" for an empty one, which is what lets this
         // case tell the two apart. Both <ItemID></ItemID> and <ErrorLanguage/> count as empty
         // elements.
         EXPECT_EQ(V(*r.ItemID()), "<null>");
         EXPECT_EQ(V(*r.ErrorLanguage()), "<null>");
         EXPECT_EQ(V(*r.Item()->Title()), "");
       }},
      {.name = "CDATA and references are text",
       .xml = "<R><ItemID><![CDATA[a<b]]>&amp;c&#228;&#x1F600;</ItemID></R>",
       .check = [](const auto& r) { EXPECT_EQ(V(*r.ItemID()), "a<b&cä😀"); }},
      {.name = "a closed enumeration takes a value of its table",
       .xml = "<R><DetailLevel>ReturnAll</DetailLevel><Ack>Whatever</Ack></R>",
       .check = [](const auto& r) {
         EXPECT_EQ(V(*r.DetailLevel()), "ReturnAll");
         EXPECT_EQ(V(*r.Ack()), "Whatever");  // Open: any text.
       }},
      {.name = "a closed enumeration fails on a value outside its table",
       .xml = "<R><DetailLevel>Nope</DetailLevel></R>",
       .fails = true},
      {.name = "a closed enumeration fails on its value with a surrounding blank",
       .xml = "<R><DetailLevel> ReturnAll</DetailLevel></R>",
       .fails = true},
      {.name = "Base64 text becomes the bytes",
       .xml = "<R><Picture>YW\r\nJj</Picture></R>",
       .check = [](const auto& r) { EXPECT_EQ(r.Picture()->Value().Bytes(), "abc"); }},
      {.name = "default namespace declarations set Xmlns",
       .xml = R"(<R xmlns="urn:r"><Item xmlns="urn:i"><Title>t</Title></Item><p:ItemID xmlns:p="urn:p">1</p:ItemID></R>)",
       .check = [](const auto& r) {
         EXPECT_EQ(r.Xmlns(), "urn:r");
         EXPECT_EQ(r.Item()->Xmlns(), "urn:i");
         // Title stands inside urn:i but declares nothing itself. Xmlns holds an element's own
         // declaration, not the inherited namespace.
         EXPECT_EQ(r.Item()->Title()->Xmlns(), "");
         EXPECT_EQ(V(*r.ItemID()), "1");
         // A declaration with a prefix, xmlns:p, does not set Xmlns, and p:ItemID is matched by
         // its name without the prefix.
         EXPECT_EQ(r.ItemID()->Xmlns(), "");
       }},
      {.name = "a document that is not well-formed fails", .xml = "<R><ItemID>1</R>", .fails = true},
      {.name = "a truncated document fails", .xml = "<R><ItemID>1</ItemID>", .fails = true},
      {.name = "an empty document fails", .xml = "", .fails = true},
      {.name = "an external entity is never loaded",
       .xml = R"(<!DOCTYPE R [<!ENTITY e SYSTEM "file:///etc/passwd">]><R><ItemID>x&e;</ItemID></R>)",
       .check = [](const auto& r) { EXPECT_EQ(r.ItemID()->IsNull() ? "" : V(*r.ItemID()), "x"); }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool from_text : {false, true}) {
      // A fresh object for each read keeps values of the previous round from hiding an element
      // that was not read.
      TTestT_GetItemRequest r;
      rtl::MemoryStream in(c.xml);
      const std::string error =
          ErrorOf([&] { from_text ? FromUnicodeString(r, c.xml) : LoadFromStream(r, in); });
      if (c.fails) {
        EXPECT_EQ(error, from_text ? kTextError : kStreamError);
      } else {
        // Stops the test on an unexpected error, so check does not run on a partly filled object.
        ASSERT_EQ(error, "");
        c.check(r);
      }
    }
  }
}

TEST_F(XmlReaderTest, EscapedNamesAndNotesOnSkippedElements) {
  TagNotes notes;
  TTestT_StoreType store;
  FromUnicodeString(store, "<S><name>Shop</name><Owner><UserID>u</UserID><Bogus><Bogus/></Bogus></Owner><Nom/></S>");
  EXPECT_EQ(V(*store.Name_()), "Shop");
  EXPECT_EQ(V(*store.Owner()->UserID()), "u");
  // The Bogus nested in the skipped Bogus adds no second note: one note per skipped subtree, in
  // document order, whether it was found in Owner or directly under the root.
  EXPECT_EQ(notes.notes, (std::vector<std::string>{"Quvo: XML TAG Invalid : Bogus", "Quvo: XML TAG Invalid : Nom"}));
}

// Both reads fill the same object. The second document names only ErrorLanguage, so the value, the
// list and the attribute from the first must all be gone.
TEST_F(XmlReaderTest, ASecondReadClearsWhatTheDocumentDoesNotMention) {
  TTestT_GetItemRequest r;
  FromUnicodeString(r, "<R><ItemID>1</ItemID><Tags>a</Tags><Refund currencyID='EUR'>1</Refund></R>");
  FromUnicodeString(r, "<R><ErrorLanguage>de</ErrorLanguage></R>");
  EXPECT_TRUE(r.ItemID()->IsNull());
  EXPECT_EQ(r.Tags()->Count(), 0);
  EXPECT_TRUE(r.Refund()->currencyID()->IsNull());
  EXPECT_EQ(V(*r.ErrorLanguage()), "de");
}

TEST_F(XmlReaderTest, AFailedReadKeepsWhatWasReadBefore) {
  TTestT_GetItemRequest r;
  rtl::MemoryStream in("<R><ItemID>1</ItemID><DetailLevel>Nope</DetailLevel><ErrorLanguage>de</ErrorLanguage></R>");
  EXPECT_EQ(ErrorOf([&] { LoadFromStream(r, in); }), kStreamError);
  EXPECT_EQ(V(*r.ItemID()), "1");
  // The rejected text is not stored: DetailLevel stays null.
  EXPECT_TRUE(r.DetailLevel()->IsNull());
  // ErrorLanguage follows the failing element, so the read never gets to it.
  EXPECT_TRUE(r.ErrorLanguage()->IsNull());
}

TEST_F(XmlReaderTest, AbortBeforeTheReadLeavesTheObjectUntouched) {
  TTestT_GetItemRequest r;
  // A read that starts clears what its document does not mention, so "old" survives only if the
  // abort is noticed before that clearing.
  r.ItemID()->SetValue("old");
  std::atomic<bool> abort{true};
  rtl::MemoryStream in("<R><ErrorLanguage>de</ErrorLanguage></R>");
  TQuvoXml mapper;
  // An aborted read returns without raising, so the caller has to look at its own flag to tell it
  // from a finished one.
  EXPECT_EQ(ErrorOf([&] { mapper.XMLStreamToXWSDLObject(r, in, &abort); }), "");
  EXPECT_EQ(V(*r.ItemID()), "old");
  EXPECT_TRUE(r.ErrorLanguage()->IsNull());
  // A mapper whose read was aborted writes nothing.
  XmlElement node("N", "");
  // The same mapper is used on purpose. ItemID still holds "old", so a mapper that had not been
  // aborted would have an element to add to node.
  mapper.XWSDLObjectToXMLDocument(r, nullptr, node, "", nullptr);
  EXPECT_TRUE(node.Children().empty());
}

TEST_F(XmlReaderTest, AbortDuringTheReadStopsAtTheNextElement) {
  std::atomic<bool> abort{false};
  // Declared after abort, so it is destroyed first and the hook never refers to a flag that is
  // gone.
  TagNotes notes([&] { abort = true; });  // The skipped element asks for the abort from inside the read.
  TTestT_GetItemRequest r;
  rtl::MemoryStream in("<R><ItemID>1</ItemID><Unknown>x</Unknown><ErrorLanguage>de</ErrorLanguage></R>");
  EXPECT_EQ(ErrorOf([&] { TQuvoXml().XMLStreamToXWSDLObject(r, in, &abort); }), "");
  EXPECT_EQ(V(*r.ItemID()), "1");
  // The flag is raised while Unknown is skipped. ItemID came before it and is kept; ErrorLanguage
  // comes after it and is not read.
  EXPECT_TRUE(r.ErrorLanguage()->IsNull());
}

TEST_F(XmlReaderTest, ListItemsAreLimited) {
  std::string xml = "<R>";
  // Builds exactly the permitted number of items and leaves the root open, so the same text serves
  // for the limit and for one item beyond it.
  for (std::size_t i = 0; i < TQuvoXml::kMaxListItems; ++i) xml += "<Tags>a</Tags>";
  TTestT_GetItemRequest r;
  FromUnicodeString(r, xml + "</R>");
  EXPECT_EQ(r.Tags()->Count(), static_cast<int>(TQuvoXml::kMaxListItems));
  // One item more than the limit fails the whole read; the list is not silently cut.
  EXPECT_EQ(ErrorOf([&] { FromUnicodeString(r, xml + "<Tags>a</Tags></R>"); }), kTextError);
}

TEST_F(XmlReaderTest, EntityAmplificationFails) {
  std::string xml = "<!DOCTYPE R [<!ENTITY a0 \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  // Each entity refers to the one before it ten times, so a9 would expand to 10^9 copies of a0
  // from a document of a few hundred bytes.
  for (int i = 1; i < 10; ++i) {
    xml += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) xml += "&a" + std::to_string(i - 1) + ";";
    xml += "\">";
  }
  xml += "]><R><ItemID>&a9;</ItemID></R>";
  TTestT_GetItemRequest r;
  EXPECT_EQ(ErrorOf([&] { FromUnicodeString(r, xml); }), kTextError);
  // The read fails before any part of the expansion is stored.
  EXPECT_TRUE(r.ItemID()->IsNull());
}

TEST_F(XmlReaderTest, DocumentsInEveryWrittenEncodingReadBack) {
  // No single-byte encoding in the list has all of these characters, so the round trip also
  // depends on character references being written and read back.
  const std::string text = "Grüße € ő ж 😀 <&>";
  TTestT_GetItemRequest source;
  source.ItemID()->SetValue(text);
  // The amount needs a value, because a null amount is left out together with its attributes.
  source.Refund()->SetValue(2.0);
  // The tab survives only as a character reference: an XML parser turns a literal tab in an
  // attribute value into a space.
  source.Refund()->currencyID()->SetValue("€\t€");
  for (const char* encoding : {"UTF-8", "UTF-16", "windows-1252", "cp850", "macintosh", "ISO-8859-2", "KOI8-R"}) {
    for (const bool bom : {false, true}) {
      SCOPED_TRACE(std::string(encoding) + (bom ? " with BOM" : ""));
      rtl::MemoryStream stream;
      SaveToStream(source, stream, "R", "urn:x", encoding, bom);
      // Writing leaves the position behind the document, so the stream is rewound before it is
      // read.
      stream.SetPosition(0);
      TTestT_GetItemRequest copy;
      LoadFromStream(copy, stream);
      EXPECT_EQ(V(*copy.ItemID()), text);
      EXPECT_EQ(V(*copy.Refund()->currencyID()), "€\t€");
    }
  }
}

TEST_F(XmlReaderTest, TextFormsAreUtf8WhateverTheyDeclare) {
  TTestT_GetItemRequest r;
  // The literal holds ä as two UTF-8 bytes. Following the declared windows-1252 would turn them
  // into two characters, so the declaration must be ignored; the leading BOM is accepted too.
  FromUnicodeString(r, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?><R><ItemID>ä</ItemID></R>");
  EXPECT_EQ(V(*r.ItemID()), "ä");
}

}  // namespace
}  // namespace orvelle::ebay
