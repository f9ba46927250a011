// CREATE TABLE, CREATE INDEX, ALTER TABLE and the pieces they share: column definitions and options, option
// values, index keys, primary key items, table options and IF [NOT] EXISTS.
//
// Grammar (keywords match without ASCII case; a [bracketed] or "quoted" word is always a name):
//   CREATE TABLE [IF NOT EXISTS] table "(" {column ","} [primary-key] table-options ")" end
//   CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] name ON table index-key end
//   ALTER TABLE [IF EXISTS] table {item ","} table-options [NOBACKUP] end
//   column        name type [DESCRIPTION text] [NOT NULL | NULLABLE] [PRIMARY KEY | UNIQUE] [DEFAULT value]
//                 [MIN value] [MAX value] [CHARCASE UPPER | LOWER | NOCHANGE] [COMPRESS n]
//   primary-key   [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY index-key
//   index-key     "(" name [ASC | DESC] {"," ...} ")" [COMPRESS FULL | DUPBYTE | TRAILBYTE | NONE] [NOKEYSTATS]
//   table-options [TEXT INDEX "(" names ")" [STOP WORDS text] [SPACE CHARS text] [INCLUDE CHARS text]]
//                 [DESCRIPTION text] [INDEX PAGE SIZE n] [BLOB BLOCK SIZE n] [LOCALE ...] [ENCRYPTED WITH 'p']
//                 [USER MAJOR | MINOR VERSION n] (twice) [LAST AUTOINC n]
// Every option list is read in exactly the order written above; an option out of order ends the list.
#include <array>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/text/string_routines.h"
#include "db/sql/parse/parse_words.h"
#include "db/sql/statement/query_manager.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

using Type = TZODAVEExprTokenType;

// Names are cut to this many bytes, descriptions and the default, minimum and maximum texts to kMaxTextBytes
// (always at a character boundary).
constexpr std::size_t kMaxNameBytes = 60;
constexpr std::size_t kMaxTextBytes = 100;

// The words that end the column list of CREATE TABLE.
constexpr std::array<std::string_view, 10> kColumnListEnd = {
    "CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER"};
// The words that open a primary key item.
constexpr std::array<std::string_view, 4> kPrimaryKeyStart = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
// What may follow REDEFINE's first column definition other than the new name.
constexpr std::array<std::string_view, 22> kAfterRedefinedColumn = {
    "AT",       "DESCRIPTION", "NOT",     "NULLABLE", "DEFAULT", "MIN",       "MINIMUM", "MAX",
    "MAXIMUM",  "CHARCASE",    "COMPRESS", "TEXT",    "STOP",    "SPACE",     "INCLUDE", "INDEX",
    "BLOB",     "LOCALE",      "ENCRYPTED", "USER",   "LAST",    "NOBACKUP"};

// The words an option value (DEFAULT, MIN, MAX) may be.
constexpr std::array<std::string_view, 6> kOptionValueWords = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                                               "CURRENT_GUID", "TRUE",         "FALSE"};
// The words that begin an ALTER TABLE item.
constexpr std::array<std::string_view, 3> kAlterItemStart = {"ADD", "REDEFINE", "DROP"};

// A keyword and the number it stands for.
struct WordValue {
  std::string_view word;
  uint8_t value;
};
// CHARCASE: the column's case conversion.
constexpr std::array<WordValue, 3> kCharCases = {{{"UPPER", 2}, {"LOWER", 1}, {"NOCHANGE", 0}}};
// COMPRESS of an index key: the index's compression level.
constexpr std::array<WordValue, 4> kIndexCompressions = {{{"FULL", 3}, {"DUPBYTE", 1}, {"TRAILBYTE", 2}, {"NONE", 0}}};

// The number of the keyword at the current token, read over; any other token raises the expected error naming
// expected.
uint8_t ParseWordChoice(TZODAVEExprParser& parser, std::span<const WordValue> choices, std::string_view expected) {
  for (const WordValue& choice : choices) {
    if (SkipWord(parser, choice.word)) return choice.value;
  }
  parser.ExpectedExpressionError(expected, /*saved=*/false);
}

// A column node for the column that an index item of a column option names.
TZODAVEExprToken* NewColumnToken(const TZODAVECreateField& field, TZODAVEBaseObject* source_object) {
  auto* token = new TZODAVEExprToken();
  token->SetTokenType(Type::etFIELD);
  token->SetFieldName(field.FFieldName);
  token->SetTokenLiteral(field.FExpressionLiteral);
  if (const TZODAVEExprToken* column = field.FExpressionTokens.get()) {
    token->SetLine(column->Line());
    token->SetColumn(column->Column());
  }
  token->SetSourceObject(source_object);
  return token;
}

// A column name: a primary expression without options that must be a column reference. literal: as written.
TZODAVEExprToken* ParseColumnToken(TZODAVEExprParser& parser, const TZODAVEExprVerifier& verifier,
                                   std::string& literal) {
  parser.MarkExpression();
  TZODAVEExprTreeHolder token(parser.ParseExpression8({}));
  if (token->TokenType() != Type::etFIELD) verifier.ExpectedTokenTypesError(*token.get(), {Type::etFIELD});
  literal = parser.ExpressionAsString();
  return token.release();
}

// The data type after a column name, read into the column node and sized by the verifier, then copied into the
// column item. False (nothing read) when no type follows and none is required.
bool ParseColumnType(TZODAVEExprParser& parser, TZODAVEExprVerifier& verifier, TZODAVEExprToken& column,
                     bool type_required, TZODAVECreateField& field) {
  if (!parser.ParseDataTypeExpression(column, {}, /*ignore_missing=*/!type_required)) return false;
  verifier.VerifyDataTypeToken(column);
  field.FDataType = column.DataType();
  field.FSubType = column.SubType();
  switch (column.DataType()) {
    case kDataTypeString: field.FLength = static_cast<uint16_t>(column.DataSize() - 1); break;
    case kDataTypeBytes:
    case kDataTypeVarBytes: field.FLength = static_cast<uint16_t>(column.DataSize()); break;
    default: field.FLength = 0; break;
  }
  field.FDecimals = column.DataType() == kDataTypeBcd ? column.DataDecimals() : 0;
  return true;
}

// REDEFINE's second column definition: the new name and, when given, the new type.
void ParseNewColumnName(TZODAVEExprParser& parser, TZODAVEExprVerifier& verifier, TZODAVECreateField& field) {
  field.FNewExpressionTokens.reset(ParseColumnToken(parser, verifier, field.FNewExpressionLiteral));
  field.FNewFieldName = rtl::CutAtCharBoundary(field.FNewExpressionTokens->FieldName(), kMaxNameBytes);
  ParseColumnType(parser, verifier, *field.FNewExpressionTokens.get(), /*type_required=*/false, field);
}

// "(" column {"," column} ")", each column with [ASC | ASCENDING | DESC | DESCENDING] when with_direction. Without
// direction (a text index) the list may be empty.
void ParseIndexColumns(TZODAVEExprParser& parser, const TZODAVEExprVerifier& verifier, TZODAVECreateIndex& index,
                       bool with_direction) {
  parser.ErrorIfNotSkipToken('(');
  if (!with_direction && parser.SkipToken(')')) return;
  do {
    TZODAVECreateIndexField& key = index.AddField();
    key.FExpressionTokens.reset(ParseColumnToken(parser, verifier, key.FExpressionLiteral));
    key.FFieldName = rtl::CutAtCharBoundary(key.FExpressionTokens->FieldName(), kMaxNameBytes);
    if (!with_direction) continue;
    if (SkipWord(parser, "DESC") || SkipWord(parser, "DESCENDING")) {
      key.FDescending = true;
    } else if (!SkipWord(parser, "ASC")) {
      SkipWord(parser, "ASCENDING");
    }
  } while (parser.SkipToken(','));
  parser.ErrorIfNotSkipToken(')');
}

// A text of the text index options: an additive expression without options, verified and computed at once; its
// value must be text (NULL reads as empty).
std::string ParseTextIndexText(TZODAVEExprParser& parser, TZODAVEExprVerifier& verifier) {
  TZODAVEExprTreeHolder text(parser.ParseExpression5({}));
  // A chain of thousands of "+" makes a tree as deep as it is long; the verifier and evaluator recurse along it.
  if (ExpressionTreeDepth(text.get()) > kMaxExprTreeDepth) {
    verifier.GeneralError(text->Line(), text->Column(), "Invalid expression " + text->TokenLiteral() + " found ");
  }
  verifier.VerifyExpression(text.get(), /*transform_booleans=*/false, /*allow_unknown_types=*/false,
                            /*setup_parameters=*/false);
  const bool is_text = text->DataType() == kDataTypeString ||
                       (text->DataType() == kDataTypeBlob && text->SubType() == kSubTypeMemo);
  if (!is_text) verifier.ExpectedTypesError(*text.get(), {kDataTypeString}, {kSubTypeNone});
  try {
    EvaluateExprTree(text.get(), nullptr, 0, {});
  } catch (const EZODAVEEngineError&) {
    throw;
  } catch (const std::exception& error) {
    // A value that cannot be computed (a text grown too long) is an error of the statement at that expression.
    verifier.GeneralError(text.get(), error.what());
  }
  return text->IsNull() ? std::string() : text->StringValue();
}

}  // namespace

// ----- IF [NOT] EXISTS --------------------------------------------------------------------------------------------

bool TZODAVEQueryManager::ParseIfExists() {
  TZODAVEExprParser& parser = Parser();
  if (!SkipWord(parser, "IF")) return false;
  RequireWord(parser, "EXISTS");
  return true;
}

bool TZODAVEQueryManager::ParseIfNotExists() {
  TZODAVEExprParser& parser = Parser();
  if (!SkipWord(parser, "IF")) return false;
  RequireWord(parser, "NOT");
  RequireWord(parser, "EXISTS");
  return true;
}

// ----- Columns ----------------------------------------------------------------------------------------------------

std::unique_ptr<TZODAVECreateField> TZODAVEQueryManager::ParseColumnDefinition(bool type_required) {
  auto field = std::make_unique<TZODAVECreateField>(*this);
  field->FExpressionTokens.reset(ParseColumnToken(Parser(), Verifier(), field->FExpressionLiteral));
  field->FFieldName = rtl::CutAtCharBoundary(field->FExpressionTokens->FieldName(), kMaxNameBytes);
  ParseColumnType(Parser(), Verifier(), *field->FExpressionTokens.get(), type_required, *field);
  return field;
}

std::string TZODAVEQueryManager::ParseOptionValue(std::string_view what) {
  TZODAVEExprParser& parser = Parser();
  std::string sign;
  if (parser.CheckToken('+') || parser.CheckToken('-')) {
    sign = parser.TokenLiteralString();
    parser.NextToken();
  } else {
    const int kind = parser.Token();
    const bool word = AtAnyWord(parser, kOptionValueWords);
    if (!word && kind != TZODAVEExprParser::kTokenString && kind != TZODAVEExprParser::kTokenInteger &&
        kind != TZODAVEExprParser::kTokenFloat) {
      parser.ExpectedExpressionError(what, /*saved=*/false);
    }
  }
  // After a sign any token is taken: its text follows the sign.
  if (parser.CheckToken('\0')) parser.ExpectedExpressionError(what, /*saved=*/false);
  std::string value = sign + parser.TokenAsString();
  parser.NextToken();
  return rtl::CutAtCharBoundary(value, kMaxTextBytes);
}

void TZODAVEQueryManager::ParseColumnOptions(TZODAVECreateField& field) {
  TZODAVEExprParser& parser = Parser();
  if (SkipWord(parser, "DESCRIPTION")) {
    field.FDescription = rtl::CutAtCharBoundary(parser.TokenAsString(), kMaxTextBytes);
    field.FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipWord(parser, "NOT")) {
    RequireWord(parser, "NULL");
    field.FRequired = true;
    field.FRequiredSet = true;
  } else if (SkipWord(parser, "NULLABLE")) {
    field.FRequired = false;
    field.FRequiredSet = true;
  }
  if (parser.CheckTokenSymbol("PRIMARY") || parser.CheckTokenSymbol("UNIQUE")) {
    auto index = std::make_unique<TZODAVECreateIndex>(*this);
    index->FLine = parser.CurLine();
    index->FColumn = parser.CurColumn();
    if (SkipWord(parser, "PRIMARY")) {
      RequireWord(parser, "KEY");
    } else {
      parser.NextToken();
      index->FIndexName = field.FFieldName;
      index->FUnique = true;
    }
    TZODAVECreateIndexField& key = index->AddField();
    key.FFieldName = field.FFieldName;
    key.FExpressionLiteral = field.FExpressionLiteral;
    key.FExpressionTokens.reset(NewColumnToken(field, this));
    FCreateIndexes.Add(index.release());
  }
  if (SkipWord(parser, "DEFAULT")) {
    field.FDefaultValue = ParseOptionValue("default expression");
    field.FDefaultValueSet = true;
  }
  if (SkipWord(parser, "MIN") || SkipWord(parser, "MINIMUM")) {
    field.FMinimumValue = ParseOptionValue("minimum expression");
    field.FMinimumValueSet = true;
  }
  if (SkipWord(parser, "MAX") || SkipWord(parser, "MAXIMUM")) {
    field.FMaximumValue = ParseOptionValue("maximum expression");
    field.FMaximumValueSet = true;
  }
  if (SkipWord(parser, "CHARCASE")) {
    field.FCharCase = ParseWordChoice(parser, kCharCases, "UPPER, LOWER, or NOCHANGE");
    field.FCharCaseSet = true;
  }
  if (SkipWord(parser, "COMPRESS")) {
    field.FCompression = ParseCheckedInteger<uint8_t>();
    field.FCompressionSet = true;
  }
}

// ----- Index keys and primary key items -----------------------------------------------------------------------------

void TZODAVEQueryManager::ParseIndexKey(TZODAVECreateIndex& index) {
  TZODAVEExprParser& parser = Parser();
  ParseIndexColumns(parser, Verifier(), index, /*with_direction=*/true);
  if (SkipWord(parser, "COMPRESS")) {
    index.FCompressionLevel = ParseWordChoice(parser, kIndexCompressions, "FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  if (SkipWord(parser, "NOKEYSTATS")) index.FNoKeyStats = true;
}

std::unique_ptr<TZODAVECreateIndex> TZODAVEQueryManager::ParsePrimaryKeyItem() {
  TZODAVEExprParser& parser = Parser();
  auto index = std::make_unique<TZODAVECreateIndex>(*this);
  index->FLine = parser.CurLine();
  index->FColumn = parser.CurColumn();
  if (SkipWord(parser, "CONSTRAINT")) parser.NextToken();  // The constraint's name is not kept.
  if (SkipWord(parser, "UNIQUE")) index->FUnique = true;
  if (SkipWord(parser, "NOCASE")) index->FCaseInsensitive = true;
  RequireWord(parser, "PRIMARY");
  RequireWord(parser, "KEY");
  ParseIndexKey(*index);
  return index;
}

// ----- Table options ----------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseTextIndexOption() {
  TZODAVEExprParser& parser = Parser();
  auto index = std::make_unique<TZODAVECreateIndex>(*this);
  index->FLine = parser.CurLine();
  index->FColumn = parser.CurColumn();
  index->FTextIndex = true;
  parser.NextToken();
  RequireWord(parser, "INDEX");
  ParseIndexColumns(parser, Verifier(), *index, /*with_direction=*/false);
  FCreateTextIndex = std::move(index);
  if (SkipWord(parser, "STOP")) {
    RequireWord(parser, "WORDS");
    FStopWords = std::make_unique<rtl::StringList>();
    SplitStringToList(ParseTextIndexText(parser, Verifier()), " ", *FStopWords);
    FStopWordsSet = true;
  }
  if (SkipWord(parser, "SPACE")) {
    RequireWord(parser, "CHARS");
    FSpaceChars = StringToCharSet(ParseTextIndexText(parser, Verifier()));
    FSpaceCharsSet = true;
  }
  if (SkipWord(parser, "INCLUDE")) {
    RequireWord(parser, "CHARS");
    FIncludeChars = StringToCharSet(ParseTextIndexText(parser, Verifier()));
    FIncludeCharsSet = true;
  }
}

void TZODAVEQueryManager::ParseTableOptions(bool allow_no_backup) {
  TZODAVEExprParser& parser = Parser();
  if (parser.CheckTokenSymbol("TEXT")) ParseTextIndexOption();
  if (SkipWord(parser, "DESCRIPTION")) {
    FDescription = rtl::CutAtCharBoundary(parser.TokenAsString(), kMaxTextBytes);
    FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipWord(parser, "INDEX")) {
    RequireWord(parser, "PAGE");
    RequireWord(parser, "SIZE");
    FIndexPageSize = ParseCheckedInteger<int32_t>();
    FIndexPageSizeSet = true;
  }
  if (SkipWord(parser, "BLOB")) {
    RequireWord(parser, "BLOCK");
    RequireWord(parser, "SIZE");
    FBlobBlockSize = ParseCheckedInteger<int32_t>();
    FBlobBlockSizeSet = true;
  }
  if (AtWord(parser, "LOCALE")) ParseLocale();
  if (AtWord(parser, "ENCRYPTED")) ParseEncryption();
  for (int versions = 0; versions < 2 && SkipWord(parser, "USER"); ++versions) {
    if (SkipWord(parser, "MAJOR")) {
      RequireWord(parser, "VERSION");
      FUserMajorVersion = ParseCheckedInteger<uint16_t>();
      FUserMajorVersionSet = true;
    } else if (SkipWord(parser, "MINOR")) {
      RequireWord(parser, "VERSION");
      FUserMinorVersion = ParseCheckedInteger<uint16_t>();
      FUserMinorVersionSet = true;
    } else {
      parser.ExpectedExpressionError("MAJOR or MINOR", /*saved=*/false);
    }
  }
  if (SkipWord(parser, "LAST")) {
    RequireWord(parser, "AUTOINC");
    FLastAutoInc = ParseCheckedInteger<int32_t>();
    FStructureAltered = true;
  }
  if (allow_no_backup && SkipWord(parser, "NOBACKUP")) FNoBackups = true;
}

// ----- CREATE TABLE -------------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseCreateTable() {
  TZODAVEExprParser& parser = Parser();
  FOnlyIfNotExists = ParseIfNotExists();
  FResultTableName = ParseTableName();
  parser.ErrorIfNotSkipToken('(');
  while (!parser.CheckToken(')') && !AtAnyWord(parser, kColumnListEnd)) {
    std::unique_ptr<TZODAVECreateField> field = ParseColumnDefinition(/*type_required=*/true);
    if (!parser.CheckToken(',')) ParseColumnOptions(*field);
    FCreateFields.Add(field.release());
    if (!parser.SkipToken(',')) break;
  }
  if (AtAnyWord(parser, kPrimaryKeyStart)) FCreateIndexes.Add(ParsePrimaryKeyItem().release());
  ParseTableOptions(/*allow_no_backup=*/false);
  parser.ErrorIfNotSkipToken(')');
  ParseEndOfStatement();
}

// ----- CREATE INDEX -------------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseCreateIndex() {
  TZODAVEExprParser& parser = Parser();
  auto index = std::make_unique<TZODAVECreateIndex>(*this);
  index->FLine = parser.CurLine();
  index->FColumn = parser.CurColumn();
  // The statement's first UNIQUE or NOCASE was read with CREATE; either may also follow here.
  if (SkipWord(parser, "UNIQUE")) FUniqueIndex = true;
  if (SkipWord(parser, "NOCASE")) FNoCaseIndex = true;
  index->FUnique = FUniqueIndex;
  index->FCaseInsensitive = FNoCaseIndex;
  if (FUniqueIndex || FNoCaseIndex) RequireWord(parser, "INDEX");
  FOnlyIfNotExists = ParseIfNotExists();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("index name", /*saved=*/false);
  index->FIndexName = rtl::CutAtCharBoundary(parser.TokenAsString(), kMaxNameBytes);
  parser.NextToken();
  RequireWord(parser, "ON");
  FResultTableName = ParseTableName();
  ParseIndexKey(*index);
  FCreateIndexes.Add(index.release());
  ParseEndOfStatement();
}

// ----- ALTER TABLE --------------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseAlterItem() {
  TZODAVEExprParser& parser = Parser();
  const bool add = parser.CheckTokenSymbol("ADD");
  const bool redefine = parser.CheckTokenSymbol("REDEFINE");
  parser.NextToken();
  if (add || redefine) {
    if (AtAnyWord(parser, kPrimaryKeyStart)) {
      std::unique_ptr<TZODAVECreateIndex> index = ParsePrimaryKeyItem();
      index->FAddIndex = add;
      index->FRedefineIndex = redefine;
      FCreateIndexes.Add(index.release());
      return;
    }
    SkipWord(parser, "COLUMN");
    const bool only_if = add ? ParseIfNotExists() : ParseIfExists();
    std::unique_ptr<TZODAVECreateField> field = ParseColumnDefinition(/*type_required=*/add);
    field->FOnlyIfNotExists = add && only_if;
    field->FOnlyIfExists = redefine && only_if;
    field->FAddField = add;
    field->FRedefineField = redefine;
    if (redefine && !parser.CheckToken('\0') && !parser.CheckToken(';') && !parser.CheckToken(',') &&
        !AtAnyWord(parser, kAfterRedefinedColumn)) {
      ParseNewColumnName(parser, Verifier(), *field);
    }
    if (!parser.CheckToken(',')) {
      if (SkipWord(parser, "AT")) field->FAtPos = ParseCheckedInteger<uint16_t>();
      ParseColumnOptions(*field);
    }
    FCreateFields.Add(field.release());
    return;
  }
  // DROP.
  if (parser.CheckTokenSymbol("CONSTRAINT") || parser.CheckTokenSymbol("PRIMARY")) {
    auto index = std::make_unique<TZODAVECreateIndex>(*this);
    index->FLine = parser.CurLine();
    index->FColumn = parser.CurColumn();
    if (SkipWord(parser, "CONSTRAINT")) parser.NextToken();  // The constraint's name is not kept.
    RequireWord(parser, "PRIMARY");
    RequireWord(parser, "KEY");
    index->FDropIndex = true;
    FCreateIndexes.Add(index.release());
    return;
  }
  SkipWord(parser, "COLUMN");
  const bool only_if_exists = ParseIfExists();
  std::unique_ptr<TZODAVECreateField> field = ParseColumnDefinition(/*type_required=*/false);
  field->FOnlyIfExists = only_if_exists;
  field->FDropField = true;
  FCreateFields.Add(field.release());
}

void TZODAVEQueryManager::ParseAlterTable() {
  TZODAVEExprParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  while (AtAnyWord(parser, kAlterItemStart)) {
    ParseAlterItem();
    if (!parser.SkipToken(',')) break;
  }
  ParseTableOptions(/*allow_no_backup=*/true);
  ParseEndOfStatement();
}

}  // namespace orvelle::db
