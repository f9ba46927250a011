// Variant: a value of one of the platform's variant types, with the platform's conversions between them.
//
// Types and their VarType codes: Empty (0, the default), Null (1), Smallint (2, int16), Integer (3, int32),
// Single (4, float), Double (5), Currency (6), Date (7, TDateTime), Boolean (11), ShortInt (16, int8), Byte (17,
// uint8), Word (18, uint16), LongWord (19, uint32), Int64 (20), UInt64 (21), String (0x0100, UTF-8 text), and
// arrays (varArray | element type): arrays of variants with bounds 0..n-1 (varArray | varVariant, for multi-field
// Locate/Lookup and parameter lists) and byte arrays (varArray | varByte, for binary values).
//
// Conversions (the As... members and VarAsType) follow the platform:
// - Empty converts to 0, 0.0, false, the zero date and "" ; Null converts to nothing and raises (VarToStr gives "").
// - Numbers convert among each other; floats to integers round half to even; out of range raises.
// - Booleans are -1 (true) and 0 as numbers, "Wahr"/"Falsch" as text; a number is true when not 0; a text is
//   true for "True"/"Wahr", false for "False"/"Falsch" (without case) or else by its number.
// - Numbers and dates become text with the default FormatSettings (IntToStr, FloatToStr, CurrToStr,
//   DateTimeToStr); text becomes a number or date by the default FormatSettings (integers also accept "$" and "0x"
//   hex; an integer conversion also accepts a float text and rounds).
// - Byte arrays convert to and from String byte for byte; arrays of variants convert to nothing else.
// Every failed conversion raises EVariantTypeCastError "Variante des Typs (%s) konnte nicht in Typ (%s) konvertiert
// werden" with the type names of VarTypeAsText.
//
// Thread safety: a Variant is a value; distinct Variants may be used by distinct threads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace orvelle::rtl {

using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

// The relation of two variants (VarCompareValue).
enum class TVariantRelationship : std::uint8_t { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
using enum TVariantRelationship;

class Variant {
 public:
  // Empty.
  Variant() = default;
  static Variant Null();
  static Variant Empty() { return Variant(); }

  Variant(bool value);                // NOLINT(google-explicit-constructor) varBoolean
  Variant(signed char value);         // NOLINT varShortInt
  Variant(short value);               // NOLINT varSmallint
  Variant(int value);                 // NOLINT varInteger
  Variant(long value);                // NOLINT varInt64
  Variant(long long value);           // NOLINT varInt64
  Variant(unsigned char value);       // NOLINT varByte
  Variant(unsigned short value);      // NOLINT varWord
  Variant(unsigned int value);        // NOLINT varLongWord
  Variant(unsigned long value);       // NOLINT varUInt64
  Variant(unsigned long long value);  // NOLINT varUInt64
  Variant(float value);               // NOLINT varSingle
  Variant(double value);              // NOLINT varDouble
  Variant(Currency value);            // NOLINT varCurrency
  Variant(char value);                // NOLINT varString of one byte
  Variant(const char* value);         // NOLINT varString (nullptr: "")
  Variant(std::string value);         // NOLINT varString
  Variant(std::string_view value);    // NOLINT varString
  // A varDate value.
  static Variant FromDateTime(TDateTime value);
  // A byte array (varArray | varByte) of the bytes of `bytes`.
  static Variant FromBytes(std::string_view bytes);
  // An array of variants (varArray | varVariant) with bounds 0..size-1.
  static Variant Array(std::vector<Variant> items);

  // Makes this the varString `value` (as Variant(value) would), reusing the room of the text it held: a caller
  // that reads many texts into one variant allocates only when a text outgrows the ones before.
  void SetString(std::string_view value);

  // Exchanges the values of two variants, their texts' room included.
  void swap(Variant& other) noexcept;

  Variant(const Variant&) = default;
  Variant(Variant&&) noexcept = default;
  Variant& operator=(const Variant&) = default;
  Variant& operator=(Variant&&) noexcept = default;
  ~Variant() = default;

  // The VarType code.
  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return (type_ & varArray) != 0; }

  // Conversions; see the rules above. Raise EVariantTypeCastError.
  std::string AsString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  std::uint64_t AsUInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  // The bytes of a byte array or a string (other types: AsString()).
  std::string AsBytes() const;

  // Arrays: the number of elements, and element i as a variant (a byte of a byte array as varByte).
  // REQUIRES: IsArray(). Raise EVariantTypeCastError ("Variant array index out of bounds") outside 0..count-1.
  int ArrayCount() const;
  Variant ArrayItem(int index) const;
  void SetArrayItem(int index, const Variant& value);
  const std::vector<Variant>& ArrayItems() const { return items_; }

  // Exact equality of type and value (not the platform's comparison: see VarSameValue). Floats compare by value.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  TVarType type_ = varEmpty;
  union {
    std::int64_t i64;   // every signed integer type, Currency units
    std::uint64_t u64;  // every unsigned integer type
    double dbl;         // varDouble, varDate
    float sgl;          // varSingle
    bool b;             // varBoolean
  } v_{.i64 = 0};
  std::string text_;              // varString; the bytes of a byte array
  std::vector<Variant> items_;    // varArray | varVariant
};

// The VarType code of `v`.
inline TVarType VarType(const Variant& v) { return v.VarType(); }
bool VarIsNull(const Variant& v);
bool VarIsEmpty(const Variant& v);
// Empty or null.
bool VarIsClear(const Variant& v);
bool VarIsArray(const Variant& v);
// An integer, float, currency type (not date, not boolean).
bool VarIsNumeric(const Variant& v);
bool VarIsStr(const Variant& v);
// Converts `v` to type `type` (a scalar VarType or varString); raises EVariantTypeCastError.
Variant VarAsType(const Variant& v, TVarType type);
// The text of `v`; "" for Null.
std::string VarToStr(const Variant& v);
// The text of `v`; `default_text` for Null.
std::string VarToStrDef(const Variant& v, std::string_view default_text);
// The platform's type name ("Empty", "Null", "Integer", "String", "Array Variant", ...).
std::string VarTypeAsText(TVarType type);

// An array of variants with bounds 0..n-1.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(std::vector<Variant> values);
// Bounds of dimension 1 of an array: 0 and count-1. Raise EVariantTypeCastError for non-arrays.
int VarArrayLowBound(const Variant& v, int dim = 1);
int VarArrayHighBound(const Variant& v, int dim = 1);
// 1 for arrays, 0 otherwise.
int VarArrayDimCount(const Variant& v);

// Compares two values the platform's way: Empty equals only Empty, Null only Null, and either against another value
// is vrNotEqual; numbers (and booleans, dates) compare numerically; texts with the locale-aware AnsiCompareStr;
// a text against a number compares as numbers (the text converted; raises EVariantTypeCastError when it is none).
// Arrays compare element by element (vrNotEqual when the counts differ).
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// VarCompareValue(a, b) == vrEqual.
bool VarSameValue(const Variant& a, const Variant& b);

}  // namespace orvelle::rtl
