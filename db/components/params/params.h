// The query's parameters: a collection of named, typed values with the platform's parameter rules.
//
//   TZODAVEParams      collection of TZODAVEParam (owner: the query or none, borrowed)
//     TZODAVEParam     Name, DataType, Value, Bound, IsNull and the typed accessors
//
// Reference parameters. Several parameters of one collection may carry the same name (the SQL scanner creates one
// per occurrence of ":name"). The first parameter of the collection with that name (without case) is the
// reference parameter of all of them: every read and write of type, value, null state and bound flag goes through
// it, so all parameters of one name share one type and one value, and indexed access (Items) returns the reference
// parameter. Each parameter remembers its reference until the collection changes (an item added, removed or
// renamed, or the collection's update), so the reference follows the collection's current order and names.
//
// Values. The value rules are the platform's (platform/data/params.h): setting Value on a parameter of type
// ftUnknown derives the type from the variant's kind (currency gives ftBCD, a date ftDateTime, ...), typed setters
// set their own type, getters of a null parameter give 0, false or "", AsString of a boolean gives "Wahr" or
// "Falsch", Clear keeps type and bound flag. A TZODAVEParam keeps its value in a platform TParam, so the rules are
// not written twice. Texts are UTF-8.
//
// Ownership: a collection owns its parameters. Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/field_type.h"
#include "platform/data/params.h"
#include "platform/data/variant.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/streams.h"

namespace orvelle::data {
class TField;
}

namespace orvelle::db {

class TZODAVEDataSet;
class TZODAVEParams;

class TZODAVEParam : public rtl::CollectionItem {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEParam", &rtl::CollectionItem::kClassInfo,
                                             &rtl::CreateInstance<TZODAVEParam>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // A parameter of type ftUnknown, null and not bound, appended to `collection` (which owns it) when given.
  explicit TZODAVEParam(rtl::Collection* collection = nullptr);
  ~TZODAVEParam() override;

  // The first parameter of the collection named as this one (without case); this parameter itself when it is the
  // first or belongs to no collection.
  TZODAVEParam& ParamRef() const;

  // This parameter's own name (not the reference's).
  const std::string& Name() const { return own_.Name(); }
  void SetName(std::string_view value);

  // Type, value and flags of the reference parameter.
  data::TFieldType DataType() const;
  // Sets the type and clears the value.
  void SetDataType(data::TFieldType value);
  const data::Variant& Value() const;
  // Bound := the variant is not empty; null := empty or null; the type is derived from the variant's kind when it is
  // ftUnknown.
  void SetValue(const data::Variant& value);
  bool Bound() const;
  void SetBound(bool value);
  // The null flag is set or the value is null or empty.
  bool IsNull() const;
  // Sets null and a null value; type and bound flag stay.
  void Clear();

  std::string AsString() const;
  void SetAsString(std::string value);
  std::string AsMemo() const;
  void SetAsMemo(std::string value);
  // The value's bytes (a text's UTF-8 bytes, a byte array's bytes).
  std::string AsBlob() const;
  void SetAsBlob(std::string bytes);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  double AsFloat() const;
  void SetAsFloat(double value);
  rtl::Currency AsCurrency() const;
  void SetAsCurrency(rtl::Currency value);
  rtl::Currency AsBCD() const;
  void SetAsBCD(rtl::Currency value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int32_t AsSmallInt() const;
  void SetAsSmallInt(int32_t value);
  int32_t AsWord() const;
  void SetAsWord(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  // Dates and times as the platform's time stamp (days since 1899-12-30 and the fraction of the day).
  double AsDate() const;
  void SetAsDate(double value);
  double AsTime() const;
  void SetAsTime(double value);
  double AsDateTime() const;
  void SetAsDateTime(double value);
  // The value as text (AsString); setting it goes through Value, so the type changes only from ftUnknown
  // (to ftString).
  std::string Text() const { return AsString(); }
  void SetText(std::string value);

  // Sets the bytes as the value: AsBlob.
  void SetBlobData(const void* buffer, int32_t size);

  // The value in the framework's field-buffer layout of the parameter's type (platform/data/field.h): strings
  // zero-terminated, ftVarBytes with its 16-bit length, the fixed-size types as in param_values.h, BLOB types their
  // bytes (SetData keeps the BLOB kind). GetDataSize is GetData's size. SetData reads exactly the bytes given (a string up to its first zero
  // byte) and raises EDatabaseError when they are fewer than the type needs. All three raise "Typ für Feld '%s' ist
  // unbekannt" for ftUnknown and "Der Typ von Feld '%s' wird nicht unterstützt" for a type without a layout.
  std::string GetData() const;
  int32_t GetDataSize() const;
  void SetData(std::string_view buffer);
  // The whole stream from position 0 becomes the value as a BLOB (type ftBlob whatever blob_type says).
  void LoadFromStream(rtl::Stream& stream, data::TFieldType blob_type);
  // Writes the AsBlob bytes into the stream at position 0.
  void SaveToStream(rtl::Stream& stream) const;
  // Reads the whole file in one open; raises the stream's file error when it cannot be read.
  void LoadFromFile(std::string_view file_name, data::TFieldType blob_type);
  // Creates the file (the platform's create rule: not truncated before it is held) with the AsBlob bytes.
  void SaveToFile(std::string_view file_name) const;

  // From another TZODAVEParam: type, value (or clear when null), bound flag and name. From a string list: AsMemo :=
  // its text. From a table or query: its SaveToStream, loaded as BLOB. Other sources: Persistent::Assign.
  void Assign(const rtl::Persistent& source) override;
  // From the platform's parameter: the same (a byte-array value becomes the text of its bytes).
  void AssignParam(const data::TParam& source);
  // To the platform's parameter: type, value or null, bound flag and name.
  void AssignTo(data::TParam& dest) const;
  // Writes the value into a field (null clears the field).
  void AssignToField(data::TField& dest) const;
  // The BLOB bytes become the dataset's LoadFromStream source (a table or query).
  void AssignToDataSet(TZODAVEDataSet& dest) const;
  // The field's name, type and value (AssignFieldValue with the field's value).
  void AssignField(const data::TField& field);
  // Type from the field (ftFixedChar for a fixed-length string field, ftString for a memo above 512 bytes), value
  // (null clears), bound := true.
  void AssignFieldValue(const data::TField& field, const data::Variant& value);

  // The name, or the collection item's default text when it is empty.
  std::string DisplayName() const override;

 private:
  // The holder of the reference parameter's value (mutable through a const parameter: readers never change it).
  data::TParam& Holder() const;

  mutable data::TParam own_;           // This parameter's name, type, value, null and bound flags (platform rules).
  mutable TZODAVEParam* ref_ = nullptr;  // The reference found last (borrowed), valid for ref_generation_.
  mutable uint64_t ref_generation_ = 0;  // The collection's generation when ref_ was found.
};

class TZODAVEParams : public rtl::Collection {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEParams", &rtl::Collection::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // An empty collection; `owner` (borrowed, may be null: the query) names the component in ParamByName's error.
  explicit TZODAVEParams(rtl::Persistent* owner = nullptr);

  // The reference parameter of the item at `index`. Raises EListError outside 0..Count()-1.
  TZODAVEParam* Items(int index) const;
  // The parameter at `index` itself (not its reference). Raises EListError outside 0..Count()-1.
  TZODAVEParam* OwnItem(int index) const;

  // Appends a parameter with that type and name.
  TZODAVEParam& CreateParam(data::TFieldType type, std::string_view name);
  // The first parameter named `name` without case, or null.
  TZODAVEParam* FindParam(std::string_view name) const;
  // FindParam, or EDatabaseError "Parameter '%s' nicht gefunden" (prefixed with the owner component's name).
  TZODAVEParam& ParamByName(std::string_view name) const;
  // Every parameter of `source` whose name FindParam finds here is assigned to that parameter.
  void AssignValues(const TZODAVEParams& source);
  void AssignValues(const data::TParams& source);
  // Same count and pairwise equal value kinds, values (unless empty), names, types, null states and bound flags.
  bool IsEqual(const TZODAVEParams& other) const;
  // "a;b" reads a variant array (0..n-1) of the named parameters' values in list order, a single name that
  // parameter's value. Raises ParamByName's error for a name not found.
  data::Variant GetParamValue(std::string_view names) const;
  // Writes the elements of a variant array (or, for a single name, the value) to the named parameters.
  void SetParamValue(std::string_view names, const data::Variant& value);

  // Copies every parameter of `source` (a TZODAVEParams): Clear, then one new parameter per source parameter.
  void Assign(const rtl::Persistent& source) override;

  // Reads the legacy "Data" form-stream property: the collection is cleared, then one parameter per record. The
  // layout is drawn in params_data.cpp. Raises EDatabaseError when a length or count runs past the bytes given;
  // the collection is then empty.
  void ReadData(std::string_view bytes);

 protected:
  // Every change of the list or of an item's name starts a new generation: the remembered references lapse.
  void Update(rtl::CollectionItem* item) override;
  void Notify(rtl::CollectionItem* item, rtl::TCollectionNotification action) override;

 private:
  friend class TZODAVEParam;
  std::string OwnerName() const;

  uint64_t generation_ = 1;  // Bumped at every change; 0 is never a generation.
};

}  // namespace orvelle::db
