// The legacy "Data" property of a parameter collection, as older form files stored it (read only, never written).
//
//   offset  size  field
//   0       4     int32 parameter count (little-endian, as every number below)
//   then per parameter:
//           4     int32 name length N
//           N     the name's bytes
//           1     TFieldType ordinal
//           4     int32 value size S          } only when the type is not ftUnknown
//           S     value bytes                 }
//           1     null flag (nonzero: the value is null)
//           1     bound flag (nonzero: bound)
//
// Value bytes: the framework's field-buffer layout of the type (TZODAVEParam::SetData): for ftBlob .. ftTypedBinary
// the raw bytes; for the string types the zero-terminated text; for ftBytes the raw bytes; for ftVarBytes a uint16
// length and that many bytes; for the fixed-size types the layout of param_values.h.
//
// Every count and length is checked against the bytes left before anything is allocated for it.
#include <cstdint>
#include <cstring>
#include <string>

#include "db/components/params/param_values.h"
#include "db/components/params/params.h"
#include "db/lib/base/little_endian.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

using enum data::TFieldType;

constexpr std::string_view kBadData = "Die Parameterdaten sind beschädigt";
// The smallest record: name length, type byte, null and bound flags.
constexpr size_t kMinRecordBytes = 4 + 1 + 1 + 1;

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  size_t Left() const { return bytes_.size() - pos_; }
  std::string_view Take(size_t count) {
    if (count > Left()) data::DatabaseError(kBadData);
    std::string_view part = bytes_.substr(pos_, count);
    pos_ += count;
    return part;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Take(1)[0]); }
  int32_t Int32() {
    return GetLittleEndian<int32_t>(reinterpret_cast<const uint8_t*>(Take(4).data()));
  }
  // A length that must fit in what is left.
  size_t Length() {
    const int32_t length = Int32();
    if (length < 0 || static_cast<size_t>(length) > Left()) data::DatabaseError(kBadData);
    return static_cast<size_t>(length);
  }

 private:
  std::string_view bytes_;  // The property's bytes (borrowed).
  size_t pos_ = 0;          // Next byte to read.
};

void ReadRecords(TZODAVEParams& params, std::string_view bytes) {
  ByteReader reader(bytes);
  const int32_t count = reader.Int32();
  if (count < 0 || static_cast<size_t>(count) > reader.Left() / kMinRecordBytes) data::DatabaseError(kBadData);
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view name = reader.Take(reader.Length());
    const uint8_t ordinal = reader.Byte();
    if (ordinal >= data::kFieldTypeCount) data::DatabaseError(kBadData);
    const auto type = static_cast<data::TFieldType>(ordinal);
    TZODAVEParam& param = params.CreateParam(type, name);
    if (type != ftUnknown) {
      param.SetData(reader.Take(reader.Length()));
    }
    if (reader.Byte() != 0) param.Clear();
    param.SetBound(reader.Byte() != 0);
  }
}

bool IsBlobKind(data::TFieldType type) { return type >= ftBlob && type <= ftTypedBinary; }
bool IsTextKind(data::TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

// Raises the framework's error for a type without a field-buffer layout.
[[noreturn]] void RaiseNoLayout(const TZODAVEParam& param) {
  if (param.DataType() == ftUnknown) data::DatabaseErrorFmt(data::msg::kUnknownFieldType, {param.Name()});
  data::DatabaseErrorFmt(data::msg::kUnsupportedFieldType, {param.Name()});
}

}  // namespace

std::string TZODAVEParam::GetData() const {
  const data::TFieldType type = DataType();
  if (IsTextKind(type)) return AsString() + '\0';
  if (IsBlobKind(type) || type == ftBytes) return AsBlob();
  if (type == ftVarBytes) {
    const std::string bytes = AsBlob();
    if (bytes.size() > UINT16_MAX) data::DatabaseError(kBadData);
    std::string out(2, '\0');
    PutLittleEndian<uint16_t>(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint16_t>(bytes.size()));
    return out + bytes;
  }
  const int32_t size = FixedParamValueSize(type);
  if (size == 0) RaiseNoLayout(*this);
  std::string out(static_cast<size_t>(size), '\0');
  EncodeParamValue(*this, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

int32_t TZODAVEParam::GetDataSize() const { return static_cast<int32_t>(GetData().size()); }

void TZODAVEParam::SetData(std::string_view buffer) {
  const data::TFieldType type = DataType();
  if (IsBlobKind(type)) {
    SetValue(data::Variant(std::string(buffer)));  // The BLOB kind stays (SetBlobData would make it ftBlob).
  } else if (IsTextKind(type)) {
    SetValue(data::Variant(std::string(buffer.substr(0, ::strnlen(buffer.data(), buffer.size())))));
  } else if (type == ftBytes) {
    SetValue(data::Variant::FromBytes(buffer));
  } else if (type == ftVarBytes) {
    if (buffer.size() < 2) data::DatabaseError(kBadData);
    const auto length = GetLittleEndian<uint16_t>(reinterpret_cast<const uint8_t*>(buffer.data()));
    if (length > buffer.size() - 2) data::DatabaseError(kBadData);
    SetValue(data::Variant::FromBytes(buffer.substr(2, length)));
  } else if (FixedParamValueSize(type) > 0) {
    DecodeParamValue(*this, type, reinterpret_cast<const uint8_t*>(buffer.data()),
                     static_cast<int32_t>(buffer.size()));
  } else {
    RaiseNoLayout(*this);
  }
}

void TZODAVEParams::ReadData(std::string_view bytes) {
  BeginUpdate();
  try {
    Clear();
    ReadRecords(*this, bytes);
  } catch (...) {
    Clear();
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace orvelle::db
