/*
 * Moves raw bytes between callers and fixed-width record buffers. TBinaryField leads text and
 * variant access to GetAsBytes and SetAsBytesValue, and each subclass supplies these two for its
 * own buffer layout.
 */
#include "platform/data/fields/binary_fields.h"

#include <cstring>
#include <vector>

#include "platform/data/variant_access.h"

namespace orvelle::data {

Variant TBinaryField::GetAsVariant() const { return var::FromBytes(GetAsBytes()); }

void TBinaryField::SetVarValue(const Variant& value) { SetAsBytesValue(var::ToBytes(value)); }

TBytesField::TBytesField() : TBinaryField(ftBytes) { TField::SetSize(16); }

std::string TBytesField::GetAsBytes() const {
  std::string out(static_cast<std::size_t>(Size()), '\0');
  // Null gives an empty string; a stored value has Size bytes, trailing zero padding included.
  if (!GetData(out.data())) return {};
  return out;
}

void TBytesField::SetAsBytesValue(std::string_view value) {
  std::string buffer(static_cast<std::size_t>(Size()), '\0');
  // With Size 4, "ab" is stored as 61 62 00 00 and "abcdef" as "abcd".
  std::memcpy(buffer.data(), value.data(), std::min(value.size(), buffer.size()));
  SetData(buffer.data());
}

TVarBytesField::TVarBytesField() : TBinaryField(ftVarBytes) { TField::SetSize(16); }

std::string TVarBytesField::GetAsBytes() const {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(DataSize()), 0);
  if (!GetData(buffer.data())) return {};
  std::uint16_t length;
  std::memcpy(&length, buffer.data(), 2);
  // A stored length above Size would read past the buffer, so 30 with Size 16 is taken as 16.
  length = static_cast<std::uint16_t>(std::min<int>(length, Size()));
  return std::string(reinterpret_cast<const char*>(buffer.data()) + 2, length);
}

void TVarBytesField::SetAsBytesValue(std::string_view value) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(DataSize()), 0);
  auto length = static_cast<std::uint16_t>(std::min<std::size_t>(value.size(), static_cast<std::size_t>(Size())));
  std::memcpy(buffer.data(), &length, 2);
  // The data starts behind the two length bytes; the unused rest of the buffer stays zero.
  std::memcpy(buffer.data() + 2, value.data(), length);
  SetData(buffer.data());
}

}  // namespace orvelle::data
