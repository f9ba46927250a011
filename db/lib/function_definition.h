// TZODAVEFunctionDefinition: the declaration of a custom (user-defined) SQL function as the engine registers it,
// reads it in the parser and the verifier, and sends it between client and server.
//
// Its record is 260 bytes, written and read byte by byte (never by struct layout):
//
//   offset  size  field
//   0       1     length of the name (0..128)
//   1       128   FunctionName, its bytes, the rest zero
//   129     1     ResultType (engine data type code)
//   130     1     ResultSubType
//   131     1     ParamCount (0..64)
//   132     128   ParamDefinitions: per parameter one data type byte and one sub-type byte; unused pairs zero
//
// Thread safety: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvelle::db {

struct TZODAVEFunctionParamType {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  friend bool operator==(const TZODAVEFunctionParamType&, const TZODAVEFunctionParamType&) = default;
};

struct TZODAVEFunctionDefinition {
  static constexpr int32_t kRecordSize = 260;
  static constexpr int32_t kMaxNameLength = 128;
  static constexpr int32_t kMaxParams = 64;

  std::string FunctionName;                                       // At most kMaxNameLength bytes.
  uint8_t ResultType = 0;                                         // Engine data type of the result.
  uint8_t ResultSubType = 0;                                      // Its sub-type.
  uint8_t ParamCount = 0;                                         // Parameters used, at most kMaxParams.
  std::array<TZODAVEFunctionParamType, kMaxParams> ParamDefinitions{};  // Types of parameters 0..ParamCount-1.

  friend bool operator==(const TZODAVEFunctionDefinition&, const TZODAVEFunctionDefinition&) = default;
};
using pZODAVEFunctionDefinition = const TZODAVEFunctionDefinition*;

using TZODAVEFunctionDefinitionRecord = std::array<uint8_t, TZODAVEFunctionDefinition::kRecordSize>;

// The record of `definition`. A name longer than kMaxNameLength bytes is cut there at a character boundary and
// ParamCount above kMaxParams is written as kMaxParams.
TZODAVEFunctionDefinitionRecord PackFunctionDefinition(const TZODAVEFunctionDefinition& definition);
// Reads a record; false (and `definition` unchanged) when its name length exceeds 128 or its ParamCount 64.
bool UnpackFunctionDefinition(const TZODAVEFunctionDefinitionRecord& record, TZODAVEFunctionDefinition& definition);

}  // namespace orvelle::db
