/*
 * Converts between date-time doubles and the three native forms kept in the record buffer,
 * choosing the form by the field's data type. Reads of text, floats and variants go through
 * GetDateTime, and writes other than clearing end in SetAsDateTimeValue. The type switches of both
 * must agree with each other and with DataSize, or a value would be read back in another form than
 * it was written.
 */
#include "platform/data/fields/date_time_fields.h"

#include <cstring>

#include "platform/data/value_convert.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/format_datetime.h"

namespace orvelle::data {

TDateTimeField::TDateTimeField() : TDateTimeField(ftDateTime) {}

TDateTimeField::TDateTimeField(TFieldType type) : TField(type) {}

int TDateTimeField::DataSize() const { return (DataType() == ftDate || DataType() == ftTime) ? 4 : 8; }

// On null, value is left untouched, so callers preset it: GetAsDateTime returns 0 for null, which
// as a date is 1899-12-30.
bool TDateTimeField::GetDateTime(double& value) const {
  std::uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  switch (DataType()) {
    case ftDate: {
      std::int32_t day;
      std::memcpy(&day, buffer, 4);
      value = convert::DayNumberToDateTime(day);
      break;
    }
    case ftTime: {
      std::int32_t ms;
      std::memcpy(&ms, buffer, 4);
      value = convert::TimeMsToDateTime(ms);
      break;
    }
    default: {
      double ms;
      std::memcpy(&ms, buffer, 8);
      value = convert::TimeStampMsToDateTime(ms);
      break;
    }
  }
  return true;
}

double TDateTimeField::GetAsDateTime() const {
  double v = 0;
  GetDateTime(v);
  return v;
}

void TDateTimeField::SetAsDateTimeValue(double value) {
  std::uint8_t buffer[8] = {};
  switch (DataType()) {
    case ftDate: {
      std::int32_t day = convert::DateTimeToDayNumber(value);
      std::memcpy(buffer, &day, 4);
      break;
    }
    case ftTime: {
      std::int32_t ms = convert::DateTimeToTimeMs(value);
      std::memcpy(buffer, &ms, 4);
      break;
    }
    // Covers ftDateTime and ftTimeStamp. With 0001-01-01 as day 1, 1899-12-30 is day 693594, so
    // the date-time 0.25 (06:00) is stored as 693594 x 86,400,000 + 21,600,000 =
    // 59,926,543,200,000.
    default: {
      double ms = convert::DateTimeToTimeStampMs(value);
      std::memcpy(buffer, &ms, 8);
      break;
    }
  }
  SetData(buffer);
}

std::string TDateTimeField::GetAsString() const {
  double v = 0;
  if (!GetDateTime(v)) return {};
  switch (DataType()) {
    case ftDate: return convert::DateToText(v);
    case ftTime: return convert::TimeToText(v);
    default: return convert::DateTimeToText(v);
  }
}

void TDateTimeField::SetAsStringValue(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate: SetAsDateTimeValue(convert::TextToDate(value)); break;
    case ftTime: SetAsDateTimeValue(convert::TextToTime(value)); break;
    default: SetAsDateTimeValue(convert::TextToDateTime(value)); break;
  }
}

std::string TDateTimeField::DisplayText() const {
  // The null test comes first because AsDateTime would otherwise feed a plain 0 to the pattern and
  // show a date for a null field.
  if (display_format_.empty() || IsNull()) return AsString();
  return rtl::FormatDateTime(display_format_, AsDateTime());
}

Variant TDateTimeField::GetAsVariant() const { return var::FromDateTime(GetAsDateTime()); }

void TDateTimeField::SetVarValue(const Variant& value) {
  if (var::KindOf(value) == var::Kind::kString) {
    SetAsStringValue(var::ToString(value));
  } else {
    SetAsDateTimeValue(var::ToDateTime(value));
  }
}

}  // namespace orvelle::data
