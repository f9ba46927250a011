// TZODAVEBaseDataSet: the cursor handle, field definitions from engine definitions, BCD conversion.
#include "db/components/dataset/base_dataset.h"

#include <cstring>

#include "platform/data/field.h"
#include "platform/data/field_defs.h"

namespace orvelle::db {

namespace {
// Bytes of the native BCD value.
constexpr std::size_t kNativeBcdSize = 34;
}  // namespace

TZODAVEBaseDataSet::TZODAVEBaseDataSet(std::string_view name, rtl::Component* owner) : data::TDataSet(name, owner) {}

TZODAVEBaseDataSet::~TZODAVEBaseDataSet() = default;

void TZODAVEBaseDataSet::AddFieldDef(const TMappedFieldDefinition& definition) {
  // The return comes before AddFieldDef because a definition added first would stay in FieldDefs
  // without a name or type.
  if (definition.DataType == data::TFieldType::ftUnknown) return;
  // Required is dropped for auto-increment alone, so a blank value there does not count as missing
  // input.
  const bool required = definition.Required && definition.DataType != data::TFieldType::ftAutoInc;
  data::TFieldDef& def = FieldDefs().AddFieldDef();
  def.SetFieldNo(definition.FieldNo);
  def.SetName(definition.Name);
  def.SetDataType(definition.DataType);
  def.SetSize(definition.Size);
  def.SetRequired(required);
}

void TZODAVEBaseDataSet::DataConvert(const data::TField& field, const void* source, void* dest, bool to_native) const {
  // The fill must precede the framework's conversion, or it would wipe the result. It writes 34
  // bytes, so dest must have that room; a null dest skips it and is passed on unchanged.
  if (to_native && field.DataType() == data::TFieldType::ftBCD && dest != nullptr) {
    std::memset(dest, 0, kNativeBcdSize);
  }
  data::TDataSet::DataConvert(field, source, dest, to_native);
}

}  // namespace orvelle::db
