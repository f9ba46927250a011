#include "platform/rtl/format_float.h"

#include <algorithm>
#include <charconv>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/rtl/format_float_digits.h"

namespace orvelle::rtl {
namespace {

using detail::DecimalNumber;
using detail::DecimalRounding;
using detail::DigitAt;
using detail::FractionDigits;
using detail::GroupThousands;
using detail::IntegerDigits;
using detail::RoundDecimal;

constexpr int kDoubleSignificant = 18;   // Digits of a double the formatters use (the platform's extended precision).
constexpr int kExactSignificant = 1000;  // No limit: int64 and Currency values are exact.
constexpr int kNoDecimalLimit = 100000;
constexpr int kExactGeneralPrecision = 19;  // General text of exact values: every digit of an int64.

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

std::string ExponentDigits(int exponent, int min_digits, bool always_sign) {
  std::string out;
  if (exponent < 0) {
    out += '-';
  } else if (always_sign) {
    out += '+';
  }
  std::array<char, 16> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), exponent < 0 ? -exponent : exponent);
  (void)ec;
  std::string digits(buffer.data(), end);
  if (static_cast<int>(digits.size()) < min_digits) {
    out.append(static_cast<std::size_t>(min_digits) - digits.size(), '0');
  }
  return out + digits;
}

// ffGeneral: `precision` significant digits, trailing zeros dropped, scientific when the value has more integer
// digits than `precision` or lies below 0.0001.
std::string GeneralText(DecimalNumber n, int precision, int exp_digits, const FormatSettings& fs) {
  RoundDecimal(n, precision, kNoDecimalLimit, DecimalRounding::kHalfAwayFromZero);
  if (n.IsZero()) return "0";
  std::string out = n.negative ? "-" : "";
  if (n.exponent > precision || n.exponent < -3) {
    out += n.digits[0];
    if (n.digits.size() > 1) out += fs.DecimalSeparator + n.digits.substr(1);
    out += 'E';
    out += ExponentDigits(n.exponent - 1, std::clamp(exp_digits, 0, 4), exp_digits > 0);
    return out;
  }
  if (n.exponent <= 0) {
    out += '0';
    out += fs.DecimalSeparator;
    out.append(static_cast<std::size_t>(-n.exponent), '0');
    out += n.digits;
    return out;
  }
  out += IntegerDigits(n);
  if (static_cast<int>(n.digits.size()) > n.exponent) {
    out += fs.DecimalSeparator + n.digits.substr(static_cast<std::size_t>(n.exponent));
  }
  return out;
}

// ffExponent: "-d.dddE+ddd".
std::string ExponentText(DecimalNumber n, int precision, int exp_digits, const FormatSettings& fs) {
  RoundDecimal(n, precision, kNoDecimalLimit, DecimalRounding::kHalfAwayFromZero);
  std::string out = (n.negative && !n.IsZero()) ? "-" : "";
  out += DigitAt(n, 0);
  if (precision > 1) {
    out += fs.DecimalSeparator;
    for (int i = 1; i < precision; ++i) out += DigitAt(n, i);
  }
  out += 'E';
  out += ExponentDigits(n.IsZero() ? 0 : n.exponent - 1, std::clamp(exp_digits, 0, 4), true);
  return out;
}

// The unsigned body of ffFixed / ffNumber / ffCurrency after rounding; false when the value has more integer digits
// than `precision` (the caller falls back to the general form).
bool FixedBody(DecimalNumber& n, int precision, int digits, bool thousands, const FormatSettings& fs,
               std::string& body) {
  RoundDecimal(n, precision, digits, DecimalRounding::kHalfAwayFromZero);
  if (n.exponent > precision) return false;
  std::string integer = IntegerDigits(n);
  if (integer.empty()) integer = "0";
  body = thousands ? GroupThousands(integer, fs.ThousandSeparator) : integer;
  if (digits > 0) body += fs.DecimalSeparator + FractionDigits(n, digits);
  return true;
}

std::string WrapCurrency(const std::string& body, bool negative, const FormatSettings& fs) {
  const std::string& s = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0: return s + body;
      case 1: return body + s;
      case 2: return s + " " + body;
      default: return body + " " + s;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + s + body + ")";
    case 1: return "-" + s + body;
    case 2: return s + "-" + body;
    case 3: return s + body + "-";
    case 4: return "(" + body + s + ")";
    case 5: return "-" + body + s;
    case 6: return body + "-" + s;
    case 7: return body + s + "-";
    case 8: return "-" + body + " " + s;
    case 9: return "-" + s + " " + body;
    case 10: return body + " " + s + "-";
    case 11: return s + " " + body + "-";
    case 12: return s + " -" + body;
    case 13: return body + "- " + s;
    case 14: return "(" + s + " " + body + ")";
    default: return "(" + body + " " + s + ")";
  }
}

std::string FloatText(const DecimalNumber& value, TFloatFormat format, int precision, int digits,
                      const FormatSettings& fs) {
  switch (format) {
    case TFloatFormat::ffGeneral:
      return GeneralText(value, precision, digits, fs);
    case TFloatFormat::ffExponent:
      return ExponentText(value, precision, digits, fs);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
      DecimalNumber n = value;
      std::string body;
      if (!FixedBody(n, precision, digits, format != TFloatFormat::ffFixed, fs, body)) {
        return GeneralText(value, precision, 0, fs);
      }
      bool negative = n.negative && !n.IsZero();
      if (format == TFloatFormat::ffCurrency) return WrapCurrency(body, negative, fs);
      return negative ? "-" + body : body;
    }
  }
  return std::string();
}

// --- Patterns ---------------------------------------------------------------------------------------------------

enum class TokenKind { kLiteral, kZero, kHash, kPoint, kExponent };

struct Token {
  TokenKind kind;
  std::string text;       // kLiteral: the text; kExponent: "E" or "e"
  bool plus = false;      // kExponent: E+ (always a sign)
  int exp_digits = 0;     // kExponent: minimum digits
};

struct ParsedSection {
  std::vector<Token> tokens;
  bool thousands = false;
  bool scientific = false;
  int int_placeholders = 0;
  int frac_placeholders = 0;
  int first_int_zero = -1;   // Index among the integer placeholders of the first "0".
  int last_frac_zero = -1;   // Index among the fraction placeholders of the last "0".
};

ParsedSection ParseSection(std::string_view section) {
  ParsedSection p;
  bool seen_point = false;
  auto literal = [&p](std::string_view text) {
    if (!p.tokens.empty() && p.tokens.back().kind == TokenKind::kLiteral) {
      p.tokens.back().text.append(text);
    } else {
      p.tokens.push_back({TokenKind::kLiteral, std::string(text)});
    }
  };
  std::size_t i = 0;
  while (i < section.size()) {
    char c = section[i];
    if (c == '"' || c == '\'') {
      std::size_t close = section.find(c, i + 1);
      if (close == std::string_view::npos) close = section.size();
      literal(section.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (p.scientific) {
      // Everything after the exponent is literal text.
      literal(section.substr(i, 1));
      ++i;
      continue;
    }
    switch (c) {
      case '0':
      case '#':
        if (seen_point) {
          if (c == '0') p.last_frac_zero = p.frac_placeholders;
          ++p.frac_placeholders;
        } else {
          if (c == '0' && p.first_int_zero < 0) p.first_int_zero = p.int_placeholders;
          ++p.int_placeholders;
        }
        p.tokens.push_back({c == '0' ? TokenKind::kZero : TokenKind::kHash, std::string()});
        ++i;
        break;
      case '.':
        if (!seen_point) {
          seen_point = true;
          p.tokens.push_back({TokenKind::kPoint, std::string()});
        }
        ++i;
        break;
      case ',':
        p.thousands = true;
        ++i;
        break;
      case 'E':
      case 'e':
        if (i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
          Token t{TokenKind::kExponent, std::string(1, c)};
          t.plus = section[i + 1] == '+';
          i += 2;
          while (i < section.size() && section[i] == '0') {
            ++t.exp_digits;
            ++i;
          }
          t.exp_digits = std::min(t.exp_digits, 4);
          p.tokens.push_back(std::move(t));
          p.scientific = true;
        } else {
          literal(section.substr(i, 1));
          ++i;
        }
        break;
      default:
        literal(section.substr(i, 1));
        ++i;
        break;
    }
  }
  return p;
}

// Splits a pattern at ";" outside quotes into at most three sections.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
      if (sections.size() == 2) break;
    }
  }
  sections.push_back(pattern.substr(start));
  if (sections.size() > 3) sections.resize(3);
  // A third section runs to the next ";" only.
  if (sections.size() == 3) {
    std::string_view last = sections[2];
    quote = 0;
    for (std::size_t i = 0; i < last.size(); ++i) {
      char c = last[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == ';') {
        sections[2] = last.substr(0, i);
        break;
      }
    }
  }
  return sections;
}

// The layout of a plain pattern: one section without exponent, made of literal text, then the digit
// placeholders with at most one point among them, then literal text ("0", "0.00", "#,##0.00", "0.00 €"). Such a
// pattern writes the integer digits in one run and the fraction digits in another, so a value is written straight
// from its digits without walking the tokens.
struct PlainLayout {
  std::string prefix;  // Literal text before the first placeholder.
  std::string suffix;  // Literal text after the last placeholder.
};

bool IsDigitToken(const Token& t) { return t.kind == TokenKind::kZero || t.kind == TokenKind::kHash; }

std::optional<PlainLayout> PlainLayoutOf(const ParsedSection& p) {
  if (p.scientific || p.int_placeholders == 0) return std::nullopt;
  PlainLayout layout;
  const std::vector<Token>& t = p.tokens;
  std::size_t i = 0;
  if (i < t.size() && t[i].kind == TokenKind::kLiteral) layout.prefix = t[i++].text;
  while (i < t.size() && IsDigitToken(t[i])) ++i;
  if (i < t.size() && t[i].kind == TokenKind::kPoint) {
    ++i;
    while (i < t.size() && IsDigitToken(t[i])) ++i;
  }
  if (i < t.size() && t[i].kind == TokenKind::kLiteral) layout.suffix = t[i++].text;
  if (i != t.size()) return std::nullopt;
  return layout;
}

// Appends a value written by a plain layout, as RenderSection writes it: `int_digits` are the integer digits of
// the rounded magnitude without leading zeros ("" below 1), `frac_digits` its first frac_placeholders fraction
// digits; `minus` puts "-" in front unless the value is zero.
void AppendPlain(const ParsedSection& p, const PlainLayout& layout, std::string_view int_digits,
                 std::string_view frac_digits, bool minus, const FormatSettings& fs, std::string& out) {
  const std::size_t min_int =
      p.first_int_zero < 0 ? 0 : static_cast<std::size_t>(p.int_placeholders - p.first_int_zero);
  const std::size_t min_frac = static_cast<std::size_t>(p.last_frac_zero + 1);
  while (frac_digits.size() > min_frac && frac_digits.back() == '0') frac_digits.remove_suffix(1);
  const bool zero = int_digits.empty() && frac_digits.find_first_not_of('0') == std::string_view::npos;
  const std::size_t pad = int_digits.size() < min_int ? min_int - int_digits.size() : 0;
  const std::size_t length = pad + int_digits.size();
  out.reserve(out.size() + 1 + layout.prefix.size() + length * 2 + 1 + frac_digits.size() +
              fs.DecimalSeparator.size() + layout.suffix.size());
  if (minus && !zero) out += '-';
  out += layout.prefix;
  if (!p.thousands) {
    out.append(pad, '0');
    out += int_digits;
  } else {
    for (std::size_t j = 0; j < length; ++j) {
      out += j < pad ? '0' : int_digits[j - pad];
      const std::size_t remaining = length - 1 - j;
      if (remaining > 0 && remaining % 3 == 0) out += fs.ThousandSeparator;
    }
  }
  if (!frac_digits.empty()) {
    out += fs.DecimalSeparator;
    out += frac_digits;
  }
  out += layout.suffix;
}

// A pattern split into its sections, each parsed: what FormatFloat needs of a pattern before it sees a value.
struct PreparedPattern {
  std::string text;                         // The pattern as given.
  std::array<ParsedSection, 3> sections;    // Positive, negative and zero section (unused ones empty).
  std::array<bool, 3> present{};            // The section exists and is not empty.
  // One plain section (no exponent): every value is written by the first section, rounded to its
  // frac_placeholders, so a double may be rounded before it is written.
  bool fixed_single = false;
  std::optional<PlainLayout> plain;         // A fixed single section of the plain layout.
};

PreparedPattern Prepare(std::string_view pattern) {
  PreparedPattern prepared;
  prepared.text.assign(pattern);
  const std::vector<std::string_view> sections = SplitSections(pattern);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    prepared.sections[i] = ParseSection(sections[i]);
    prepared.present[i] = !sections[i].empty();
  }
  prepared.fixed_single = !prepared.present[1] && !prepared.present[2] && !prepared.sections[0].scientific &&
                          prepared.sections[0].frac_placeholders <= 18;
  if (prepared.fixed_single) prepared.plain = PlainLayoutOf(prepared.sections[0]);
  return prepared;
}

// The prepared form of `pattern`, from the calling thread's few most recent patterns: a program formats many
// values with the same handful of patterns (an export with one per column), so each is parsed once, not per value.
const PreparedPattern& PreparedFor(std::string_view pattern) {
  constexpr std::size_t kKept = 16;
  thread_local std::array<std::optional<PreparedPattern>, kKept> kept;
  thread_local std::size_t next = 0;  // The slot the next new pattern takes.
  for (const std::optional<PreparedPattern>& p : kept) {
    if (p && p->text == pattern) return *p;
  }
  std::optional<PreparedPattern>& slot = kept[next];
  next = (next + 1) % kKept;
  slot.emplace(Prepare(pattern));
  return *slot;
}

// Writes one section for the magnitude of `value`; `minus` puts "-" in front unless the value rounds to zero.
std::string RenderSection(const ParsedSection& p, DecimalNumber value, int max_significant, bool minus,
                          const FormatSettings& fs, bool& rounded_zero) {
  value.negative = false;
  std::string int_digits;
  std::string frac_digits;
  int exponent = 0;
  if (p.scientific) {
    int total = std::max(1, p.int_placeholders + p.frac_placeholders);
    RoundDecimal(value, std::min(total, max_significant), kNoDecimalLimit, DecimalRounding::kHalfAwayFromZero);
    exponent = value.IsZero() ? 0 : value.exponent - p.int_placeholders;
    for (int i = 0; i < p.int_placeholders; ++i) int_digits += DigitAt(value, i);
    for (int i = 0; i < p.frac_placeholders; ++i) frac_digits += DigitAt(value, p.int_placeholders + i);
  } else {
    RoundDecimal(value, max_significant, p.frac_placeholders, DecimalRounding::kHalfAwayFromZero);
    int_digits = IntegerDigits(value);
    frac_digits = FractionDigits(value, p.frac_placeholders);
  }
  rounded_zero = value.IsZero();
  // Integer digits: at least one per placeholder from the first "0" on; leading zeros beyond that are dropped.
  const std::size_t min_int =
      p.first_int_zero < 0 ? 0 : static_cast<std::size_t>(p.int_placeholders - p.first_int_zero);
  std::size_t lead = 0;
  while (lead < int_digits.size() && int_digits[lead] == '0' && int_digits.size() - lead > min_int) ++lead;
  int_digits.erase(0, lead);
  if (int_digits.size() < min_int) int_digits.insert(0, min_int - int_digits.size(), '0');
  // Fraction digits: trailing zeros only as far as the last "0" placeholder.
  const std::size_t min_frac = static_cast<std::size_t>(p.last_frac_zero + 1);
  while (frac_digits.size() > min_frac && frac_digits.back() == '0') frac_digits.pop_back();

  const bool group = p.thousands && !p.scientific;
  const int length = static_cast<int>(int_digits.size());
  const int offset = p.int_placeholders - length;  // Placeholder index of the first digit.
  std::string out = (minus && !rounded_zero) ? "-" : "";
  auto put_int_digit = [&](int j) {
    out += int_digits[static_cast<std::size_t>(j)];
    int remaining = length - 1 - j;
    if (group && remaining > 0 && remaining % 3 == 0) out += fs.ThousandSeparator;
  };
  int int_index = 0;
  int frac_index = 0;
  bool after_point = false;
  for (const Token& t : p.tokens) {
    switch (t.kind) {
      case TokenKind::kLiteral:
        out += t.text;
        break;
      case TokenKind::kZero:
      case TokenKind::kHash:
        if (!after_point) {
          if (int_index == 0) {
            for (int j = 0; j < -offset; ++j) put_int_digit(j);  // More digits than placeholders.
          }
          int j = int_index - offset;
          if (j >= 0 && j < length) put_int_digit(j);
          ++int_index;
        } else {
          if (frac_index < static_cast<int>(frac_digits.size())) {
            out += frac_digits[static_cast<std::size_t>(frac_index)];
          }
          ++frac_index;
        }
        break;
      case TokenKind::kPoint:
        if (p.int_placeholders == 0) {
          for (int j = 0; j < length; ++j) put_int_digit(j);
        }
        if (!frac_digits.empty()) out += fs.DecimalSeparator;
        after_point = true;
        break;
      case TokenKind::kExponent:
        out += t.text;
        out += ExponentDigits(exponent, t.exp_digits, t.plus);
        break;
    }
  }
  return out;
}

std::string FormatPrepared(const PreparedPattern& prepared, const DecimalNumber& value, int max_significant,
                           const FormatSettings& fs) {
  auto has = [&prepared](std::size_t i) { return prepared.present[i]; };
  std::size_t chosen = 0;
  if (value.IsZero() && has(2)) {
    chosen = 2;
  } else if (value.negative && !value.IsZero() && has(1)) {
    chosen = 1;
  }
  bool rounded_zero = false;
  std::string out = RenderSection(prepared.sections[chosen], value, max_significant,
                                  chosen == 0 && value.negative, fs, rounded_zero);
  if (rounded_zero && chosen != 2) {
    // A value that rounds to zero is written as zero: by the zero section, else by the first one without a sign.
    std::size_t zero_section = has(2) ? 2 : 0;
    if (zero_section != chosen || chosen == 0) {
      DecimalNumber zero;
      out = RenderSection(prepared.sections[zero_section], zero, max_significant, false, fs, rounded_zero);
    }
  }
  return out;
}

// Appends a value already rounded to the plain section's places, written by its layout.
void AppendPlainDecimal(const PreparedPattern& prepared, const DecimalNumber& value, const FormatSettings& fs,
                        std::string& out) {
  const ParsedSection& p = prepared.sections[0];
  char frac[18];
  for (int i = 0; i < p.frac_placeholders; ++i) frac[i] = DigitAt(value, value.exponent + i);
  const std::string_view frac_digits(frac, static_cast<std::size_t>(p.frac_placeholders));
  // The short way rounds to at most 18 significant digits, so the integer digits fit a small buffer.
  std::array<char, 32> integer;
  const int int_count = std::max(value.exponent, 0);
  if (int_count > static_cast<int>(integer.size())) {
    AppendPlain(p, *prepared.plain, IntegerDigits(value), frac_digits, value.negative, fs, out);
    return;
  }
  for (int i = 0; i < int_count; ++i) integer[static_cast<std::size_t>(i)] = DigitAt(value, i);
  AppendPlain(p, *prepared.plain, std::string_view(integer.data(), static_cast<std::size_t>(int_count)),
              frac_digits, value.negative, fs, out);
}

std::string FormatPattern(std::string_view pattern, const DecimalNumber& value, int max_significant,
                          int general_precision, const FormatSettings& fs) {
  if (pattern.empty()) return GeneralText(value, general_precision, 0, fs);
  return FormatPrepared(PreparedFor(pattern), value, max_significant, fs);
}

// Appends FormatFloat of a finite or non-finite double by a non-empty pattern's prepared form.
void AppendDoubleBy(const PreparedPattern& prepared, double value, const FormatSettings& settings, std::string& out) {
  if (!std::isfinite(value)) {
    out += NonFiniteText(value);
    return;
  }
  // The short way: the double rounded straight to the section's places. RenderSection's own rounding then keeps
  // every digit, and a value that rounds to zero is written as zero, as on the long way.
  DecimalNumber rounded;
  if (prepared.fixed_single &&
      detail::RoundedDecimalFromDouble(value, prepared.sections[0].frac_placeholders, rounded)) {
    if (prepared.plain) {
      AppendPlainDecimal(prepared, rounded, settings, out);
      return;
    }
    out += FormatPrepared(prepared, rounded, kDoubleSignificant, settings);
    return;
  }
  out += FormatPrepared(prepared, detail::DecimalFromDouble(value), kDoubleSignificant, settings);
}

std::string FormatDoubleBy(const PreparedPattern& prepared, double value, const FormatSettings& settings) {
  std::string out;
  AppendDoubleBy(prepared, value, settings, out);
  return out;
}

// Appends FormatFloat of an int64 by a non-empty pattern's prepared form.
void AppendInt64By(const PreparedPattern& prepared, std::int64_t value, const FormatSettings& settings,
                   std::string& out) {
  if (prepared.plain) {
    // Every digit of an int64 is kept; its fraction digits are zeros.
    const ParsedSection& p = prepared.sections[0];
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[24];
    const auto end = value == 0 ? digits : std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    static constexpr char kZeros[18] = {'0', '0', '0', '0', '0', '0', '0', '0', '0',
                                        '0', '0', '0', '0', '0', '0', '0', '0', '0'};
    AppendPlain(p, *prepared.plain, std::string_view(digits, static_cast<std::size_t>(end - digits)),
                std::string_view(kZeros, static_cast<std::size_t>(p.frac_placeholders)), value < 0, settings, out);
    return;
  }
  out += FormatPrepared(prepared, detail::DecimalFromInt64(value), kExactSignificant, settings);
}

std::string FormatInt64By(const PreparedPattern& prepared, std::int64_t value, const FormatSettings& settings) {
  std::string out;
  AppendInt64By(prepared, value, settings, out);
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view pattern, double value, const FormatSettings& settings) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (!pattern.empty()) return FormatDoubleBy(PreparedFor(pattern), value, settings);
  return FormatPattern(pattern, detail::DecimalFromDouble(value), kDoubleSignificant, 15, settings);
}

std::string FormatFloat(std::string_view pattern, double value) {
  return FormatFloat(pattern, value, *DefaultFormatSettingsSnapshot());
}

std::string FormatFloat(std::string_view pattern, std::int64_t value, const FormatSettings& settings) {
  if (!pattern.empty()) return FormatInt64By(PreparedFor(pattern), value, settings);
  return FormatPattern(pattern, detail::DecimalFromInt64(value), kExactSignificant, kExactGeneralPrecision, settings);
}

std::string FormatFloat(std::string_view pattern, std::int64_t value) {
  return FormatFloat(pattern, value, *DefaultFormatSettingsSnapshot());
}

std::string FormatFloat(std::string_view pattern, Currency value, const FormatSettings& settings) {
  return FormatPattern(pattern, detail::DecimalFromScaled(value.Units, 4), kExactSignificant, kExactGeneralPrecision,
                       settings);
}

std::string FormatFloat(std::string_view pattern, Currency value) {
  return FormatFloat(pattern, value, *DefaultFormatSettingsSnapshot());
}

std::string FormatCurr(std::string_view pattern, Currency value) { return FormatFloat(pattern, value); }

std::string FormatCurr(std::string_view pattern, Currency value, const FormatSettings& settings) {
  return FormatFloat(pattern, value, settings);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& settings) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  precision = std::clamp(precision, 1, kDoubleSignificant);
  digits = std::clamp(digits, 0, kDoubleSignificant);
  return FloatText(detail::DecimalFromDouble(value), format, precision, digits, settings);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, *DefaultFormatSettingsSnapshot());
}

std::string FloatToStr(double value, const FormatSettings& settings) {
  return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

std::string FloatToStr(double value) { return FloatToStr(value, *DefaultFormatSettingsSnapshot()); }

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const FormatSettings& settings) {
  DecimalNumber n = detail::DecimalFromScaled(value.Units, 4);
  digits = std::clamp(digits, 0, kDoubleSignificant);
  if (format == TFloatFormat::ffGeneral) {
    // Never scientific: every integer digit, up to four decimals.
    std::string out = n.negative && !n.IsZero() ? "-" : "";
    std::string integer = IntegerDigits(n);
    out += integer.empty() ? "0" : integer;
    std::string fraction = FractionDigits(n, 4);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += settings.DecimalSeparator + fraction;
    return out;
  }
  return FloatText(n, format, kExactGeneralPrecision + 4, digits, settings);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, *DefaultFormatSettingsSnapshot());
}

// --- FloatPattern ------------------------------------------------------------------------------------------------

struct FloatPattern::Prepared {
  std::string text;                         // The pattern as given.
  std::optional<PreparedPattern> prepared;  // Its parsed form; none for the empty pattern.
};

namespace {

std::shared_ptr<const FloatPattern::Prepared> MakePrepared(std::string_view pattern) {
  auto p = std::make_shared<FloatPattern::Prepared>();
  p->text.assign(pattern);
  if (!pattern.empty()) p->prepared.emplace(Prepare(pattern));
  return p;
}

}  // namespace

FloatPattern::FloatPattern() : prepared_(MakePrepared({})) {}
FloatPattern::FloatPattern(std::string_view pattern) : prepared_(MakePrepared(pattern)) {}
FloatPattern::~FloatPattern() = default;
FloatPattern::FloatPattern(const FloatPattern&) = default;
FloatPattern& FloatPattern::operator=(const FloatPattern&) = default;

const std::string& FloatPattern::Pattern() const { return prepared_->text; }

std::string FloatPattern::Format(double value, const FormatSettings& settings) const {
  if (!prepared_->prepared) return FormatFloat(std::string_view(), value, settings);
  return FormatDoubleBy(*prepared_->prepared, value, settings);
}

std::string FloatPattern::Format(std::int64_t value, const FormatSettings& settings) const {
  if (!prepared_->prepared) return FormatFloat(std::string_view(), value, settings);
  return FormatInt64By(*prepared_->prepared, value, settings);
}

void FloatPattern::AppendTo(std::string& out, double value, const FormatSettings& settings) const {
  if (!prepared_->prepared) {
    out += FormatFloat(std::string_view(), value, settings);
    return;
  }
  AppendDoubleBy(*prepared_->prepared, value, settings, out);
}

void FloatPattern::AppendTo(std::string& out, std::int64_t value, const FormatSettings& settings) const {
  if (!prepared_->prepared) {
    out += FormatFloat(std::string_view(), value, settings);
    return;
  }
  AppendInt64By(*prepared_->prepared, value, settings, out);
}

}  // namespace orvelle::rtl
