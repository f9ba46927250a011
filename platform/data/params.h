// TParam / TParams: named, typed values passed to statements and procedures.
//
// A parameter holds a Variant value, a field type, a direction (TParamType), a bound flag (a value was assigned)
// and a null flag. The typed setters set the parameter's type (AsString makes it ftString, AsInteger ftInteger,
// ...); setting Value on a parameter of type ftUnknown derives the type from the value's kind.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/field_type.h"
#include "platform/data/variant.h"

namespace orvelle::data {

class TField;
class TParams;

enum class TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
using enum TParamType;

class TParam {
 public:
  explicit TParam(TParams* collection = nullptr);
  TParam(const TParam&) = delete;
  TParam& operator=(const TParam&) = delete;
  virtual ~TParam();

  TParams* Collection() const { return collection_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return data_type_; }
  // Stores the type and clears the value.
  void SetDataType(TFieldType type);
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType type) { param_type_ = type; }
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }
  bool IsNull() const { return null_ || value_.IsNull() || value_.IsEmpty(); }
  int Size() const { return size_; }
  void SetSize(int value) { size_ = value; }
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  int NumericScale() const { return numeric_scale_; }
  void SetNumericScale(int value) { numeric_scale_ = value; }

  // The value (Null when null). Setting: bound := not Empty; null := Null or Empty; the type is derived from the
  // value's kind when it is ftUnknown.
  const Variant& Value() const { return value_; }
  void SetValue(const Variant& value);
  // Sets null and a null value; type and bound flag stay.
  void Clear();

  // Getters answer 0, false or "" for a null parameter. AsString of a boolean gives "Wahr"/"Falsch".
  std::string AsString() const;
  void SetAsString(std::string value);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t value);
  std::int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(std::int32_t value);
  std::int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(std::int32_t value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  rtl::Currency AsCurrency() const;
  void SetAsCurrency(rtl::Currency value);
  rtl::Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(rtl::Currency value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  double AsDateTime() const;
  void SetAsDateTime(double value);
  double AsDate() const { return AsDateTime(); }
  void SetAsDate(double value);
  double AsTime() const { return AsDateTime(); }
  void SetAsTime(double value);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(std::string value);
  std::string AsBlob() const;
  void SetAsBlob(std::string bytes);
  // Sets the value from a text through Value (the type changes only when it is ftUnknown).
  void SetText(std::string value) { SetValue(Variant(std::move(value))); }

  // Copies type, value (or null), bound flag, name and direction.
  virtual void Assign(const TParam& source);
  // Takes name, type and value of a field (AssignFieldValue with the field's value).
  void AssignField(const TField& field);
  // Type from the field (ftFixedChar for a fixed-length string, ftString for a memo above 512 bytes... the field's
  // own type otherwise); the value (null clears); bound := true.
  void AssignFieldValue(const TField& field, const Variant& value);
  // Writes the value into a field (null clears the field).
  void AssignTo(TField& field) const;

 private:
  TParams* collection_;                    // Owning collection (borrowed back-pointer).
  std::string name_;                       // Name.
  TFieldType data_type_ = ftUnknown;       // Declared or derived type.
  TParamType param_type_ = ptUnknown;      // Direction.
  Variant value_ = Variant::Null();        // Value.
  bool null_ = true;                       // Null flag.
  bool bound_ = false;                     // A value was assigned.
  int size_ = 0;                           // Size of string and byte values.
  int precision_ = 0;                      // Digits of decimal values.
  int numeric_scale_ = 0;                  // Places of decimal values.
};

// The names of a ";" list, each trimmed, empty ones left out (ParamValues, and the database components' own
// parameter collection).
std::vector<std::string> SplitParamNames(std::string_view names);
// Equal variant kinds and, unless null or empty, equal values: how IsEqual compares two parameters' values.
bool SameParamValue(const Variant& a, const Variant& b);

class TParams {
 public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;
  virtual ~TParams();

  int Count() const { return static_cast<int>(items_.size()); }
  TParam& Items(int index) const;
  TParam& operator[](int index) const { return Items(index); }

  // Adds a parameter with name, type and direction.
  TParam& CreateParam(TFieldType type, std::string name, TParamType param_type = ptInput);
  TParam& AddParam();
  // The first parameter of that name (ASCII case-insensitive), or null.
  TParam* FindParam(std::string_view name) const;
  // FindParam or raises "Parameter '%s' nicht gefunden".
  TParam& ParamByName(std::string_view name) const;
  // Assigns each parameter of `source` to the parameter of the same name here, when there is one.
  void AssignValues(const TParams& source);
  // Copies all parameters.
  void Assign(const TParams& source);
  // Same count and pairwise equal names, types, values, null states and bound flags.
  bool IsEqual(const TParams& other) const;
  // Values of the named parameters: one name gives its value, several (separated by ";") a variant array.
  Variant ParamValues(std::string_view names) const;
  void SetParamValues(std::string_view names, const Variant& values);
  void Delete(int index);
  void Clear();

 protected:
  virtual std::unique_ptr<TParam> NewItem() { return std::make_unique<TParam>(this); }

 private:
  std::vector<std::unique_ptr<TParam>> items_;  // Parameters in order.
};

}  // namespace orvelle::data
