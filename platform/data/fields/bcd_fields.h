// Decimal fields, native value the runtime's 34-byte BCD record.
//   TBCDField (ftBCD): the framework's value is a Currency (four decimals); Size is the number of places,
//     Precision the number of digits, the Currency flag asks for money display.
//   TFMTBCDField (ftFMTBcd): the value is the BCD itself (up to 64 digits), read as text or converted.
#pragma once

#include "platform/data/field.h"
#include "platform/rtl/bcd.h"

namespace orvelle::data {

class TBCDField : public TField {
 public:
  TBCDField();
  int DataSize() const override { return static_cast<int>(rtl::Bcd::kSize); }
  void SetSize(int size) override;
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool value) { currency_ = value; }

 protected:
  explicit TBCDField(TFieldType type);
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
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  int DefaultDisplayWidth() const override { return precision_ > 0 ? precision_ + 2 : 10; }

 private:
  int precision_ = 0;     // Digits; 0: unspecified.
  bool currency_ = false; // Money display.
};

class TFMTBCDField : public TBCDField {
 public:
  TFMTBCDField();
  // The value as the BCD record; false when null.
  bool GetBcd(rtl::Bcd& value) const;
  void SetBcd(const rtl::Bcd& value);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double value) override;
  rtl::Currency GetAsCurrency() const override;
  void SetAsCurrencyValue(rtl::Currency value) override;
};

}  // namespace orvelle::data
