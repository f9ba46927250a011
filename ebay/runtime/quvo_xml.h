// TQuvoXml: the mapper between schema objects and XML.
//
// Writing: an object tree becomes an XmlDocument (xml_document.h), which is serialized (xml_serializer.h). Every
// element property is written as an element named after it (without one leading underscore: _Name is written as
// Name), in the order of the class's element list; null values, empty lists and complex objects without a non-null
// element are left out; a list is written as one element per item, directly in the parent; a property that travels
// as an attribute becomes an attribute of the parent's element; a value whose ValueIsXML is set is inserted as the
// XML it holds. The namespace given for a node is inherited by its descendants unless an object's Xmlns changes it
// for its own subtree.
//
// Reading: a document is read in one streaming pass into an existing object tree, mapping each element and
// attribute onto the element property of the same name (ignoring case; tag, type, name, label, unit, in and program
// name the property with a leading underscore). Unknown elements are skipped with everything inside them; each
// occurrence of a list's element appends one item. The value of a simple element is its character data, trimmed;
// an element without character data leaves its value null. Only list items are created.
//
// Failures: a failing write raises rtl::Exception "XWSDLObjectToXMLDocument : SAX Parsing Exception" (the inner
// reason is not kept); a failing read "XMLStreamToXWSDLObject : SAX Parsing Exception" (stream) or
// "ObjectFromXMLStream : SAX Parsing Exception" (text), the object keeping what was read until then. An abort flag
// (borrowed, may be null, read from this thread only) set before a read leaves the object untouched; set during a
// read it stops the read at the next element start, without exception.
//
// Text forms take and give UTF-8 text (declaration encoding "UTF-8"). Streams are written from their start and left
// exactly as long as what was written.
//
// A mapper serves one operation: a read that failed or was aborted leaves it unable to write. Thread safety: a
// mapper is used by one thread at a time; different mappers may run on different threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ebay/runtime/session_settings.h"
#include "ebay/runtime/xml_document.h"
#include "ebay/runtime/xwsdl_class.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay {

// The eBay APIs whose request envelopes the mapper writes, each with its namespace (TQuvoXml::ApiNamespace).
enum class TeBayApi {
  kTrading,
  kShopping,
  kFinding,
  kProduct,
  kProductMeta,
  kBestMatch,
  kMerchandising,
  kMerchantData,
  kFeedback,
  kFileTransfer,
  kBulkData,
  kResolutionCaseManagement,
  kReturnManagement,
  kBusinessPoliciesManagement,
  kRelatedItemsManagement,
};

// Receives the note "Quvo: XML TAG Invalid : <name>" on every element the reader skips. Empty by default (nothing is
// printed). Setting it is thread-safe; the hook is called on the reading thread.
void SetXmlTagInvalidHook(std::function<void(std::string_view note)> hook);

class TQuvoXml {
 public:
  // A read may create at most this many list items, and its items at most kMaxItemObjects objects with their
  // element trees; beyond either the read fails as a read error.
  static constexpr std::size_t kMaxListItems = 100'000;
  static constexpr std::size_t kMaxItemObjects = 8'000'000;

  TQuvoXml() = default;
  TQuvoXml(const TQuvoXml&) = delete;
  TQuvoXml& operator=(const TQuvoXml&) = delete;

  // Writes the elements of `Obj` into `Node`, in `NameSpace`; a simple `Obj` gives `Node` its text. With
  // `MIMEStream`, a stream value's bytes go there instead of its text (the stream then holds exactly those bytes;
  // a later stream value of the same object replaces them). Does nothing while the mapper's error or abort state is
  // set. Raises "XWSDLObjectToXMLDocument : SAX Parsing Exception" (dropped when the abort flag is set).
  void XWSDLObjectToXMLDocument(const TXWSDLClass& Obj, rtl::Stream* MIMEStream, XmlElement& Node,
                                std::string_view NameSpace, const std::atomic<bool>* PAbort);
  // `Obj` as a document in `Stream`: the declaration, the root element `RootNode` (the class name when empty) without
  // namespace, its elements in `NameSpace`. Raises what XWSDLObjectToXMLDocument raises, and rtl::Exception for an
  // unknown encoding (nothing written then).
  void XWSDLObjectToXMLStream(const TXWSDLClass& Obj, rtl::Stream& Stream, std::string_view RootNode,
                              std::string_view NameSpace, std::string_view Encoding, bool BOM);
  // `Obj` as UTF-8 text, without namespace.
  std::string XWSDLObjectToWideString(const TXWSDLClass& Obj, std::string_view RootNode, bool XMLDeclaration,
                                      bool BOM);
  // Clears `Obj` and reads the UTF-8 text into it.
  void XWSDLObjectFromWideString(TXWSDLClass& Obj, std::string_view UTF16XMLStr);
  // Serializes `XMLDoc` into `Stream` from its start. Raises rtl::Exception for an unknown encoding or a name the
  // encoding cannot write. Returns true.
  bool XMLDocumentToXMLStream(const XmlDocument& XMLDoc, rtl::Stream& Stream, bool XMLDeclaration,
                              std::string_view Encoding, bool BOM);
  // `XMLDoc` as UTF-8 text.
  std::string XMLDocumentToWideString(const XmlDocument& XMLDoc, bool XMLDeclaration, bool BOM);
  // Clears `Obj` and reads the document that begins at the position of `Stream` into it.
  void XMLStreamToXWSDLObject(TXWSDLClass& Obj, rtl::Stream& Stream, const std::atomic<bool>* PAbort);
  // Writes the document of `StreamFrom` (read from its start) again into `StreamTo` (from its start) in `Encoding`,
  // prefixes kept, comments dropped. Raises rtl::Exception when the input is not well-formed XML or the encoding is
  // unknown. Returns true.
  bool XMLStreamToXMLStream(rtl::Stream& StreamFrom, rtl::Stream& StreamTo, bool XMLDeclaration,
                            std::string_view Encoding, bool BOM);
  // The document of `Stream` as UTF-8 text (re-encoded as above, no byte-order mark).
  std::string XMLStreamToWideString(rtl::Stream& Stream, bool XMLDeclaration);

  // The request envelope of `Api` around `Obj`, into `XMLStream`: the root element RequestType + "Request" in the
  // API's namespace; when the session's trimmed OAuth is empty and its trimmed Token is not, RequesterCredentials
  // with eBayAuthToken holding the token as stored; then the elements of `Obj`. UTF-8 with declaration, no
  // byte-order mark. `PAbort` is handed on. Raises what XWSDLObjectToXMLDocument raises.
  void RequestObjectToXMLRequestStream(TeBayApi Api, const TeBaySession& eBaySession, const TXWSDLClass& Obj,
                                       std::string_view RequestType, rtl::Stream& XMLStream, rtl::Stream* MIMEStream,
                                       const std::atomic<bool>* PAbort);
  // The Trading API's envelope (the one every call of the program sends).
  void TradingXWSDLRequestObjectToXMLRequestStream(const TeBaySession& eBaySession, const TXWSDLClass& Obj,
                                                   std::string_view RequestType, rtl::Stream& XMLStream,
                                                   rtl::Stream* MIMEStream, const std::atomic<bool>* PAbort) {
    RequestObjectToXMLRequestStream(TeBayApi::kTrading, eBaySession, Obj, RequestType, XMLStream, MIMEStream, PAbort);
  }
  // The envelope in the namespace `NameSpace`.
  void GenericRequestObjectToXMLRequestStream(std::string_view NameSpace, const TeBaySession& eBaySession,
                                              const TXWSDLClass& Obj, std::string_view RequestType,
                                              rtl::Stream& XMLStream, rtl::Stream* MIMEStream,
                                              const std::atomic<bool>* PAbort);

  // The namespace URI of an API's envelope.
  static std::string_view ApiNamespace(TeBayApi Api);
  // The XML name of a property: the name without one leading underscore.
  static std::string_view XmlNameOf(std::string_view property_name);
  // The property name of an XML name: "_" in front of tag, type, name, label, unit, in and program (any case).
  static std::string PropertyNameOf(std::string_view xml_name);

 private:
  class Reader;

  bool Aborted() const { return abort_ != nullptr && abort_->load(); }
  void WriteObject(const TXWSDLClass& Obj, rtl::Stream* MIMEStream, XmlElement& Node, std::string_view NameSpace);
  void WriteChild(const TXWSDLClass& Obj, const TXWSDLClass& child, std::string_view property_name,
                  rtl::Stream* MIMEStream, XmlElement& Node, std::string_view NameSpace);
  // Reads with a parser forced to `encoding` (null: the document decides); false when the read failed.
  bool Read(TXWSDLClass& Obj, rtl::Stream* stream, std::string_view text, const char* encoding);

  bool has_error_ = false;                     // A read failed; the writer does nothing.
  const std::atomic<bool>* abort_ = nullptr;   // The abort flag of the last read (borrowed); may be null.
};

}  // namespace orvelle::ebay
