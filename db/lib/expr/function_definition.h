// The 260-byte record of a custom function definition (TZODAVEFunctionDefinition, declared with the engine
// services), as the engine stores it and sends it between client and server. Written and read byte by byte:
//
//   offset  size  field
//   0       1     length of the name (0..128)
//   1       128   FunctionName, its bytes, the rest zero
//   129     1     ResultType (engine data type code)
//   130     1     ResultSubType
//   131     1     ParamCount (0..64)
//   132     128   ParamDefinitions: per parameter one data type byte and one sub-type byte; unused pairs zero
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>

#include "db/lib/base/engine_services.h"

namespace orvelle::db {

inline constexpr int32_t kFunctionDefinitionSize = 260;
inline constexpr int32_t kMaxFunctionNameLength = 128;
inline constexpr int32_t kMaxFunctionParams = 64;

using pZODAVEFunctionDefinition = const TZODAVEFunctionDefinition*;
using TZODAVEFunctionDefinitionRecord = std::array<uint8_t, kFunctionDefinitionSize>;

// The record of `definition`. A name longer than 128 bytes is cut there at a character boundary; a ParamCount
// above 64 is written as 64 (its pairs beyond 64 do not exist).
TZODAVEFunctionDefinitionRecord PackFunctionDefinition(const TZODAVEFunctionDefinition& definition);
// Reads a record; false (and `definition` unchanged) when its name length exceeds 128 or its ParamCount 64.
bool UnpackFunctionDefinition(const TZODAVEFunctionDefinitionRecord& record, TZODAVEFunctionDefinition& definition);

}  // namespace orvelle::db
