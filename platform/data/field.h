// TField: one column of a dataset, the typed view of one value of the dataset's current record.
//
// A field reads and writes its value through its dataset (GetFieldDataValue / SetFieldDataValue), which picks the
// record buffer of the dataset's state. The value lives in the buffer in its native format (DataSize bytes):
//
//   type                                   native bytes
//   ftString, ftFixedChar, ftWideString,   Size + 1: UTF-8 text, zero-terminated
//   ftGuid
//   ftSmallint / ftWord / ftBoolean        2: int16 / uint16 / 16-bit boolean (0 false, else true)
//   ftShortint / ftByte                    1: int8 / uint8
//   ftInteger, ftAutoInc / ftLongWord      4: int32 / uint32
//   ftLargeint                             8: int64
//   ftSingle                               4: float
//   ftFloat, ftCurrency                    8: double (a currency field is a float with the money subtype)
//   ftBCD, ftFMTBcd                        34: the BCD record of the runtime (precision, sign/places, digits)
//   ftDate                                 4: int32 day number (0001-01-01 = 1, 1899-12-30 = 693,594)
//   ftTime                                 4: int32 milliseconds of the day
//   ftDateTime, ftTimeStamp                8: double milliseconds since 0001-01-01 00:00 minus one day
//                                             (day number x 86,400,000 + milliseconds; 1899-12-30 00:00 =
//                                             59,926,521,600,000)
//   ftBytes                                Size bytes
//   ftVarBytes                             2 + Size: uint16 length, then the bytes
//   BLOB kinds                             none: read through the dataset's BLOB stream
//
// All multi-byte values are in host (little-endian) order inside buffers, which never leave the process.
//
// Conversions between kinds (AsString of a number, AsInteger of a text...) use the runtime's formatters with the
// process-wide FormatSettings; an impossible conversion raises "Feld '%s' kann nicht als Typ %s verwendet werden".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/data/field_list.h"
#include "platform/data/field_type.h"
#include "platform/data/update_types.h"
#include "platform/rtl/currency.h"
#include "platform/data/variant.h"

namespace orvelle::data {

class TBlobField;
class TDataSet;
class TField;
class TStringField;

using TFieldNotifyEvent = std::function<void(TField&)>;

class TField {
 public:
  explicit TField(TFieldType data_type = ftUnknown);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  virtual ~TField();

  // ---- Identity and layout
  TDataSet* DataSet() const { return dataset_; }
  const std::string& FieldName() const { return field_name_; }
  // REQUIRES: the dataset is closed or the field is not bound.
  void SetFieldName(std::string name);
  // Number of the field definition the field is bound to (1-based); 0 or less for calculated and lookup fields.
  int FieldNo() const { return field_no_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  TFieldType DataType() const { return data_type_; }
  // Size: the length of a string or byte field, the places of a BCD field, 0 otherwise.
  int Size() const { return size_; }
  virtual void SetSize(int size);
  // Bytes of the native value in a record buffer.
  virtual int DataSize() const;
  // Offset of the field in the dataset's calculated-field area (calculated and lookup fields).
  int Offset() const { return offset_; }
  // Position in the dataset's field list; setting it moves the field.
  int Index() const;
  void SetIndex(int index);
  bool IsBlob() const { return IsBlobType(data_type_); }
  // The field as a BLOB field (a TBlobField or a class derived from it), or null: what a dynamic_cast to
  // TBlobField gives, without a walk of the class hierarchy at every field of every close.
  virtual TBlobField* AsBlobField() { return nullptr; }
  // The field as a text field (a TStringField or a class derived from it), or null, as AsBlobField.
  virtual TStringField* AsStringField() { return nullptr; }
  // True when the field is a key field of its dataset's current index (TDataSet::GetIsIndexField).
  bool IsIndexField() const;
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }

  // ---- Presentation
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  // The label, or the field name when no label was set.
  const std::string& DisplayLabel() const { return display_label_.empty() ? field_name_ : display_label_; }
  void SetDisplayLabel(std::string label);
  const std::string& DisplayName() const { return DisplayLabel(); }
  // Width in characters for display; the type's default unless set.
  int DisplayWidth() const { return display_width_ > 0 ? display_width_ : DefaultDisplayWidth(); }
  void SetDisplayWidth(int value);
  const std::string& Origin() const { return origin_; }
  void SetOrigin(std::string origin) { origin_ = std::move(origin); }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value) { alignment_ = value; }
  // How the field takes part in applied updates: in the changed values, in the record's search condition, in the
  // key (ProviderKeyFields), or hidden. Default {pfInUpdate, pfInWhere}.
  TProviderFlags ProviderFlags() const { return provider_flags_; }
  void SetProviderFlags(TProviderFlags value) { provider_flags_ = value; }
  // True when the field may be written now: not read-only, a data or calculated field, and the dataset allows it.
  bool CanModify() const;

  // ---- Lookup fields (FieldKind fkLookup): the value is LookupResultField of the record of LookupDataSet whose
  // LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return lookup_dataset_; }
  void SetLookupDataSet(TDataSet* dataset) { lookup_dataset_ = dataset; }
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(std::string names) { key_fields_ = std::move(names); }
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(std::string names) { lookup_key_fields_ = std::move(names); }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(std::string name) { lookup_result_field_ = std::move(name); }

  // ---- Values (REQUIRES: the field belongs to an active dataset)
  bool IsNull() const;
  // Sets the field to null.
  void Clear() { SetData(nullptr); }
  std::string AsString() const { return GetAsString(); }
  void SetAsString(std::string_view value) { SetAsStringValue(value); }
  std::int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(std::int32_t value) { SetAsIntegerValue(value); }
  std::int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(std::int64_t value) { SetAsLargeIntValue(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatValue(value); }
  rtl::Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(rtl::Currency value) { SetAsCurrencyValue(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
  // Date-time value: days since 1899-12-30, local time.
  double AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(double value) { SetAsDateTimeValue(value); }
  // The raw bytes of a byte, BLOB or text field.
  std::string AsBytes() const { return GetAsBytes(); }
  void SetAsBytes(std::string_view value) { SetAsBytesValue(value); }
  // The value as a variant (Null when null).
  Variant Value() const { return IsNull() ? Variant::Null() : GetAsVariant(); }
  // Sets the value; Null and Empty clear the field.
  void SetValue(const Variant& value);
  // The value before the current change (read in dsOldValue) and the value being set (dsNewValue).
  Variant OldValue() const { return ValueInState(dsOldValue); }
  Variant NewValue() const { return ValueInState(dsNewValue); }
  // The value for display (AsString by default).
  virtual std::string DisplayText() const { return AsString(); }

  // Copies the value of another field (null stays null).
  void Assign(const TField& source);

  // ---- Raw access (native or the framework's form), used by datasets and subclasses
  // False for null. buffer may be null to only test.
  bool GetData(void* buffer, bool native_format = true) const;
  // Writes the value; null clears it.
  void SetData(const void* buffer, bool native_format = true);
  // Runs OnValidate with `buffer` (the new native value, or null) as the value the field reads meanwhile.
  void Validate(const void* buffer);
  // Fires OnChange (the dataset calls it after each change of the value).
  void Change();

  TFieldNotifyEvent OnValidate;  // May raise to refuse the value.
  TFieldNotifyEvent OnChange;

  // ---- Used by the dataset
  void SetFieldNo(int field_no) { field_no_ = field_no; }
  void SetOffset(int offset) { offset_ = offset; }
  void SetDataSetInternal(TDataSet* dataset) { dataset_ = dataset; }
  void SetDataType(TFieldType type) { data_type_ = type; }

 protected:
  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(std::string_view value);
  virtual std::int32_t GetAsInteger() const;
  virtual void SetAsIntegerValue(std::int32_t value);
  virtual std::int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntValue(std::int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double value);
  virtual rtl::Currency GetAsCurrency() const;
  virtual void SetAsCurrencyValue(rtl::Currency value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool value);
  virtual double GetAsDateTime() const;
  virtual void SetAsDateTimeValue(double value);
  virtual std::string GetAsBytes() const;
  virtual void SetAsBytesValue(std::string_view value);
  virtual Variant GetAsVariant() const;
  virtual void SetVarValue(const Variant& value);
  virtual int DefaultDisplayWidth() const { return 10; }

  Variant ValueInState(TDataSetState state) const;
  // Raises "Feld '%s' kann nicht als Typ %s verwendet werden".
  [[noreturn]] void AccessError(std::string_view type_name) const;
  // REQUIRES: an assigned, active dataset; raises otherwise.
  TDataSet& CheckedDataSet() const;

 private:
  TDataSet* dataset_ = nullptr;          // Owning dataset (borrowed; it owns the field).
  std::string field_name_;               // Name.
  int field_no_ = 0;                     // Bound field definition number.
  TFieldKind field_kind_ = fkData;       // Data, calculated, lookup, ...
  TFieldType data_type_;                 // Type.
  int size_ = 0;                         // Size (see Size()).
  int offset_ = 0;                       // Offset in the calculated-field area.
  bool required_ = false;                // A value is needed to post.
  bool read_only_ = false;               // Writes are refused.
  bool visible_ = true;                  // Shown and exported.
  std::string display_label_;            // Label; empty: the name.
  int display_width_ = 0;                // 0: the type's default.
  std::string origin_;                   // Table and column of origin.
  TAlignment alignment_ = taLeftJustify; // Alignment for display.
  TProviderFlags provider_flags_{pfInUpdate, pfInWhere};  // Part in applied updates.
  TDataSet* lookup_dataset_ = nullptr;   // Lookup source (borrowed).
  std::string key_fields_;               // Lookup: this dataset's key fields.
  std::string lookup_key_fields_;        // Lookup: the source's key fields.
  std::string lookup_result_field_;      // Lookup: the source's result field.
  const void* validating_buffer_ = nullptr;  // Value seen while OnValidate runs.
  bool validating_ = false;              // OnValidate is running.
};

template <class F>
F& TFields::Add(std::string field_name, int size) {
  auto field = std::make_unique<F>();
  F& ref = *field;
  ref.SetFieldName(std::move(field_name));
  if (size > 0) ref.SetSize(size);
  Add(std::move(field));
  return ref;
}

}  // namespace orvelle::data
