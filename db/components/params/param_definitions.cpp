/*
 * Converts a parameter collection to and from the engine's flat form: a list of definitions, one
 * value buffer of slots led by a flag byte, and a list of BLOB bytes. Building runs in two passes:
 * Plan settles type, size and bytes of each parameter while the sum is held to the bounds, then
 * the buffer is sized once and WriteValue fills the slots. Applying reads the set through
 * TZODAVEParamReader and checks slot widths before it changes the collection. Both directions
 * leave the fixed-size values to EncodeParamValue and DecodeParamValue.
 */
#include "db/components/params/param_definitions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "db/components/params/param_values.h"
#include "db/components/params/params.h"
#include "db/components/engine/type_mappings.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using enum data::TFieldType;

constexpr std::string_view kNoParamType = "No parameter type for parameter '%s'";
constexpr int32_t kLongStringBytes = 512;
// Goes into DataDecimals for BCD and has to equal the places EncodeParamValue writes into the BCD
// bytes.
constexpr uint8_t kBcdDecimals = 4;

// One parameter's engine form, worked out before anything is allocated.
struct PlannedParam {
  const TZODAVEParam* param = nullptr;  // The reference parameter (borrowed).
  uint8_t data_type = 0;
  uint8_t sub_type = 0;
  int32_t data_size = 0;
  bool null = true;
  std::string bytes;                    // Text, BLOB or byte-array bytes (for the other types: unused).
};

bool IsStringParam(data::TFieldType type) { return type == ftString || type == ftFixedChar || type == ftWideString; }
bool IsBlobParam(data::TFieldType type) { return type >= ftBlob && type <= ftTypedBinary; }

PlannedParam Plan(const TZODAVEParam& param) {
  PlannedParam plan;
  plan.param = &param;
  const data::TFieldType type = param.DataType();
  const auto ordinal = static_cast<size_t>(type);
  const bool without_engine_type = type == ftUnknown || type == ftVariant || type == ftInterface ||
                                   type == ftIDispatch || type > ftGuid;
  // Refused before the ordinal is used as an index into the type tables.
  if (without_engine_type) data::DatabaseErrorFmt(kNoParamType, {param.Name()});
  plan.data_type = FieldTypeToDataType[ordinal];
  plan.sub_type = static_cast<uint8_t>(FieldTypeToSubType[ordinal]);
  plan.null = param.IsNull();
  if (IsStringParam(type) || type == ftGuid) {
    plan.bytes = param.AsString();
    // A text of 512 bytes still goes inline, with DataSize 513 for its closing zero; at 513 bytes
    // it becomes a memo BLOB and the slot holds only the 8-byte reference. A GUID stays inline
    // whatever its length.
    if (type != ftGuid && static_cast<int32_t>(plan.bytes.size()) > kLongStringBytes) {
      plan.data_type = kDataTypeBlob;
      plan.sub_type = kSubTypeMemo;
      plan.data_size = kBlobReferenceSize;
    } else {
      plan.data_size = static_cast<int32_t>(plan.bytes.size()) + 1;
    }
    return plan;
  }
  if (IsBlobParam(type)) {
    plan.data_type = kDataTypeBlob;
    plan.bytes = param.AsBlob();
    plan.data_size = kBlobReferenceSize;
    return plan;
  }
  if (type == ftBytes || type == ftVarBytes) {
    const data::Variant& value = param.Value();
    // Only an array of bytes supplies data; a null or any other value leaves the bytes empty, so
    // DataSize is 0 and the slot is just its flag.
    if (!plan.null && value.IsArray() && (value.VarType() & rtl::varTypeMask) == rtl::varByte) {
      plan.bytes = value.AsBytes();
    }
    plan.data_size = static_cast<int32_t>(plan.bytes.size());
    return plan;
  }
  plan.data_size = FixedParamValueSize(type);
  if (plan.data_size == 0) data::DatabaseErrorFmt(data::msg::kUnsupportedFieldType, {param.Name()});
  return plan;
}

// Writes the value bytes of a parameter after its flag byte and returns the flag.
uint8_t WriteValue(const PlannedParam& plan, uint8_t* slot, std::vector<std::string>& blobs) {
  const TZODAVEParam& param = *plan.param;
  if (plan.data_type == kDataTypeBlob) {
    PutLittleEndian<uint32_t>(slot, plan.null ? 0u : static_cast<uint32_t>(plan.bytes.size()));
    PutLittleEndian<uint32_t>(slot + 4, 0u);
    blobs.push_back(plan.null ? std::string() : plan.bytes);
    return plan.null ? 0 : 1;
  }
  if (plan.data_type == kDataTypeString) {
    std::string_view text = plan.bytes;
    if (plan.sub_type != kSubTypeFixedChar) {
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    }
    // No terminator is copied: BuildParamDefinitions has zeroed the buffer, and the slot has one
    // byte more than the untrimmed text. Trimming leaves DataSize alone, so "ab" with two trailing
    // blanks keeps 5 bytes, two of text and three zeros.
    std::memcpy(slot, text.data(), text.size());
    return !plan.null && !text.empty() ? 1 : 0;
  }
  if (plan.null) return 0;
  const data::TFieldType type = param.DataType();
  if (type == ftBytes || type == ftVarBytes) {
    std::memcpy(slot, plan.bytes.data(), plan.bytes.size());
    return 1;
  }
  EncodeParamValue(param, slot);
  return 1;
}

}  // namespace

uint16_t BuildParamDefinitions(const TZODAVEParams& params, TZODAVEParamSet& set) {
  // The set is refilled in place: vectors and names keep their room from an earlier build.
  set.definitions.clear();
  set.values.clear();
  set.blobs.clear();
  const int count = params.Count();
  if (count == 0) return 0;
  if (count > kMaxEngineParams) data::DatabaseError(kParamSetTooLarge);
  // A statement's few parameters are planned without a heap block of their own.
  constexpr int kPlannedInPlace = 8;
  std::array<PlannedParam, kPlannedInPlace> planned_in_place;
  std::vector<PlannedParam> planned_on_heap;
  std::span<PlannedParam> plans(planned_in_place.data(), static_cast<size_t>(std::min(count, kPlannedInPlace)));
  if (count > kPlannedInPlace) {
    // Resized before the span is taken, as a later resize could move the elements away from under
    // it.
    planned_on_heap.resize(static_cast<size_t>(count));
    plans = planned_on_heap;
  }
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    PlannedParam& plan = plans[static_cast<size_t>(i)];
    // Items hands out the reference parameter, so parameters sharing a name are each planned with
    // the same type, value and name spelling.
    plan = Plan(*params.Items(i));
    total += plan.data_size + 1;
    // Checked after each addition, so the second pass starts only when the offsets fit the 16-bit
    // Offset field.
    if (total > kMaxParamValuesSize) data::DatabaseError(kParamSetTooLarge);
  }

  try {
    // The zero fill supplies string ends and the value bytes of null slots, which WriteValue does
    // not write itself.
    set.values.assign(static_cast<size_t>(total), 0);
    set.definitions.resize(static_cast<size_t>(count));
    int32_t offset = 0;
    for (int i = 0; i < count; ++i) {
      const PlannedParam& plan = plans[static_cast<size_t>(i)];
      TZODAVEFieldDefinition& d = set.definitions[static_cast<size_t>(i)];
      d.FieldNum = static_cast<uint16_t>(i + 1);
      const std::string_view name = plan.param->Name();
      if (name.size() <= static_cast<size_t>(kMaxParamNameLength)) {
        d.FieldName.assign(name);
      } else {
        d.FieldName = rtl::CutAtCharBoundary(name, kMaxParamNameLength);
      }
      d.DataType = plan.data_type;
      d.SubType = plan.sub_type;
      d.DataSize = plan.data_size;
      d.DataDecimals = plan.data_type == kDataTypeBcd ? kBcdDecimals : 0;
      d.Offset = static_cast<uint16_t>(offset);
      uint8_t* slot = set.values.data() + offset;
      slot[0] = WriteValue(plan, slot + 1, set.blobs);
      // An ftInteger followed by the text "abc" gives offsets 0 and 5 and a buffer of 10 bytes: 1
      // + 4 for the first slot, 1 + 3 + 1 for the second.
      offset += plan.data_size + 1;
    }
  } catch (...) {
    set.definitions.clear();
    set.values.clear();
    set.blobs.clear();
    throw;
  }
  return static_cast<uint16_t>(count);
}

void ApplyParamDefinitions(TZODAVEParams& params, const TZODAVEParamSet& set, bool load_values) {
  const TZODAVEParamReader reader(set);
  if (load_values) {
    // A value slot narrower than its type's value is refused before anything changes.
    for (int32_t i = 0; i < reader.Count(); ++i) {
      const TZODAVEFieldDefinition& d = reader.Definition(i);
      if (reader.IsNull(i) || IsBlobReference(d) || d.DataType == kDataTypeString) continue;
      const int32_t needed = FixedParamValueSize(ParamTypeOfEngineType(d.DataType, d.SubType));
      if (needed > 0 && d.DataSize < needed) data::DatabaseErrorFmt(data::msg::kUnsupportedFieldType, {d.FieldName});
    }
  }
  params.BeginUpdate();
  try {
    if (load_values) params.Clear();
    for (int32_t i = 0; i < reader.Count(); ++i) {
      const TZODAVEFieldDefinition& d = reader.Definition(i);
      // After Clear the count equals i on each pass, so loading values makes a new parameter per
      // definition; with types only, existing positions are reused and further ones appended.
      TZODAVEParam& param =
          i < params.Count() ? *params.OwnItem(i) : params.CreateParam(ftUnknown, d.FieldName);
      // The type comes before the value, since SetValue on a parameter still of type ftUnknown
      // would derive one from the variant.
      if (d.DataType != kDataTypeUnknown) SetParamTypeKeepingValue(param, ParamTypeOfEngineType(d.DataType, d.SubType));
      if (!load_values) continue;
      if (reader.IsNull(i)) {
        param.Clear();
      } else if (IsBlobReference(d)) {
        param.SetAsBlob(std::string(reader.Blob(i)));
      } else if (d.DataType == kDataTypeString) {
        // SetValue rather than SetAsString keeps ftFixedChar or ftGuid as the type set above.
        param.SetValue(data::Variant(std::string(reader.String(i))));
      } else if (const data::TFieldType type = ParamTypeOfEngineType(d.DataType, d.SubType);
                 FixedParamValueSize(type) > 0) {
        DecodeParamValue(param, type, reader.Data(i), d.DataSize);
      }  // Byte types (and types without a value layout) are not read back.
    }
  } catch (...) {
    params.EndUpdate();
    throw;
  }
  params.EndUpdate();
}

}  // namespace orvelle::db
