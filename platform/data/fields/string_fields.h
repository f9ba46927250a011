// Text fields: TStringField (ftString, ftFixedChar), TWideStringField (ftWideString) and TGuidField (ftGuid).
// The native value is UTF-8 text, zero-terminated, in Size + 1 bytes. A value longer than Size bytes is cut at a
// character boundary. A fixed-length field (FixedChar) reads without its trailing blanks.
#pragma once

#include "platform/data/field.h"

namespace orvelle::data {

class TStringField : public TField {
 public:
  TStringField();
  TStringField* AsStringField() override { return this; }
  int DataSize() const override { return Size() + 1; }
  void SetSize(int size) override;
  bool FixedChar() const { return fixed_char_; }
  void SetFixedChar(bool value);
  // Whether an empty text is stored as null (default false: "" stays an empty text).
  bool EmptyAsNull() const { return empty_as_null_; }
  void SetEmptyAsNull(bool value) { empty_as_null_ = value; }

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  std::int32_t GetAsInteger() const override;
  void SetAsIntegerValue(std::int32_t value) override;
  std::int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(std::int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  rtl::Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(rtl::Currency value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  double GetAsDateTime() const override;
  void SetAsDateTimeValue(double value) override;
  std::string GetAsBytes() const override { return GetAsString(); }
  void SetAsBytesValue(std::string_view value) override { SetAsStringValue(value); }
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  int DefaultDisplayWidth() const override { return Size(); }

  // Reads the text; false when null.
  bool GetValue(std::string& value) const;

 private:
  bool fixed_char_ = false;     // Fixed-length text (ftFixedChar).
  bool empty_as_null_ = false;  // "" is stored as null.
};

class TWideStringField : public TStringField {
 public:
  TWideStringField();
};

// A GUID in brace form, 38 characters ("{8-4-4-4-12}").
class TGuidField : public TStringField {
 public:
  TGuidField();
  void SetSize(int size) override;
};

}  // namespace orvelle::data
