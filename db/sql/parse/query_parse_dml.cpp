// INSERT, UPDATE and DELETE, and the COMMIT clause they share. Each routine starts after the statement's keyword
// and ends with the end of the statement; errors are raised through the parser or the verifier (11949).
#include <array>
#include <span>
#include <memory>
#include <string>
#include <string_view>

#include "db/sql/parse/parse_words.h"
#include "db/sql/statement/query_manager.h"

namespace orvelle::db {
namespace {

using Mod = TZODAVEParseModifiers;

// Words that end a bare correlation name after INSERT's and UPDATE's table, and in the FROM list of UPDATE and
// DELETE.
constexpr std::array<std::string_view, 3> kInsertTableFollowers = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr std::array<std::string_view, 2> kUpdateTableFollowers = {"EXCLUSIVE", "SET"};
// These are the words ParseChangeTail can meet right after the table list. A new clause word in
// that tail belongs here too, or it would be read as the correlation name of the last table.
constexpr std::array<std::string_view, 10> kChangeTableFollowers = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS",
    "NOWHEREJOINS"};

// What the expression parser admits per clause.
constexpr TZODAVEParseOptions kColumnOptions{Mod::pmAllowTableQualifier};
constexpr TZODAVEParseOptions kInsertValueOptions{Mod::pmAllowExtPredicates, Mod::pmAllowParameters};
// Unlike the VALUES options, these admit a qualified column, so that SET a = t.b can read from the
// target or from a FROM table.
constexpr TZODAVEParseOptions kSetValueOptions{Mod::pmAllowExtPredicates, Mod::pmAllowParameters,
                                               Mod::pmAllowTableQualifier};

}  // namespace

void TZODAVEQueryManager::ParseInsert() {
  TZODAVEExprParser& parser = Parser();
  RequireWord(parser, "INTO");
  FWantLiveResult = true;
  ParseSourceTable(kInsertTableFollowers);
  // "(" SELECT opens no column list: the parenthesised SELECT is the source.
  bool source_in_parentheses = false;
  if (parser.SkipToken('(')) {
    // This check only looks at the token. SELECT stays current, so the branch below still finds
    // it, and the ")" is left for that branch to take.
    source_in_parentheses = parser.CheckTokenSymbol("SELECT");
    if (!source_in_parentheses) ParseInsertColumns();
  }
  // With no column list, one "*" entry stands for all columns, so a count of 1 in FUpdateFields
  // does not always mean a single column.
  if (FUpdateFields.Count() == 0) AddAllColumnsUpdateField();
  if (SkipWord(parser, "VALUES")) {
    parser.ErrorIfNotSkipToken('(');
    do {
      AddUpdateValue(kInsertValueOptions);
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  } else if (parser.CheckTokenSymbol("SELECT")) {
    auto query = std::make_unique<TZODAVEQueryManager>(FStatementManager);
    // The reference is taken before the pointer is moved away, because the nested query is still
    // configured and parsed after this statement gives it up.
    TZODAVEQueryManager& added = *query;
    added.FSubSelectType = TZODAVESubSelectType::stInsertSelect;
    added.FWantLiveResult = true;
    AddSubQuery(std::move(query));
    ParseNestedQuery(added);
    if (source_in_parentheses) parser.ErrorIfNotSkipToken(')');
  } else {
    parser.ExpectedExpressionError("VALUES or SELECT", /*saved=*/false);
  }
  ParseCommitClause();
  ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseInsertColumns() {
  TZODAVEExprParser& parser = Parser();
  do {
    AddUpdateField();
  } while (parser.SkipToken(','));
  parser.ErrorIfNotSkipToken(')');
}

// Adds the entry to FUpdateFields before parsing, so an error in the column reference leaves a
// partly filled entry there. The mark must come before the parse, since the literal is the text
// read from that point on.
TZODAVEUpdateField& TZODAVEQueryManager::AddUpdateField() {
  TZODAVEExprParser& parser = Parser();
  auto* field = new TZODAVEUpdateField(*this);
  FUpdateFields.Add(field);
  parser.MarkExpression();
  field->FExpressionTokens.reset(ParseColumnReference(kColumnOptions));
  field->FExpressionLiteral = parser.ExpressionAsString();
  field->FFieldName = field->FExpressionTokens->FieldName();
  field->FAliasName = field->FExpressionTokens->SourceAlias();
  return *field;
}

void TZODAVEQueryManager::AddAllColumnsUpdateField() {
  auto* field = new TZODAVEUpdateField(*this);
  FUpdateFields.Add(field);
  auto* all = new TZODAVEExprToken();
  field->FExpressionTokens.reset(all);
  all->SetTokenType(TZODAVEExprTokenType::etFIELD);
  all->SetTokenOperator(TZODAVEExprOperator::eoFIELD);
  all->SetFieldName("*");
  all->SetTokenLiteral("*");
  // The hand-made token names this statement as its source, as no column reference was parsed to
  // supply one.
  all->SetSourceObject(this);
  field->FFieldName = "*";
  field->FExpressionLiteral = "*";
}

// Values pair with FUpdateFields by position: SET a = 1, b = 2 appends a, 1, b, 2 in turn, giving
// fields a, b and values 1, 2. An INSERT from SELECT adds no values.
void TZODAVEQueryManager::AddUpdateValue(TZODAVEParseOptions options) {
  TZODAVEExprParser& parser = Parser();
  auto* value = new TZODAVEUpdateValue(*this);
  FUpdateValues.Add(value);
  parser.MarkExpression();
  value->FExpressionTokens.reset(ParseCondition(options));
  value->FExpressionLiteral = parser.ExpressionAsString();
}

void TZODAVEQueryManager::ParseUpdate() {
  TZODAVEExprParser& parser = Parser();
  FWantLiveResult = true;
  TZODAVESourceTable& target = ParseSourceTable(kUpdateTableFollowers);
  RequireWord(parser, "SET");
  do {
    AddUpdateField();
    parser.ErrorIfNotSkipToken('=');
    AddUpdateValue(kSetValueOptions);
  } while (parser.SkipToken(','));
  if (SkipWord(parser, "FROM")) {
    // The target is already parsed, so it is passed along with the extra tables; DELETE has read
    // no table before its list and passes null.
    ParseTableList(kChangeTableFollowers, &target);
  }
  ParseChangeTail();
}

void TZODAVEQueryManager::ParseDelete() {
  TZODAVEExprParser& parser = Parser();
  FWantLiveResult = true;
  RequireWord(parser, "FROM");
  ParseTableList(kChangeTableFollowers, nullptr);
  ParseChangeTail();
}

// The order is fixed: a COMMIT written after the join options is not picked up by
// ParseCommitClause.
void TZODAVEQueryManager::ParseChangeTail() {
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptimizationOptions();
  ParseEndOfStatement();
}

// The clause is optional, but a bare COMMIT is an error. INTERVAL 100, FLUSH and INTERVAL 100
// FLUSH are accepted after it, while in FLUSH INTERVAL 100 the interval stays unread.
void TZODAVEQueryManager::ParseCommitClause() {
  TZODAVEExprParser& parser = Parser();
  if (!parser.CheckTokenSymbol("COMMIT")) return;
  parser.NextToken();
  if (SkipWord(parser, "INTERVAL")) {
    FCommitInterval = ParseCheckedInteger<int32_t>();
    // The flag records that an interval was written, whatever its value.
    FCommitIntervalSet = true;
    if (!parser.CheckTokenSymbol("FLUSH")) return;
  } else if (!parser.CheckTokenSymbol("FLUSH")) {
    parser.ExpectedExpressionError("INTERVAL and/or FLUSH", /*saved=*/false);
  }
  parser.NextToken();  // FLUSH
  // Both branches get here only with FLUSH as the current token.
  FCommitFlush = true;
}

}  // namespace orvelle::db
