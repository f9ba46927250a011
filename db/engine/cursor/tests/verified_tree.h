// A filter or computed-field text parsed and verified over a cursor's physical fields (names looked up as the
// cursor does, each field token typed and numbered by its physical definition), as the cursor's callers hand trees
// to it.
#pragma once

#include <string>
#include <string_view>

#include "db/engine/cursor/cursor.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"

namespace orvelle::db::engine_testing {

// allow_unknown_types and setup_parameters as the verifier takes them (a filter's IS NULL compares with an untyped
// NULL; the cursor's filters set up parameters, which also types a text compared with a date). REQUIRES: cursor is
// open. Parse and verification errors pass (EZODAVEEngineError).
inline void ParseOverPhysicalFields(TZODAVECursor& cursor, std::string_view text, TZODAVEExprTreeHolder& tree,
                                    bool allow_unknown_types = false, bool setup_parameters = false) {
  TZODAVEExprParser parser(nullptr);
  tree.reset(parser.ParseFilter(text, std::string()));
  TZODAVEExprVerifier verifier(nullptr);
  verifier.SetOnVerifyField({nullptr, [&cursor](TZODAVEExprToken& field) {
    const uint16_t pos = cursor.GetPhysicalFieldNumber(field.FieldName());
    if (pos == 0) return false;
    const TZODAVEFieldDefinition& definition = cursor.GetPhysicalFieldDefinitionByPos(pos);
    field.SetDataType(definition.DataType);
    field.SetSubType(definition.SubType);
    field.SetDataSize(definition.DataSize);
    field.SetDataDecimals(definition.DataDecimals);
    field.SetFieldNumber(pos);
    return true;
  }});
  verifier.VerifyExpression(tree.get(), /*transform_booleans=*/false, allow_unknown_types, setup_parameters);
}

}  // namespace orvelle::db::engine_testing
