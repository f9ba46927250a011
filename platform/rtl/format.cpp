/*
 * Expands format strings against a list of typed arguments and writes integers as decimal or
 * hexadecimal text. FormatList() walks the format once, copying plain text and parsing each
 * specifier into index, flag, width, precision and type; it then turns one argument into a piece,
 * pads it and appends it. A running argument position links the specifiers, and "*" values advance
 * it as well. Integers go through UnsignedText() and PadDigits(), which the IntToHex() forms
 * share, and floating-point and currency values go to FloatToStrF() and CurrToStrF(). Any mismatch
 * throws, so no partial text is returned.
 */
#include "platform/rtl/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_float_digits.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

[[noreturn]] void RaiseInvalid(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' ungültig oder nicht kompatibel mit Argument");
}
[[noreturn]] void RaiseMissing(std::string_view format) {
  throw EConvertError("Kein Argument für Format '" + std::string(format) + "'");
}

std::string UnsignedText(std::uint64_t value, int base) {
  // 24 characters are enough for bases 10 and 16: a 64-bit value needs at most 20 decimal or 16
  // hexadecimal digits, so the error code can be ignored.
  std::array<char, 24> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, base);
  (void)ec;
  std::string s(buffer.data(), end);
  // to_chars writes the digits a to f in lower case.
  if (base == 16) s = UpperCaseAscii(s);
  return s;
}

// Minimum digits: zeros between the sign and the digits.
std::string PadDigits(std::string digits, int min_digits) {
  // Only lengthens: "7" with 3 becomes "007", "1234" with 3 stays, and -1 (no precision given)
  // changes nothing.
  if (min_digits > 0 && static_cast<int>(digits.size()) < min_digits) {
    digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
  }
  return digits;
}

// The unsigned pattern of an integer argument at its own width (a negative 32-bit value as 32 bits).
std::uint64_t UnsignedPattern(const FormatArg& arg) {
  if (arg.kind() == FormatArg::Kind::kUInt || arg.kind() == FormatArg::Kind::kPointer) return arg.uint_value();
  auto v = static_cast<std::uint64_t>(arg.int_value());
  // int_value() is sign-extended to 64 bits. For a 32-bit -1 the mask keeps the low 32 bits,
  // giving 4294967295. 64-bit values skip this, since a shift by 64 is undefined.
  if (arg.bits() < 64) v &= (std::uint64_t{1} << arg.bits()) - 1;
  return v;
}

std::size_t CharCountOf(std::string_view s) { return CharCount(s); }

}  // namespace

std::string FormatList(const FormatSettings& settings, std::string_view format,
                       std::initializer_list<FormatArg> args) {
  std::string out;
  const FormatArg* const first = args.begin();
  const std::size_t count = args.size();
  // Shared by all specifiers and by take_int, so the order in which values are taken matters:
  // width, precision, then the value itself.
  std::size_t next_arg = 0;
  std::size_t i = 0;
  constexpr int kMaxWidth = 1 << 20;  // Bounds widths and precisions taken from text or arguments.
  // Reads a width or precision at pos and moves pos past it; -1 means none was there. With "%*d"
  // and the arguments 5 and 42, the 5 is taken here and the 42 is left for the value, giving "
  // 42".
  auto take_int = [&](std::size_t& pos) -> int {
    if (pos < format.size() && format[pos] == '*') {
      ++pos;
      if (next_arg >= count) RaiseMissing(format);
      const FormatArg& a = first[next_arg++];
      if (a.kind() != FormatArg::Kind::kInt && a.kind() != FormatArg::Kind::kUInt) RaiseInvalid(format);
      // Large unsigned values are capped before the cast, which could otherwise make them
      // negative.
      std::int64_t v = a.kind() == FormatArg::Kind::kInt
                           ? a.int_value()
                           : static_cast<std::int64_t>(std::min<std::uint64_t>(a.uint_value(), kMaxWidth));
      // Every negative argument becomes -1, the same as no number; one that is too large is cut to
      // kMaxWidth instead of raising.
      return static_cast<int>(std::clamp<std::int64_t>(v, -1, kMaxWidth));
    }
    int v = -1;
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
      v = (v < 0 ? 0 : v) * 10 + (format[pos] - '0');
      // Checked after each digit, so v never grows far enough to overflow an int.
      if (v > kMaxWidth) RaiseInvalid(format);
      ++pos;
    }
    return v;
  };
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) RaiseInvalid(format);
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." precision] type
    std::size_t pos = i;
    std::size_t index = 0;
    // The bound on index stops a long digit run before it can overflow. Such a run is then not
    // followed by ":" and is read again as a width, which raises.
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9' && index <= kMaxWidth) {
      index = index * 10 + static_cast<std::size_t>(format[pos] - '0');
      ++pos;
    }
    if (pos > i && pos < format.size() && format[pos] == ':') {
      // Moves the running position itself: after "%1:s" the next plain specifier uses argument 2.
      // An index past the end is caught when an argument is taken.
      next_arg = index;
      ++pos;
    } else {
      pos = i;  // Not an index: read again as flags and width.
    }
    bool left = false;
    if (pos < format.size() && format[pos] == '-') {
      left = true;
      ++pos;
    }
    int width = take_int(pos);
    int precision = -1;
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      precision = take_int(pos);
      // A "." without digits counts as 0, so "%.f" asks for no decimals while "%f" gets the
      // default 2.
      if (precision < 0) precision = 0;
    }
    if (pos >= format.size()) RaiseInvalid(format);
    // Setting bit 0x20 makes "%D" the same as "%d"; "%x" and "%X" both give upper-case digits.
    char type = static_cast<char>(format[pos] | 0x20);  // Lower case.
    ++pos;
    i = pos;
    // Checked before the type, so an unknown type with no argument left reports the missing
    // argument.
    if (next_arg >= count) RaiseMissing(format);
    const FormatArg& arg = first[next_arg++];
    using Kind = FormatArg::Kind;
    const bool is_int = arg.kind() == Kind::kInt || arg.kind() == Kind::kUInt;
    const bool is_float = arg.kind() == Kind::kFloat || arg.kind() == Kind::kCurrency;
    std::string piece;
    switch (type) {
      case 'd': {
        if (!is_int) RaiseInvalid(format);
        if (arg.kind() == Kind::kUInt) {
          piece = PadDigits(UnsignedText(arg.uint_value(), 10), precision);
        } else {
          std::int64_t v = arg.int_value();
          // Negated as unsigned, because the smallest 64-bit value has no positive counterpart in
          // std::int64_t.
          std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
          // The sign is added after the zeros: -7 with "%.3d" gives "-007", four characters.
          piece = (v < 0 ? "-" : "") + PadDigits(UnsignedText(magnitude, 10), precision);
        }
        break;
      }
      case 'u':
        if (!is_int) RaiseInvalid(format);
        piece = PadDigits(UnsignedText(UnsignedPattern(arg), 10), precision);
        break;
      case 'x':
        if (!is_int) RaiseInvalid(format);
        piece = PadDigits(UnsignedText(UnsignedPattern(arg), 16), precision);
        break;
      case 'p':
        if (arg.kind() != Kind::kPointer) RaiseInvalid(format);
        // Always 16 digits; a precision in the specifier has no effect here, but a width still
        // pads.
        piece = PadDigits(UnsignedText(arg.uint_value(), 16), 16);
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        // Integers are not converted: "%f" with an int argument raises.
        if (!is_float) RaiseInvalid(format);
        TFloatFormat kind = TFloatFormat::ffGeneral;
        // The specifier's precision lands in prec for e and g, and in digits for f, n and m.
        int prec = 15;
        int digits = 0;
        switch (type) {
          case 'e':
            kind = TFloatFormat::ffExponent;
            prec = precision < 0 ? 15 : precision;
            digits = 3;
            break;
          case 'f':
            kind = TFloatFormat::ffFixed;
            prec = 18;
            digits = precision < 0 ? 2 : precision;
            break;
          case 'g':
            kind = TFloatFormat::ffGeneral;
            prec = precision < 0 ? 15 : precision;
            digits = 0;
            break;
          case 'n':
            kind = TFloatFormat::ffNumber;
            prec = 18;
            digits = precision < 0 ? 2 : precision;
            break;
          default:
            kind = TFloatFormat::ffCurrency;
            prec = 18;
            digits = precision < 0 ? settings.CurrencyDecimals : precision;
            break;
        }
        if (arg.kind() == Kind::kCurrency) {
          Currency c = Currency::FromUnits(arg.int_value());
          // General and exponent forms go through double; the fixed forms hand the Currency itself
          // to CurrToStrF(), without prec.
          piece = kind == TFloatFormat::ffGeneral || kind == TFloatFormat::ffExponent
                      ? FloatToStrF(c.ToDouble(), kind, prec, digits, settings)
                      : CurrToStrF(c, kind, digits, settings);
        } else {
          piece = FloatToStrF(arg.float_value(), kind, prec, digits, settings);
        }
        break;
      }
      case 's':
        if (arg.kind() != Kind::kText) RaiseInvalid(format);
        piece = std::string(arg.text());
        if (precision >= 0) {
          // At most `precision` characters, cut at a character boundary.
          std::size_t pos_byte = 0;
          // Steps one character at a time and stops early at the end of the text; precision 0
          // leaves an empty piece.
          for (int n = 0; n < precision && pos_byte < piece.size(); ++n) pos_byte = NextChar(piece, pos_byte);
          piece.resize(pos_byte);
        }
        break;
      default:
        RaiseInvalid(format);
    }
    std::size_t chars = CharCountOf(piece);
    // Width counts characters rather than bytes and never cuts. "ab" becomes "   ab" with "%5s"
    // and "ab   " with "%-5s".
    if (width > 0 && chars < static_cast<std::size_t>(width)) {
      std::string pad(static_cast<std::size_t>(width) - chars, ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args) {
  // One snapshot serves the whole call, so all specifiers see the same settings.
  return FormatList(*DefaultFormatSettingsSnapshot(), format, args);
}

std::string IntToStr(std::int64_t value) {
  // The longest result, the smallest 64-bit value, takes 20 characters with its sign.
  std::array<char, 24> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  return std::string(buffer.data(), end);
}

std::string UIntToStr(std::uint64_t value) { return UnsignedText(value, 10); }

std::string IntToHex(std::int32_t value, int digits) {
  // Goes through uint32_t first; widening a negative value directly would give 16 digits. So -2
  // becomes "FFFFFFFE". The minimum is capped at 64 digits, and zero or less adds no padding.
  return PadDigits(UnsignedText(static_cast<std::uint32_t>(value), 16), std::min(digits, 64));
}
std::string IntToHex(std::uint32_t value, int digits) {
  return PadDigits(UnsignedText(value, 16), std::min(digits, 64));
}
std::string IntToHex(std::int64_t value, int digits) {
  return PadDigits(UnsignedText(static_cast<std::uint64_t>(value), 16), std::min(digits, 64));
}
std::string IntToHex(std::uint64_t value, int digits) {
  return PadDigits(UnsignedText(value, 16), std::min(digits, 64));
}

}  // namespace orvelle::rtl
