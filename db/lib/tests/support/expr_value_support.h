// Test helpers for values in expression nodes: a compact description of a value (type, content, null flag,
// decimals) that fills a node, and a text rendering of a node's value for expectations.
//
// Rendering: NULL for a null node; TRUE/FALSE for booleans (any other stored value shows as its number); integers,
// dates (day numbers) and times (milliseconds) in decimal; floats and time stamps in the shortest round-trip form;
// a BCD as its exact value with the record's own number of places ("3.33"); texts in single quotes.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db::test {


struct V {
  uint8_t type = kDataTypeUnknown;
  std::variant<int64_t, double, std::string> value = int64_t{0};
  bool is_null = false;
  uint8_t decimals = 0;  // BCD: the value is a currency count (x 10,000) written with these places.
};

inline V Int(int64_t v) { return {kDataTypeInteger, v}; }
inline V Small(int64_t v) { return {kDataTypeSmallInt, v}; }
inline V Word(int64_t v) { return {kDataTypeWord, v}; }
inline V Large(int64_t v) { return {kDataTypeLargeInt, v}; }
inline V Bool(bool v) { return {kDataTypeBoolean, int64_t{v ? 1 : 0}}; }
inline V Flt(double v) { return {kDataTypeFloat, v}; }
inline V Stamp(double v) { return {kDataTypeTimeStamp, v}; }
inline V Time(int64_t msecs) { return {kDataTypeTime, msecs}; }
inline V Dec(int64_t units, uint8_t decimals) { return {kDataTypeBcd, units, false, decimals}; }
inline V Str(std::string v) { return {kDataTypeString, std::move(v)}; }
inline V Bytes(std::string v) { return {kDataTypeBytes, std::move(v)}; }
inline V Null(uint8_t type) { return {type, int64_t{0}, true}; }
inline V Untyped() { return {kDataTypeUnknown, int64_t{0}}; }

// The engine's day number (0001-01-01 is day 1) of a calendar date.
inline int64_t DayNumber(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days(year{y} / month{m} / day{d}).time_since_epoch().count() + 719'163;
}
inline V Date(int y, unsigned m, unsigned d) { return {kDataTypeDate, DayNumber(y, m, d)}; }

// Fills a node from a description: type, size, decimals, value, null flag. A null value leaves a zeroed buffer.
inline void Fill(TZODAVEExprToken& t, const V& v) {
  t.SetDataType(v.type);
  t.SetDataDecimals(v.decimals);
  int32_t size = FixedDataTypeSize(v.type);
  if (const auto* text = std::get_if<std::string>(&v.value)) {
    size = static_cast<int32_t>(text->size()) + (v.type == kDataTypeBytes ? 0 : 1);
  }
  t.SetDataSize(size == 0 ? 2 : size);
  std::memset(t.Value(), 0, static_cast<std::size_t>(t.ValueBufferSize()));
  t.SetIsNull(v.is_null);
  if (v.is_null) return;
  uint8_t* out = t.Value();
  if (const auto* text = std::get_if<std::string>(&v.value)) {
    std::memcpy(out, text->data(), text->size());
  } else if (const auto* d = std::get_if<double>(&v.value)) {
    std::memcpy(out, d, 8);
  } else {
    const int64_t n = std::get<int64_t>(v.value);
    if (v.type == kDataTypeBcd) {
      CurrencyToBcdBytes(rtl::Currency::FromUnits(n), out, v.decimals);
    } else {
      std::memcpy(out, &n, static_cast<std::size_t>(FixedDataTypeSize(v.type) == 0 ? 2 : FixedDataTypeSize(v.type)));
    }
  }
}

// A result node typed as the verifier would type it; the buffer is filled with 0xEE so untouched bytes show.
inline void PrepareResult(TZODAVEExprToken& t, uint8_t type, uint8_t decimals = 0, int32_t size = 0) {
  t.SetDataType(type);
  t.SetDataDecimals(decimals);
  t.SetDataSize(size != 0 ? size : FixedDataTypeSize(type));
  std::memset(t.Value(), 0xEE, static_cast<std::size_t>(t.ValueBufferSize()));
  t.SetIsNull(false);
}

inline std::string ShortestDouble(double d) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

inline std::string BcdText(const uint8_t* bytes) {
  const int places = bytes[1] & 0x3F;
  const int64_t units = BcdBytesToCurrency(bytes).Units;
  std::string digits = std::to_string(units < 0 ? -static_cast<uint64_t>(units) : static_cast<uint64_t>(units));
  while (digits.size() < 5) digits.insert(0, "0");
  std::string text = digits.substr(0, digits.size() - 4);
  if (places > 0) text += "." + digits.substr(digits.size() - 4, static_cast<std::size_t>(std::min(places, 4)));
  return (units < 0 ? "-" : "") + text;
}

inline std::string Describe(const TZODAVEExprToken& t) {
  if (t.IsNull()) return "NULL";
  const uint8_t* v = t.Value();
  const auto load = [v](auto zero) {
    decltype(zero) x;
    std::memcpy(&x, v, sizeof x);
    return x;
  };
  switch (t.DataType()) {
    case kDataTypeBoolean: {
      const auto b = load(uint16_t{});
      return b == 1 ? "TRUE" : (b == 0 ? "FALSE" : std::to_string(b));
    }
    case kDataTypeSmallInt: return std::to_string(load(int16_t{}));
    case kDataTypeWord: return std::to_string(load(uint16_t{}));
    case kDataTypeInteger:
    case kDataTypeDate:
    case kDataTypeTime:
      return std::to_string(load(int32_t{}));
    case kDataTypeLargeInt: return std::to_string(load(int64_t{}));
    case kDataTypeFloat:
    case kDataTypeTimeStamp:
      return ShortestDouble(load(double{}));
    case kDataTypeBcd: return BcdText(v);
    case kDataTypeString:
    case kDataTypeBlob:
      return "'" + std::string(reinterpret_cast<const char*>(v), strnlen(reinterpret_cast<const char*>(v),
                                                                           static_cast<std::size_t>(t.DataSize()))) +
             "'";
    default: return "?";
  }
}

}  // namespace orvelle::db::test
