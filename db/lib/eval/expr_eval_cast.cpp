// Assignment with conversion (CAST and the alternatives of IF, IFNULL, COALESCE, NULLIF and CASE) and the typed
// reads of a value buffer.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/text/value_conversion.h"
#include "platform/rtl/scratch_bytes.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// The smallest work buffer of a conversion: it must hold the widest fixed-size form either side may take.
constexpr int32_t kMinWorkBufferSize = 34;
// Conversions take sizes of 16 bits.
constexpr int32_t kMaxConvertSize = 65535;
// Work buffers up to this size live on the stack.
constexpr std::size_t kStackWorkBufferSize = 1088;

void ZeroValue(TZODAVEExprToken& token) {
  const int32_t count = std::min(token.DataSize(), token.ValueBufferSize());
  if (count > 0) std::memset(token.Value(), 0, static_cast<std::size_t>(count));
}

void SetNull(TZODAVEExprToken& target) {
  if (target.DataType() == kDataTypeBlob) target.SetDataSize(1);
  target.SetIsNull(true);
  ZeroValue(target);
}

// The source's bytes that exist: DataSize, never beyond its buffer.
std::string_view SourceBytes(const TZODAVEExprToken& source) {
  const int32_t count = std::max(0, std::min(source.DataSize(), source.ValueBufferSize()));
  return {reinterpret_cast<const char*>(source.Value()), static_cast<std::size_t>(count)};
}

// Step 2: neither side is a BLOB. The work buffer holds the whole source and the whole target.
void ConvertInto(TZODAVEExprToken& target, const TZODAVEExprToken& source) {
  const std::string_view bytes = SourceBytes(source);
  const int32_t from_size = std::min<int32_t>(static_cast<int32_t>(bytes.size()), kMaxConvertSize);
  const int32_t to_size = std::min(target.DataSize(), kMaxConvertSize);
  const std::size_t work_size = static_cast<std::size_t>(
      std::max({from_size, to_size, kMinWorkBufferSize, FixedDataTypeSize(source.DataType()),
                FixedDataTypeSize(target.DataType())}) + 1);
  rtl::ScratchBytes<uint8_t, kStackWorkBufferSize> work_room(work_size);
  uint8_t* work = work_room.data();
  std::memset(work, 0, work_size);  // The byte after the source is a terminator for a text source.
  std::memcpy(work, bytes.data(), static_cast<std::size_t>(from_size));
  const bool converted = ConvertFieldValue(source.DataType(), static_cast<uint16_t>(from_size), source.DataDecimals(),
                                           target.DataType(), static_cast<uint16_t>(to_size), target.DataDecimals(),
                                           work);
  if (!converted) {
    target.SetIsNull(true);
    ZeroValue(target);
    return;
  }
  const int32_t count = std::min(target.DataSize(), target.ValueBufferSize());
  std::memcpy(target.Value(), work, static_cast<std::size_t>(std::min<int32_t>(count, static_cast<int32_t>(work_size))));
  if (target.DataType() == kDataTypeString && count > 0) target.Value()[count - 1] = 0;
  target.SetIsNull(false);
}

// Step 3: a BLOB into a string keeps the string terminated, cut at a character boundary.
void CopyBlobIntoString(TZODAVEExprToken& target, const TZODAVEExprToken& source) {
  ZeroValue(target);
  const int32_t room = std::min(target.DataSize(), target.ValueBufferSize()) - 1;
  if (room <= 0) return;
  std::string_view bytes = SourceBytes(source);
  bytes = bytes.substr(0, bytes.find('\0'));  // A memo ends at its terminator.
  const std::string fitted = rtl::CutAtCharBoundary(bytes, static_cast<std::size_t>(room));
  std::memcpy(target.Value(), fitted.data(), fitted.size());
  target.SetIsNull(false);
}

// Step 4: the other cases with a BLOB copy the bytes; a memo target gets a terminator.
void CopyBlobBytes(TZODAVEExprToken& target, const TZODAVEExprToken& source) {
  const bool memo_target = target.DataType() == kDataTypeBlob && target.SubType() == kSubTypeMemo;
  const bool raw_source = source.DataType() == kDataTypeBlob && source.SubType() != kSubTypeMemo;
  const std::string_view bytes = SourceBytes(source);
  const int32_t size = static_cast<int32_t>(bytes.size()) + (memo_target && raw_source ? 1 : 0);
  target.SetDataSize(std::max(size, 1));
  ZeroValue(target);
  std::memcpy(target.Value(), bytes.data(), bytes.size());
  if (memo_target) target.Value()[target.DataSize() - 1] = 0;
  target.SetIsNull(false);
}

}  // namespace

void EvaluateCast(TZODAVEExprToken& exp_token, const TZODAVEExprToken& source_token) {
  if (&exp_token == &source_token) return;
  exp_token.SetInvalidValue(false);
  if (source_token.IsNull()) {
    SetNull(exp_token);
    return;
  }
  const bool blob_source = source_token.DataType() == kDataTypeBlob;
  const bool blob_target = exp_token.DataType() == kDataTypeBlob;
  if (!blob_source && !blob_target) {
    ConvertInto(exp_token, source_token);
  } else if (blob_source && exp_token.DataType() == kDataTypeString) {
    CopyBlobIntoString(exp_token, source_token);
  } else {
    CopyBlobBytes(exp_token, source_token);
  }
  if (exp_token.DataType() == kDataTypeBoolean && !exp_token.IsNull()) {
    StoreFieldValue<uint16_t>(exp_token.Value(), NormalizeBoolean(LoadFieldValue<uint16_t>(exp_token.Value())));
  }
}

int32_t ReadIntegerValue(uint8_t data_type, const uint8_t* buffer) {
  switch (data_type) {
    case kDataTypeSmallInt: return LoadFieldValue<int16_t>(buffer);
    case kDataTypeInteger: return LoadFieldValue<int32_t>(buffer);
    case kDataTypeWord: return LoadFieldValue<uint16_t>(buffer);
    case kDataTypeLargeInt: return static_cast<int32_t>(static_cast<uint32_t>(LoadFieldValue<uint64_t>(buffer)));
    default: return 0;
  }
}

double ReadFloatValue(uint8_t data_type, const uint8_t* buffer) {
  switch (data_type) {
    case kDataTypeSmallInt: return LoadFieldValue<int16_t>(buffer);
    case kDataTypeInteger: return LoadFieldValue<int32_t>(buffer);
    case kDataTypeFloat: return LoadFieldValue<double>(buffer);
    case kDataTypeBcd: return BcdBytesToCurrency(buffer).ToDouble();
    case kDataTypeWord: return LoadFieldValue<uint16_t>(buffer);
    case kDataTypeLargeInt: return static_cast<double>(LoadFieldValue<int64_t>(buffer));
    default: return 0;
  }
}

}  // namespace orvelle::db
