// Parsed XML taken over as literal nodes (xml_document.h): names and prefixes as written, namespace declarations as
// attributes. Used where prefixes must be kept: a value that is XML, and the re-encoding of a document.
//
// Thread safety: the functions are thread-safe.
#pragma once

#include <string_view>

#include "ebay/runtime/xml_document.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay {

// Parses `xml` (UTF-8, whatever it declares) as a document and appends its first node (the root element, or a
// comment or processing instruction before it) with everything inside it to `parent`. Raises XmlContentError when
// the text is not a well-formed document; `parent` is unchanged then.
void AppendFirstParsedNode(XmlElement& parent, std::string_view xml);

// The document that begins at the position of `input` (its encoding from its byte-order mark or declaration), as
// a document with a literal root. Comments and the document type declaration are dropped; processing
// instructions inside the root stay. Raises XmlContentError when the document is not well-formed.
XmlDocument ParseLiteralDocument(rtl::Stream& input);

}  // namespace orvelle::ebay
