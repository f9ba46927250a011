// The statement dispatch and SELECT: which statement a text holds and the error context its leading keywords
// give, table names, the table list with its joins, the select list and every clause after it, merged queries,
// LOCALE, ENCRYPTED WITH and the end of a statement.
//
// Every routine starts at the parser's current token and leaves the parser on the first token it did not consume.
// Errors are raised through the parser or the verifier (11949 with the offending token's line and column); the
// query manager is then left partly filled.
#include <cstdint>
#include <array>
#include <span>
#include <memory>
#include <string>
#include <string_view>

#include "db/engine/database/database_manager.h"
#include "db/engine/locales/locales.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/parse/parse_words.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

using Mod = TZODAVEParseModifiers;
using Type = TZODAVEExprTokenType;
using Op = TZODAVEExprOperator;

// Words that end a bare correlation name after a table of SELECT's table list, and the same inside
// INSERT ... SELECT, where the INSERT's COMMIT clause may follow.
constexpr std::array<std::string_view, 19> kSelectTableFollowers = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING", "TOP", "RANGE", "ENCRYPTED",
    "LOCALE", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "NOWHEREJOINS", "UNION", "INTERSECT", "EXCEPT"};
// A clause word that may follow a table has to be listed, or ParseCorrelationName takes it for a
// name: without WHERE here, "FROM t WHERE a = 1" would name the table WHERE and leave "a = 1"
// unread. COMMIT is missing from the plain SELECT list, so "FROM t COMMIT" there makes COMMIT the
// correlation name of t.
constexpr std::array<std::string_view, 20> kInsertSelectTableFollowers = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING", "TOP", "RANGE", "ENCRYPTED",
    "LOCALE", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "NOWHEREJOINS", "UNION", "INTERSECT", "EXCEPT", "COMMIT"};
// Words that end a bare correlation name after a joined table.
constexpr std::array<std::string_view, 2> kJoinedTableFollowers = {"EXCLUSIVE", "ON"};

// Goes into the message for a text that starts with none of the words ReadStatementKind looks for.
// Nothing ties it to the tables below, so a new statement kind has to be added here by hand.
constexpr std::string_view kStatementKeywords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, "
    "UPGRADE, START, ROLLBACK, or COMMIT";

// What the expression parser admits per clause.
constexpr TZODAVEParseOptions kSelectItemOptions{Mod::pmAllowAggregates, Mod::pmAllowAllFields,
                                                 Mod::pmAllowExtPredicates, Mod::pmAllowTableQualifier};
// Serves result names, GROUP BY and ORDER BY: a name with an optional table before it, but no "*",
// parameter or aggregate.
constexpr TZODAVEParseOptions kNameOptions{Mod::pmAllowTableQualifier};
// No aggregates here; the set that admits them for a condition is the one for HAVING.
constexpr TZODAVEParseOptions kWhereOptions{Mod::pmAllowExtPredicates, Mod::pmAllowParameters,
                                            Mod::pmAllowSubSelects, Mod::pmAllowTableQualifier};
// Differs from WHERE in one point: a sub-select is not admitted in an ON condition.
constexpr TZODAVEParseOptions kJoinOptions{Mod::pmAllowExtPredicates, Mod::pmAllowParameters,
                                           Mod::pmAllowTableQualifier};
// Aggregates are admitted, while parameters and sub-selects, which WHERE takes, are not.
constexpr TZODAVEParseOptions kHavingOptions{Mod::pmAllowAggregates, Mod::pmAllowExtPredicates,
                                             Mod::pmAllowTableQualifier};

// The calculation of a select item that is one aggregate function; rcNone for any other operator.
TZODAVEResultCalculation CalculationOf(Op op) {
  // The result decides how ClassifySelectItem files the item, so a new aggregate needs its case
  // here or it is stored as a plain expression.
  switch (op) {
    case Op::eoSUM: return TZODAVEResultCalculation::rcSum;
    case Op::eoRUNSUM: return TZODAVEResultCalculation::rcRunSum;
    case Op::eoCOUNT: return TZODAVEResultCalculation::rcCount;
    case Op::eoMIN: return TZODAVEResultCalculation::rcMin;
    case Op::eoMAX: return TZODAVEResultCalculation::rcMax;
    case Op::eoAVG: return TZODAVEResultCalculation::rcAvg;
    case Op::eoSTDDEV: return TZODAVEResultCalculation::rcStdDev;
    case Op::eoLIST: return TZODAVEResultCalculation::rcList;
    default: return TZODAVEResultCalculation::rcNone;
  }
}

// Kinds named by one word, and by a word followed by TABLE.
constexpr std::pair<std::string_view, uint8_t> kOneWordKinds[] = {
    {"SELECT", kStatementSelect}, {"INSERT", kStatementInsert},     {"UPDATE", kStatementUpdate},
    {"DELETE", kStatementDelete}, {"ROLLBACK", kStatementRollback}, {"COMMIT", kStatementCommit}};
// CREATE, DROP and START are not in this table because the word after them is not always TABLE;
// ReadStatementKind handles them on its own.
constexpr std::pair<std::string_view, uint8_t> kTableKinds[] = {
    {"ALTER", kStatementAlterTable},   {"EMPTY", kStatementEmptyTable},    {"OPTIMIZE", kStatementOptimizeTable},
    {"EXPORT", kStatementExportTable}, {"IMPORT", kStatementImportTable},  {"VERIFY", kStatementVerifyTable},
    {"REPAIR", kStatementRepairTable}, {"UPGRADE", kStatementUpgradeTable}, {"RENAME", kStatementRenameTable}};

}  // namespace

// ----- Dispatch -----------------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseQuery(TZODAVEBaseObject* calling_query) {
  // An open query keeps what it was parsed into; the call then reads no token.
  if (IsOpen()) return;
  TZODAVEExprParser& parser = Parser();
  // Null for a top-level statement, and also when the caller is some other kind of object. The
  // rest of the parse takes a null parent to mean the statement's own query, which may be of any
  // kind and may have an INTO table.
  FParentQuery = dynamic_cast<TZODAVEQueryManager*>(calling_query);
  CheckQueryDepth();
  // A nested statement sets its own context; the enclosing statement's comes back after it.
  const std::string enclosing_context = parser.ErrorContext();
  // Only a SELECT may stand in parentheses. The mark is set after the "(", so the statement text
  // starts at SELECT, and FUsingParentheses makes ParseSelect ask for the ")".
  if (parser.CheckToken('(')) {
    parser.NextToken();
    parser.MarkStatement();
    parser.MarkExpression();
    FUsingParentheses = true;
    if (!parser.CheckTokenSymbol("SELECT")) parser.ExpectedExpressionError("SELECT", /*saved=*/false);
    FQueryType = kStatementSelect;
  } else {
    parser.MarkStatement();
    parser.MarkExpression();
    // A sub-select or a merged query is a SELECT.
    if (FParentQuery != nullptr && !parser.CheckTokenSymbol("SELECT")) {
      parser.ExpectedExpressionError("SELECT", /*saved=*/false);
    }
    FQueryType = ReadStatementKind();
  }
  // A sub-select or merged query inside the body sets the parser's mark to its own start. The
  // position is kept here and put back before the whole text is read.
  const std::size_t statement_mark = parser.StatementMark();
  parser.NextToken();
  // At this point the text runs from the mark up to the current token, which is just the leading
  // keywords. For "create unique idx ON t (a)" it is "create unique", so the errors end in "in
  // CREATE UNIQUE SQL statement".
  SetErrorContexts(rtl::UpperCaseAscii(parser.StatementAsString()) + " SQL statement");
  ParseStatementBody();
  parser.RestoreStatementMark(statement_mark);
  // Read after the body, so it covers everything the body consumed, a closing ";" included.
  FStatementText = parser.StatementAsString();
  if (FParentQuery != nullptr) SetErrorContexts(enclosing_context);
}

// Returns with the parser still on the last keyword it recognised, such as TABLE in "DROP TABLE";
// ParseQuery steps past it. A branch that consumed that word too would make ParseQuery skip the
// first token of the body.
uint8_t TZODAVEQueryManager::ReadStatementKind() {
  TZODAVEExprParser& parser = Parser();
  for (const auto& [word, kind] : kOneWordKinds) {
    if (parser.CheckTokenSymbol(word)) return kind;
  }
  for (const auto& [word, kind] : kTableKinds) {
    if (!parser.CheckTokenSymbol(word)) continue;
    parser.NextToken();
    parser.ErrorIfNotSymbol("TABLE");
    return kind;
  }
  if (SkipWord(parser, "CREATE")) {
    if (parser.CheckTokenSymbol("TABLE")) return kStatementCreateTable;
    if (parser.CheckTokenSymbol("INDEX")) return kStatementCreateIndex;
    // The parser stays on UNIQUE, so the word INDEX, and a NOCASE before it, are left for the body
    // to read. The same holds for NOCASE below.
    if (parser.CheckTokenSymbol("UNIQUE")) {
      FUniqueIndex = true;
      return kStatementCreateIndex;
    }
    if (parser.CheckTokenSymbol("NOCASE")) {
      FNoCaseIndex = true;
      return kStatementCreateIndex;
    }
    parser.ExpectedExpressionError("TABLE, INDEX, UNIQUE, or NOCASE", /*saved=*/false);
  }
  if (SkipWord(parser, "DROP")) {
    if (parser.CheckTokenSymbol("TABLE")) return kStatementDropTable;
    if (parser.CheckTokenSymbol("INDEX")) return kStatementDropIndex;
    parser.ExpectedExpressionError("TABLE or INDEX", /*saved=*/false);
  }
  if (SkipWord(parser, "START")) {
    parser.ErrorIfNotSymbol("TRANSACTION");
    return kStatementStartTransaction;
  }
  // Raises, so no kind is returned for an unknown first word.
  parser.ExpectedExpressionError(kStatementKeywords, /*saved=*/false);
}

// Each body routine starts on the token after the leading keywords and relies on FQueryType and
// the error contexts being set already.
void TZODAVEQueryManager::ParseStatementBody() {
  switch (FQueryType) {
    case kStatementSelect: ParseSelect(); break;
    case kStatementInsert: ParseInsert(); break;
    case kStatementUpdate: ParseUpdate(); break;
    case kStatementDelete: ParseDelete(); break;
    case kStatementCreateTable: ParseCreateTable(); break;
    case kStatementAlterTable: ParseAlterTable(); break;
    case kStatementEmptyTable: ParseEmptyTable(); break;
    case kStatementOptimizeTable: ParseOptimizeTable(); break;
    case kStatementExportTable: ParseExportTable(); break;
    case kStatementImportTable: ParseImportTable(); break;
    case kStatementVerifyTable: ParseVerifyTable(); break;
    case kStatementRepairTable: ParseRepairTable(); break;
    case kStatementUpgradeTable: ParseUpgradeTable(); break;
    case kStatementDropTable: ParseDropTable(); break;
    case kStatementRenameTable: ParseRenameTable(); break;
    case kStatementCreateIndex: ParseCreateIndex(); break;
    case kStatementDropIndex: ParseDropIndex(); break;
    case kStatementStartTransaction: ParseStartTransaction(); break;
    case kStatementRollback: ParseRollback(); break;
    case kStatementCommit: ParseCommit(); break;
    default: break;
  }
}

// Parser and verifier both raise errors and add the context to their messages, so the two have to
// change together.
void TZODAVEQueryManager::SetErrorContexts(const std::string& context) {
  Parser().SetErrorContext(context);
  Verifier().SetErrorContext(context);
}

// The nested query reads on from the same parser, starting at the current token, and takes this
// query as its parent.
void TZODAVEQueryManager::ParseNestedQuery(TZODAVEQueryManager& query) {
  TZODAVEExprParser& parser = Parser();
  // The parser's object context (the owner of sub-selects and column nodes) is the nested query meanwhile.
  struct ContextRestore {
    TZODAVEExprParser& parser;
    TZODAVEBaseObject* previous;
    // Runs when an error is raised as well, so the parser does not keep the nested query as its
    // context.
    ~ContextRestore() { parser.SetObjectContext(previous); }
  } restore{parser, parser.ObjectContext()};
  parser.SetObjectContext(&query);
  query.ParseQuery(this);
}

// ----- End of statement, table names, LOCALE, ENCRYPTED WITH -------------------------------------------------------

void TZODAVEQueryManager::ParseEndOfStatement() {
  TZODAVEExprParser& parser = Parser();
  // One ";" is optional. Anything after it is refused: "ROLLBACK; ROLLBACK" fails at the second
  // word.
  parser.SkipToken(';');
  if (!parser.CheckToken('\0')) parser.ExpectedExpressionError("end of statement", /*saved=*/false);
}

// Joins the two parts with "/" whichever separator was written, so db\t and db/t both give "db/t".
// A quoted text such as 't' is a string and not a symbol, and is refused.
std::string TZODAVEQueryManager::ParseTableName() {
  TZODAVEExprParser& parser = Parser();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name", /*saved=*/false);
  std::string name = parser.TokenAsString();
  parser.NextToken();
  // db\table (also written db/table): a database and a table.
  if (parser.CheckToken('\\') || parser.CheckToken('/')) {
    parser.NextToken();
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name", /*saved=*/false);
    name += '/';
    name += parser.TokenAsString();
    parser.NextToken();
  }
  return name;
}

// Returns an empty name, with nothing consumed, when there is no correlation name. If written is
// given, it receives the name's literal and position for a later error message.
std::string TZODAVEQueryManager::ParseCorrelationName(std::span<const std::string_view> stop_words,
                                                      TZODAVEExprToken* written) {
  TZODAVEExprParser& parser = Parser();
  // After AS a name is required and the stop words no longer count, so "t AS LEFT" names the table
  // LEFT while "t LEFT JOIN u" starts a join.
  if (SkipWord(parser, "AS")) {
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table correlation name", /*saved=*/false);
  } else if (!parser.TokenIsSymbol() || AtAnyWord(parser, stop_words)) {
    return {};
  }
  if (written != nullptr) {
    written->SetTokenLiteral(parser.TokenLiteralString());
    written->SetLine(parser.CurLine());
    written->SetColumn(parser.CurColumn());
  }
  std::string name = parser.TokenAsString();
  parser.NextToken();
  return name;
}

void TZODAVEQueryManager::ParseLocale() {
  TZODAVEExprParser& parser = Parser();
  parser.NextToken();  // LOCALE
  if (SkipWord(parser, "CODE")) {
    TZODAVEExprToken written;  // The code as written, for the message when no locale has it.
    written.SetTokenLiteral(parser.TokenLiteralString());
    written.SetLine(parser.CurLine());
    written.SetColumn(parser.CurColumn());
    // Consumes the number, which is why its literal and position were copied first. A value that
    // does not fit 32 unsigned bits is refused here, before the locale check.
    const auto code = ParseCheckedInteger<uint32_t>();
    if (!TZODAVELocales::IsValidLocale(code)) Verifier().ExpectedExpressionError(written, "locale code");
    FLocaleID = static_cast<int32_t>(code);
  } else {
    const TZODAVELocales& locales = FStatementManager.DatabaseManager().Engine().Locales();
    if (!parser.TokenIsSymbol() || !locales.IsValidLocaleConstant(parser.TokenAsString())) {
      parser.ExpectedExpressionError("locale constant", /*saved=*/false);
    }
    FLocaleID = static_cast<int32_t>(locales.ConvertLocaleConstantToID(parser.TokenAsString()));
    parser.NextToken();
  }
  // Tells a locale that was written from none at all; the ID alone cannot, since a written locale
  // may have ID 0.
  FLocaleIDSet = true;
}

void TZODAVEQueryManager::ParseEncryption() {
  TZODAVEExprParser& parser = Parser();
  parser.NextToken();  // ENCRYPTED
  RequireWord(parser, "WITH");
  if (!parser.TokenIsString()) parser.ExpectedExpressionError("String", /*saved=*/false);
  FEncryptionPassword = parser.TokenAsString();
  // An empty password is accepted and means no encryption. FEncryptedSet still records that the
  // clause was there, so ENCRYPTED WITH '' differs from leaving the clause out.
  FEncrypted = !FEncryptionPassword.empty();
  FEncryptedSet = true;
  parser.NextToken();
}

// ----- Expressions of the clauses -----------------------------------------------------------------------------------

TZODAVEExprToken* TZODAVEQueryManager::ParseCondition(TZODAVEParseOptions options) {
  // The holder frees the tree if the depth check raises; on success the caller takes over the
  // returned pointer.
  TZODAVEExprTreeHolder tree(Parser().ParseExpression1(options));
  // A chain of thousands of ANDs or ORs needs no recursion to parse, but every later walk of it would.
  if (ExpressionTreeDepth(tree.get()) > kMaxExprTreeDepth) {
    Verifier().GeneralError(tree->Line(), tree->Column(), "Invalid expression " + tree->TokenLiteral() + " found ");
  }
  return tree.release();
}

// Accepts the operand only if it turned out to be a field, and hands its ownership to the caller.
TZODAVEExprToken* TZODAVEQueryManager::ParseColumnReference(TZODAVEParseOptions options) {
  TZODAVEExprTreeHolder token(Parser().ParseExpression8(options));
  if (token->TokenType() != Type::etFIELD) Verifier().ExpectedTokenTypesError(*token.get(), {Type::etFIELD});
  return token.release();
}

// Shared by GROUP BY and ORDER BY. An item ends up with either a column name and its table alias
// or a column number: "t.a" fills FFieldName and FAliasName, "2" sets FFieldNum to 2.
template <class Item>
void TZODAVEQueryManager::ParseOrderingItem(Item& item) {
  TZODAVEExprParser& parser = Parser();
  // The mark has to be set before the item is parsed, because ExpressionAsString returns the
  // source text from it.
  parser.MarkExpression();
  item.FExpressionTokens.reset(parser.ParseExpression8(kNameOptions));
  item.FExpressionLiteral = parser.ExpressionAsString();
  const TZODAVEExprToken& token = *item.FExpressionTokens.get();
  if (token.TokenType() == Type::etFIELD) {
    item.FFieldName = token.FieldName();
    item.FAliasName = token.SourceAlias();
  } else if (token.TokenType() == Type::etCONST) {
    // A column of the result by its number, from 1.
    Verifier().CheckTypes(token, {kDataTypeInteger}, {kSubTypeNone}, /*allow_unknown_types=*/false);
    // The type check above comes first, so the value is known to be an integer constant before it
    // is read as one.
    const int32_t number = ReadIntegerValue(kDataTypeInteger, token.Value());
    // The upper bound keeps the cast below from wrapping: 65537 would otherwise become column 1.
    if (number < 0 || number > UINT16_MAX) Verifier().ExpectedExpressionError(token, "Integer");
    item.FFieldNum = static_cast<uint16_t>(number);
  } else {
    Verifier().ExpectedTokenTypesError(token, {Type::etFIELD, Type::etCONST});
  }
}

// ----- Table list and joins -----------------------------------------------------------------------------------------

TZODAVESourceTable& TZODAVEQueryManager::ParseSourceTable(std::span<const std::string_view> stop_words) {
  TZODAVEExprParser& parser = Parser();
  // Taken before the name is consumed, so the table limit and later errors about this table point
  // at its first token.
  const int32_t line = parser.CurLine();
  const int32_t column = parser.CurColumn();
  // The walks over the join tree recurse as deep as it is: the table count is bounded.
  if (FSourceTables.Count() >= kMaxSourceTables) {
    Verifier().GeneralError(line, column,
                            "Maximum number of tables (" + std::to_string(kMaxSourceTables) + ") exceeded");
  }
  const std::string name = ParseTableName();
  TZODAVESourceTable& table = AddSourceTable();
  table.SetPosition(line, column);
  table.SetTableName(name);
  // EXCLUSIVE is in each list of stop words for this call; otherwise "FROM t EXCLUSIVE" would make
  // it the correlation name and the test below would miss it.
  if (const std::string alias = ParseCorrelationName(stop_words); !alias.empty()) table.SetAliasName(alias);
  if (SkipWord(parser, "EXCLUSIVE")) {
    table.SetExclusive(true);
  }
  CheckDuplicateCorrelationName(table.AliasName(), table);
  return table;
}

// With first_table given, the first entry has to name that same table again and adds no new one.
// Each entry after a comma is a new table with joins of its own.
void TZODAVEQueryManager::ParseTableList(std::span<const std::string_view> stop_words,
                                         TZODAVESourceTable* first_table) {
  TZODAVEExprParser& parser = Parser();
  for (bool first = true;; first = false) {
    // Counted anew for each entry, so a parenthesis cannot stay open across a comma.
    int32_t open_parentheses = 0;
    while (parser.SkipToken('(')) ++open_parentheses;
    if (first && first_table != nullptr) {
      ParseUpdatedTableAgain(*first_table, stop_words);
    } else {
      ParseSourceTable(stop_words);
    }
    ParseJoins(open_parentheses);
    if (!parser.SkipToken(',')) break;
    FJoinedResult = true;
  }
}

// Checks that the first table of the list is the one already being updated. It stays a single
// source table.
void TZODAVEQueryManager::ParseUpdatedTableAgain(TZODAVESourceTable& table,
                                                 std::span<const std::string_view> stop_words) {
  TZODAVEExprParser& parser = Parser();
  // The name as written, with its position, for the message when it names another table.
  TZODAVEExprToken written;
  written.SetLine(parser.CurLine());
  written.SetColumn(parser.CurColumn());
  written.SetTokenLiteral(parser.TokenLiteralString());
  const std::string name = ParseTableName();
  // A temporary that is not put in the table list. It splits the name into database and table the
  // same way as the original, so the parts can be compared without regard to case.
  TZODAVESourceTable again(*this);
  again.SetTableName(name);
  if (!rtl::SameText(again.TableName(), table.TableName()) ||
      !rtl::SameText(again.DatabaseName(), table.DatabaseName())) {
    Verifier().ExpectedExpressionError(written, "UPDATE table name");
  }
  // A name without a correlation name is accepted. If one is written it has to match, and written
  // now holds that name, so the error points at it.
  if (const std::string alias = ParseCorrelationName(stop_words, &written);
      !alias.empty() && !rtl::SameText(alias, table.AliasName())) {
    Verifier().ExpectedExpressionError(written, "UPDATE table correlation name");
  }
  if (SkipWord(parser, "EXCLUSIVE")) {
    table.SetExclusive(true);
  }
}

// Reads the joins of one table from left to right and closes the parentheses opened before it. In
// "((a JOIN b ON x) JOIN c ON y)" the count starts at 2 and falls by one after each condition.
void TZODAVEQueryManager::ParseJoins(int32_t open_parentheses) {
  TZODAVEExprParser& parser = Parser();
  for (;;) {
    TZODAVEJoinType join_type = TZODAVEJoinType::jtInner;
    if (SkipWord(parser, "INNER")) {
      parser.ErrorIfNotSymbol("JOIN");
    } else if (parser.CheckTokenSymbol("LEFT") || parser.CheckTokenSymbol("RIGHT")) {
      join_type = parser.CheckTokenSymbol("LEFT") ? TZODAVEJoinType::jtLeftOuter : TZODAVEJoinType::jtRightOuter;
      parser.NextToken();
      // OUTER is optional: LEFT JOIN and LEFT OUTER JOIN give the same join type.
      if (parser.CheckTokenSymbol("OUTER")) parser.NextToken();
      parser.ErrorIfNotSymbol("JOIN");
    } else if (!parser.CheckTokenSymbol("JOIN")) {
      break;
    }
    parser.NextToken();  // JOIN
    FJoinedResult = true;
    TZODAVESourceTable& target = ParseSourceTable(kJoinedTableFollowers);
    RequireWord(parser, "ON");
    TZODAVEExprTreeHolder condition(ParseCondition(kJoinOptions));
    FJoinExpressions.Add(new TZODAVEJoinExpression(*this, &target, condition.release(), join_type));
    while (open_parentheses > 0 && parser.SkipToken(')')) --open_parentheses;
  }
  if (parser.CheckTokenSymbol("FULL")) parser.InvalidExpressionError(/*saved=*/false);
  // A parenthesised table without joins closes here.
  while (open_parentheses > 0 && parser.SkipToken(')')) --open_parentheses;
  // "FROM (a, b)" ends here: after a there is neither a join nor a ")", so the count is still 1
  // when the comma is reached.
  if (open_parentheses > 0) parser.ExpectedExpressionError(")", /*saved=*/false);
}

// ----- SELECT -------------------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseSelect() {
  TZODAVEExprParser& parser = Parser();
  if (parser.CheckToken('@')) {
    parser.NextToken();
    parser.ErrorIfNotSkipToken('@');
    RequireWord(parser, "IDENTITY");
    FIdentityOnly = true;
    // A sub-select or merged query leaves what follows to the query around it; only the
    // statement's own query has to end here.
    if (FSubSelectType == TZODAVESubSelectType::stNone && FMergeType == TZODAVEMergeType::mtNone) {
      ParseEndOfStatement();
    }
    return;
  }
  // ALL is the default, so it leaves no flag behind.
  if (parser.CheckTokenSymbol("ALL")) parser.NextToken();
  if (SkipWord(parser, "DISTINCT")) {
    FDistinctResult = true;
  }
  do {
    ParseSelectItem();
  } while (parser.SkipToken(','));
  FSelectAllColumns = SelectListIsAllColumns();
  if (parser.CheckTokenSymbol("INTO")) {
    // Only the statement's own query has a result table.
    if (FParentQuery != nullptr) parser.InvalidExpressionError(/*saved=*/false);
    parser.NextToken();
    // The rows go into the named table, so no live result is wanted.
    FWantLiveResult = false;
    FResultTableName = ParseTableName();
  }
  RequireWord(parser, "FROM");
  if (FSubSelectType == TZODAVESubSelectType::stInsertSelect) {
    ParseTableList(kInsertSelectTableFollowers, nullptr);
  } else {
    ParseTableList(kSelectTableFollowers, nullptr);
  }
  ParseWhere();
  ParseGroupBy();
  if (SkipWord(parser, "HAVING")) {
    FHasHavingExpression = true;
    FHavingResult = true;
    FHavingExpressionTokens.reset(ParseCondition(kHavingOptions));
  }
  // A merged query leaves a following ORDER BY alone, since it orders the combined rows and is
  // read by the query that started the merges.
  const bool merged = FMergeType != TZODAVEMergeType::mtNone;
  if (!merged) ParseOrderBy();
  ParseSelectOptions();
  if (FUsingParentheses) parser.ErrorIfNotSkipToken(')');
  // Merges follow only a query without an explicit order; ORDER BY and the options after them are the whole's.
  if (!merged && (!FOrderedResult || FAutoOrderedResult) && ParseMerges()) {
    ParseOrderBy();
    ParseSelectOptions();
  }
  // A nested query stops at the first token it does not know, and its caller goes on from there.
  if (FSubSelectType == TZODAVESubSelectType::stNone && !merged) ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseSelectItem() {
  TZODAVEExprParser& parser = Parser();
  auto* field = new TZODAVEResultField(*this);
  // Added before it is parsed, so an error in the expression leaves a half-filled field in the
  // list.
  FResultFields.Add(field);
  parser.MarkExpression();
  field->FExpressionTokens.reset(parser.ParseExpression1(kSelectItemOptions));
  field->FExpressionLiteral = parser.ExpressionAsString();
  ClassifySelectItem(*field);
  const bool as = parser.CheckTokenSymbol("AS");
  if (as) parser.NextToken();
  // Without AS, a symbol after the expression is the result name: "SELECT a b FROM t" names the
  // column b. INTO and FROM are excepted, or the clause after the list would be lost.
  if (as || (parser.TokenIsSymbol() && !parser.CheckTokenSymbol("INTO") && !parser.CheckTokenSymbol("FROM"))) {
    parser.MarkExpression();
    field->FResultExpressionTokens.reset(ParseColumnReference(kNameOptions));
    field->FResultExpressionLiteral = parser.ExpressionAsString();
    field->FResultName = field->FResultExpressionTokens->FieldName();
    field->FAutoResultName = false;
  }
}

// Sorts an item into one of four forms: "a" is a column, "SUM(a)" an aggregate, "a + 1" an
// expression, and "SUM(a) + 1" an expression over aggregates.
void TZODAVEQueryManager::ClassifySelectItem(TZODAVEResultField& field) {
  const TZODAVEExprToken& item = *field.FExpressionTokens.get();
  if (item.TokenType() == Type::etFIELD) {
    field.FAliasName = item.SourceAlias();
    field.SetFieldName(item.FieldName());
    return;
  }
  // A function that is no aggregate also gives rcNone, so it is stored as an expression.
  const TZODAVEResultCalculation calculation =
      item.TokenType() == Type::etFUNC ? CalculationOf(item.TokenOperator()) : TZODAVEResultCalculation::rcNone;
  if (calculation == TZODAVEResultCalculation::rcNone) {
    // An expression; one over aggregates is computed from them once the rows are grouped.
    field.FIsExpression = true;
    FHasExpressions = true;
    if (ContainsAggregate(&item)) {
      field.FIsAggregateExpression = true;
      FHasAggregateCalcs = true;
      CollectAggregates(*field.FExpressionTokens.get());
    }
    return;
  }
  // One aggregate function.
  SetAggregateCalculation(field, item);
}

// True for a lone "*". "t.*" has an alias and "*, a" has two items, so both give false.
bool TZODAVEQueryManager::SelectListIsAllColumns() const {
  if (FResultFields.Count() != 1) return false;
  const auto& field = ListItem<TZODAVEResultField>(FResultFields, 0);
  return !field.FIsExpression && field.FCalculationType == TZODAVEResultCalculation::rcNone &&
         field.FFieldName == "*" && field.FAliasName.empty();
}

void TZODAVEQueryManager::ParseWhere() {
  TZODAVEExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("WHERE")) return;
  parser.NextToken();
  FHasWhereExpression = true;
  FWhereExpressionTokens.reset(ParseCondition(kWhereOptions));
}

void TZODAVEQueryManager::ParseGroupBy() {
  TZODAVEExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("GROUP")) return;
  parser.NextToken();
  RequireWord(parser, "BY");
  FGroupedResult = true;
  do {
    auto* item = new TZODAVEGroupByField(*this);
    FGroupByFields.Add(item);
    ParseOrderingItem(*item);
  } while (parser.SkipToken(','));
}

// For a sub-select without ORDER BY the result is ordered by its first column. ParseSelect may
// call this again after merges; FOrderedResult keeps the automatic item from being added twice.
void TZODAVEQueryManager::ParseOrderBy() {
  TZODAVEExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("ORDER")) {
    if (FSubSelectType == TZODAVESubSelectType::stSubSelect && !FOrderedResult) OrderByFirstColumn();
    return;
  }
  // An explicit order after merged queries takes the place of a sub-select's automatic one.
  if (FAutoOrderedResult) {
    FOrderByFields.Clear();
    FAutoOrderedResult = false;
  }
  parser.NextToken();
  RequireWord(parser, "BY");
  FOrderedResult = true;
  do {
    auto* item = new TZODAVEOrderByField(*this);
    FOrderByFields.Add(item);
    ParseOrderingItem(*item);
    if (parser.CheckTokenSymbol("ASC") || parser.CheckTokenSymbol("ASCENDING")) {
      parser.NextToken();
    } else if (parser.CheckTokenSymbol("DESC") || parser.CheckTokenSymbol("DESCENDING")) {
      parser.NextToken();
      item->FDescending = true;
    }
  } while (parser.SkipToken(','));
  // Stands once after the whole list and applies to all its items, not to the last one.
  if (SkipWord(parser, "NOCASE")) {
    FOrderByCaseInsensitive = true;
  }
}

// Builds by hand the item that "ORDER BY 1" would give. FAutoOrderedResult marks it, so that
// merges may still follow and an explicit ORDER BY can replace it.
void TZODAVEQueryManager::OrderByFirstColumn() {
  FOrderedResult = true;
  FAutoOrderedResult = true;
  FOrderByCaseInsensitive = false;
  auto* item = new TZODAVEOrderByField(*this);
  FOrderByFields.Add(item);
  auto* one = new TZODAVEExprToken();
  item->FExpressionTokens.reset(one);
  one->SetTokenType(Type::etCONST);
  one->SetTokenOperator(Op::eoCONST);
  one->SetIntegerValue(1);
  one->SetTokenLiteral("1");
  one->SetSourceObject(this);
  item->FExpressionLiteral = "1";
  item->FFieldNum = 1;
}

// Each option may be left out, but the order is fixed: in "LOCALE CODE 1031 TOP 5" TOP is not read
// here.
void TZODAVEQueryManager::ParseSelectOptions() {
  TZODAVEExprParser& parser = Parser();
  if (SkipWord(parser, "TOP")) {
    FTopRows = ParseCheckedInteger<int32_t>();
  }
  if (parser.CheckTokenSymbol("LOCALE")) ParseLocale();
  if (AtWord(parser, "ENCRYPTED")) ParseEncryption();
  ParseJoinOptimizationOptions();
}

void TZODAVEQueryManager::ParseJoinOptimizationOptions() {
  TZODAVEExprParser& parser = Parser();
  if (SkipWord(parser, "NOJOINOPTIMIZE")) {
    FNoJoinOptimizations = true;
  }
  if (SkipWord(parser, "JOINOPTIMIZECOSTS")) {
    FJoinOptimizeCosts = true;
  }
  if (SkipWord(parser, "NOWHEREJOINS")) {
    FNoWhereJoins = true;
  }
}

// Returns false if no merge word follows, and ParseSelect then does not look for a second ORDER
// BY. In "a UNION b EXCEPT c" both b and c are added to this query, in the order written.
bool TZODAVEQueryManager::ParseMerges() {
  TZODAVEExprParser& parser = Parser();
  struct MergeWord {
    std::string_view word;
    TZODAVEMergeType plain;
    TZODAVEMergeType all;
  };
  static constexpr MergeWord kMergeWords[] = {
      {"UNION", TZODAVEMergeType::mtUnion, TZODAVEMergeType::mtUnionAll},
      {"INTERSECT", TZODAVEMergeType::mtIntersect, TZODAVEMergeType::mtIntersectAll},
      {"EXCEPT", TZODAVEMergeType::mtExcept, TZODAVEMergeType::mtExceptAll}};
  bool merged = false;
  for (;;) {
    const MergeWord* found = nullptr;
    for (const MergeWord& entry : kMergeWords) {
      if (parser.CheckTokenSymbol(entry.word)) found = &entry;
    }
    if (found == nullptr) return merged;
    parser.NextToken();
    TZODAVEMergeType type = found->plain;
    // DISTINCT is consumed but changes nothing: the plain type already stands for it.
    if (SkipWord(parser, "ALL")) {
      type = found->all;
    } else if (SkipWord(parser, "DISTINCT")) {
      }
    auto query = std::make_unique<TZODAVEQueryManager>(FStatementManager);
    // Taken before the pointer is moved away; the query itself stays where it is on the heap.
    TZODAVEQueryManager& added = *query;
    added.FWantLiveResult = true;
    // Has to be set before the query is parsed, because ParseSelect uses it to leave ORDER BY,
    // further merges and the end of the statement to this query.
    added.FMergeType = type;
    AddMergeQuery(std::move(query));
    ParseNestedQuery(added);
    merged = true;
  }
}

}  // namespace orvelle::db
