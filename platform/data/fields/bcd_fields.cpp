/*
 * Implements two decimal fields that differ in what they exchange with the record buffer:
 * TBCDField passes a Currency, TFMTBCDField the BCD bytes. The integer and variant accessors are
 * written once in TBCDField on top of GetAsCurrency and SetAsCurrencyValue. Because TFMTBCDField
 * overrides these two, the inherited accessors work for it as well, but with the four decimals of
 * a Currency.
 */
#include "platform/data/fields/bcd_fields.h"

#include <algorithm>
#include <cstring>

#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/value_convert.h"
#include "platform/data/variant_access.h"

namespace orvelle::data {

namespace {
rtl::Currency DoubleToCurrency(double value) { return rtl::Currency::FromDouble(value); }
}  // namespace

TBCDField::TBCDField() : TBCDField(ftBCD) {}

TBCDField::TBCDField(TFieldType type) : TField(type) {
  TField::SetSize(4);
  SetAlignment(taRightJustify);
}

void TBCDField::SetSize(int size) {
  // 0 and 32 are both accepted; TFMTBCDField inherits this limit.
  if (size < 0 || size > 32) DatabaseError(msg::kInvalidFieldSize);
  TField::SetSize(size);
}

rtl::Currency TBCDField::GetAsCurrency() const {
  rtl::Currency value;
  if (!GetData(&value, false)) return {};
  return value;
}

void TBCDField::SetAsCurrencyValue(rtl::Currency value) { SetData(&value, false); }

std::string TBCDField::GetAsString() const {
  // Null gives an empty text here, while GetAsCurrency answers a default Currency, so only the
  // text tells null from zero.
  rtl::Currency value;
  if (!GetData(&value, false)) return {};
  return convert::CurrencyToText(value);
}

void TBCDField::SetAsStringValue(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  SetAsCurrencyValue(convert::TextToCurrency(value));
}

std::int32_t TBCDField::GetAsInteger() const {
  std::int64_t v = GetAsLargeInt();
  // The check comes after rounding: 2147483647.5 rounds to the even 2147483648 and is out of
  // range.
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<std::int32_t>(v);
}
// Widened before the multiplication, since 300000 * 10000 already exceeds 32 bits.
void TBCDField::SetAsIntegerValue(std::int32_t value) { SetAsCurrencyValue(rtl::Currency::FromUnits(std::int64_t{value} * 10000)); }
std::int64_t TBCDField::GetAsLargeInt() const {
  // Rounded on the exact units, half to even: a double holds only 15 to 16 digits of a large amount.
  std::int64_t units = GetAsCurrency().Units;
  std::int64_t whole = units / 10000;
  std::int64_t rest = units % 10000;  // same sign as units
  std::int64_t magnitude = rest < 0 ? -rest : rest;
  // 2.5 is 25000 units: whole 2, rest 5000, and 2 is even, so it stays 2; 3.5 becomes 4. The
  // direction comes from units because whole can be 0: -0.6 has whole 0 and must become -1.
  if (magnitude > 5000 || (magnitude == 5000 && whole % 2 != 0)) whole += units < 0 ? -1 : 1;
  return whole;
}
void TBCDField::SetAsLargeIntValue(std::int64_t value) {
  // The largest whole amount whose product with 10000 still fits in 64 bits; the check must
  // precede the multiplication.
  if (value > 922337203685477 || value < -922337203685477) AccessError("Currency");
  SetAsCurrencyValue(rtl::Currency::FromUnits(value * 10000));
}
double TBCDField::GetAsFloat() const { return GetAsCurrency().ToDouble(); }
void TBCDField::SetAsFloatValue(double value) { SetAsCurrencyValue(DoubleToCurrency(value)); }
Variant TBCDField::GetAsVariant() const { return var::FromCurrency(GetAsCurrency()); }
void TBCDField::SetVarValue(const Variant& value) { SetAsCurrencyValue(var::ToCurrency(value)); }

TFMTBCDField::TFMTBCDField() : TBCDField(ftFMTBcd) { SetPrecision(15); }

bool TFMTBCDField::GetBcd(rtl::Bcd& value) const {
  std::uint8_t bytes[rtl::Bcd::kSize] = {};
  // On null the caller's value is left untouched, so the result has to be tested before it is
  // used.
  if (!GetData(bytes)) return false;
  value = rtl::Bcd::FromBytes(bytes);
  return true;
}

void TFMTBCDField::SetBcd(const rtl::Bcd& value) { SetData(value.ToBytes().data()); }

std::string TFMTBCDField::GetAsString() const {
  rtl::Bcd bcd;
  if (!GetBcd(bcd)) return {};
  return rtl::BcdToStr(bcd);
}

void TFMTBCDField::SetAsStringValue(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // Goes straight from text to BCD, so decimals beyond the four of a Currency are not lost on the
  // way.
  SetBcd(rtl::StrToBcd(value));
}

double TFMTBCDField::GetAsFloat() const {
  rtl::Bcd bcd;
  if (!GetBcd(bcd)) return 0;
  return rtl::BcdToDouble(bcd);
}

// Passes through Currency, so at most four decimals reach the BCD, whatever Size allows.
void TFMTBCDField::SetAsFloatValue(double value) { SetAsCurrencyValue(DoubleToCurrency(value)); }

rtl::Currency TFMTBCDField::GetAsCurrency() const {
  rtl::Bcd bcd;
  if (!GetBcd(bcd)) return {};
  return rtl::BcdToCurrency(bcd);
}

void TFMTBCDField::SetAsCurrencyValue(rtl::Currency value) {
  int precision = Precision() > 0 ? Precision() : 32;
  // Places cannot exceed the digits: with Precision 3 and Size 4 the BCD is made with 3 places. A
  // Precision of 0 or less counts as 32 digits.
  SetBcd(rtl::CurrencyToBcd(value, precision, std::clamp(Size(), 0, precision)));
}

}  // namespace orvelle::data
