/*
 * Binds a typed column to its dataset and keeps the ordered list that owns such columns. A field
 * stores no value itself: GetData and SetData pass the request to the dataset, which must be
 * active, except that GetData answers from the value being set while OnValidate runs. A field is
 * bound in TFields::Add and released in TFields::Remove; while bound, changes of name, kind, size
 * and layout are checked with the dataset or reported to it.
 */
#include "platform/data/field.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/text.h"

namespace orvelle::data {

TField::TField(TFieldType data_type) : data_type_(data_type) {}

TField::~TField() = default;

void TField::SetFieldName(std::string name) {
  // An unbound field takes any name; TFields::Add makes the duplicate check when the field joins a
  // list. The test against this lets a field change only the case of its own name.
  if (dataset_ != nullptr && name != field_name_) {
    TField* other = dataset_->FindField(name);
    if (other != nullptr && other != this) {
      DatabaseErrorFmt(msg::kDuplicateFieldName, {name}, dataset_->Name());
    }
  }
  field_name_ = std::move(name);
}

void TField::SetFieldKind(TFieldKind kind) {
  // Only a real change needs a closed dataset, so setting the present kind again passes on an open
  // one.
  if (dataset_ != nullptr && kind != field_kind_) dataset_->CheckInactive();
  field_kind_ = kind;
}

void TField::SetSize(int size) {
  if (dataset_ != nullptr && size != size_) dataset_->CheckInactive();
  size_ = size;
}

int TField::DataSize() const { return 0; }

int TField::Index() const { return dataset_ != nullptr ? dataset_->Fields().IndexOf(this) : -1; }

void TField::SetIndex(int index) {
  if (dataset_ == nullptr) return;
  TFields& fields = dataset_->Fields();
  int count = fields.Count();
  // Out-of-range positions go to the nearest end: with 5 fields, 9 becomes 4 and -3 becomes 0.
  index = std::clamp(index, 0, count - 1);
  int cur = fields.IndexOf(this);
  if (cur >= 0 && cur != index) {
    fields.Move(cur, index);
    dataset_->FieldLayoutChanged();
  }
}

void TField::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  if (dataset_ != nullptr) dataset_->FieldLayoutChanged();
}

void TField::SetDisplayLabel(std::string label) {
  // A label equal to the field name is stored as empty, so that DisplayLabel keeps following the
  // name if the field is renamed later.
  display_label_ = label == field_name_ ? std::string() : std::move(label);
  if (dataset_ != nullptr) dataset_->FieldLayoutChanged();
}

void TField::SetDisplayWidth(int value) {
  display_width_ = value;
  if (dataset_ != nullptr) dataset_->FieldLayoutChanged();
}

bool TField::IsIndexField() const { return dataset_ != nullptr && dataset_->GetIsIndexField(*this); }

bool TField::CanModify() const {
  if (read_only_ || dataset_ == nullptr) return false;
  if (field_kind_ == fkLookup) return false;
  return dataset_->CanModify();
}

TDataSet& TField::CheckedDataSet() const {
  // DatabaseErrorFmt does not return, so the dereference below is reached only with a dataset.
  if (dataset_ == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {}, field_name_);
  dataset_->CheckActive();
  return *dataset_;
}

bool TField::GetData(void* buffer, bool native_format) const {
  // This branch comes before CheckedDataSet, so a handler reads the pending value and not the one
  // in the record buffer.
  if (validating_) {
    // The value being set, in native form: a BCD field's framework form (Currency) is converted, never copied.
    if (validating_buffer_ == nullptr) return false;
    if (buffer == nullptr) return true;
    // A BCD record takes DataSize bytes, while the caller asking for the framework's form supplies
    // room for a Currency only; a plain copy would run past its buffer.
    if (!native_format && data_type_ == ftBCD) {
      if (dataset_ != nullptr) {
        dataset_->NativeToFieldValue(*this, validating_buffer_, buffer);
      } else {
        rtl::Currency value = rtl::BcdToCurrency(rtl::Bcd::FromBytes(validating_buffer_));
        std::memcpy(buffer, &value.Units, sizeof value.Units);
      }
    } else {
      std::memcpy(buffer, validating_buffer_, static_cast<std::size_t>(DataSize()));
    }
    return true;
  }
  return CheckedDataSet().GetFieldDataValue(*this, buffer, native_format);
}

void TField::SetData(const void* buffer, bool native_format) {
  CheckedDataSet().SetFieldDataValue(*this, buffer, native_format);
}

bool TField::IsNull() const { return !GetData(nullptr); }

// Swaps the source that GetData reads from for the length of the handler call. The separate flag
// is needed because a null buffer is itself a valid pending value, namely null.
void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  validating_ = true;
  validating_buffer_ = buffer;
  // The destructor restores normal reading also when OnValidate raises to refuse the value;
  // otherwise the field would go on reading a buffer that belongs to the caller.
  struct Reset {
    TField* f;
    ~Reset() { f->validating_ = false; f->validating_buffer_ = nullptr; }
  } reset{this};
  OnValidate(*this);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::SetValue(const Variant& value) {
  // Null and Empty end here, so a subclass's SetVarValue gets only real values from this path.
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
    return;
  }
  SetVarValue(value);
}

Variant TField::ValueInState(TDataSetState state) const {
  TDataSet& ds = CheckedDataSet();
  return ds.ValueInTempState(*this, state);
}

void TField::Assign(const TField& source) {
  if (source.IsNull()) {
    Clear();
  } else {
    SetValue(source.Value());
  }
}

void TField::AccessError(std::string_view type_name) const {
  DatabaseErrorFmt(msg::kFieldAccessError, {DisplayName(), type_name});
}

// The base accessors all raise. A subclass overrides those its type can convert, and the rest
// report the field's display name with the type asked for. No return is needed because AccessError
// is noreturn.
std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringValue(std::string_view) { AccessError("String"); }
std::int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(std::int32_t) { AccessError("Integer"); }
std::int64_t TField::GetAsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeIntValue(std::int64_t) { AccessError("LargeInt"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
rtl::Currency TField::GetAsCurrency() const { AccessError("Currency"); }
void TField::SetAsCurrencyValue(rtl::Currency) { AccessError("Currency"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
double TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(double) { AccessError("DateTime"); }
std::string TField::GetAsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytesValue(std::string_view) { AccessError("Bytes"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// ---- TFields

TFields::TFields(TDataSet* dataset) : dataset_(dataset) {}
TFields::~TFields() = default;

TField& TFields::operator[](int index) const {
  if (index < 0 || index >= Count()) DatabaseError(msg::kFieldIndexError);
  return *fields_[static_cast<std::size_t>(index)];
}

TField* TFields::FindField(std::string_view name) const {
  for (const auto& f : fields_) {
    if (rtl::SameText(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField& TFields::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (f == nullptr) {
    DatabaseErrorFmt(msg::kFieldNotFound, {name}, dataset_ != nullptr ? dataset_->Name() : std::string());
  }
  return *f;
}

int TFields::IndexOf(const TField* field) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].get() == field) return static_cast<int>(i);
  }
  return -1;
}

TField& TFields::Add(std::unique_ptr<TField> field) {
  // Unnamed fields skip the check, so several may stand in one list. When the check raises, the
  // field is destroyed with the parameter and the list is unchanged.
  if (!field->FieldName().empty() && FindField(field->FieldName()) != nullptr) {
    DatabaseErrorFmt(msg::kDuplicateFieldName, {field->FieldName()},
                     dataset_ != nullptr ? dataset_->Name() : std::string());
  }
  field->SetDataSetInternal(dataset_);
  fields_.push_back(std::move(field));
  // Reported only once the field is both bound and in the list, so the dataset sees the finished
  // state.
  if (dataset_ != nullptr) dataset_->FieldListChanged();
  return *fields_.back();
}

// Hands ownership back to the caller, unbound; a caller that drops the result destroys the field.
// Null means the field was not in this list.
std::unique_ptr<TField> TFields::Remove(TField* field) {
  int i = IndexOf(field);
  if (i < 0) return nullptr;
  std::unique_ptr<TField> out = std::move(fields_[static_cast<std::size_t>(i)]);
  fields_.erase(fields_.begin() + i);
  out->SetDataSetInternal(nullptr);
  if (dataset_ != nullptr) dataset_->FieldListChanged();
  return out;
}

// Both positions must be in range; SetIndex clamps before calling, and also tells the dataset,
// which this does not. The new index is the final position: moving 0 to 2 in A B C D first leaves
// B C D, then gives B C A D.
void TFields::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  auto f = std::move(fields_[static_cast<std::size_t>(cur_index)]);
  fields_.erase(fields_.begin() + cur_index);
  fields_.insert(fields_.begin() + new_index, std::move(f));
}

void TFields::Clear() {
  fields_.clear();
  if (dataset_ != nullptr) dataset_->FieldListChanged();
}

}  // namespace orvelle::data
