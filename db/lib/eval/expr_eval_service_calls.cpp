// The evaluator's calls into the cursors and the SQL engine (expr_eval_services.h): TEXTSEARCH, TEXTOCCURS,
// LASTAUTOINC, IDENT_CURRENT and IN (SELECT ...); and CURRENT_GUID.
#include <typeinfo>

#include "db/lib/eval/expr_eval_internal.h"
#include "db/lib/eval/expr_eval_services.h"
#include "db/lib/eval/expr_eval_services_holder.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/os/system_info.h"

namespace orvelle::db::expr_eval {
namespace {

using Op = TZODAVEExprOperator;

// The object that offers a node's data source's services: the source itself, or the object it holds them in.
TZODAVEBaseObject* ServicesOf(TZODAVEBaseObject* source) {
  if (auto* holder = dynamic_cast<TZODAVEEvaluatorServicesHolder*>(source)) return &holder->EvaluatorServices();
  return source;
}

// The cursor behind a node's data source: a source table's cursor, or the source itself when it is a cursor.
TZODAVECursorServices* CursorOf(TZODAVEBaseObject* data_source) {
  TZODAVEBaseObject* source = ServicesOf(data_source);
  if (auto* table = dynamic_cast<TZODAVESourceTableServices*>(source)) return table->Cursor();
  return dynamic_cast<TZODAVECursorServices*>(source);
}

// The sub-query services of a sub-select's source object, or null when it offers none. The cross-cast walks the
// class graph (some 700 instructions), and an IN asks it once per outer row of the same object: the last answer is
// kept per thread beside the object's address and dynamic type, which together fix where the services sit in it
// (an object of the same type later built at the same address has them at the same place).
TZODAVESubQueryServices* SubQueryServicesOf(TZODAVEBaseObject* object) {
  if (object == nullptr) return nullptr;
  struct LastCast {
    const TZODAVEBaseObject* object = nullptr;
    const std::type_info* type = nullptr;
    TZODAVESubQueryServices* services = nullptr;
  };
  thread_local LastCast last;
  const std::type_info& type = typeid(*object);
  if (last.object == object && last.type != nullptr && *last.type == type) return last.services;
  last = {object, &type, dynamic_cast<TZODAVESubQueryServices*>(object)};
  return last.services;
}

void EvaluateTextSearch(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* search = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* column = EvaluateArgument(token, 1, walk);
  TZODAVECursorServices* cursor = column != nullptr ? CursorOf(column->DataSource()) : nullptr;
  const bool occurs = token.TokenOperator() == Op::eoTEXTOCCURS;
  int64_t result = 0;
  if (cursor != nullptr && search != nullptr) {
    const std::string_view search_text = TextValue(*search);
    const std::string_view value = TextValue(*column);
    if (occurs) {
      result = cursor->TextOccurs(column->FieldNumber(), column->FieldName(), search_text, value);
    } else {
      result = cursor->TextSearch(column->FieldNumber(), column->FieldName(), search_text, value) ? 1 : 0;
    }
  }
  token.SetIsNull(false);
  expr_value::StoreInteger(token, result);
}

void EvaluateLastAutoInc(TZODAVEExprToken& token) {
  int64_t value = 0;
  if (auto* table = dynamic_cast<TZODAVESourceTableServices*>(ServicesOf(token.DataSource()))) {
    if (TZODAVECursorServices* cursor = table->Cursor()) value = cursor->GetLastAutoIncID();
  }
  token.SetIsNull(false);
  expr_value::StoreInteger(token, value);
}

void EvaluateGuid(TZODAVEExprToken& token) {
  const std::string guid = NewGUIDString();
  StoreTextResult(token, guid);
}

}  // namespace

void EvaluateSubSelectIn(TZODAVEExprToken& token, const Walk& walk) {
  EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* sub_select = token.GetArgumentExpToken(1);
  TZODAVESubQueryServices* query = sub_select != nullptr ? SubQueryServicesOf(sub_select->SourceObject()) : nullptr;
  bool found = false;
  if (query != nullptr) {
    query->BuildSubSelectFilter(token);
    found = query->SubSelectFilterFindsRecords();
  }
  expr_value::StoreBoolean(token, token.TokenOperator() == Op::eoSUBIN ? found : !found);
}

bool EvaluateServiceFunction(TZODAVEExprToken& token, const Walk& walk) {
  switch (token.TokenOperator()) {
    case Op::eoTEXTSEARCH:
    case Op::eoTEXTOCCURS:
      EvaluateTextSearch(token, walk);
      return true;
    case Op::eoLASTAUTOINC:
    case Op::eoIDENTCURRENT:
      EvaluateLastAutoInc(token);
      return true;
    case Op::eoCURGUID: EvaluateGuid(token); return true;
    default: return false;
  }
}

}  // namespace orvelle::db::expr_eval
