// TBooleanField (ftBoolean): the native value is 16 bits, 0 false, anything else true. The text form is
// "Wahr"/"Falsch" unless DisplayValues ("yes;no") says otherwise.
#pragma once

#include "platform/data/field.h"

namespace orvelle::data {

class TBooleanField : public TField {
 public:
  TBooleanField();
  int DataSize() const override { return 2; }
  // "<true text>;<false text>"; empty: "Wahr;Falsch".
  const std::string& DisplayValues() const { return display_values_; }
  void SetDisplayValues(std::string value);

 protected:
  std::string GetAsString() const override;
  void SetAsStringValue(std::string_view value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool value) override;
  std::int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
  void SetAsIntegerValue(std::int32_t value) override { SetAsBooleanValue(value != 0); }
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  int DefaultDisplayWidth() const override;

 private:
  std::string display_values_;  // As set.
  std::string true_text_ = "Wahr";
  std::string false_text_ = "Falsch";
};

}  // namespace orvelle::data
