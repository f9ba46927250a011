// Format: the platform's printf-like text formatting, type-safe, and the integer texts.
//
// A format specifier reads  "%" [index ":"] ["-"] [width] ["." precision] type
//   index      0-based argument number; later specifiers without index continue after it
//   "-"        left-justify within width (default: right)
//   width      minimum length, padded with blanks; "*" takes it from the next argument
//   precision  %d %u %x: minimum digits (zeros on the left); %e: significant digits (default 15);
//              %f %n %m: decimals (defaults 2, 2, CurrencyDecimals); %g: significant digits (default 15);
//              %s: maximum characters. "*" takes it from the next argument
//   type       d signed integer, u unsigned integer (a negative 32-bit value as its 32-bit pattern), x/X hex in
//              upper case, e scientific "1.23450000000000E+003", f fixed "-1234.50", g general "1234.5",
//              n fixed with thousand separators "1,234.50", m currency per the settings, p pointer (16 hex
//              digits), s text (also a single character)
//   "%%" writes "%".
// The float types use the settings' decimal and thousand separators and currency conventions. A specifier whose
// type does not match its argument, or a missing argument, raises EConvertError with the platform's texts
// ("Format '%s' ungültig oder nicht kompatibel mit Argument", "Kein Argument für Format '%s'").
// All functions are thread-safe; the forms without a settings argument read the process-wide settings once.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::rtl {

// One argument of Format. Holds a borrowed view for texts: it must not outlive the call's arguments (which the
// Format call guarantees).
class FormatArg {
 public:
  enum class Kind { kInt, kUInt, kFloat, kCurrency, kText, kPointer };

  template <typename T>
    requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
  FormatArg(T v) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::kInt;
      int_ = v;
    } else {
      kind_ = Kind::kUInt;
      uint_ = v;
    }
    bits_ = sizeof(T) * 8;
  }
  // Booleans are not Format arguments (the platform refuses them too): write BoolToStr(b, true) instead.
  FormatArg(bool v) = delete;
  FormatArg(char c) : kind_(Kind::kText), char_(c) { text_ = std::string_view(&char_, 1); }  // NOLINT
  FormatArg(double v) : kind_(Kind::kFloat), float_(v) {}  // NOLINT
  FormatArg(float v) : kind_(Kind::kFloat), float_(v) {}   // NOLINT
  FormatArg(long double v) : kind_(Kind::kFloat), float_(static_cast<double>(v)) {}  // NOLINT
  FormatArg(Currency v) : kind_(Kind::kCurrency), int_(v.Units) {}  // NOLINT
  FormatArg(const std::string& s) : kind_(Kind::kText), text_(s) {}  // NOLINT
  FormatArg(std::string_view s) : kind_(Kind::kText), text_(s) {}    // NOLINT
  FormatArg(const char* s) : kind_(Kind::kText), text_(s ? std::string_view(s) : std::string_view()) {}  // NOLINT
  FormatArg(const void* p) : kind_(Kind::kPointer), uint_(reinterpret_cast<std::uintptr_t>(p)) {}  // NOLINT

  FormatArg(const FormatArg& other) { *this = other; }
  FormatArg& operator=(const FormatArg& other) {
    kind_ = other.kind_;
    int_ = other.int_;
    uint_ = other.uint_;
    float_ = other.float_;
    bits_ = other.bits_;
    char_ = other.char_;
    text_ = (other.text_.data() == &other.char_) ? std::string_view(&char_, 1) : other.text_;
    return *this;
  }

  Kind kind() const { return kind_; }
  std::int64_t int_value() const { return int_; }
  std::uint64_t uint_value() const { return uint_; }
  double float_value() const { return float_; }
  int bits() const { return bits_; }
  std::string_view text() const { return text_; }

 private:
  Kind kind_;
  std::int64_t int_ = 0;     // kInt; kCurrency: the units
  std::uint64_t uint_ = 0;   // kUInt, kPointer
  double float_ = 0;         // kFloat
  int bits_ = 64;            // Width of the integer type the argument came from (for %u and %x of negatives).
  char char_ = 0;            // kText from a single character
  std::string_view text_;    // kText
};

// The formatting routines over an argument list.
std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args);
std::string FormatList(const FormatSettings& settings, std::string_view format,
                       std::initializer_list<FormatArg> args);

// Format("%s hat %d Artikel", name, count). Uses the process-wide settings.
template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatList(format, {FormatArg(args)...});
}
template <typename... Args>
std::string Format(const FormatSettings& settings, std::string_view format, const Args&... args) {
  return FormatList(settings, format, {FormatArg(args)...});
}

// Decimal text of an integer, "-" before negative values, no separators.
std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint64_t value);
// Upper-case hexadecimal of at least `digits` digits (zeros on the left). A negative value is written as its
// two's-complement pattern of its own width: IntToHex(-1, 2) of a 32-bit int is "FFFFFFFF".
std::string IntToHex(std::int32_t value, int digits);
std::string IntToHex(std::uint32_t value, int digits);
std::string IntToHex(std::int64_t value, int digits);
std::string IntToHex(std::uint64_t value, int digits);

}  // namespace orvelle::rtl
