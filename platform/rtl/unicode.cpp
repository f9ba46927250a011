/*
 * Checks, repairs and converts text between UTF-8, UTF-16 and UTF-32, as code units or as bytes in
 * either order, and brings it to NFC through ICU. UTF-8 input is stepped through with
 * DecodeUtf8At, and code points are written as UTF-8 by AppendUtf8, which puts U+FFFD in place of
 * values that cannot be encoded. The UTF-16 byte functions work through the code unit ones, and
 * DecodeTextWithBom picks a converter by the leading mark. No state is kept between calls.
 */
#include "platform/rtl/unicode.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/utf8_decode.h"

namespace orvelle::rtl {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Surrogates, D800 to DFFF, are halves of UTF-16 pairs and have no UTF-8 form of their own.
bool IsScalarValue(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
#if defined(__SSE2__)
    // Runs of ASCII are passed sixteen bytes at a time where the processor has the instructions.
    if (pos + 16 <= text.size() &&
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos))) == 0) {
      // A zero mask means that no byte has its top bit set, so all sixteen are whole characters
      // and pos stays on a character boundary.
      pos += 16;
      continue;
    }
#endif
    // Runs of ASCII are passed eight bytes at a time.
    std::uint64_t word = 0;
    // The bound keeps the load inside the text; a tail of fewer than eight bytes goes to the
    // decoder.
    if (pos + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      // Tests the top bit of each byte, so the result does not depend on the machine's byte order.
      if ((word & 0x8080808080808080u) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    const detail::Utf8Step step = detail::DecodeUtf8At(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view text) {
  // Well-formed text is copied whole; only ill-formed text pays for the second pass.
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  // An ill-formed byte replaced on its own grows from one byte to three, so the spare 8 bytes
  // cover four of them before the string must grow.
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) {
    const detail::Utf8Step step = detail::DecodeUtf8At(text, pos);
    if (step.valid) {
      out.append(text.substr(pos, step.length));
    } else {
      AppendUtf8(out, kReplacement);
    }
    // Ill-formed steps must advance by at least one byte too, or the loop would not end.
    pos += step.length;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (!IsScalarValue(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC gives E2 82 AC: the top 4 bits go into the lead byte, then 6 bits into each
    // continuation byte.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for well-formed text: one to three bytes give one unit, four bytes give two.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const detail::Utf8Step step = detail::DecodeUtf8At(text, pos);
    pos += step.length;
    const char32_t cp = step.code_point;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // U+1F600 leaves v = F600, whose upper ten bits are 3D and lower ten 200, giving the pair
      // D83D DE00.
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // An estimate: a unit takes one byte for ASCII and up to three otherwise, and the string grows
  // when this is too little.
  out.reserve(text.size() * 3 / 2 + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // Without a low half next, only this unit is replaced and the next is read on its own: D800
      // 0041 gives U+FFFD and then "A".
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        const char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        AppendUtf8(out, cp);
        // The low half is already used; without this step it would come out again as a lone
        // surrogate.
        ++i;
      } else {
        AppendUtf8(out, kReplacement);  // a high surrogate without its low half
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);  // a low surrogate on its own
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::u32string Utf8ToUtf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const detail::Utf8Step step = detail::DecodeUtf8At(text, pos);
    out.push_back(step.code_point);
    pos += step.length;
  }
  return out;
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  // Surrogates and values above 10FFFF come out as U+FFFD.
  for (const char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

// Writes no byte order mark. U+20AC becomes AC 20 in little-endian order and 20 AC in big-endian
// order.
std::string Utf8ToUtf16Bytes(std::string_view text, ByteOrder order) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string out;
  out.reserve(units.size() * 2);
  for (const char16_t u : units) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    if (order == ByteOrder::LittleEndian) {
      out.push_back(lo);
      out.push_back(hi);
    } else {
      out.push_back(hi);
      out.push_back(lo);
    }
  }
  return out;
}

std::string Utf16BytesToUtf8(std::string_view bytes, ByteOrder order) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Going through unsigned char keeps bytes from 80 on from being sign-extended and spoiling the
    // other half of the unit.
    const unsigned b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(order == ByteOrder::LittleEndian ? (b1 << 8) | b0 : (b0 << 8) | b1));
  }
  std::string out = Utf16ToUtf8(units);
  // An odd last byte is half a unit: 41 00 42 in little-endian order gives "A" and U+FFFD.
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);
  return out;
}

std::string Utf8ToUtf32Bytes(std::string_view text, ByteOrder order) {
  std::string out;
  out.reserve(text.size() * 4);
  for (std::size_t pos = 0; pos < text.size();) {
    const detail::Utf8Step step = detail::DecodeUtf8At(text, pos);
    pos += step.length;
    const char32_t cp = step.code_point;
    for (int k = 0; k < 4; ++k) {
      // Little-endian order shifts by 0, 8, 16, 24 and big-endian by the reverse, so U+1F600 is 00
      // F6 01 00 or 00 01 F6 00.
      const int shift = order == ByteOrder::LittleEndian ? 8 * k : 8 * (3 - k);
      out.push_back(static_cast<char>((cp >> shift) & 0xFF));
    }
  }
  return out;
}

std::string Utf32BytesToUtf8(std::string_view bytes, ByteOrder order) {
  std::string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      // Held as char32_t so that the shift by 24 is done on an unsigned value.
      const char32_t b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      cp |= order == ByteOrder::LittleEndian ? b << (8 * k) : b << (8 * (3 - k));
    }
    AppendUtf8(out, cp);
  }
  // One to three bytes left over give a single U+FFFD.
  if (bytes.size() % 4 != 0) AppendUtf8(out, kReplacement);
  return out;
}

BomEncoding DetectBom(std::string_view bytes, std::size_t* bom_length) {
  struct Mark {
    std::string_view bytes;
    BomEncoding encoding;
  };
  // UTF-32LE before UTF-16LE: its mark begins with the UTF-16LE one.
  static constexpr Mark kMarks[] = {
      {std::string_view("\xFF\xFE\x00\x00", 4), BomEncoding::Utf32Le},
      {std::string_view("\x00\x00\xFE\xFF", 4), BomEncoding::Utf32Be},
      {std::string_view("\xEF\xBB\xBF", 3), BomEncoding::Utf8},
      {std::string_view("\xFF\xFE", 2), BomEncoding::Utf16Le},
      {std::string_view("\xFE\xFF", 2), BomEncoding::Utf16Be},
  };
  for (const Mark& mark : kMarks) {
    // substr shortens itself at the end of the input, so input shorter than a mark, even empty,
    // just does not match.
    if (bytes.substr(0, mark.bytes.size()) == mark.bytes) {
      if (bom_length != nullptr) *bom_length = mark.bytes.size();
      return mark.encoding;
    }
  }
  if (bom_length != nullptr) *bom_length = 0;
  return BomEncoding::None;
}

std::string DecodeTextWithBom(std::string_view bytes) {
  std::size_t bom_length = 0;
  const BomEncoding encoding = DetectBom(bytes, &bom_length);
  const std::string_view body = bytes.substr(bom_length);
  switch (encoding) {
    case BomEncoding::Utf16Le:
      return Utf16BytesToUtf8(body, ByteOrder::LittleEndian);
    case BomEncoding::Utf16Be:
      return Utf16BytesToUtf8(body, ByteOrder::BigEndian);
    case BomEncoding::Utf32Le:
      return Utf32BytesToUtf8(body, ByteOrder::LittleEndian);
    case BomEncoding::Utf32Be:
      return Utf32BytesToUtf8(body, ByteOrder::BigEndian);
    case BomEncoding::Utf8:
    case BomEncoding::None:
      break;
  }
  // Text without a mark is taken as UTF-8; its encoding is not guessed from the content.
  return SanitizeUtf8(body);
}

std::string NormalizeNfc(std::string_view text) {
  // ASCII text is already in NFC, so ICU is not needed.
  if (IsAscii(text)) return std::string(text);
  const std::string valid = SanitizeUtf8(text);
  // ICU takes the length as int32_t. The check is on the repaired text, which can be longer than
  // the input.
  if (valid.size() > static_cast<std::size_t>(INT32_MAX)) throw EConvertError("Text too long for normalisation");
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be deleted.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw Exception(std::string("Unicode normalisation unavailable: ") + u_errorName(status));
  const icu::StringPiece piece(valid.data(), static_cast<int32_t>(valid.size()));
  if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return valid;
  // ICU functions do nothing when handed a failed status, so an error from the quick check is
  // cleared before the full normalisation.
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(valid.size());
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) throw Exception(std::string("Unicode normalisation failed: ") + u_errorName(status));
  return out;
}

}  // namespace orvelle::rtl
