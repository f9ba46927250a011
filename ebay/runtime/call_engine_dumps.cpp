// The call engine's dumps: the XML copies of the last request and response, re-encoded on demand, and the
// transport's raw bodies, as text, into streams and into files replaced whole.
#include "ebay/runtime/call_engine.h"
#include "ebay/runtime/quvo_xml.h"
#include "platform/rtl/replacing_file_stream.h"

namespace orvelle::ebay {
namespace {

// Writes a file whole through `write`: the old file stays when writing fails.
template <class Write>
void ReplaceFile(const std::string& file_name, Write write) {
  // The callback fills a file that takes over the name only at Commit. An exception from `write`,
  // such as an unknown encoding, leaves before Commit, and the old file stays.
  rtl::ReplacingFileStream file(file_name);
  write(static_cast<rtl::Stream&>(file));
  file.Commit();
}

}  // namespace

// `object` only decides whether there is anything to show; the text comes from `copy`. A request
// object set after a call therefore still yields the XML of that last call until the copy is
// emptied.
std::string TeBay::XMLCopyText(const TXWSDLClass* object, const rtl::MemoryStream& copy, bool declaration) const {
  CheckBusy();
  if (object == nullptr || copy.Bytes().empty()) return {};
  // The converter reads through a stream of its own, so the const member copy and its position
  // stay as they are and the dump can be repeated.
  rtl::MemoryStream from(copy.Bytes());
  return TQuvoXml().XMLStreamToWideString(from, declaration);
}

void TeBay::XMLCopyToStream(const TXWSDLClass* object, const rtl::MemoryStream& copy, rtl::Stream& to,
                            bool declaration, std::string_view encoding, bool bom) const {
  CheckBusy();
  if (object == nullptr || copy.Bytes().empty()) return;
  rtl::MemoryStream from(copy.Bytes());
  TQuvoXml().XMLStreamToXMLStream(from, to, declaration, encoding, bom);
}

// Makes the busy check for the text and stream forms of the raw dumps. The pointer is borrowed
// from http_layer_ and lasts no longer than that transport object, so callers use it at once and
// don't keep it.
rtl::MemoryStream* TeBay::RawBody(const TXWSDLClass* object, bool request) const {
  CheckBusy();
  if (object == nullptr || http_layer_ == nullptr) return nullptr;
  return request ? &http_layer_->RequestStream() : &http_layer_->ResponseStream();
}

std::string TeBay::XMLRequest(bool XMLDeclaration, bool /*BOM*/) const {
  return XMLCopyText(request_.get(), xml_request_, XMLDeclaration);
}

std::string TeBay::XMLResponse(bool XMLDeclaration, bool /*BOM*/) const {
  return XMLCopyText(response_.get(), xml_response_, XMLDeclaration);
}

void TeBay::XMLRequestToStream(rtl::Stream& ToStream, bool XMLDeclaration, std::string_view Encoding,
                               bool BOM) const {
  XMLCopyToStream(request_.get(), xml_request_, ToStream, XMLDeclaration, Encoding, BOM);
}

void TeBay::XMLResponseToStream(rtl::Stream& ToStream, bool XMLDeclaration, std::string_view Encoding,
                                bool BOM) const {
  XMLCopyToStream(response_.get(), xml_response_, ToStream, XMLDeclaration, Encoding, BOM);
}

void TeBay::XMLRequestToFile(const std::string& FileName, bool XMLDeclaration, std::string_view Encoding,
                             bool BOM) const {
  // Checked here as well as in XMLCopyToStream, because that inner check runs only once
  // ReplaceFile has opened its stream. A busy component thus raises before any file work begins.
  CheckBusy();
  // With no request object or an empty copy the callback writes nothing, yet Commit still runs:
  // FileName ends up empty rather than untouched.
  ReplaceFile(FileName, [&](rtl::Stream& file) { XMLRequestToStream(file, XMLDeclaration, Encoding, BOM); });
}

void TeBay::XMLResponseToFile(const std::string& FileName, bool XMLDeclaration, std::string_view Encoding,
                              bool BOM) const {
  CheckBusy();
  ReplaceFile(FileName, [&](rtl::Stream& file) { XMLResponseToStream(file, XMLDeclaration, Encoding, BOM); });
}

std::string TeBay::HTTTPRequest() const {
  const rtl::MemoryStream* body = RawBody(request_.get(), /*request=*/true);
  // The bytes are copied into the string, so the result stays valid when a later call empties the
  // transport's stream.
  return body != nullptr ? std::string(body->Bytes()) : std::string();
}

std::string TeBay::HTTTPResponse() const {
  const rtl::MemoryStream* body = RawBody(response_.get(), /*request=*/false);
  return body != nullptr ? std::string(body->Bytes()) : std::string();
}

void TeBay::HTTPRequestToStream(rtl::Stream& ToStream) const {
  if (const rtl::MemoryStream* body = RawBody(request_.get(), /*request=*/true)) body->SaveToStream(ToStream);
}

void TeBay::HTTPResponseToStream(rtl::Stream& ToStream) const {
  if (const rtl::MemoryStream* body = RawBody(response_.get(), /*request=*/false)) body->SaveToStream(ToStream);
}

void TeBay::HTTPRequestToFile(const std::string& FileName) const {
  // Raises before the file is opened; RawBody would repeat the check only inside the callback.
  CheckBusy();
  ReplaceFile(FileName, [&](rtl::Stream& file) { HTTPRequestToStream(file); });
}

void TeBay::HTTPResponseToFile(const std::string& FileName) const {
  CheckBusy();
  // A null body is no failure here: nothing is written and the file is replaced by an empty one.
  ReplaceFile(FileName, [&](rtl::Stream& file) { HTTPResponseToStream(file); });
}

}  // namespace orvelle::ebay
