// Byte fields: TBytesField (ftBytes, exactly Size bytes) and TVarBytesField (ftVarBytes, a uint16 length followed
// by up to Size bytes). AsBytes / AsString give the raw bytes.
#pragma once

#include "platform/data/field.h"

namespace orvelle::data {

class TBinaryField : public TField {
 public:
  using TField::TField;

 protected:
  std::string GetAsString() const override { return GetAsBytes(); }
  void SetAsStringValue(std::string_view value) override { SetAsBytesValue(value); }
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
};

class TBytesField : public TBinaryField {
 public:
  TBytesField();
  int DataSize() const override { return Size(); }

 protected:
  std::string GetAsBytes() const override;
  // Shorter values are padded with zero bytes, longer ones cut to Size.
  void SetAsBytesValue(std::string_view value) override;
};

class TVarBytesField : public TBinaryField {
 public:
  TVarBytesField();
  int DataSize() const override { return Size() + 2; }

 protected:
  std::string GetAsBytes() const override;
  // Longer values are cut to Size bytes.
  void SetAsBytesValue(std::string_view value) override;
};

}  // namespace orvelle::data
