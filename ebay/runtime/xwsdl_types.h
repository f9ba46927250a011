// The simple values of the schema: a W3C text plus a null flag, with typed getters and setters.
//
// Every simple value holds the text that travels in XML, always trimmed of leading and trailing blanks and control
// characters, and a null flag. A new value is null; SetW3CStringValue and every typed setter make it non-null; only
// Clear makes it null again. Reading a null value (W3CStringValue, a typed Value, Decode, AddToDateTime) raises
// rtl::Exception "<class name> is Null". The typed getters convert the text on each access, independent of any
// locale; a text that is not a number raises rtl::EConvertError from the number getters. The TryGetValue forms give
// a default for a null value but let conversion errors through.
//
// The classes here are the bases of the generated builtin wrappers; each has constant class information without a
// TypeId, so it is created only through a generated class.
//
// Thread safety: a value is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ebay/runtime/schema_date_time.h"
#include "ebay/runtime/xwsdl_class.h"

namespace orvelle::ebay {

class TXWSDLType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLType(const XWSDLClassInfo& info) : TXWSDLClass(info) {}

  // The W3C text. Raises the null error when the value is null.
  virtual std::string W3CStringValue() const;
  // Stores `value` trimmed of leading and trailing blanks and control characters; the value becomes non-null.
  virtual void SetW3CStringValue(std::string_view value);

  // Makes the value null with an empty text and ValueIsXML false, and clears the value's attribute elements (so a
  // reused amount does not keep its currency). Xmlns stays.
  void Clear() override;
  bool IsNull() const override { return !w3c_value_; }

  // When true the XML writer inserts the text as parsed XML instead of as text.
  bool ValueIsXML() const { return ValueIsXMLFlag(); }
  void SetValueIsXML(bool value_is_xml) { SetValueIsXMLFlag(value_is_xml); }

 protected:
  // Raises rtl::Exception "<class name> is Null".
  [[noreturn]] void RaiseNull() const;

 private:
  // The trimmed text; null while the value is null. Held apart so that the many values of a tree that stay null
  // cost one pointer each.
  std::unique_ptr<std::string> w3c_value_;
};

class TXWSDLString : public TXWSDLType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLString(const XWSDLClassInfo& info) : TXWSDLType(info) {}

  // The text (W3CStringValue); raises the null error.
  virtual std::string GetValue() const { return W3CStringValue(); }
  // Stores the text through SetW3CStringValue (so an enumeration's check applies).
  virtual void SetValue(std::string_view value) { SetW3CStringValue(value); }
  std::string Value() const { return GetValue(); }

  // `v` := the text and true, or `v` := default_value and false when null.
  bool TryGetValue(std::string& v, std::string_view default_value) const;
  std::string TryGetValue(std::string_view default_value) const;
};

class TXWSDLAnyURI : public TXWSDLString {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLAnyURI(const XWSDLClassInfo& info) : TXWSDLString(info) {}
};

class TXWSDLToken : public TXWSDLString {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLToken(const XWSDLClassInfo& info) : TXWSDLString(info) {}
};

class TXWSDLTime : public TXWSDLString {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLTime(const XWSDLClassInfo& info) : TXWSDLString(info) {}
};

class TXWSDLDate : public TXWSDLString {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLDate(const XWSDLClassInfo& info) : TXWSDLString(info) {}
};

class TXWSDLBoolean : public TXWSDLType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLBoolean(const XWSDLClassInfo& info) : TXWSDLType(info) {}

  // True when the text in lower case is "true"; every other text ("1" included) is false.
  bool Value() const;
  // Stores "true" or "false".
  void SetValue(bool value);
  bool TryGetValue(bool& v, bool default_value) const;
  bool TryGetValue(bool default_value) const;
};

class TXWSDLInt : public TXWSDLType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLInt(const XWSDLClassInfo& info) : TXWSDLType(info) {}

  // The text as a 32-bit integer; rtl::EConvertError when it is not one.
  std::int32_t Value() const;
  void SetValue(std::int32_t value);
  bool TryGetValue(std::int32_t& v, std::int32_t default_value) const;
  std::int32_t TryGetValue(std::int32_t default_value) const;
};

class TXWSDLInteger : public TXWSDLInt {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLInteger(const XWSDLClassInfo& info) : TXWSDLInt(info) {}
};

class TXWSDLPositiveInteger : public TXWSDLInt {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLPositiveInteger(const XWSDLClassInfo& info) : TXWSDLInt(info) {}
};

class TXWSDLLong : public TXWSDLType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLLong(const XWSDLClassInfo& info) : TXWSDLType(info) {}

  // The text as a 64-bit integer; rtl::EConvertError when it is not one.
  std::int64_t Value() const;
  void SetValue(std::int64_t value);
  bool TryGetValue(std::int64_t& v, std::int64_t default_value) const;
  std::int64_t TryGetValue(std::int64_t default_value) const;
};

class TXWSDLSingle : public TXWSDLType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLSingle(const XWSDLClassInfo& info) : TXWSDLType(info) {}

  // The text as a float rounded to 32 bits; rtl::EConvertError when it is not a float.
  float Value() const;
  // Stores the float text (FloatToW3CString) of the value widened to double: 0.1f is "0.100000001490116".
  void SetValue(float value);
  bool TryGetValue(float& v, float default_value) const;
  float TryGetValue(float default_value) const;
};

class TXWSDLFloat : public TXWSDLSingle {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLFloat(const XWSDLClassInfo& info) : TXWSDLSingle(info) {}
};

class TXWSDLDouble : public TXWSDLType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLDouble(const XWSDLClassInfo& info) : TXWSDLType(info) {}

  // The text as a double; rtl::EConvertError when it is not a float.
  double Value() const;
  // Stores the float text (FloatToW3CString): 12 is "12.0", 12.5 is "12.5".
  void SetValue(double value);
  bool TryGetValue(double& v, double default_value) const;
  double TryGetValue(double default_value) const;
};

class TXWSDLDecimal : public TXWSDLDouble {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLDecimal(const XWSDLClassInfo& info) : TXWSDLDouble(info) {}
};

class TXWSDLDateTime : public TXWSDLType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLDateTime(const XWSDLClassInfo& info) : TXWSDLType(info) {}

  // W3CStringToDateTime of the text (0 for a text that is not a date-time); raises the null error.
  TDateTime AsGMTDateTime() const;
  // Stores DateTimeToW3CString of the value.
  void SetAsGMTDateTime(TDateTime value);
  // The GMT value shifted to local time by the rules in force on its date.
  TDateTime AsLocalDateTime() const;
  void SetAsLocalDateTime(TDateTime value);

  bool TryGetGMTValue(TDateTime& v, TDateTime default_value) const;
  TDateTime TryGetGMTValue(TDateTime default_value) const;
  bool TryGetLocalValue(TDateTime& v, TDateTime default_value) const;
  TDateTime TryGetLocalValue(TDateTime default_value) const;
};

// The eight parts of a duration, each a 16-bit unsigned number. Sign is 0 for a positive, 1 for a negative duration.
struct TDurationParts {
  std::uint16_t Sign = 0;
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint16_t MilliSecond = 0;

  friend bool operator==(const TDurationParts&, const TDurationParts&) = default;
};

// A duration text such as "P1DT2H0S" or "-PT1.500S".
class TXWSDLDuration : public TXWSDLString {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TXWSDLDuration(const XWSDLClassInfo& info) : TXWSDLString(info) {}

  // The parts of the text (case-insensitive). The milliseconds are the first three fraction digits of the seconds
  // ("6.3S" gives 300). Raises the null error; rtl::Exception "Unknown W3C Duration Format" when the date part does
  // not begin with "P" (after an optional "-"); rtl::EConvertError when a number does not fit 16 bits or the seconds
  // are malformed.
  TDurationParts Decode() const;
  // Stores the text of the parts: "P", a "-" in front when Sign is not 0, then Year "Y", Month "M", Day "D" (each
  // only when not 0), "T", Hour "H", Minute "M" (each only when not 0), the seconds always, "." and three digits
  // when MilliSecond is not 0, and "S". All zero gives "PT0S".
  void Encode(const TDurationParts& parts);
  // `dt` moved by the duration: calendar years and months first, then days, hours, minutes, seconds and
  // milliseconds; backwards for a negative duration. Raises what Decode raises.
  TDateTime AddToDateTime(TDateTime dt) const;
  // Stores the duration from `from_dt` to `to_dt` in whole calendar years and months (counted so that adding them
  // never passes `to_dt`), then days, hours, minutes, seconds and milliseconds; negative when to_dt < from_dt.
  // Raises rtl::EConvertError (and stores nothing) when either value is not a date-time of 0001..9999 (NaN, an
  // infinity, a value far outside the calendar).
  void FromDateTimeDiff(TDateTime from_dt, TDateTime to_dt);

  // The text of the parts as Encode stores it.
  static std::string FormatDuration(const TDurationParts& parts);
};

}  // namespace orvelle::ebay
