/*
 * Packs expression token values into a parameter set and checks sets before they are read.
 * AppendTokenParam adds a definition, a slot of one flag byte plus the value, and any referenced
 * bytes, testing both limits before it changes the set. TZODAVEParamReader walks a whole set once
 * in its constructor and pairs references with BLOB entries in order; its accessors then index
 * without checks. The set must therefore stay unchanged while a reader uses it.
 */
#include "db/lib/expr/engine_params.h"

#include <cstring>

#include "db/lib/base/little_endian.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

[[noreturn]] void RaiseBadParams(const std::string& what) { RaiseMalformedData("Invalid parameter set: " + what); }

// The order of the tests matters: the range test must pass before the flag is read and before
// memchr scans the value.
void CheckSlot(const TZODAVEParamSet& set, int32_t index) {
  const TZODAVEFieldDefinition& d = set.definitions[index];
  // The message names the parameter; it is made only for a slot that fails.
  const auto raise = [index](const char* what) {
    RaiseBadParams("parameter " + std::to_string(index + 1) + " " + what);
  };
  if (d.FieldName.size() > static_cast<std::size_t>(kMaxParamNameLength)) raise("name too long");
  // The sum is made in 64 bits, so a DataSize near the 32-bit limit cannot wrap. Offset 10 with
  // DataSize 4 needs a buffer of at least 15 bytes.
  if (d.DataSize < 0 || static_cast<int64_t>(d.Offset) + 1 + d.DataSize > static_cast<int64_t>(set.values.size())) {
    raise("slot outside the value buffer");
  }
  const uint8_t flag = set.values[d.Offset];
  if (flag > 1) raise("null flag invalid");
  if (flag == 1 && d.DataType == kDataTypeString && !IsBlobReference(d) &&
      std::memchr(set.values.data() + d.Offset + 1, 0, static_cast<std::size_t>(d.DataSize)) == nullptr) {
    raise("string not terminated");
  }
  if (IsBlobReference(d) && d.DataSize != kBlobReferenceSize) raise("reference size invalid");
}

}  // namespace

bool IsBlobReference(const TZODAVEFieldDefinition& definition) { return definition.DataType == kDataTypeBlob; }

void AppendTokenParam(TZODAVEParamSet& set, const TZODAVEExprToken& token, std::string_view name) {
  if (set.definitions.size() >= static_cast<std::size_t>(kMaxEngineParams)) {
    RaiseBadParams("more than " + std::to_string(kMaxEngineParams) + " parameters");
  }
  const int32_t size = token.GetParamDataSize();
  const int64_t offset = static_cast<int64_t>(set.values.size());
  // This limit also keeps the 16-bit Offset exact. With 65,530 bytes used, a value of 4 bytes just
  // fits (65,535) and one of 5 is refused.
  if (size < 0 || offset + 1 + size > kMaxParamValuesSize) {
    RaiseBadParams("values exceed " + std::to_string(kMaxParamValuesSize) + " bytes");
  }
  TZODAVEFieldDefinition d;
  d.FieldNum = static_cast<uint16_t>(set.definitions.size() + 1);
  d.FieldName = rtl::CutAtCharBoundary(name, kMaxParamNameLength);
  d.DataType = token.GetParamDataType();
  d.SubType = token.GetParamSubType();
  d.DataSize = size;
  d.DataDecimals = token.DataDecimals();
  d.Offset = static_cast<uint16_t>(offset);
  set.values.resize(static_cast<std::size_t>(offset + 1 + size), 0);
  set.values[static_cast<std::size_t>(offset)] = token.IsNull() ? 0 : 1;
  // The address is taken only after the resize, which may move the buffer.
  token.GetParamData(set.values.data() + offset + 1, set.blobs);
  set.definitions.push_back(std::move(d));
}

TZODAVEParamReader::TZODAVEParamReader(const TZODAVEParamSet& set) : set_(set) {
  if (set.definitions.size() > static_cast<std::size_t>(kMaxEngineParams)) RaiseBadParams("too many parameters");
  if (set.values.size() > static_cast<std::size_t>(kMaxParamValuesSize)) RaiseBadParams("value buffer too large");
  std::size_t next_blob = 0;
  // A set without BLOB entries has no reference parameter that passes: the places are kept only with entries.
  if (!set.blobs.empty()) blob_of_.assign(set.definitions.size(), -1);
  for (int32_t i = 0; i < Count(); ++i) {
    CheckSlot(set, i);
    if (!IsBlobReference(set.definitions[i])) continue;
    if (next_blob >= set.blobs.size()) RaiseBadParams("BLOB of parameter " + std::to_string(i + 1) + " missing");
    const uint8_t* slot = set.values.data() + set.definitions[i].Offset;
    // A null reference counts as 0 bytes but still uses up an entry, which must then be empty.
    const uint32_t count = slot[0] == 1 ? GetLittleEndian<uint32_t>(slot + 1) : 0;
    if (set.blobs[next_blob].size() != count) {
      RaiseBadParams("BLOB of parameter " + std::to_string(i + 1) + " does not match its count");
    }
    // For string, BLOB, string, BLOB the places become -1, 0, -1, 1.
    blob_of_[i] = static_cast<int32_t>(next_blob++);
  }
  if (next_blob != set.blobs.size()) RaiseBadParams("BLOB entries without a parameter");
}

bool TZODAVEParamReader::IsNull(int32_t index) const { return set_.values[Definition(index).Offset] == 0; }

const uint8_t* TZODAVEParamReader::Data(int32_t index) const {
  return set_.values.data() + Definition(index).Offset + 1;
}

std::string_view TZODAVEParamReader::String(int32_t index) const {
  if (IsNull(index)) return {};
  const auto* text = reinterpret_cast<const char*>(Data(index));
  // The length is bounded by DataSize; CheckSlot has already refused a non-null string without a
  // zero byte there.
  return std::string_view(text, ::strnlen(text, static_cast<std::size_t>(Definition(index).DataSize)));
}

std::string_view TZODAVEParamReader::Blob(int32_t index) const {
  if (blob_of_.empty()) return {};
  const int32_t blob = blob_of_[index];
  return blob < 0 ? std::string_view() : std::string_view(set_.blobs[blob]);
}

}  // namespace orvelle::db
