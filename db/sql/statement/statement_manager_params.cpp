// The statement handle's parameters in the engine parameter format.
#include <algorithm>
#include <cstring>
#include <string>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_token.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

// The name of parameter index (from 0) in the exchange format.
std::string ParamName(int32_t index) { return "Param_" + std::to_string(index); }

// A string's slot: trailing blanks are removed in the buffer (a fixed-length CHAR keeps them); true when the value
// is empty afterwards, so that it travels as NULL.
bool TrimStringSlot(const TZODAVEFieldDefinition& definition, uint8_t* value) {
  const auto size = static_cast<std::size_t>(definition.DataSize);
  std::size_t length = 0;
  while (length < size && value[length] != 0) ++length;
  if (definition.SubType != kSubTypeFixedChar) {
    while (length > 0 && value[length - 1] == ' ') value[--length] = 0;
  }
  return length == 0;
}

}  // namespace

uint16_t TZODAVEStatementManager::GetStatementParameters(TZODAVEParamSet& set) const {
  set = TZODAVEParamSet{};
  const int32_t count = FConstantParameters->Count();
  for (int32_t i = 0; i < count; ++i) {
    const auto& token = static_cast<const TZODAVEExprToken&>(*FConstantParameters->GetObject(i));
    AppendTokenParam(set, token, ParamName(i));
    TZODAVEFieldDefinition& definition = set.definitions.back();
    if (definition.DataType != kDataTypeBcd) definition.DataDecimals = 0;
    uint8_t* slot = set.values.data() + definition.Offset;
    if (slot[0] == 1 && definition.DataType == kDataTypeString && TrimStringSlot(definition, slot + 1)) slot[0] = 0;
  }
  return static_cast<uint16_t>(count);
}

uint16_t TZODAVEStatementManager::SetStatementParameters(const TZODAVEParamSet& set) {
  // The whole set is checked before any token changes: it may come from a peer.
  const TZODAVEParamReader reader(set);
  const int32_t count = std::min(reader.Count(), FConstantParameters->Count());
  for (int32_t i = 0; i < count; ++i) {
    auto& token = static_cast<TZODAVEExprToken&>(*FConstantParameters->GetObject(i));
    const TZODAVEFieldDefinition& definition = reader.Definition(i);
    const bool is_null = reader.IsNull(i);
    token.SetDataType(definition.DataType);
    token.SetSubType(definition.SubType);
    if (!IsBlobReference(definition)) {
      token.SetDataSize(definition.DataSize);
      token.SetDataDecimals(definition.DataDecimals);
      if (definition.DataSize > 0) {
        std::memcpy(token.Value(), reader.Data(i), static_cast<std::size_t>(definition.DataSize));
      }
    } else {
      const std::string_view bytes = reader.Blob(i);
      const bool memo = definition.SubType == kSubTypeMemo;
      const auto size = static_cast<int32_t>(bytes.size()) + (memo ? 1 : 0);
      token.SetDataSize(size);
      token.SetDataDecimals(0);
      if (!bytes.empty()) std::memcpy(token.Value(), bytes.data(), bytes.size());
      if (memo) token.Value()[bytes.size()] = 0;
    }
    token.SetIsNull(is_null);
  }
  return 0;
}

}  // namespace orvelle::db
