/*
 * Translates single fixed-size parameter values between TZODAVEParam and little-endian bytes, and
 * engine type codes back into parameter types. FixedParamValueSize is the gate for both
 * directions: 0 marks a type without a layout, and the encode and decode switches cover the types
 * it gives a size. DecodeParamValue sets only the value, so a caller that wants the type changed
 * as well calls SetParamTypeKeepingValue first.
 */
#include "db/components/params/param_values.h"

#include "db/components/params/params.h"
#include "db/components/engine/type_mappings.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/value_convert.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/bcd.h"

namespace orvelle::db {

using enum data::TFieldType;
namespace var = data::var;
namespace convert = data::convert;

namespace {
constexpr uint8_t kBcdPlaces = 4;
}  // namespace

int32_t FixedParamValueSize(data::TFieldType type) {
  switch (type) {
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return static_cast<int32_t>(rtl::Bcd::kSize);
    default: return 0;
  }
}

void EncodeParamValue(const TZODAVEParam& param, uint8_t* dest) {
  switch (param.DataType()) {
    case ftSmallint: PutLittleEndian<int16_t>(dest, static_cast<int16_t>(param.AsInteger())); break;
    // Written and read back unsigned: 40000 is stored as 0x9C40 and returns as 40000, where the
    // signed form would give -25536.
    case ftWord: PutLittleEndian<uint16_t>(dest, static_cast<uint16_t>(param.AsInteger())); break;
    case ftBoolean: PutLittleEndian<int16_t>(dest, param.AsBoolean() ? 1 : 0); break;
    case ftInteger: case ftAutoInc: PutLittleEndian<int32_t>(dest, param.AsInteger()); break;
    case ftDate: PutLittleEndian<int32_t>(dest, convert::DateTimeToDayNumber(param.AsDateTime())); break;
    case ftTime: PutLittleEndian<int32_t>(dest, convert::DateTimeToTimeMs(param.AsDateTime())); break;
    case ftFloat: case ftCurrency: PutLittleEndianDouble(dest, param.AsFloat()); break;
    // Noon on 1899-12-30 is day 693,594, so the value is 693,594 * 86,400,000 + 43,200,000 =
    // 59,926,564,800,000, which a double holds exactly.
    case ftDateTime: PutLittleEndianDouble(dest, convert::DateTimeToTimeStampMs(param.AsDateTime())); break;
    case ftLargeint: PutLittleEndian<int64_t>(dest, param.AsLargeInt()); break;
    // The amount goes through the currency type and is written with four places, matching the
    // DataDecimals that BuildParamDefinitions states for BCD.
    case ftBCD: CurrencyToBcdBytes(param.AsCurrency(), dest, kBcdPlaces); break;
    default: break;
  }
}

void DecodeParamValue(TZODAVEParam& param, data::TFieldType type, const uint8_t* source, int32_t size) {
  const int32_t needed = FixedParamValueSize(type);
  // Checked ahead of the switch, so no case reads past the bytes given.
  if (needed == 0 || size < needed) data::DatabaseErrorFmt(data::msg::kUnsupportedFieldType, {param.Name()});
  data::Variant value;
  switch (type) {
    case ftSmallint: value = var::FromInt32(GetLittleEndian<int16_t>(source)); break;
    case ftWord: value = var::FromInt32(GetLittleEndian<uint16_t>(source)); break;
    case ftBoolean: value = var::FromBool(GetLittleEndian<int16_t>(source) != 0); break;
    case ftInteger: case ftAutoInc: value = var::FromInt32(GetLittleEndian<int32_t>(source)); break;
    case ftDate:
      value = var::FromDateTime(convert::DayNumberToDateTime(GetLittleEndian<int32_t>(source)));
      break;
    case ftTime: value = var::FromDateTime(convert::TimeMsToDateTime(GetLittleEndian<int32_t>(source))); break;
    case ftFloat: value = var::FromDouble(GetLittleEndianDouble(source)); break;
    case ftCurrency: value = var::FromCurrency(rtl::Currency::FromDouble(GetLittleEndianDouble(source))); break;
    case ftDateTime:
      value = var::FromDateTime(convert::TimeStampMsToDateTime(GetLittleEndianDouble(source)));
      break;
    case ftLargeint: value = var::FromInt64(GetLittleEndian<int64_t>(source)); break;
    case ftBCD: {
      rtl::Currency amount{};
      try {
        amount = BcdBytesToCurrency(source);
      } catch (const rtl::Exception&) {
        // BCD bytes that cannot be converted count as 0, so one such value does not stop the
        // loading of the others.
        amount = rtl::Currency{};
      }
      value = var::FromCurrency(amount);
      break;
    }
    default: break;
  }
  // SetValue derives a type only for a parameter of type ftUnknown; otherwise the parameter keeps
  // its own type even when the one passed in differs.
  param.SetValue(value);
}

data::TFieldType ParamTypeOfEngineType(uint8_t data_type, uint8_t sub_type) {
  switch (data_type) {
    case kDataTypeString:
      if (sub_type == kSubTypeFixedChar) return ftFixedChar;
      if (sub_type == kSubTypeGuid) return ftGuid;
      // An ftWideString parameter does not come back as such from the engine form: it returns as
      // ftString.
      return ftString;
    case kDataTypeBlob:
      // The table starts at subtype 22, so subtype 24 reads entry 2; a subtype below or past the
      // table takes the data type's general field type.
      if (sub_type >= kSubTypeMemo && sub_type < kSubTypeMemo + BlobSubTypeToFieldType.size()) {
        return BlobSubTypeToFieldType[sub_type - kSubTypeMemo];
      }
      return FieldTypeOfDataType(data_type);
    case kDataTypeInteger: return sub_type == kSubTypeAutoInc ? ftAutoInc : ftInteger;
    case kDataTypeFloat: return sub_type == kSubTypeMoney ? ftCurrency : ftFloat;
    default: return FieldTypeOfDataType(data_type);
  }
}

void SetParamTypeKeepingValue(TZODAVEParam& param, data::TFieldType type) {
  if (param.DataType() == type) return;
  // A copy, since SetDataType clears the value that Value refers to.
  const data::Variant value = param.Value();
  const bool null = param.IsNull();
  const bool bound = param.Bound();
  param.SetDataType(type);
  if (!null) param.SetValue(value);
  // Comes last because SetValue recomputes the bound flag.
  param.SetBound(bound);
}

}  // namespace orvelle::db
