/*
 * Moves schema objects to and from XML by handing the work to a temporary TQuvoXml. The text and
 * stream functions call the mapper directly; the plain file functions open a file and pass it on
 * as a stream, and the ZIP functions hold both document and archive in memory in between. Saves to
 * a file end with Commit, which is reached only when nothing before it threw.
 */
#include "ebay/runtime/xwsdl_xml.h"

#include "ebay/runtime/quvo_xml.h"
#include "ebay/runtime/zip_entry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/replacing_file_stream.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {

void CopyFrom(TXWSDLClass& Obj, const TXWSDLClass& FromObject) {
  if (Obj.ClassName() != FromObject.ClassName()) {
    throw rtl::Exception("TXWSDLClass.CopyFrom : FromObject must be " + std::string(Obj.ClassName()));
  }
  // The XML text is complete before Obj is cleared and read, so copying an object onto itself
  // still works from its full content.
  FromUnicodeString(Obj, ToUnicodeString(FromObject, "", /*XMLDeclaration=*/true, /*BOM=*/false));
}

std::string ToUnicodeString(const TXWSDLClass& Obj, std::string_view RootNode, bool XMLDeclaration, bool BOM) {
  return TQuvoXml().XWSDLObjectToWideString(Obj, RootNode, XMLDeclaration, BOM);
}

void FromUnicodeString(TXWSDLClass& Obj, std::string_view UTF16XMLStr) {
  TQuvoXml().XWSDLObjectFromWideString(Obj, UTF16XMLStr);
}

void LoadFromStream(TXWSDLClass& Obj, rtl::Stream& Stream) { TQuvoXml().XMLStreamToXWSDLObject(Obj, Stream, nullptr); }

void LoadFromFile(TXWSDLClass& Obj, const std::string& FileName) {
  rtl::FileStream file(FileName, rtl::FileMode::OpenRead);
  LoadFromStream(Obj, file);
}

void LoadFromZipFile(TXWSDLClass& Obj, const std::string& FileName) {
  rtl::FileStream file(FileName, rtl::FileMode::OpenRead);
  // The whole archive is read; its size is bounded like the entry's, with room for the directory.
  if (file.Size() > static_cast<std::int64_t>(kMaxZipEntrySize) * 2) {
    throw rtl::EReadError("Invalid ZIP file: the file is larger than allowed");
  }
  const std::string archive = file.ReadBytes(file.Size());
  rtl::MemoryStream entry(UnzipFirstEntry(archive, kMaxZipEntrySize));
  LoadFromStream(Obj, entry);
}

void SaveToStream(const TXWSDLClass& Obj, rtl::Stream& Stream, std::string_view RootNode, std::string_view NameSpace,
                  std::string_view Encoding, bool BOM) {
  TQuvoXml().XWSDLObjectToXMLStream(Obj, Stream, RootNode, NameSpace, Encoding, BOM);
}

void SaveToFile(const TXWSDLClass& Obj, const std::string& FileName, std::string_view RootNode,
                std::string_view NameSpace, std::string_view Encoding, bool BOM) {
  rtl::ReplacingFileStream file(FileName);
  SaveToStream(Obj, file, RootNode, NameSpace, Encoding, BOM);
  file.Commit();
}

void SaveToZipFile(const TXWSDLClass& Obj, const std::string& FileName, std::string_view RootNode,
                   std::string_view NameSpace, std::string_view Encoding, bool BOM) {
  // The fallback to the class name is settled here because the entry name needs it too. Trimming
  // serves only the test; a RootNode that is not blank is used as given.
  const std::string root = rtl::Trim(RootNode).empty() ? std::string(Obj.ClassName()) : std::string(RootNode);
  rtl::MemoryStream document;
  SaveToStream(Obj, document, root, NameSpace, Encoding, BOM);
  const std::string archive = ZipSingleEntry(root + ".xml", document.Bytes());
  // The target is opened only once the archive is complete, so a failed conversion does not touch
  // it.
  rtl::ReplacingFileStream file(FileName);
  file.WriteBytes(archive);
  file.Commit();
}

}  // namespace orvelle::ebay
