/*
 * Converts UTF-8 text to the encoding named for an XML document, and builds the byte table for
 * reading encodings of one byte per character. The constructor turns the name into a kind once,
 * and the other methods branch on that kind. UTF-8, little-endian UTF-16 and a few code pages are
 * handled by the runtime's own functions, and all other names go to ICU. A caller can ask Holds
 * about a character before Encode, which raises an error when ICU cannot convert the text.
 */
#include "ebay/runtime/xml_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <array>
#include <optional>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"
#include "platform/rtl/unicode.h"

namespace orvelle::ebay {

namespace {

constexpr std::array<std::string_view, 2> kUtf8Names = {"UTF-8", "UTF8"};
// All these names mean little-endian UTF-16. "UTF-16BE" is not among them and goes to ICU.
constexpr std::array<std::string_view, 4> kUtf16Names = {"UTF-16", "UTF-16LE", "UTF16", "UCS-2"};

struct CodePageName {
  std::string_view name;
  rtl::CodePage code_page;
};
// Both the output encoding and XmlUnknownEncodingMap look here before asking ICU, so reading and
// writing use the same code page for a name.
constexpr std::array<CodePageName, 7> kCodePageNames = {{
    {"windows-1252", rtl::CodePage::Windows1252},
    {"cp1252", rtl::CodePage::Windows1252},
    {"cp850", rtl::CodePage::Cp850},
    {"ibm850", rtl::CodePage::Cp850},
    {"macintosh", rtl::CodePage::MacRoman},
    {"macroman", rtl::CodePage::MacRoman},
    {"x-mac-roman", rtl::CodePage::MacRoman},
}};

template <std::size_t N>
bool IsOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names) {
    if (rtl::SameText(n, name)) return true;
  }
  return false;
}

std::optional<rtl::CodePage> CodePageNamed(std::string_view name) {
  for (const CodePageName& n : kCodePageNames) {
    if (rtl::SameText(n.name, name)) return n.code_page;
  }
  return std::nullopt;
}

struct ConverterDeleter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterDeleter>;

// An ICU converter for `name` that stops at the first character it cannot convert; null when ICU has no such name.
Converter OpenConverter(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  // The copy supplies the terminating NUL that ICU needs and a string_view does not promise.
  Converter converter(ucnv_open(std::string(name).c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  // By default ICU puts in a substitute for what it cannot convert; the stop callbacks turn that
  // into an error. ICU calls do nothing once `status` holds a failure, so one check at the end is
  // enough.
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

bool IsUnicodeForm(UConverterType type) {
  switch (type) {
    case UCNV_UTF8:
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF16:
    case UCNV_UTF32:
      return true;
    default:
      return false;
  }
}

// The form of an encoding name in an XML declaration: a letter, then letters, digits, ".", "_" and "-".
bool IsEncodingName(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // An empty name and one that starts with a digit, such as "8859-1", are refused before any
  // lookup.
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

struct XmlOutputEncoding::IcuState {
  Converter converter;  // Stops on a character it lacks (the serializer never hands it one).
  USet* held = nullptr; // The characters the converter round-trips; owned.
  ~IcuState() {
    // The set is still null when the constructor gives up on an unknown name.
    if (held != nullptr) uset_close(held);
  }
};

XmlOutputEncoding::XmlOutputEncoding(std::string_view name) : name_(name) {
  if (!IsEncodingName(name)) throw rtl::Exception("Unknown encoding: " + std::string(name));
  if (IsOneOf(name, kUtf8Names)) {
    kind_ = Kind::kUtf8;
  } else if (IsOneOf(name, kUtf16Names)) {
    kind_ = Kind::kUtf16Le;
  } else if (const std::optional<rtl::CodePage> cp = CodePageNamed(name)) {
    kind_ = Kind::kCodePage;
    code_page_ = *cp;
  } else {
    kind_ = Kind::kIcu;
    // Stored in the member first, so that an exception below still releases the converter and the
    // set.
    icu_ = std::make_unique<IcuState>();
    icu_->converter = OpenConverter(name);
    if (!icu_->converter) throw rtl::Exception("Unknown encoding: " + std::string(name));
    UErrorCode status = U_ZERO_ERROR;
    icu_->held = uset_openEmpty();
    // The round-trip set holds the characters that convert to bytes and back unchanged. It is
    // collected once, so Holds needs only a lookup for each character.
    ucnv_getUnicodeSet(icu_->converter.get(), icu_->held, UCNV_ROUNDTRIP_SET, &status);
    if (U_FAILURE(status)) throw rtl::Exception("Unknown encoding: " + std::string(name));
  }
}

// Defined here because destroying `icu_` needs the complete IcuState.
XmlOutputEncoding::~XmlOutputEncoding() = default;

bool XmlOutputEncoding::Holds(char32_t code_point) const {
  unsigned char byte = 0;
  switch (kind_) {
    case Kind::kUtf8:
    case Kind::kUtf16Le:
      return true;
    case Kind::kCodePage:
      // Only the result matters here; the converted byte is dropped.
      return rtl::UnicodeToCodePage(code_point, code_page_, byte);
    case Kind::kIcu:
      return uset_contains(icu_->held, static_cast<UChar32>(code_point)) != 0;
  }
  return false;
}

std::string XmlOutputEncoding::Encode(std::string_view utf8) const {
  switch (kind_) {
    case Kind::kUtf8:
      return std::string(utf8);
    case Kind::kUtf16Le:
      return rtl::Utf8ToUtf16Bytes(utf8, rtl::ByteOrder::LittleEndian);
    case Kind::kCodePage:
      return rtl::EncodeCodePage(utf8, code_page_);
    case Kind::kIcu:
      break;
  }
  const std::u16string units = rtl::Utf8ToUtf16(utf8);
  UConverter* converter = icu_->converter.get();
  // All calls on this object share the converter, so state left from an earlier text is cleared
  // first. For this kind, an object must therefore be used by one thread at a time.
  ucnv_resetFromUnicode(converter);
  // ICU's macro gives an upper bound, (units + 10) times the largest character size: 5 units at 2
  // bytes reserve 30. The string is cut to the real length afterwards.
  std::string out(static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(units.size(), ucnv_getMaxCharSize(converter))),
                  '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), units.data(),
                                         static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) throw rtl::Exception("Text cannot be written in the encoding " + name_);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string XmlOutputEncoding::ByteOrderMark() const {
  switch (kind_) {
    case Kind::kUtf8:
      return "\xEF\xBB\xBF";
    case Kind::kUtf16Le:
      return "\xFF\xFE";
    case Kind::kCodePage:
      return {};
    case Kind::kIcu:
      break;
  }
  // ICU's "UTF-16" and "UTF-32" write their own mark before the first character.
  const UConverterType type = ucnv_getType(icu_->converter.get());
  // Adding a mark here as well would put two at the start of the document.
  if (type == UCNV_UTF16 || type == UCNV_UTF32) return {};
  // The mark is converted like any other text, so it takes the byte order of the converter.
  // Encodings that are not a Unicode form get none.
  return IsUnicodeForm(type) ? Encode("\xEF\xBB\xBF") : std::string();
}

// Fills `map` with the code point of each byte, or -1 for a byte that has none. Returns false,
// with `map` untouched, for an unknown name or an encoding that can use more than one byte per
// character, since such a table cannot describe it.
bool XmlUnknownEncodingMap(std::string_view name, int (&map)[256]) {
  if (const std::optional<rtl::CodePage> cp = CodePageNamed(name)) {
    for (int b = 0; b < 256; ++b) map[b] = static_cast<int>(rtl::CodePageToUnicode(static_cast<unsigned char>(b), *cp));
    return true;
  }
  Converter converter = name.empty() ? nullptr : OpenConverter(name);
  if (!converter || ucnv_getMaxCharSize(converter.get()) != 1) return false;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    UChar unit[2] = {};
    UErrorCode status = U_ZERO_ERROR;
    // Each byte is converted on its own; the reset keeps a failed one from affecting the next.
    ucnv_resetToUnicode(converter.get());
    const int32_t n = ucnv_toUChars(converter.get(), unit, 2, &byte, 1, &status);
    // Only a byte that gives exactly one UTF-16 unit gets an entry; an error, no unit or two units
    // all become -1.
    map[b] = (U_SUCCESS(status) && n == 1) ? unit[0] : -1;
  }
  return true;
}

}  // namespace orvelle::ebay
