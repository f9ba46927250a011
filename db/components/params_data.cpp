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
// Value bytes: for ftBlob .. ftTypedBinary the raw bytes; for the string types the zero-terminated text; for
// ftBytes the raw bytes; for ftVarBytes a uint16 length and that many bytes; for the fixed-size types the layout
// of param_values.h.
//
// Every count and length is checked against the bytes left before anything is allocated for it.
#include <cstring>
#include <string>

#include "db/components/param_values.h"
#include "db/components/params.h"
#include "db/lib/little_endian.h"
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

void SetFieldBufferValue(TZODAVEParam& param, data::TFieldType type, std::string_view value) {
  if (type >= ftBlob && type <= ftTypedBinary) {
    param.SetBlobData(value.data(), static_cast<int32_t>(value.size()));
  } else if (type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid) {
    param.SetValue(data::Variant(std::string(value.substr(0, ::strnlen(value.data(), value.size())))));
  } else if (type == ftBytes) {
    param.SetValue(data::Variant::FromBytes(value));
  } else if (type == ftVarBytes) {
    if (value.size() < 2) data::DatabaseError(kBadData);
    const auto length = GetLittleEndian<uint16_t>(reinterpret_cast<const uint8_t*>(value.data()));
    if (length > value.size() - 2) data::DatabaseError(kBadData);
    param.SetValue(data::Variant::FromBytes(value.substr(2, length)));
  } else {
    DecodeParamValue(param, type, reinterpret_cast<const uint8_t*>(value.data()), static_cast<int32_t>(value.size()));
  }
}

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
      const std::string_view value = reader.Take(reader.Length());
      SetFieldBufferValue(param, type, value);
    }
    if (reader.Byte() != 0) param.Clear();
    param.SetBound(reader.Byte() != 0);
  }
}

}  // namespace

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
