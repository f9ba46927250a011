// The picture upload's schema classes: their records, their registration after the schema's, and their objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ebay/runtime/picture_upload_types.h"
#include "ebay/runtime/quvo_xml.h"
#include "ebay/schema/trading_registry.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {
namespace {

// Checks the four classes that describe a picture upload: their entries in the class registry,
// shared with the generated Trading schema, and their objects when written to and read from XML.
// The tests register the schema first and the upload's classes after it. Two of the four extend
// the schema's abstract request and response, so they also carry the inherited elements.
TEST(PictureUploadTypesTest, RecordsAndRegistration) {
  RegisterTradingSchema();
  RegisterPictureUploadClasses();
  RegisterPictureUploadClasses();  // A second run changes nothing.
  struct Case {
    const char* name;
    const XWSDLClassInfo* record;
    const char* parent;
    std::uint16_t type_id;
    std::vector<std::string> own_elements;
  };
  const Case cases[] = {
      {"TeBayT_EPSPictureFileType", &TeBayT_EPSPictureFileType::kClassInfo, "TXWSDLClass", 19999, {"FileName"}},
      {"TeBayT_EPSRequestType", &TeBayT_EPSRequestType::kClassInfo, "TeBayT_AbstractRequestType", 19998,
       {"Picture"}},
      {"TeBayT_EPSPictureURLType", &TeBayT_EPSPictureURLType::kClassInfo, "TXWSDLClass", 19997, {"URL"}},
      {"TeBayT_EPSResponseType", &TeBayT_EPSResponseType::kClassInfo, "TeBayT_AbstractResponseType", 19996,
       {"Picture"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pointers are compared: the registry must hand out the class's own record, not a copy of it.
    // The next line shows that letter case in the name doesn't matter.
    EXPECT_EQ(TXWSDLClass::FindClass(c.name), c.record);
    EXPECT_EQ(TXWSDLClass::FindClass(rtl::LowerCaseAscii(c.name)), c.record);
    EXPECT_EQ(c.record->parent->name, c.parent);
    EXPECT_EQ(c.record->type_id, c.type_id);
    // The record lists just what the class adds itself; inherited elements show up in
    // ElementCount() below.
    std::vector<std::string> own;
    for (const XWSDLElementInfo& e : c.record->elements) own.emplace_back(e.name);
    EXPECT_EQ(own, c.own_elements);
    const std::unique_ptr<TXWSDLClass> object = TXWSDLClass::CreateByName(c.name);
    // The object is held through the base class, so this shows that it was built as the named
    // class.
    EXPECT_EQ(&object->SchemaClassInfo(), c.record);
    EXPECT_TRUE(object->IsNull());
  }
  // The request and the response carry every element of their bases first.
  EXPECT_EQ(TeBayT_EPSRequestType::kClassInfo.ElementCount(),
            TeBayT_AbstractRequestType::kClassInfo.ElementCount() + 1);
  EXPECT_EQ(TeBayT_EPSResponseType::kClassInfo.ElementCount(),
            TeBayT_AbstractResponseType::kClassInfo.ElementCount() + 1);
}

TEST(PictureUploadTypesTest, ObjectsReadAndWrite) {
  RegisterTradingSchema();
  RegisterPictureUploadClasses();
  TeBayT_EPSRequestType request;
  request.Picture()->FileName()->SetValue(" /tmp/p.jpg ");
  request.Version()->SetValue("1331");
  // Version is set last but written first, because inherited elements precede the class's own. The
  // blanks around the path are trimmed on the way out.
  EXPECT_EQ(TQuvoXml().XWSDLObjectToWideString(request, "", false, false),
            "<TeBayT_EPSRequestType><Version>1331</Version><Picture><FileName>/tmp/p.jpg</FileName></Picture>"
            "</TeBayT_EPSRequestType>");

  TeBayT_EPSResponseType response;
  // The root is called R on purpose of the check: reading goes by the elements inside, not by the
  // root's name. Ack belongs to the base class, URL to the upload's own picture type.
  TQuvoXml().XWSDLObjectFromWideString(
      response, "<R><Ack>Success</Ack><Picture><URL>https://i.example/1.jpg</URL></Picture></R>");
  EXPECT_EQ(response.Picture()->URL()->GetValue(), "https://i.example/1.jpg");
  EXPECT_TRUE(response.Ack()->is_Success());
}

}  // namespace
}  // namespace orvelle::ebay
