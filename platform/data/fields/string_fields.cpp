/*
 * Stores text in a fixed, zero-padded slot of the record buffer and offers it as every other value
 * kind by converting from and to text. Reads go through GetValue, which finds the end of the text
 * and trims fixed-length values. Writes go through SetAsStringValue, which decides on null, cuts
 * and pads. Numbers, dates and booleans therefore obey the same null and length rules as plain
 * text.
 */
#include "platform/data/fields/string_fields.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/value_convert.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/text.h"

namespace orvelle::data {
namespace {

// A field's bytes, zeroed: on the stack for the usual sizes, which a scan, a write or a search meets once per row,
// on the heap beyond them.
class StringFieldBytes {
 public:
  explicit StringFieldBytes(std::size_t size) : buffer_(stack_bytes_) {
    if (size > kStackBytes) {
      heap_bytes_.resize(size);
      buffer_ = heap_bytes_.data();
    }
    std::memset(buffer_, 0, size);
  }
  // buffer_ may point into the object's own array, so a copied pointer would refer to the source
  // object's bytes.
  StringFieldBytes(const StringFieldBytes&) = delete;
  StringFieldBytes& operator=(const StringFieldBytes&) = delete;

  char* data() { return buffer_; }

 private:
  static constexpr std::size_t kStackBytes = 256;
  char stack_bytes_[kStackBytes];
  std::vector<char> heap_bytes_;
  char* buffer_;
};

}  // namespace

TStringField::TStringField() : TField(ftString) { TField::SetSize(20); }

void TStringField::SetSize(int size) {
  if (size < 1 || size > 8192) DatabaseError(msg::kInvalidFieldSize);
  TField::SetSize(size);
}

void TStringField::SetFixedChar(bool value) {
  // Only the plain and fixed types swap. Another type, such as ftWideString, keeps its data type,
  // but its values are still trimmed on reading because GetValue looks at the flag.
  fixed_char_ = value;
  if (value && DataType() == ftString) SetDataType(ftFixedChar);
  if (!value && DataType() == ftFixedChar) SetDataType(ftString);
}

bool TStringField::GetValue(std::string& value) const {
  // The field's bytes and a terminating zero.
  const std::size_t size = static_cast<std::size_t>(DataSize()) + 1;
  StringFieldBytes bytes(size);
  char* buffer = bytes.data();
  if (!GetData(buffer)) return false;
  // This byte lies one past the field's own DataSize bytes, so the search for the end of the text
  // stops inside the buffer even if the record holds no zero.
  buffer[size - 1] = '\0';
  // A fixed-length value's trailing blanks are cut before the copy, not by a second one.
  const std::string_view text(buffer);
  // The text ends at the first zero byte, so bytes stored after an embedded zero are not returned,
  // through AsBytes either.
  value.assign(fixed_char_ ? rtl::TrimRightView(text) : text);
  return true;
}

std::string TStringField::GetAsString() const {
  std::string value;
  GetValue(value);
  return value;
}

void TStringField::SetAsStringValue(std::string_view value) {
  if (value.empty() && empty_as_null_) {
    Clear();
    return;
  }
  // The value cut to the field's size at a character boundary (a value that fits is taken as it is), zero-padded
  // to the field's bytes.
  const auto max_bytes = static_cast<std::size_t>(Size());
  std::string cut_text;
  std::string_view cut = value;
  // Size counts bytes, not characters: with Size 4, "abcé" needs 5 bytes in UTF-8, and cutting
  // before the two-byte "é" leaves "abc".
  if (cut.size() > max_bytes) {
    cut_text = rtl::CutAtCharBoundary(value, max_bytes);
    cut = cut_text;
  }
  // DataSize is Size + 1 and the cut text has at most Size bytes, so at least one zero always
  // follows it. SetData gets the whole zeroed slot, so no stray bytes reach the record.
  StringFieldBytes bytes(static_cast<std::size_t>(DataSize()));
  std::memcpy(bytes.data(), cut.data(), cut.size());
  SetData(bytes.data());
}

std::int32_t TStringField::GetAsInteger() const {
  std::int64_t v = convert::TextToInteger(GetAsString());
  if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
  return static_cast<std::int32_t>(v);
}
void TStringField::SetAsIntegerValue(std::int32_t value) { SetAsStringValue(convert::IntegerToText(value)); }
std::int64_t TStringField::GetAsLargeInt() const { return convert::TextToInteger(GetAsString()); }
void TStringField::SetAsLargeIntValue(std::int64_t value) { SetAsStringValue(convert::IntegerToText(value)); }
double TStringField::GetAsFloat() const { return convert::TextToFloat(GetAsString()); }
void TStringField::SetAsFloatValue(double value) { SetAsStringValue(convert::FloatToText(value)); }
rtl::Currency TStringField::GetAsCurrency() const { return convert::TextToCurrency(GetAsString()); }
void TStringField::SetAsCurrencyValue(rtl::Currency value) { SetAsStringValue(convert::CurrencyToText(value)); }

bool TStringField::GetAsBoolean() const {
  std::string s = GetAsString();
  // A null field also arrives here as empty text and reads as false, without reaching the
  // converter.
  if (s.empty()) return false;
  return convert::TextToBoolean(s);
}
void TStringField::SetAsBooleanValue(bool value) { SetAsStringValue(convert::BooleanToText(value)); }
double TStringField::GetAsDateTime() const { return convert::TextToDateTime(GetAsString()); }
void TStringField::SetAsDateTimeValue(double value) { SetAsStringValue(convert::DateTimeToText(value)); }

Variant TStringField::GetAsVariant() const { return var::FromString(GetAsString()); }
void TStringField::SetVarValue(const Variant& value) { SetAsStringValue(var::ToString(value)); }

TWideStringField::TWideStringField() { SetDataType(ftWideString); }

TGuidField::TGuidField() {
  SetDataType(ftGuid);
  // The brace form is 32 hex digits, 4 hyphens and 2 braces. This replaces the 20 set by the base
  // constructor.
  TField::SetSize(38);
}

void TGuidField::SetSize(int size) {
  if (size != 38) DatabaseError(msg::kInvalidFieldSize);
  TField::SetSize(size);
}

}  // namespace orvelle::data
