/*
 * Implements named parameters that share one type and value among the items of the same name. The
 * value accessors here go through Holder, which asks ParamRef for the first item of that name and
 * works on the platform parameter inside it; only the name is an item's own. The lookup is
 * remembered per item and stamped with the collection's generation, which renames, updates and
 * notifications raise, so an outdated reference is looked up again at the next access. The
 * collection adds lookup by name, access over name lists, comparison and copying on top of these
 * items.
 */
#include "db/components/params/params.h"

#include "db/components/dataset/dataset.h"

#include <memory>
#include <utility>

#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/component.h"
#include "platform/rtl/replacing_file_stream.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// A name from a user: "\" is read as "/".
std::string PathOf(std::string_view file_name) {
  std::string path(file_name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TZODAVEParam

TZODAVEParam::TZODAVEParam(rtl::Collection* collection) : rtl::CollectionItem(collection) {}
TZODAVEParam::~TZODAVEParam() = default;

// Finds the item whose own_ holds the shared value. In a collection a, b, A the third item
// resolves to the first and b to itself. Without a TZODAVEParams collection the parameter answers
// for itself and nothing is remembered.
TZODAVEParam& TZODAVEParam::ParamRef() const {
  auto* self = const_cast<TZODAVEParam*>(this);
  // Every value accessor asks this: a collection of exactly this class needs no run-time cast.
  rtl::Collection* owner = GetCollection();
  auto* collection = owner != nullptr && &owner->GetClassInfo() == &TZODAVEParams::kClassInfo
                         ? static_cast<TZODAVEParams*>(owner)
                         : dynamic_cast<TZODAVEParams*>(owner);
  if (collection == nullptr) return *self;
  // The stamp decides whether ref_ may be followed: removing an item can leave it pointing to a
  // destroyed parameter, and the raised generation then keeps it from being used.
  if (ref_ != nullptr && ref_generation_ == collection->generation_) return *ref_;
  ref_ = self;
  for (int i = 0; i < collection->Count(); ++i) {
    // The base class's Items is called by name because this collection's own Items calls ParamRef
    // and would recurse.
    auto* item = static_cast<TZODAVEParam*>(collection->rtl::Collection::Items(i));
    // Only items ahead of this one can be its reference, so the scan ends here with ref_ already
    // set to self.
    if (item == self) break;
    if (rtl::SameText(item->Name(), Name())) {
      ref_ = item;
      break;
    }
  }
  ref_generation_ = collection->generation_;
  return *ref_;
}

data::TParam& TZODAVEParam::Holder() const { return ParamRef().own_; }

void TZODAVEParam::SetName(std::string_view value) {
  // Compared exactly, so a change from id to ID goes through although lookups treat both as one
  // name.
  if (value == own_.Name()) return;
  own_.SetName(std::string(value));
  // Lets remembered references lapse before Changed runs. No value moves with the name: an item
  // renamed to match an earlier one reads that one's value from then on, and its own stays behind
  // in own_.
  if (auto* collection = dynamic_cast<TZODAVEParams*>(GetCollection())) ++collection->generation_;
  Changed(true);
}

data::TFieldType TZODAVEParam::DataType() const { return Holder().DataType(); }
void TZODAVEParam::SetDataType(data::TFieldType value) { Holder().SetDataType(value); }
const data::Variant& TZODAVEParam::Value() const { return Holder().Value(); }
void TZODAVEParam::SetValue(const data::Variant& value) { Holder().SetValue(value); }
bool TZODAVEParam::Bound() const { return Holder().Bound(); }
void TZODAVEParam::SetBound(bool value) { Holder().SetBound(value); }
bool TZODAVEParam::IsNull() const { return Holder().IsNull(); }
void TZODAVEParam::Clear() { Holder().Clear(); }

std::string TZODAVEParam::AsString() const { return Holder().AsString(); }
void TZODAVEParam::SetAsString(std::string value) { Holder().SetAsString(std::move(value)); }
std::string TZODAVEParam::AsMemo() const { return Holder().AsMemo(); }
void TZODAVEParam::SetAsMemo(std::string value) { Holder().SetAsMemo(std::move(value)); }
std::string TZODAVEParam::AsBlob() const { return Holder().AsBlob(); }
void TZODAVEParam::SetAsBlob(std::string bytes) { Holder().SetAsBlob(std::move(bytes)); }
bool TZODAVEParam::AsBoolean() const { return Holder().AsBoolean(); }
void TZODAVEParam::SetAsBoolean(bool value) { Holder().SetAsBoolean(value); }
double TZODAVEParam::AsFloat() const { return Holder().AsFloat(); }
void TZODAVEParam::SetAsFloat(double value) { Holder().SetAsFloat(value); }
rtl::Currency TZODAVEParam::AsCurrency() const { return Holder().AsCurrency(); }
void TZODAVEParam::SetAsCurrency(rtl::Currency value) { Holder().SetAsCurrency(value); }
rtl::Currency TZODAVEParam::AsBCD() const { return Holder().AsBCD(); }
void TZODAVEParam::SetAsBCD(rtl::Currency value) { Holder().SetAsBCD(value); }
int32_t TZODAVEParam::AsInteger() const { return Holder().AsInteger(); }
void TZODAVEParam::SetAsInteger(int32_t value) { Holder().SetAsInteger(value); }
int32_t TZODAVEParam::AsSmallInt() const { return Holder().AsSmallInt(); }
void TZODAVEParam::SetAsSmallInt(int32_t value) { Holder().SetAsSmallInt(value); }
int32_t TZODAVEParam::AsWord() const { return Holder().AsWord(); }
void TZODAVEParam::SetAsWord(int32_t value) { Holder().SetAsWord(value); }
int64_t TZODAVEParam::AsLargeInt() const { return Holder().AsLargeInt(); }
void TZODAVEParam::SetAsLargeInt(int64_t value) { Holder().SetAsLargeInt(value); }
double TZODAVEParam::AsDate() const { return Holder().AsDate(); }
void TZODAVEParam::SetAsDate(double value) { Holder().SetAsDate(value); }
double TZODAVEParam::AsTime() const { return Holder().AsTime(); }
void TZODAVEParam::SetAsTime(double value) { Holder().SetAsTime(value); }
double TZODAVEParam::AsDateTime() const { return Holder().AsDateTime(); }
void TZODAVEParam::SetAsDateTime(double value) { Holder().SetAsDateTime(value); }
void TZODAVEParam::SetText(std::string value) { Holder().SetText(std::move(value)); }

void TZODAVEParam::SetBlobData(const void* buffer, int32_t size) {
  // The buffer is not read for a size of 0 or less, so it may be null then.
  if (size <= 0) {
    SetAsBlob(std::string());
    return;
  }
  SetAsBlob(std::string(static_cast<const char*>(buffer), static_cast<size_t>(size)));
}

void TZODAVEParam::LoadFromStream(rtl::Stream& stream, data::TFieldType /*blob_type*/) {
  // Assign depends on this rewind: it passes a stream that the dataset has just written.
  stream.SetPosition(0);
  SetAsBlob(stream.ReadBytes(stream.Size()));
}

void TZODAVEParam::SaveToStream(rtl::Stream& stream) const {
  stream.SetPosition(0);
  stream.WriteBytes(AsBlob());
}

void TZODAVEParam::LoadFromFile(std::string_view file_name, data::TFieldType blob_type) {
  rtl::FileStream file(PathOf(file_name), rtl::FileMode::OpenRead);
  LoadFromStream(file, blob_type);
}

void TZODAVEParam::SaveToFile(std::string_view file_name) const {
  rtl::ReplacingFileStream file(PathOf(file_name));
  file.WriteBytes(AsBlob());
  // Commit comes after the last byte, so a write that throws leaves it uncalled.
  file.Commit();
}

void TZODAVEParam::Assign(const rtl::Persistent& source) {
  if (const auto* param = dynamic_cast<const TZODAVEParam*>(&source)) {
    if (param == this) return;
    // The name comes first because Holder resolves by name; taken earlier, it would be the holder
    // belonging to the old name.
    SetName(param->Name());
    data::TParam& to = Holder();
    const data::TParam& from = param->Holder();
    to.SetDataType(from.DataType());
    if (!from.IsNull()) to.SetValue(from.Value());
    // SetValue sets the bound flag itself, so the source's flag is copied after it. A null source
    // skips SetValue, as SetDataType has already cleared the value.
    to.SetBound(from.Bound());
    return;
  }
  if (const auto* list = dynamic_cast<const rtl::StringList*>(&source)) {
    SetAsMemo(list->Text());
    return;
  }
  if (const auto* dataset = dynamic_cast<const TZODAVEDataSet*>(&source)) {
    // Saving reads the dataset's records without changing what Assign's caller sees of it.
    rtl::MemoryStream stream;
    const_cast<TZODAVEDataSet*>(dataset)->SaveToStream(stream);
    LoadFromStream(stream, data::ftBlob);
    return;
  }
  rtl::CollectionItem::Assign(source);
}

void TZODAVEParam::AssignParam(const data::TParam& source) {
  SetName(source.Name());
  data::TParam& to = Holder();
  to.SetDataType(source.DataType());
  if (!source.IsNull()) {
    const data::Variant& value = source.Value();
    // The mask strips the array flag and leaves the element kind. A byte array is handed on as a
    // plain variant with the text of its bytes.
    const bool byte_array = value.IsArray() && (value.VarType() & rtl::varTypeMask) == rtl::varByte;
    to.SetValue(byte_array ? data::Variant(value.AsBytes()) : value);
  }
  to.SetBound(source.Bound());
}

void TZODAVEParam::AssignTo(data::TParam& dest) const {
  const data::TParam& from = Holder();
  dest.SetDataType(from.DataType());
  if (!from.IsNull()) dest.SetValue(from.Value());
  dest.SetBound(from.Bound());
  // Uses this item's own name, while type, value and bound flag come from the reference.
  dest.SetName(Name());
}

void TZODAVEParam::AssignToField(data::TField& dest) const { Holder().AssignTo(dest); }

void TZODAVEParam::AssignToDataSet(TZODAVEDataSet& dest) const {
  rtl::MemoryStream stream(AsBlob());
  dest.LoadFromStream(stream);
}

void TZODAVEParam::AssignField(const data::TField& field) {
  // Named first, so that the value goes to the reference parameter of the field's name.
  SetName(field.FieldName());
  AssignFieldValue(field, field.Value());
}

void TZODAVEParam::AssignFieldValue(const data::TField& field, const data::Variant& value) {
  Holder().AssignFieldValue(field, value);
}

std::string TZODAVEParam::DisplayName() const {
  return Name().empty() ? rtl::CollectionItem::DisplayName() : Name();
}

// ---------------------------------------------------------------------------------------------------------------
// TZODAVEParams

TZODAVEParams::TZODAVEParams(rtl::Persistent* owner) : rtl::Collection(rtl::ItemClassOf<TZODAVEParam>{}, owner) {}

// In a collection a, b, A, index 2 gives the first item here, while OwnItem gives the third.
TZODAVEParam* TZODAVEParams::Items(int index) const { return &OwnItem(index)->ParamRef(); }

TZODAVEParam* TZODAVEParams::OwnItem(int index) const {
  return static_cast<TZODAVEParam*>(rtl::Collection::Items(index));
}

TZODAVEParam& TZODAVEParams::CreateParam(data::TFieldType type, std::string_view name) {
  auto* param = static_cast<TZODAVEParam*>(Add());
  param->SetName(name);
  // Set after the name, so it acts on the reference: creating a second id clears the value the
  // first one held and gives both the new type.
  param->SetDataType(type);
  return *param;
}

TZODAVEParam* TZODAVEParams::FindParam(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    TZODAVEParam* param = OwnItem(i);
    // The first match is by definition the reference parameter, so no ParamRef is needed.
    if (rtl::SameText(param->Name(), name)) return param;
  }
  return nullptr;
}

TZODAVEParam& TZODAVEParams::ParamByName(std::string_view name) const {
  TZODAVEParam* param = FindParam(name);
  if (param == nullptr) data::DatabaseErrorFmt(data::msg::kParameterNotFound, {name}, OwnerName());
  return *param;
}

void TZODAVEParams::AssignValues(const TZODAVEParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    const TZODAVEParam* from = source.Items(i);
    // Assign takes over the source's spelling too, so a match between id and ID renames this one
    // to the source's form. Names found only in the source are skipped.
    if (TZODAVEParam* to = FindParam(from->Name()); to != nullptr) to->Assign(*from);
  }
}

void TZODAVEParams::AssignValues(const data::TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    const data::TParam& from = source.Items(i);
    if (TZODAVEParam* to = FindParam(from.Name()); to != nullptr) to->AssignParam(from);
  }
}

bool TZODAVEParams::IsEqual(const TZODAVEParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    // Items compares what readers see, so repeated names are judged by their reference. Names must
    // match in case here, unlike in FindParam.
    const TZODAVEParam& a = *Items(i);
    const TZODAVEParam& b = *other.Items(i);
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.IsNull() != b.IsNull() || a.Bound() != b.Bound() ||
        !data::SameParamValue(a.Value(), b.Value())) {
      return false;
    }
  }
  return true;
}

data::Variant TZODAVEParams::GetParamValue(std::string_view names) const {
  std::vector<std::string> list = data::SplitParamNames(names);
  if (list.size() == 1) return ParamByName(list[0]).Value();
  std::vector<data::Variant> values;
  values.reserve(list.size());
  for (const std::string& name : list) values.push_back(ParamByName(name).Value());
  return data::Variant::Array(std::move(values));
}

void TZODAVEParams::SetParamValue(std::string_view names, const data::Variant& value) {
  std::vector<std::string> list = data::SplitParamNames(names);
  if (list.size() == 1 && !value.IsArray()) {
    ParamByName(list[0]).SetValue(value);
    return;
  }
  // A single name with an array value also ends up here and receives element 0. Each name is
  // resolved as its turn comes, so when one is not found, those ahead of it already hold their new
  // values.
  for (size_t i = 0; i < list.size(); ++i) ParamByName(list[i]).SetValue(value.ArrayItem(static_cast<int>(i)));
}

void TZODAVEParams::Assign(const rtl::Persistent& source) {
  const auto* params = dynamic_cast<const TZODAVEParams*>(&source);
  if (params == nullptr) {
    rtl::Collection::Assign(source);
    return;
  }
  // Without this, assigning a collection to itself would empty it before the copy.
  if (params == this) return;
  BeginUpdate();
  try {
    Clear();
    // OwnItem keeps each item's own spelling, where Items would repeat the reference's. A repeated
    // name writes the same shared value once more.
    for (int i = 0; i < params->Count(); ++i) static_cast<TZODAVEParam*>(Add())->Assign(*params->OwnItem(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Raising the counter more often than needed costs only a new scan, while a missed change would
// leave items following an outdated reference.
void TZODAVEParams::Update(rtl::CollectionItem* /*item*/) { ++generation_; }

void TZODAVEParams::Notify(rtl::CollectionItem* /*item*/, rtl::TCollectionNotification /*action*/) {
  ++generation_;
}

std::string TZODAVEParams::OwnerName() const {
  const auto* component = dynamic_cast<const rtl::Component*>(Owner());
  return component != nullptr ? component->Name() : std::string();
}

}  // namespace orvelle::db
