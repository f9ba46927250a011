// The encodings the XML mapper writes and reads, by the name a caller gives (compared ignoring ASCII case).
//
//   name                                   written through                        byte-order mark
//   UTF-8, UTF8                            as is                                  EF BB BF
//   UTF-16, UTF-16LE, UTF16, UCS-2         little-endian code units               FF FE
//   windows-1252, cp1252                   the runtime's code-page tables         none
//   cp850, ibm850                          the runtime's code-page tables         none
//   macintosh, macroman, x-mac-roman       the runtime's code-page tables         none
//   any other name ICU knows               ICU                                    U+FEFF when it is a Unicode form
//
// A character the encoding lacks is written as a character reference (&#NNN;) where XML allows one, in text and
// attribute values; elsewhere (a name) it makes the write fail.
//
// Reading: expat knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself; for every other name a document declares,
// XmlUnknownEncodingMap gives expat the table of a single-byte encoding from the same sources.
//
// Thread safety: an XmlOutputEncoding is used by one thread at a time; the functions are thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/code_page.h"

namespace orvelle::ebay {

class XmlOutputEncoding {
 public:
  // Raises rtl::Exception "Unknown encoding: <name>" when no encoding has that name or the name cannot stand in an
  // XML declaration.
  explicit XmlOutputEncoding(std::string_view name);
  ~XmlOutputEncoding();
  XmlOutputEncoding(const XmlOutputEncoding&) = delete;
  XmlOutputEncoding& operator=(const XmlOutputEncoding&) = delete;

  // The name as given (written into the XML declaration).
  const std::string& Name() const { return name_; }
  // True when the encoding can write `code_point`.
  bool Holds(char32_t code_point) const;
  // `utf8` in the encoding. REQUIRES: every character of `utf8` is held.
  std::string Encode(std::string_view utf8) const;
  // The byte-order mark of the encoding (empty when it has none).
  std::string ByteOrderMark() const;

 private:
  enum class Kind { kUtf8, kUtf16Le, kCodePage, kIcu };
  struct IcuState;

  std::string name_;                  // As given.
  Kind kind_ = Kind::kUtf8;
  rtl::CodePage code_page_{};         // For kCodePage.
  std::unique_ptr<IcuState> icu_;     // For kIcu: the converter and the set of characters it round-trips.
};

// The Unicode character of each byte of the single-byte encoding `name` (-1 for a byte it does not map), for
// expat's unknown-encoding handler. False when the name is unknown or not a single-byte encoding.
bool XmlUnknownEncodingMap(std::string_view name, int (&map)[256]);

}  // namespace orvelle::ebay
