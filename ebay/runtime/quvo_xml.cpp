// The writing direction of TQuvoXml: object trees to documents, serialisation, re-encoding and request envelopes.
#include "ebay/runtime/quvo_xml.h"

#include <array>
#include <memory>

#include "ebay/runtime/property_cache.h"
#include "ebay/runtime/xml_encoding.h"
#include "ebay/runtime/xml_literal.h"
#include "ebay/runtime/xml_serializer.h"
#include "ebay/runtime/xwsdl_array.h"
#include "ebay/runtime/xwsdl_stream.h"
#include "ebay/runtime/xwsdl_types.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {

namespace {

// Shared by the root, credentials and object steps, so a caller sees the same text whichever of
// them failed.
constexpr std::string_view kWriteError = "XWSDLObjectToXMLDocument : SAX Parsing Exception";
constexpr std::string_view kEbayBaseComponents = "urn:ebay:apis:eBLBaseComponents";

// The names whose properties carry a leading underscore.
constexpr std::array<std::string_view, 7> kEscapedNames = {"tag", "type", "name", "label", "unit", "in", "program"};

// Replaces the content of `stream` with `bytes`: written from the start, the stream cut after them.
void ReplaceStreamContent(rtl::Stream& stream, std::string_view bytes) {
  stream.SetPosition(0);
  stream.WriteBytes(bytes);
  const auto length = static_cast<std::int64_t>(bytes.size());
  // Writing never shortens a stream: 4 bytes written over an old content of 10 leave a size of 10,
  // which is cut to 4 here. After 12 bytes the stream has already grown to fit and nothing is cut.
  if (stream.Size() > length) stream.SetSize(length);
}

// A managed element for a name a caller gives; a name that is not an XML name fails as a write.
std::unique_ptr<XmlElement> NewRoot(std::string_view name, std::string_view ns) {
  // The root is made outside XWSDLObjectToXMLDocument and its catch, so the translation is
  // repeated here. Only XmlContentError is translated; other exceptions, such as std::bad_alloc,
  // pass unchanged.
  try {
    return std::make_unique<XmlElement>(name, ns);
  } catch (const XmlContentError&) {
    throw rtl::Exception(std::string(kWriteError));
  }
}

}  // namespace

std::string_view TQuvoXml::ApiNamespace(TeBayApi Api) {
  // There is no default label, so a compiler can warn when a new TeBayApi value has no case.
  switch (Api) {
    case TeBayApi::kTrading:
    case TeBayApi::kShopping:
    case TeBayApi::kMerchantData:
      return kEbayBaseComponents;
    case TeBayApi::kFinding:
    case TeBayApi::kBestMatch:
      return "http://www.ebay.com/marketplace/search/v1/services";
    case TeBayApi::kProduct:
    case TeBayApi::kProductMeta:
      return "http://www.ebay.com/marketplace/marketplacecatalog/v1/services";
    case TeBayApi::kMerchandising:
    case TeBayApi::kFeedback:
    case TeBayApi::kFileTransfer:
    case TeBayApi::kBulkData:
      return "http://www.ebay.com/marketplace/services";
    case TeBayApi::kResolutionCaseManagement:
      return "http://www.ebay.com/marketplace/resolution/v1/services";
    case TeBayApi::kReturnManagement:
      return "http://www.ebay.com/marketplace/returns/v1/services";
    case TeBayApi::kBusinessPoliciesManagement:
      return "http://www.ebay.com/marketplace/selling/v1/services";
    case TeBayApi::kRelatedItemsManagement:
      return "http://www.ebay.com/marketplace/sellerinventory/v1/services";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer; it
  // gets the same namespace as Trading.
  return kEbayBaseComponents;
}

std::string_view TQuvoXml::XmlNameOf(std::string_view property_name) {
  // The empty test must come first, because index 0 of an empty view may not be read. Only one
  // underscore goes: __A becomes _A.
  return !property_name.empty() && property_name[0] == '_' ? property_name.substr(1) : property_name;
}

std::string TQuvoXml::PropertyNameOf(std::string_view xml_name) {
  for (std::string_view escaped : kEscapedNames) {
    // The caller's spelling is kept: Type gives _Type and TYPE gives _TYPE, while Title comes back
    // unchanged.
    if (rtl::SameText(escaped, xml_name)) return "_" + std::string(xml_name);
  }
  return std::string(xml_name);
}

// ---- Writing objects

void TQuvoXml::XWSDLObjectToXMLDocument(const TXWSDLClass& Obj, rtl::Stream* MIMEStream, XmlElement& Node,
                                        std::string_view NameSpace, const std::atomic<bool>* /*PAbort*/) {
  // The recursion below uses WriteObject and WriteChild, which let exceptions through, so a
  // failure at any depth is translated once, here. What was appended to Node before the failure
  // stays in it.
  try {
    WriteObject(Obj, MIMEStream, Node, NameSpace);
  } catch (...) {
    if (Aborted()) return;
    throw rtl::Exception(std::string(kWriteError));
  }
}

void TQuvoXml::WriteObject(const TXWSDLClass& Obj, rtl::Stream* MIMEStream, XmlElement& Node,
                           std::string_view NameSpace) {
  // Tested for every object of the tree, not just the first, so an abort flag set during a write
  // stops the descent at the next object without an exception.
  if (has_error_ || Aborted()) return;
  if (const auto* simple = dynamic_cast<const TXWSDLType*>(&Obj)) {
    const auto* bytes = dynamic_cast<const TXWSDLStream*>(&Obj);
    if (MIMEStream != nullptr && bytes != nullptr) {
      // The element itself still appears in the document, with empty text, while the bytes travel
      // in MIMEStream. Without a MIMEStream a stream value falls through to the branches below and
      // is written as text.
      Node.SetText("");
      ReplaceStreamContent(*MIMEStream, bytes->Value().Bytes());
    } else if (simple->ValueIsXML()) {
      // The value is already markup; SetText would turn its tags into plain character data.
      AppendFirstParsedNode(Node, simple->W3CStringValue());
    } else {
      Node.SetText(simple->W3CStringValue());
    }
  }
  // A simple value comes here too: after its text, its own properties are written onto the same
  // element, for example as attributes.
  const std::size_t count = Obj.ElementCount();
  // Leaving before RttiUse spares values without elements the cache's lock.
  if (count == 0) return;
  // Held for the whole loop, because the names read below belong to the record. A nested object of
  // the same class only raises the use count further, and each level gives back its own use, also
  // when a write throws.
  RttiUse rtti(RttiCache(), Obj.SchemaClassInfo());
  for (std::size_t i = 0; i < count; ++i) {
    if (const TXWSDLClass* child = Obj.ElementIfMade(i)) {  // One never made is null.
      // Position i means the same element in the object and in PropList, since both put inherited
      // elements first.
      WriteChild(Obj, *child, rtti->PropList[i]->name, MIMEStream, Node, NameSpace);
    }
  }
}

void TQuvoXml::WriteChild(const TXWSDLClass& Obj, const TXWSDLClass& child, std::string_view property_name,
                          rtl::Stream* MIMEStream, XmlElement& Node, std::string_view NameSpace) {
  if (child.IsNull()) return;  // A null value, an empty list, a complex object without a non-null element.
  // The chosen namespace is handed down with the child, so its whole subtree inherits it, while
  // the siblings still get the NameSpace passed in by the parent.
  const std::string_view ns = child.Xmlns().empty() ? NameSpace : std::string_view(child.Xmlns());
  const std::string_view name = XmlNameOf(property_name);
  if (const auto* simple = dynamic_cast<const TXWSDLType*>(&child)) {
    // The parent is asked, and with the property name rather than the XML name: _Name is looked up
    // as _Name but written as the attribute Name. An attribute is set without a namespace.
    if (Obj.IsAttributeProperty(property_name)) {
      Node.SetAttribute(name, simple->W3CStringValue());
    } else {
      WriteObject(child, MIMEStream, Node.AppendElement(name, ns), ns);
    }
  } else if (const auto* list = dynamic_cast<const TXWSDLArray*>(&child)) {
    // Items are not tested for null: a null simple item fails the write.
    for (int i = 0; i < list->Count(); ++i) WriteObject(*list->Get(i), MIMEStream, Node.AppendElement(name, ns), ns);
  } else {
    WriteObject(child, MIMEStream, Node.AppendElement(name, ns), ns);
  }
}

void TQuvoXml::XWSDLObjectToXMLStream(const TXWSDLClass& Obj, rtl::Stream& Stream, std::string_view RootNode,
                                      std::string_view NameSpace, std::string_view Encoding, bool BOM) {
  XmlDocument document{NewRoot(RootNode.empty() ? Obj.ClassName() : RootNode, "")};
  // The null MIMEStream makes stream values appear as text inside the document. Stream is touched
  // only in the next step, so when this one raises, its old content remains.
  XWSDLObjectToXMLDocument(Obj, nullptr, *document.root, NameSpace, nullptr);
  XMLDocumentToXMLStream(document, Stream, /*XMLDeclaration=*/true, Encoding, BOM);
}

std::string TQuvoXml::XWSDLObjectToWideString(const TXWSDLClass& Obj, std::string_view RootNode,
                                              bool XMLDeclaration, bool BOM) {
  XmlDocument document{NewRoot(RootNode.empty() ? Obj.ClassName() : RootNode, "")};
  XWSDLObjectToXMLDocument(Obj, nullptr, *document.root, "", nullptr);
  return XMLDocumentToWideString(document, XMLDeclaration, BOM);
}

// ---- Serialising and re-encoding

bool TQuvoXml::XMLDocumentToXMLStream(const XmlDocument& XMLDoc, rtl::Stream& Stream, bool XMLDeclaration,
                                      std::string_view Encoding, bool BOM) {
  // Made before anything else so that an unknown encoding raises while Stream is still unchanged.
  const XmlOutputEncoding encoding(Encoding);
  // SerializeXml finishes the complete text before the first byte is written, so a name the
  // encoding cannot write also leaves Stream as it was.
  ReplaceStreamContent(Stream, SerializeXml(XMLDoc, encoding, XMLDeclaration, BOM));
  return true;
}

std::string TQuvoXml::XMLDocumentToWideString(const XmlDocument& XMLDoc, bool XMLDeclaration, bool BOM) {
  return SerializeXml(XMLDoc, XmlOutputEncoding("UTF-8"), XMLDeclaration, BOM);
}

bool TQuvoXml::XMLStreamToXMLStream(rtl::Stream& StreamFrom, rtl::Stream& StreamTo, bool XMLDeclaration,
                                    std::string_view Encoding, bool BOM) {
  const XmlOutputEncoding encoding(Encoding);
  StreamFrom.SetPosition(0);
  // The input is parsed and serialised in full before StreamTo is written. Malformed input
  // therefore leaves StreamTo unchanged, and both parameters may even be the same stream.
  const XmlDocument document = ParseLiteralDocument(StreamFrom);
  ReplaceStreamContent(StreamTo, SerializeXml(document, encoding, XMLDeclaration, BOM));
  return true;
}

std::string TQuvoXml::XMLStreamToWideString(rtl::Stream& Stream, bool XMLDeclaration) {
  Stream.SetPosition(0);
  const XmlDocument document = ParseLiteralDocument(Stream);
  return SerializeXml(document, XmlOutputEncoding("UTF-8"), XMLDeclaration, /*bom=*/false);
}

// ---- Request envelopes

void TQuvoXml::RequestObjectToXMLRequestStream(TeBayApi Api, const TeBaySession& eBaySession,
                                               const TXWSDLClass& Obj, std::string_view RequestType,
                                               rtl::Stream& XMLStream, rtl::Stream* MIMEStream,
                                               const std::atomic<bool>* PAbort) {
  GenericRequestObjectToXMLRequestStream(ApiNamespace(Api), eBaySession, Obj, RequestType, XMLStream, MIMEStream,
                                         PAbort);
}

void TQuvoXml::GenericRequestObjectToXMLRequestStream(std::string_view NameSpace, const TeBaySession& eBaySession,
                                                      const TXWSDLClass& Obj, std::string_view RequestType,
                                                      rtl::Stream& XMLStream, rtl::Stream* MIMEStream,
                                                      const std::atomic<bool>* PAbort) {
  // With RequestType AddItem the root is AddItemRequest. Unlike the root made by
  // XWSDLObjectToXMLStream, it is itself in NameSpace.
  XmlDocument document{NewRoot(std::string(RequestType) + "Request", NameSpace)};
  const std::string token = eBaySession.Token();
  // Trimming serves only this decision. An OAuth of blanks counts as absent, so a filled token is
  // then written; with a real OAuth value the token stays out of the document, and with both blank
  // there are no credentials at all.
  if (rtl::Trim(eBaySession.OAuth()).empty() && !rtl::Trim(token).empty()) {
    try {
      // Elements appear in the order they are appended, so the credentials must be added before
      // the object's elements to stand first in the envelope.
      XmlElement& credentials = document.root->AppendElement("RequesterCredentials", NameSpace);
      credentials.AppendElement("eBayAuthToken", NameSpace).SetText(token);  // As stored, not trimmed.
    } catch (const XmlContentError&) {
      // These appends also lie outside XWSDLObjectToXMLDocument, so a token that cannot be XML
      // content is turned into the common write error here.
      throw rtl::Exception(std::string(kWriteError));
    }
  }
  // Any stream value's bytes reach MIMEStream in this step, before XMLStream is written; if this
  // raises, XMLStream keeps its old content.
  XWSDLObjectToXMLDocument(Obj, MIMEStream, *document.root, NameSpace, PAbort);
  XMLDocumentToXMLStream(document, XMLStream, /*XMLDeclaration=*/true, "UTF-8", /*BOM=*/false);
}

}  // namespace orvelle::ebay
