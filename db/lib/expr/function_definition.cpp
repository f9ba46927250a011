/*
 * Converts a custom function definition to its fixed-size byte record and back, with both
 * directions sharing one set of offsets, so that moving a field here changes writer and reader
 * together.
 */
#include "db/lib/expr/function_definition.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr int kNameLengthAt = 0;
constexpr int kNameAt = 1;
constexpr int kResultTypeAt = 129;
constexpr int kResultSubTypeAt = 130;
constexpr int kParamCountAt = 131;
constexpr int kParamsAt = 132;

}  // namespace

TZODAVEFunctionDefinitionRecord PackFunctionDefinition(const TZODAVEFunctionDefinition& definition) {
  // The empty braces zero the record, which leaves the bytes after a short name and the unused
  // parameter pairs zero.
  TZODAVEFunctionDefinitionRecord record{};
  const std::string name = rtl::CutAtCharBoundary(definition.FunctionName, kMaxFunctionNameLength);
  record[kNameLengthAt] = static_cast<uint8_t>(name.size());
  std::memcpy(record.data() + kNameAt, name.data(), name.size());
  record[kResultTypeAt] = definition.ResultType;
  record[kResultSubTypeAt] = definition.ResultSubType;
  const int count = std::min<int>(definition.ParamCount, kMaxFunctionParams);
  record[kParamCountAt] = static_cast<uint8_t>(count);
  // Two bytes per parameter: a count of 3 fills offsets 132 to 137, and 64 reach the last byte,
  // 259.
  std::memcpy(record.data() + kParamsAt, definition.ParamDefinitions.data(), static_cast<std::size_t>(2 * count));
  return record;
}

bool UnpackFunctionDefinition(const TZODAVEFunctionDefinitionRecord& record, TZODAVEFunctionDefinition& definition) {
  const int name_length = record[kNameLengthAt];
  const int count = record[kParamCountAt];
  // Checked before any copying, because either byte can hold up to 255 and would carry the reads
  // past their fields.
  if (name_length > kMaxFunctionNameLength || count > kMaxFunctionParams) return false;
  TZODAVEFunctionDefinition read;
  read.FunctionName.assign(reinterpret_cast<const char*>(record.data() + kNameAt), name_length);
  read.ResultType = record[kResultTypeAt];
  read.ResultSubType = record[kResultSubTypeAt];
  read.ParamCount = static_cast<uint8_t>(count);
  std::memcpy(read.ParamDefinitions.data(), record.data() + kParamsAt, static_cast<std::size_t>(2 * count));
  definition = std::move(read);
  return true;
}

}  // namespace orvelle::db
