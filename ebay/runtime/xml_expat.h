// The expat parser as the XML mapper uses it.
//
// Every parser refuses external entities (none is ever loaded), keeps expat's protection against entity
// amplification, and reads documents in encodings expat does not know itself through XmlUnknownEncodingMap.
// With namespace processing, element and attribute names arrive as "URI\x01local" (or "local" without namespace)
// and namespace declarations through the namespace-declaration handler, before the element's start handler.
//
// Thread safety: a parser is used by one thread at a time.
#pragma once

#include <expat.h>

#include <memory>
#include <string_view>

#include "platform/rtl/streams.h"

namespace orvelle::ebay {

// The separator between namespace URI and local name in the names a namespace-aware parser reports.
inline constexpr char kXmlNamespaceSeparator = '\x01';

struct ExpatParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<XML_ParserStruct, ExpatParserDeleter>;

// A new parser. `encoding` (may be null: the document's declaration or byte-order mark decides) overrides the
// document's own encoding; `namespaces` turns namespace processing on. Raises std::bad_alloc when expat has no memory.
ExpatParser CreateExpatParser(const char* encoding, bool namespaces);

// Parses the bytes of `input` from its position to its end. True when the document was well-formed and no handler
// stopped the parser.
bool ParseXmlStream(XML_Parser parser, rtl::Stream& input);
// Parses `text` as the whole document. True as above.
bool ParseXmlText(XML_Parser parser, std::string_view text);

// The local part of a name a namespace-aware parser reports.
inline std::string_view LocalXmlName(std::string_view name) {
  const std::size_t separator = name.rfind(kXmlNamespaceSeparator);
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

}  // namespace orvelle::ebay
