/*
 * Holds typed parameter values as Variants and moves them between native types, dataset fields and
 * other parameter lists. The native setters fix the data type first and then go through SetValue,
 * which derives the null and bound state; the getters convert on demand and return an empty, zero
 * or false value for null. Null and bound are separate: a parameter can be bound to null. TParams
 * finds its items by name without regard to case, and the multi-name calls split lists at
 * semicolons.
 */
#include "platform/data/params.h"

#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields/string_fields.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/text.h"

namespace orvelle::data {

TParam::TParam(TParams* collection) : collection_(collection) {}
TParam::~TParam() = default;

// Discards the current value even when the type stays the same, so the type has to be set before
// the value. The bound flag is left alone.
void TParam::SetDataType(TFieldType type) {
  data_type_ = type;
  Clear();
}

// An empty Variant unbinds the parameter, while a Null one binds it to null; both are stored as
// Null. The type is inferred only while it is ftUnknown: once an Int64 has made it ftLargeint, a
// later string keeps that type.
void TParam::SetValue(const Variant& value) {
  bound_ = !value.IsEmpty();
  null_ = value.IsEmpty() || value.IsNull();
  if (data_type_ == ftUnknown) {
    // VarType of an array carries an array flag beside the element type, hence the mask. Arrays of
    // other element types match no case below and leave the type unknown.
    if (value.IsArray() && (value.VarType() & rtl::varTypeMask) == rtl::varByte) {
      data_type_ = ftBlob;
    } else {
      switch (value.VarType()) {
        case rtl::varSmallint: case rtl::varShortInt: case rtl::varByte: data_type_ = ftSmallint; break;
        case rtl::varInteger: case rtl::varLongWord: data_type_ = ftInteger; break;
        case rtl::varWord: data_type_ = ftWord; break;
        case rtl::varInt64: case rtl::varUInt64: data_type_ = ftLargeint; break;
        case rtl::varSingle: case rtl::varDouble: data_type_ = ftFloat; break;
        // Reached only for an untyped parameter; SetAsCurrency presets ftCurrency and so bypasses
        // this choice.
        case rtl::varCurrency: data_type_ = ftBCD; break;
        case rtl::varDate: data_type_ = ftDateTime; break;
        case rtl::varString: data_type_ = ftString; break;
        case rtl::varBoolean: data_type_ = ftBoolean; break;
        // Null and unlisted types leave ftUnknown in place, so a later value can still decide the
        // type.
        default: break;
      }
    }
  }
  value_ = null_ ? Variant::Null() : value;
}

// Keeps the data type and the bound flag; callers that want another bound state set it themselves.
void TParam::Clear() {
  null_ = true;
  value_ = Variant::Null();
}

namespace {
// The conversion is passed as a callable so that it does not run at all on a null parameter.
template <class F>
auto NullOr(const TParam& p, F f, decltype(f()) fallback) -> decltype(f()) {
  return p.IsNull() ? fallback : f();
}
}  // namespace

std::string TParam::AsString() const {
  if (IsNull()) return {};
  return var::ToString(value_);
}
void TParam::SetAsString(std::string value) {
  data_type_ = ftString;
  SetValue(var::FromString(std::move(value)));
}
std::int32_t TParam::AsInteger() const {
  return NullOr(*this, [&] { return static_cast<std::int32_t>(var::ToInt64(value_)); }, 0);
}
void TParam::SetAsInteger(std::int32_t value) {
  data_type_ = ftInteger;
  SetValue(var::FromInt32(value));
}
// Setting the type beforehand matters here: the value is built by the same call as in
// SetAsInteger, so only data_type_ tells the two apart. The same holds for the word, BCD, date,
// time and memo setters and their siblings.
void TParam::SetAsSmallInt(std::int32_t value) {
  data_type_ = ftSmallint;
  SetValue(var::FromInt32(value));
}
void TParam::SetAsWord(std::int32_t value) {
  data_type_ = ftWord;
  SetValue(var::FromInt32(value));
}
std::int64_t TParam::AsLargeInt() const { return NullOr(*this, [&] { return var::ToInt64(value_); }, std::int64_t{0}); }
void TParam::SetAsLargeInt(std::int64_t value) {
  data_type_ = ftLargeint;
  SetValue(var::FromInt64(value));
}
double TParam::AsFloat() const { return NullOr(*this, [&] { return var::ToDouble(value_); }, 0.0); }
void TParam::SetAsFloat(double value) {
  data_type_ = ftFloat;
  SetValue(var::FromDouble(value));
}
rtl::Currency TParam::AsCurrency() const {
  return NullOr(*this, [&] { return var::ToCurrency(value_); }, rtl::Currency{});
}
void TParam::SetAsCurrency(rtl::Currency value) {
  data_type_ = ftCurrency;
  SetValue(var::FromCurrency(value));
}
void TParam::SetAsBCD(rtl::Currency value) {
  data_type_ = ftBCD;
  SetValue(var::FromCurrency(value));
}
bool TParam::AsBoolean() const { return NullOr(*this, [&] { return var::ToBool(value_); }, false); }
void TParam::SetAsBoolean(bool value) {
  data_type_ = ftBoolean;
  SetValue(var::FromBool(value));
}
double TParam::AsDateTime() const { return NullOr(*this, [&] { return var::ToDateTime(value_); }, 0.0); }
void TParam::SetAsDateTime(double value) {
  data_type_ = ftDateTime;
  SetValue(var::FromDateTime(value));
}
void TParam::SetAsDate(double value) {
  data_type_ = ftDate;
  SetValue(var::FromDateTime(value));
}
void TParam::SetAsTime(double value) {
  data_type_ = ftTime;
  SetValue(var::FromDateTime(value));
}
void TParam::SetAsMemo(std::string value) {
  data_type_ = ftMemo;
  SetValue(var::FromString(std::move(value)));
}
std::string TParam::AsBlob() const { return IsNull() ? std::string() : var::ToBytes(value_); }
void TParam::SetAsBlob(std::string bytes) {
  data_type_ = ftBlob;
  SetValue(var::FromBytes(std::move(bytes)));
}

// Copies everything except collection_, so the parameter stays in its own list. The bound flag is
// copied after the value because Clear does not touch it; a source bound to null thus arrives as
// bound and null.
void TParam::Assign(const TParam& source) {
  if (&source == this) return;
  data_type_ = source.data_type_;
  param_type_ = source.param_type_;
  if (source.IsNull()) {
    Clear();
  } else {
    value_ = source.value_;
    null_ = false;
  }
  bound_ = source.bound_;
  name_ = source.name_;
  size_ = source.size_;
  precision_ = source.precision_;
  numeric_scale_ = source.numeric_scale_;
}

void TParam::AssignField(const TField& field) {
  name_ = field.FieldName();
  AssignFieldValue(field, field.Value());
}

// Takes type and size from the field but the value from the argument, so a value other than the
// field's current one can be passed. The parameter's name is untouched; AssignField sets it.
void TParam::AssignFieldValue(const TField& field, const Variant& value) {
  TFieldType type = field.DataType();
  if (auto* sf = dynamic_cast<const TStringField*>(&field); sf != nullptr && sf->FixedChar()) type = ftFixedChar;
  // The limit is exclusive: a memo of Size 512 keeps its type, one of 513 becomes ftString.
  if ((type == ftMemo || type == ftWideMemo) && field.Size() > 512) type = ftString;
  data_type_ = type;
  size_ = field.Size();
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
  } else {
    value_ = value;
    null_ = false;
  }
  // Unlike in SetValue, an empty value also counts as bound here.
  bound_ = true;
}

void TParam::AssignTo(TField& field) const {
  if (IsNull()) {
    field.Clear();
  } else {
    field.SetValue(value_);
  }
}

// ---------------------------------------------------------------- TParams

TParams::~TParams() = default;

// Raises for an index outside 0 to Count() - 1. A const list still hands out modifiable
// parameters.
TParam& TParams::Items(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError);
  return *items_[static_cast<std::size_t>(index)];
}

// The list stores pointers, so the returned reference stays valid when later additions make the
// vector grow.
TParam& TParams::AddParam() {
  items_.push_back(NewItem());
  return *items_.back();
}

// Duplicate names are not checked. The new parameter starts out null because SetDataType clears
// it.
TParam& TParams::CreateParam(TFieldType type, std::string name, TParamType param_type) {
  TParam& p = AddParam();
  p.SetName(std::move(name));
  p.SetDataType(type);
  p.SetParamType(param_type);
  return p;
}

// Linear search in list order; with duplicate names the first one wins. Returns null when there is
// no match, where ParamByName raises.
TParam* TParams::FindParam(std::string_view name) const {
  for (const auto& p : items_) {
    if (rtl::SameText(p->Name(), name)) return p.get();
  }
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
  TParam* p = FindParam(name);
  if (p == nullptr) DatabaseErrorFmt(msg::kParameterNotFound, {name});
  return *p;
}

// Matches by name, not position. Source parameters without a counterpart are skipped, and
// unmatched ones here keep their values. A match takes over type, direction and size too, not just
// the value.
void TParams::AssignValues(const TParams& source) {
  for (const auto& sp : source.items_) {
    if (TParam* p = FindParam(sp->Name()); p != nullptr) p->Assign(*sp);
  }
}

void TParams::Assign(const TParams& source) {
  // Necessary, since clearing the list first would also empty the source.
  if (&source == this) return;
  items_.clear();
  for (const auto& sp : source.items_) AddParam().Assign(*sp);
}

// The Variant types must agree, so an integer 1 and a double 1 differ. Two nulls count as equal
// without reaching the Variant comparison.
bool SameParamValue(const Variant& a, const Variant& b) {
  if (a.VarType() != b.VarType()) return false;
  if (a.IsNull() || a.IsEmpty()) return true;
  return a == b;
}

// Position matters, and names are compared with exact case, unlike in FindParam. Parameter
// direction, size, precision and scale are not considered.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam& a = Items(i);
    const TParam& b = other.Items(i);
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.IsNull() != b.IsNull() || a.Bound() != b.Bound() ||
        !SameParamValue(a.Value(), b.Value())) {
      return false;
    }
  }
  return true;
}

// Names are trimmed and blank entries dropped: "A; B;;" gives A and B. Positions in a value array
// therefore refer to the remaining names, not to the semicolons.
std::vector<std::string> SplitParamNames(std::string_view names) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= names.size()) {
    std::size_t end = names.find(';', pos);
    if (end == std::string_view::npos) end = names.size();
    std::string n = rtl::Trim(names.substr(pos, end - pos));
    if (!n.empty()) out.push_back(std::move(n));
    pos = end + 1;
  }
  return out;
}

// A single name gives its plain value, and several give an array in list order. A list without
// names gives an empty array.
Variant TParams::ParamValues(std::string_view names) const {
  std::vector<std::string> list = SplitParamNames(names);
  if (list.size() == 1) return ParamByName(list[0]).Value();
  std::vector<Variant> values;
  for (const std::string& n : list) values.push_back(ParamByName(n).Value());
  return Variant::Array(std::move(values));
}

void TParams::SetParamValues(std::string_view names, const Variant& values) {
  std::vector<std::string> list = SplitParamNames(names);
  if (list.size() == 1 && !values.IsArray()) {
    ParamByName(list[0]).SetValue(values);
    return;
  }
  // Values are matched to names by position. An unknown name raises midway, and the parameters
  // before it keep their new values.
  for (std::size_t i = 0; i < list.size(); ++i) ParamByName(list[i]).SetValue(values.ArrayItem(static_cast<int>(i)));
}

void TParams::Delete(int index) {
  // Called for its range check alone; erasing at an invalid position would be undefined behaviour.
  Items(index);
  items_.erase(items_.begin() + index);
}

void TParams::Clear() { items_.clear(); }

}  // namespace orvelle::data
