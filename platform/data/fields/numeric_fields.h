// Number fields. Integer kinds: TSmallintField (int16), TWordField (uint16), TIntegerField (int32), TAutoIncField
// (int32, read-only for users by default), TLongWordField (uint32), TLargeintField (int64). Floating kinds:
// TFloatField (double, with the Currency display flag), TCurrencyField (double, money), TSingleField (float).
// Integer fields check MinValue/MaxValue when set (both 0: no check) and the range of their native type.
#pragma once

#include <cstdint>

#include "platform/data/field.h"

namespace orvelle::data {

class TNumericField : public TField {
 public:
  using TField::TField;
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string value) { display_format_ = std::move(value); }
  const std::string& EditFormat() const { return edit_format_; }
  void SetEditFormat(std::string value) { edit_format_ = std::move(value); }
  std::string DisplayText() const override;

 private:
  std::string display_format_;  // FormatFloat pattern of DisplayText; empty: AsString.
  std::string edit_format_;     // Pattern for editing.
};

// Base of the integer kinds; the native width and signedness come from the data type.
class TIntegerField : public TNumericField {
 public:
  TIntegerField();
  int DataSize() const override;
  std::int64_t MinValue() const { return min_value_; }
  void SetMinValue(std::int64_t value) { min_value_ = value; }
  std::int64_t MaxValue() const { return max_value_; }
  void SetMaxValue(std::int64_t value) { max_value_ = value; }

 protected:
  explicit TIntegerField(TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t value) override { SetInt(value); }
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(std::int64_t value) override { SetInt(value); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  rtl::Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(rtl::Currency value) override;
  bool GetAsBoolean() const override { return GetAsLargeInt() != 0; }
  void SetAsBooleanValue(bool value) override { SetInt(value ? 1 : 0); }
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  int DefaultDisplayWidth() const override { return 11; }

  // Reads the value; false when null.
  bool GetInt(std::int64_t& value) const;
  // Checks the range, then writes.
  void SetInt(std::int64_t value);

 private:
  std::int64_t min_value_ = 0;  // Lower bound (with max 0 and min 0: the native range only).
  std::int64_t max_value_ = 0;  // Upper bound.
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint) {}
};
class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord) {}
};
class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField();
};
class TLongWordField : public TIntegerField {
 public:
  TLongWordField() : TIntegerField(ftLongWord) {}
};
class TShortintField : public TIntegerField {
 public:
  TShortintField() : TIntegerField(ftShortint) {}
};
class TByteField : public TIntegerField {
 public:
  TByteField() : TIntegerField(ftByte) {}
};
class TLargeintField : public TIntegerField {
 public:
  TLargeintField() : TIntegerField(ftLargeint) {}

 protected:
  int DefaultDisplayWidth() const override { return 15; }
};

// ftFloat (double), ftCurrency (double with the money flag) and ftSingle (float).
class TFloatField : public TNumericField {
 public:
  TFloatField();
  int DataSize() const override { return DataType() == ftSingle ? 4 : 8; }
  // Display the value as money (set for ftCurrency).
  bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }
  // Significant digits of the text form (15 by default, 7 for single).
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  double MinValue() const { return min_value_; }
  void SetMinValue(double value) { min_value_ = value; }
  double MaxValue() const { return max_value_; }
  void SetMaxValue(double value) { max_value_ = value; }

 protected:
  explicit TFloatField(TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t value) override { SetAsFloatValue(value); }
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(std::int64_t value) override { SetAsFloatValue(static_cast<double>(value)); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  rtl::Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(rtl::Currency value) override { SetAsFloatValue(value.ToDouble()); }
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  int DefaultDisplayWidth() const override { return 10; }

  bool GetDouble(double& value) const;

 private:
  bool currency_ = false;   // Money display.
  int precision_ = 15;      // Significant digits.
  double min_value_ = 0;    // Range (both 0: none).
  double max_value_ = 0;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField();
};

class TSingleField : public TFloatField {
 public:
  TSingleField();
};

}  // namespace orvelle::data
