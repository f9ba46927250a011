/*
 * Creates configured expat parsers and feeds them one whole document, from a stream in chunks or
 * from text in memory. Handlers have to be set between creation and feeding. Both feeders stop at
 * the first failure, and their last call tells expat that the input has ended, which is when an
 * unclosed root is detected.
 */
#include "ebay/runtime/xml_expat.h"

#include <climits>
#include <new>

#include "ebay/runtime/xml_encoding.h"

namespace orvelle::ebay {

namespace {

constexpr int kReadChunk = 64 * 1024;

int XMLCALL UnknownEncoding(void* /*data*/, const XML_Char* name, XML_Encoding* info) {
  // An error here makes expat fail the parse. On success the null `convert` means that each byte
  // is a complete character, looked up in `map` alone.
  if (!XmlUnknownEncodingMap(name, info->map)) return XML_STATUS_ERROR;
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

}  // namespace

ExpatParser CreateExpatParser(const char* encoding, bool namespaces) {
  ExpatParser parser(namespaces ? XML_ParserCreateNS(encoding, kXmlNamespaceSeparator) : XML_ParserCreate(encoding));
  if (!parser) throw std::bad_alloc();
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetUnknownEncodingHandler(parser.get(), &UnknownEncoding, nullptr);
  return parser;
}

bool ParseXmlStream(XML_Parser parser, rtl::Stream& input) {
  for (;;) {
    void* buffer = XML_GetBuffer(parser, kReadChunk);
    if (buffer == nullptr) return false;
    const std::int64_t n = input.Read(buffer, kReadChunk);
    if (XML_ParseBuffer(parser, static_cast<int>(n), n == 0) != XML_STATUS_OK) return false;
    if (n == 0) return true;
  }
}

bool ParseXmlText(XML_Parser parser, std::string_view text) {
  // expat takes lengths as int, so longer text goes in pieces; a token may span two of them.
  while (text.size() > static_cast<std::size_t>(INT_MAX)) {
    if (XML_Parse(parser, text.data(), INT_MAX, XML_FALSE) != XML_STATUS_OK) return false;
    text.remove_prefix(INT_MAX);
  }
  return XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
}

}  // namespace orvelle::ebay
