// The XML operations of schema objects: copies through XML, text, streams, files and ZIP files.
//
// Each operation runs a new mapper (quvo_xml.h) and lets its exceptions through. Text is UTF-8. Files are replaced
// whole: a save writes a temporary file in the target's folder and renames it over the target only when everything
// was written, so a failed save leaves an older file byte for byte as it was.
//
// Thread safety: an object is used by one thread at a time; different objects may be saved and loaded on different
// threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ebay/runtime/xwsdl_class.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay {

// A loaded ZIP entry may inflate to at most this many bytes.
inline constexpr std::size_t kMaxZipEntrySize = std::size_t{256} << 20;

// Copies `FromObject` into `Obj` by writing it as XML and reading that text back: only what XML carries is copied
// (null values stay null; ValueIsXML and FileName are not copied). Raises rtl::Exception
// "TXWSDLClass.CopyFrom : FromObject must be <class name of Obj>" when the class names differ.
void CopyFrom(TXWSDLClass& Obj, const TXWSDLClass& FromObject);

// `Obj` as XML text: root element `RootNode` (the class name when empty), no namespace, the UTF-8 declaration when
// `XMLDeclaration`, U+FEFF in front when `BOM`.
std::string ToUnicodeString(const TXWSDLClass& Obj, std::string_view RootNode, bool XMLDeclaration, bool BOM);
// Clears `Obj` and reads the XML text into it.
void FromUnicodeString(TXWSDLClass& Obj, std::string_view UTF16XMLStr);

// Clears `Obj` and reads the XML document from the position of `Stream`.
void LoadFromStream(TXWSDLClass& Obj, rtl::Stream& Stream);
// LoadFromStream of the file, opened read-only. Raises rtl::EFOpenError when it cannot be opened.
void LoadFromFile(TXWSDLClass& Obj, const std::string& FileName);
// LoadFromStream of the first entry of the ZIP file. Raises rtl::EFOpenError / rtl::EReadError (zip_entry.h).
void LoadFromZipFile(TXWSDLClass& Obj, const std::string& FileName);

// Writes `Obj` as an XML document into `Stream` (from its start; the stream is left as long as the document): the
// declaration with `Encoding` (UTF-8, UTF-16, windows-1252, cp850, macintosh or a name ICU knows; an unknown name
// raises rtl::Exception and writes nothing), the byte-order mark when `BOM`, the root element `RootNode` (the class
// name when empty) and the elements in `NameSpace`.
void SaveToStream(const TXWSDLClass& Obj, rtl::Stream& Stream, std::string_view RootNode, std::string_view NameSpace,
                  std::string_view Encoding, bool BOM);
// SaveToStream into the file `FileName`, replacing it. Raises rtl::EFCreateError / rtl::EWriteError as well.
void SaveToFile(const TXWSDLClass& Obj, const std::string& FileName, std::string_view RootNode,
                std::string_view NameSpace, std::string_view Encoding, bool BOM);
// Writes `Obj` as by SaveToStream into a new ZIP file `FileName` (replacing it) as its single entry, named after the
// root: `RootNode` when its trimmed text is not empty, else the class name, followed by ".xml"; that name is also
// the root element's.
void SaveToZipFile(const TXWSDLClass& Obj, const std::string& FileName, std::string_view RootNode,
                   std::string_view NameSpace, std::string_view Encoding, bool BOM);

}  // namespace orvelle::ebay
