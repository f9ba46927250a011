// Table maintenance (DROP, EMPTY, OPTIMIZE, VERIFY, REPAIR, UPGRADE, RENAME TABLE, DROP INDEX), delimited-text
// transfer (EXPORT, IMPORT) and transactions (START TRANSACTION, ROLLBACK, COMMIT).
//
// Grammar (after the leading keywords; keywords match without ASCII case, a [bracketed] or "quoted" word is a name):
//   DROP | EMPTY | VERIFY | UPGRADE TABLE  [IF EXISTS] table end
//   REPAIR TABLE    [IF EXISTS] table [FORCEINDEXREBUILD] end
//   OPTIMIZE TABLE  [IF EXISTS] table [ON index] [NOBACKUP] end
//   RENAME TABLE    [IF EXISTS] table TO table end
//   DROP INDEX      [IF EXISTS] table ["." index] end
//   EXPORT TABLE    [IF EXISTS] table [EXCLUSIVE] TO file   transfer-options end
//   IMPORT TABLE    [IF EXISTS] table [EXCLUSIVE] FROM file transfer-options end
//   transfer-options [DELIMITER 'c'] [WITH HEADERS] [COLUMNS "(" name {"," name} ")"] [DATE 'format']
//                    [TIME 'format'] [DECIMAL 'c'], in this order
//   START TRANSACTION [WITH table {"," table}] end;  ROLLBACK [WORK] end;  COMMIT [WORK] [FLUSH] end
// A file name is a name token (an identifier, a [bracketed] or a "quoted" name), never a 'string'; a "\" in it is
// read as "/".
#include <memory>
#include <string>
#include <string_view>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/os/path_routines.h"
#include "db/sql/parse/parse_words.h"
#include "db/sql/statement/query_manager.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

using Type = TZODAVEExprTokenType;

// Index and column names are cut to this many bytes (at a character boundary).
constexpr std::size_t kMaxNameBytes = 60;

// A name token (identifier, [bracketed] or "quoted") read over; else the expected error naming what.
std::string ParseName(TZODAVEExprParser& parser, std::string_view what) {
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError(what, /*saved=*/false);
  std::string name = parser.TokenAsString();
  parser.NextToken();
  return name;
}

// A single-quoted string read over; else the expected error naming what.
std::string ParseQuotedString(TZODAVEExprParser& parser, std::string_view what) {
  if (!parser.TokenIsString()) parser.ExpectedExpressionError(what, /*saved=*/false);
  std::string text = parser.TokenAsString();
  parser.NextToken();
  return text;
}

// DELIMITER and DECIMAL: a primary expression that must be a constant string of sub-type 0; its first character.
// An empty text ('' is NULL) has no first character and fails the string check. The separator is one byte, so a
// first character of several bytes (UTF-8) is refused rather than cut.
char ParseSeparatorCharacter(TZODAVEExprParser& parser, TZODAVEExprVerifier& verifier) {
  TZODAVEExprTreeHolder value(parser.ParseExpression8({}));
  verifier.VerifyExpression(value.get(), /*transform_booleans=*/false, /*allow_unknown_types=*/false,
                            /*setup_parameters=*/false);
  verifier.CheckTypes(*value.get(), {kDataTypeString}, {kSubTypeNone}, /*allow_unknown_types=*/false);
  if (value->TokenType() != Type::etCONST) verifier.ExpectedTokenTypesError(*value.get(), {Type::etCONST});
  const std::string text = value->IsNull() ? std::string() : value->StringValue();
  if (text.empty()) verifier.ExpectedTypesError(*value.get(), {kDataTypeString}, {kSubTypeNone});
  if (static_cast<unsigned char>(text.front()) >= 0x80) {
    verifier.ExpectedExpressionError(*value.get(), "single-byte character");
  }
  return text.front();
}

}  // namespace

// ----- Table maintenance ------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseTableOnly() {
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseDropTable() { ParseTableOnly(); }

void TZODAVEQueryManager::ParseEmptyTable() { ParseTableOnly(); }

void TZODAVEQueryManager::ParseVerifyTable() { ParseTableOnly(); }

void TZODAVEQueryManager::ParseUpgradeTable() { ParseTableOnly(); }

void TZODAVEQueryManager::ParseRepairTable() {
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  if (SkipWord(Parser(), "FORCEINDEXREBUILD")) FForceIndexRebuild = true;
  ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseOptimizeTable() {
  TZODAVEExprParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  if (SkipWord(parser, "ON")) FResultIndexName = rtl::CutAtCharBoundary(ParseName(parser, "index name"), kMaxNameBytes);
  if (SkipWord(parser, "NOBACKUP")) FNoBackups = true;
  ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseRenameTable() {
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  RequireWord(Parser(), "TO");
  FNewResultTableName = ParseTableName();
  ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseDropIndex() {
  TZODAVEExprParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  if (parser.SkipToken('.')) FResultIndexName = rtl::CutAtCharBoundary(ParseName(parser, "index name"), kMaxNameBytes);
  ParseEndOfStatement();
}

// ----- EXPORT and IMPORT ------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseTransfer(std::string_view direction) {
  TZODAVEExprParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  if (SkipWord(parser, "EXCLUSIVE")) FResultExclusive = true;
  RequireWord(parser, direction);
  FResultFile = NormalizePathDelimiters(ParseName(parser, "file name"));
  FDelimiter = ',';
  if (SkipWord(parser, "DELIMITER")) FDelimiter = ParseSeparatorCharacter(parser, Verifier());
  if (SkipWord(parser, "WITH")) {
    RequireWord(parser, "HEADERS");
    FHeaders = true;
  }
  if (SkipWord(parser, "COLUMNS")) {
    if (!FFields) FFields = std::make_unique<rtl::StringList>();
    parser.ErrorIfNotSkipToken('(');
    do {
      FFields->Add(rtl::CutAtCharBoundary(ParseName(parser, "column name"), kMaxNameBytes));
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  }
  if (SkipWord(parser, "DATE")) FDateFormat = ParseQuotedString(parser, "date format string");
  if (SkipWord(parser, "TIME")) FTimeFormat = ParseQuotedString(parser, "time format string");
  if (SkipWord(parser, "DECIMAL")) FDecSeparator = ParseSeparatorCharacter(parser, Verifier());
  ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseExportTable() { ParseTransfer("TO"); }

void TZODAVEQueryManager::ParseImportTable() { ParseTransfer("FROM"); }

// ----- Transactions -----------------------------------------------------------------------------------------------

void TZODAVEQueryManager::ParseStartTransaction() {
  TZODAVEExprParser& parser = Parser();
  // Without WITH there is no list: the transaction is not restricted to named tables.
  if (FTransactionTables) FTransactionTables->Clear();
  if (SkipWord(parser, "WITH")) {
    if (!FTransactionTables) FTransactionTables = std::make_unique<rtl::StringList>();
    do {
      FTransactionTables->Add(ParseTableName());
    } while (parser.SkipToken(','));
  }
  ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseRollback() {
  SkipWord(Parser(), "WORK");
  ParseEndOfStatement();
}

void TZODAVEQueryManager::ParseCommit() {
  TZODAVEExprParser& parser = Parser();
  SkipWord(parser, "WORK");
  if (SkipWord(parser, "FLUSH")) FCommitFlush = true;
  ParseEndOfStatement();
}

}  // namespace orvelle::db
