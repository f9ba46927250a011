// Writes an XmlDocument as bytes. The bytes are exactly these, with no white space added anywhere:
//
//   [byte-order mark]                                        only when asked and the encoding has one
//   <?xml version="1.0" encoding="NAME" standalone="yes"?>   only when asked; NAME as the caller gave it
//   <root ...>...</root>                                     the elements, an element without children as <x/>
//
// Escaping: in text & < > become &amp; &lt; &gt; and CR becomes &#13; (so that a reader gets it back instead of a
// normalised line end); in attribute values also " becomes &quot; and TAB, LF and CR become &#9; &#10; &#13;.
// A character the encoding lacks becomes &#N; (decimal) in text and attribute values. Namespaces are declared as
// xml_document.h describes.
//
// Thread safety: the functions are thread-safe.
#pragma once

#include <string>

#include "ebay/runtime/xml_document.h"
#include "ebay/runtime/xml_encoding.h"

namespace orvelle::ebay {

// The bytes of `doc` in `encoding`. Raises XmlContentError when a name or markup holds a character the encoding
// lacks. REQUIRES: doc.root is not null.
std::string SerializeXml(const XmlDocument& doc, const XmlOutputEncoding& encoding, bool declaration, bool bom);

}  // namespace orvelle::ebay
