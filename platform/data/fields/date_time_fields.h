// Date and time fields. Values are date-times (days since 1899-12-30); the native forms are:
//   TDateField (ftDate)                     int32 day number, 0001-01-01 = 1
//   TTimeField (ftTime)                     int32 milliseconds of the day
//   TDateTimeField (ftDateTime),            double milliseconds: day number x 86,400,000 + milliseconds
//   TSQLTimeStampField (ftTimeStamp)
#pragma once

#include "platform/data/field.h"

namespace orvelle::data {

class TDateTimeField : public TField {
 public:
  TDateTimeField();
  int DataSize() const override;
  // FormatDateTime pattern of DisplayText; empty: AsString.
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string value) { display_format_ = std::move(value); }
  std::string DisplayText() const override;

 protected:
  explicit TDateTimeField(TFieldType type);
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  double GetAsDateTime() const override;
  void SetAsDateTimeValue(double value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void SetAsFloatValue(double value) override { SetAsDateTimeValue(value); }
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  int DefaultDisplayWidth() const override { return 18; }

  // Reads the value as a date-time; false when null.
  bool GetDateTime(double& value) const;

 private:
  std::string display_format_;  // Display pattern.
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}

 protected:
  int DefaultDisplayWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}

 protected:
  int DefaultDisplayWidth() const override { return 8; }
};

class TSQLTimeStampField : public TDateTimeField {
 public:
  TSQLTimeStampField() : TDateTimeField(ftTimeStamp) {}
};

}  // namespace orvelle::data
