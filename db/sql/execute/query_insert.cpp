// INSERT, UPDATE and their target columns: pairing the columns with the values (preparation), storing a value
// into the target record, and INSERT ... VALUES.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/text/value_conversion.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/execute/query_result_blobs.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/scratch_bytes.h"

namespace orvelle::db {

namespace {

using Type = TZODAVEExprTokenType;

using Op = TZODAVEExprOperator;

// Whether value is one arithmetic operator over columns and constants (f + 1, f * g, 2 - f): a node the walk
// evaluates as its operands read and the operator applied, with nothing else in between.
bool IsLeafArithmetic(const TZODAVEExprToken& value) {
  if (value.TokenType() != Type::etBINARY) return false;
  switch (value.TokenOperator()) {
    case Op::eoADD:
    case Op::eoSUB:
    case Op::eoMUL:
    case Op::eoDIV:
    case Op::eoMOD: break;
    default: return false;
  }
  const auto leaf = [](const TZODAVEExprToken* operand) {
    return operand != nullptr && (operand->TokenType() == Type::etFIELD || operand->TokenType() == Type::etCONST);
  };
  return leaf(value.LeftExpToken()) && leaf(value.RightExpToken());
}

bool IsTextType(uint8_t type) { return type == kDataTypeString || type == kDataTypeBlob; }

// Evaluates a node IsLeafArithmetic accepts in the evaluator's steps, without its walk and its column callback's
// indirection: each node's value cleared of its invalid and null flags as the walk clears them, the left operand
// then the right one read (a column through read_column, a constant as it stands), a joining of two texts sized
// as the walk sizes it, and the same operator into the node.
template <typename ReadColumn>
void EvaluateLeafArithmetic(TZODAVEExprToken& value, uint32_t locale, ReadColumn&& read_column) {
  value.SetInvalidValue(false);
  value.SetIsNull(false);
  TZODAVEExprToken& left = *value.LeftExpToken();
  TZODAVEExprToken& right = *value.RightExpToken();
  for (TZODAVEExprToken* operand : {&left, &right}) {
    operand->SetInvalidValue(false);
    if (operand->TokenType() != Type::etFIELD) continue;
    operand->SetIsNull(false);
    read_column(*operand);
  }
  const Op op = value.TokenOperator();
  if (op == Op::eoADD && IsTextType(left.DataType()) && IsTextType(right.DataType())) {
    value.SetDataSize(left.DataSize() + right.DataSize() - 1);
  }
  EvaluateBinaryOperator(op, left, right, locale, value);
}

// A value stored into a column other than a BLOB keeps at most this many bytes.
constexpr int32_t kMaxStoredValueSize = 513;
// The bytes of a stored value's buffer kept on the stack: every value but one of a wider column.
constexpr std::size_t kStoreBufferOnStack = 1024;

// Bytes every fixed-size value fits in (the widest, a BCD, takes 34).
constexpr int32_t kFixedValueRoom = 64;

// The bytes a column's converted value is built in: the column's size or the longest stored value, and a
// terminator.
std::size_t ColumnValueRoom(const TZODAVEFieldDefinition& definition) {
  return static_cast<std::size_t>(std::max(definition.DataSize, kMaxStoredValueSize)) + 1;
}

// The bytes of that room a value of value_size bytes is read and written in: the value's or the column's size,
// whichever is larger, or the size of any fixed-size value, and a terminator. The conversion reads the value (a
// text to its terminator), writes the column's size, and the field's store reads no further; the rest of the room
// is never read.
std::size_t ColumnValueBytesUsed(const TZODAVEFieldDefinition& definition, int32_t value_size) {
  const int32_t used = std::max({value_size, definition.DataSize, kFixedValueRoom}) + 1;
  return std::min(static_cast<std::size_t>(used), ColumnValueRoom(definition));
}

// Whether a value (not NULL, not for a BLOB) may be put into its column from its own bytes, without the converted
// copy ConvertColumnValue makes: the value has the column's type, so that nothing is converted, and the put reads
// only bytes the copy takes from the value unchanged. The put (through the column's definition `stored`) reads the
// column's size from a value of a fixed size (a number, a date, a boolean), no more than the value's bytes and the
// most a stored value keeps; a text is read to its terminator, which may lie in the copy's padding, so it always
// takes the copy.
bool PutsValueAsItIs(const TZODAVEFieldDefinition& stored, const TZODAVEUpdateField& field,
                     const TZODAVEExprToken& value) {
  return value.DataType() == field.FDataType && stored.DataType == field.FDataType &&
         stored.DataType != kDataTypeString && stored.DataType != kDataTypeBlob && stored.DataSize >= 0 &&
         stored.DataSize <= std::min(value.DataSize(), kMaxStoredValueSize);
}

// A value as the type-mismatch message shows it: a text as it is, anything else as SQL text.
std::string ValueText(const TZODAVEExprToken& value) {
  if (value.DataType() == kDataTypeString) return value.StringValue();
  return ExpressionToSQLText(&value);
}

}  // namespace

void TZODAVEQueryManager::AddAllUpdateFields(TZODAVESourceTable& table) {
  int32_t position = FUpdateFields.Count();
  const TZODAVEExprToken star;
  InsertAllUpdateFields(table, position, star);
}

void TZODAVEQueryManager::InsertAllUpdateFields(TZODAVESourceTable& table, int32_t& position,
                                                const TZODAVEExprToken& star) {
  TZODAVECursor& cursor = *table.Cursor();
  for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& definition = cursor.GetPhysicalFieldDefinition(pos);
    if (definition.Hidden) continue;
    auto field = std::make_unique<TZODAVEUpdateField>(*this);
    field->FFieldName = definition.FieldName;
    field->FExpressionLiteral = definition.FieldName;
    auto* token = new TZODAVEExprToken();
    token->SetTokenType(Type::etFIELD);
    token->SetTokenOperator(TZODAVEExprOperator::eoFIELD);
    token->SetFieldName(definition.FieldName);
    token->SetTokenLiteral(star.TokenLiteral());
    token->SetSourceObject(this);
    token->SetLine(star.Line());
    token->SetColumn(star.Column());
    field->FExpressionTokens.reset(token);
    SetUpdateFieldTarget(*field, table, pos);
    FUpdateFields.Insert(position, field.release());
    ++position;
  }
}

void TZODAVEQueryManager::SetUpdateFieldTarget(TZODAVEUpdateField& field, TZODAVESourceTable& table,
                                               uint16_t field_num) {
  const TZODAVEFieldDefinition& definition = table.Cursor()->GetPhysicalFieldDefinition(field_num);
  field.FSourceTable = &table;
  field.FFieldName = definition.FieldName;
  field.FFieldNum = field_num;
  field.FDataType = definition.DataType;
  field.FSubType = definition.SubType;
  field.FDataSize = static_cast<uint16_t>(definition.DataSize);
  field.FDataDecimals = definition.DataDecimals;
  field.FAliasName = table.AliasName();
  if (TZODAVEExprToken* token = field.FExpressionTokens.get()) ResolveColumnToken(*token, table, field_num);
}

void TZODAVEQueryManager::ResolveUpdateFields(bool is_insert) {
  TZODAVEExprVerifier& verifier = Verifier();
  // INSERT's target is its only table; UPDATE's is the one it names first, wherever the join tree put it.
  TZODAVESourceTable& target = is_insert ? SourceTable(0) : *DataChangeTarget();
  int32_t i = 0;
  while (i < FUpdateFields.Count()) {
    auto& field = ListItem<TZODAVEUpdateField>(FUpdateFields, i);
    const TZODAVEExprToken& token = *field.FExpressionTokens.get();
    if (field.FFieldName == "*") {
      if (!is_insert) verifier.ExpectedTokenTypesError(token, {Type::etFIELD});
      const std::unique_ptr<TZODAVEBaseObject> star(FUpdateFields.Extract(i));
      InsertAllUpdateFields(target, i, *static_cast<TZODAVEUpdateField&>(*star).FExpressionTokens.get());
      continue;
    }
    uint16_t field_num = 0;
    TZODAVESourceTable* table =
        FindSourceTableForField(field.FAliasName, field.FFieldName, field_num, /*allow_star=*/false);
    if (table == nullptr) verifier.ExpectedTokenTypesError(token, {Type::etFIELD});
    if (table != &target) {
      verifier.GeneralError(token.Line(), token.Column(),
                            "Only columns from the table being updated can be assigned a value");
    }
    SetUpdateFieldTarget(field, *table, field_num);
    ++i;
  }
  const int32_t columns = FUpdateFields.Count();
  const int32_t values = FUpdateValues.Count();
  if (columns != values) {
    const TZODAVEExprToken* at = nullptr;
    if (columns > values) {
      at = ListItem<TZODAVEUpdateField>(FUpdateFields, values).FExpressionTokens.get();
    } else if (columns > 0) {
      at = ListItem<TZODAVEUpdateField>(FUpdateFields, columns - 1).FExpressionTokens.get();
    } else {
      at = ListItem<TZODAVEUpdateValue>(FUpdateValues, 0).FExpressionTokens.get();
    }
    verifier.GeneralError(at->Line(), at->Column(), "The number of columns must match match the number of values");
  }
  for (int32_t c = 0; c < columns; ++c) {
    if (ListItem<TZODAVEUpdateField>(FUpdateFields, c).FDataType == kDataTypeBlob) FHasBlobFields = true;
  }
}

void TZODAVEQueryManager::VerifyUpdateValues(bool allow_unknown_types, bool setup_parameters) {
  TZODAVEExprVerifier& verifier = Verifier();
  const bool insert_select = FQueryType == kStatementInsert && FSubQueries.Count() > 0;
  if (!insert_select) {
    if (FQueryType == kStatementInsert) {
      verifier.SetOnVerifyField({});
    } else {
      verifier.SetOnVerifyField(SelectFieldResolver());
    }
    for (int32_t i = 0; i < FUpdateValues.Count(); ++i) {
      verifier.VerifyExpression(ListItem<TZODAVEUpdateValue>(FUpdateValues, i).FExpressionTokens.get(),
                                /*transform_booleans=*/false, allow_unknown_types, setup_parameters);
    }
  }
  const int32_t count = std::min(FUpdateFields.Count(), FUpdateValues.Count());
  for (int32_t i = 0; i < count; ++i) {
    auto& field = ListItem<TZODAVEUpdateField>(FUpdateFields, i);
    TZODAVEExprToken* column = field.FExpressionTokens.get();
    TZODAVEExprToken* value = ListItem<TZODAVEUpdateValue>(FUpdateValues, i).FExpressionTokens.get();
    if (column == nullptr || value == nullptr) continue;
    if (setup_parameters && value->IsParameter()) {
      // The parameter is typed after its column and starts NULL.
      value->SetDataType(field.FDataType);
      value->SetSubType(field.FSubType);
      value->SetDataSize(field.FDataSize);
      value->SetDataDecimals(field.FDataDecimals);
      std::memset(value->Value(), 0, static_cast<std::size_t>(value->ValueBufferSize()));
      value->SetIsNull(true);
    } else {
      verifier.VerifyDateTimeLiteral(column, value);
    }
    verifier.CheckArgumentTypes(*column, *value, allow_unknown_types, setup_parameters);
  }
}

void TZODAVEQueryManager::StoreUpdateValue(const TZODAVEUpdateField& field, TZODAVEExprToken& value) {
  StoreUpdateResult(field, EvaluateUpdateValue(value), FUpdateRecordBuffer.data());
}

TZODAVEExprToken& TZODAVEQueryManager::EvaluateUpdateValue(TZODAVEExprToken& value) {
  // A constant or parameter (every value of a parameterised INSERT ... VALUES) keeps the value it carries: what
  // the evaluation does to it, clearing its invalid-value flag, is done here without a column reader and a walk.
  if (value.TokenType() == Type::etCONST) {
    value.SetInvalidValue(false);
    return value;
  }
  // UPDATE's f = f + 1 and its kind, the same steps without the walk.
  if (FQueryType == kStatementUpdate && IsLeafArithmetic(value)) {
    EvaluateLeafArithmetic(value, static_cast<uint32_t>(FLocaleID),
                           [this](TZODAVEExprToken& column) { ReadSourceColumnValue(column); });
    return value;
  }
  TZODAVEExprToken* result = &value;
  // INSERT ... VALUES reads no columns; INSERT ... SELECT the SELECT's current result row; UPDATE the current
  // joined row.
  TZODAVEEvaluateFieldEvent reader;
  if (FQueryType == kStatementUpdate) {
    reader = SourceColumnReader();
  } else if (FSubQueries.Count() > 0) {
    auto& select = ListItem<TZODAVEQueryManager>(FSubQueries, 0);
    reader = TZODAVEEvaluateFieldEvent{[this, &select](const uint8_t* /*record_buffer*/, TZODAVEExprToken& token) {
      select.ReadResultColumnValue(token, FInsertSelectRow);
    }};
  }
  EvaluateExprTree(result, nullptr, static_cast<uint32_t>(FLocaleID), reader);
  return *result;
}

void TZODAVEQueryManager::ColumnValueBytes(const TZODAVEUpdateField& field, const TZODAVEExprToken& result,
                                           std::vector<uint8_t>& bytes) {
  const TZODAVEFieldDefinition& definition =
      field.FSourceTable->Cursor()->GetPhysicalFieldDefinition(field.FFieldNum);
  bytes.resize(ColumnValueRoom(definition));
  ConvertColumnValue(field, definition, result, bytes.data());
}

void TZODAVEQueryManager::ConvertColumnValue(const TZODAVEUpdateField& field, const TZODAVEFieldDefinition& definition,
                                             const TZODAVEExprToken& result, uint8_t* buffer) {
  // The value's bytes, zero-padded to the column's size and a terminator; the room beyond is not cleared per
  // value, nothing reads it.
  const int32_t value_size = std::max(std::min(result.DataSize(), kMaxStoredValueSize), 0);
  const auto copied = static_cast<std::size_t>(value_size);
  std::memcpy(buffer, result.Value(), copied);
  std::memset(buffer + copied, 0, ColumnValueBytesUsed(definition, value_size) - copied);
  if (result.DataType() != field.FDataType &&
      !ConvertFieldValue(result.DataType(), static_cast<uint16_t>(value_size), result.DataDecimals(),
                         field.FDataType, static_cast<uint16_t>(definition.DataSize), field.FDataDecimals,
                         buffer)) {
    FStatementManager.ExecuteError("Internal error: type mismatch between column " + field.FFieldName +
                                   " and constant value " + ValueText(result) +
                                   (FQueryType == kStatementUpdate ? " in UPDATE statement" : " in INSERT statement"));
  }
}

void TZODAVEQueryManager::StoreUpdateResult(const TZODAVEUpdateField& field, const TZODAVEExprToken& value,
                                            uint8_t* record_buffer) {
  TZODAVECursor& cursor = *field.FSourceTable->Cursor();
  const TZODAVEExprToken* result = &value;
  if (result->IsNull()) {
    if (field.FDataType == kDataTypeBlob && FQueryType == kStatementUpdate) {
      // UPDATE empties the BLOB: the column keeps its BLOB, truncated to length 0.
      WriteWholeBlob(cursor, field.FFieldNum, record_buffer, {});
      return;
    }
    cursor.PutField(field.FFieldNum, record_buffer, nullptr);
    return;
  }
  if (field.FDataType == kDataTypeBlob) {
    WriteWholeBlob(cursor, field.FFieldNum, record_buffer, BlobValueBytes(*result));
    return;
  }
  // PutField's write through the definition already at hand.
  const TZODAVEFieldDefinition& stored = cursor.GetFieldDefinition(field.FFieldNum);
  if (PutsValueAsItIs(stored, field, *result)) {
    cursor.WriteFieldValue(stored, record_buffer, result->Value(), /*write_to_expressions=*/false,
                           /*blob_empty=*/false);
    return;
  }
  const TZODAVEFieldDefinition& definition = cursor.GetPhysicalFieldDefinition(field.FFieldNum);
  // The value's bytes: on the stack unless the column is wider, so that a row's values are stored without an
  // allocation each.
  const std::size_t needed = ColumnValueRoom(definition);
  rtl::ScratchBytes<uint8_t, kStoreBufferOnStack> room(needed);
  uint8_t* buffer = room.data();
  ConvertColumnValue(field, definition, *result, buffer);
  cursor.PutField(field.FFieldNum, record_buffer, buffer);
}

void TZODAVEQueryManager::ExecuteInsertValues() {
  FRowsAffected = 0;
  TZODAVECursor& cursor = *SourceTable(0).Cursor();
  FUpdateRecordBuffer.assign(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(FUpdateRecordBuffer.data());
  try {
    for (int32_t i = 0; i < FUpdateFields.Count(); ++i) {
      StoreUpdateValue(ListItem<TZODAVEUpdateField>(FUpdateFields, i),
                       *ListItem<TZODAVEUpdateValue>(FUpdateValues, i).FExpressionTokens.get());
    }
    cursor.AppendRecord(FUpdateRecordBuffer.data());
  } catch (...) {
    if (FHasBlobFields) ReleaseBlobHandles(cursor, FUpdateRecordBuffer.data());
    throw;
  }
  if (FHasBlobFields) ReleaseBlobHandles(cursor, FUpdateRecordBuffer.data());
  FRowsAffected = 1;
}

}  // namespace orvelle::db
