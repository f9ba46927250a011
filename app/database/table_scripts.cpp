/*
 * Keeps the SQL of the stored tables as constant lines and hands it out as spans, picked by table
 * name or by transaction kind. A script's lines become one text through JoinScriptLines, and
 * GetRequiredMajorVersion reads the wanted version back out of such a text. The version thus
 * stands in the creation script alone and is found only while the phrase keeps its exact spelling.
 * The spans point at static arrays, so they stay valid for the whole run and nobody frees them.
 */
#include "app/database/table_scripts.h"

#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

constexpr std::string_view kCreateAccounts[] = {
    "CREATE TABLE Accounts (",
    "  Id CHAR(38),",
    "  Account CHAR(240),",
    "  Token MEMO COMPRESS 0,",
    "  SID CHAR(255),",
    "  DatTokenExp TIMESTAMP,",
    "  DatLastSell TIMESTAMP,",
    "  DatLastBuy TIMESTAMP,",
    "  eBayAdditionalMinutes WORD,",
    "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL",
    "  USER MAJOR VERSION 5",
    "  USER MINOR VERSION 0",
    ");",
    "",
    "CREATE INDEX Account ON Accounts (Account) COMPRESS FULL;",
};

// The index on ItemId and TransactionId serves the look-up below, whose WHERE compares just these
// two columns.
constexpr std::string_view kCreateSellLog[] = {
    "CREATE TABLE SellLog (",
    "  Id CHAR(38),",
    "  SellId CHAR(38),",
    "  ItemId CHAR(38),",
    "  TransactionId CHAR(38),",
    "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL",
    "  USER MAJOR VERSION 1",
    "  USER MINOR VERSION 0",
    ");",
    "",
    "CREATE INDEX ItemIdTransactionId ON SellLog (ItemId, TransactionId);",
};

constexpr std::string_view kCreateBuyLog[] = {
    "CREATE TABLE BuyLog (",
    "  Id CHAR(38),",
    "  BuyId CHAR(38),",
    "  ItemId CHAR(38),",
    "  TransactionId CHAR(38),",
    "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL",
    "  USER MAJOR VERSION 1",
    "  USER MINOR VERSION 0",
    ");",
    "",
    "CREATE INDEX ItemIdTransactionId ON BuyLog (ItemId, TransactionId);",
};

// The look-up selects the record's Id as well: a re-read transaction carries the Id of its first export.
constexpr std::string_view kSellLogLookUp[] = {
    "SELECT Id, SellId",
    "FROM SellLog",
    "WHERE ItemId=:ItemId AND TransactionId=:TransactionId",
};
constexpr std::string_view kBuyLogLookUp[] = {
    "SELECT Id, BuyId",
    "FROM BuyLog",
    "WHERE ItemId=:ItemId AND TransactionId=:TransactionId",
};

constexpr std::string_view kSellLogInsert[] = {
    "INSERT INTO SellLog",
    "(Id, SellId, ItemId, Transactionid)",
    "VALUES (:Id, :SellId, :ItemId, :TransactionId)",
};
constexpr std::string_view kBuyLogInsert[] = {
    "INSERT INTO BuyLog",
    "(Id, BuyId, ItemId, Transactionid)",
    "VALUES (:Id, :BuyId, :ItemId, :TransactionId)",
};

constexpr std::string_view kVersionPhrase = "USER MAJOR VERSION";
// The number starts after the phrase and one blank.
constexpr size_t kVersionOffset = kVersionPhrase.size() + 1;

}  // namespace

std::span<const std::string_view> CreationScript(std::string_view table_name) {
  if (rtl::SameText(table_name, "Accounts")) return kCreateAccounts;
  if (rtl::SameText(table_name, "SellLog")) return kCreateSellLog;
  if (rtl::SameText(table_name, "BuyLog")) return kCreateBuyLog;
  // An unknown name gives an empty span; it joins to an empty text, for which
  // GetRequiredMajorVersion answers 1.
  return {};
}

std::string JoinScriptLines(std::span<const std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    // The last line gets its CR LF too. GetRequiredMajorVersion relies on the CR to see that a
    // version has one digit.
    text.append("\r\n");
  }
  return text;
}

int GetRequiredMajorVersion(std::string_view script_text) {
  const size_t found = script_text.find(kVersionPhrase);
  if (found == std::string_view::npos) return 1;
  // When the text ends with the phrase, the offset passes its end and substr would throw
  // std::out_of_range. The clamp yields an empty view instead, which StrToInt refuses with a
  // conversion error.
  std::string_view digits = script_text.substr(std::min(found + kVersionOffset, script_text.size()), 2);
  // For version 5 the two characters are "5" and CR, cut to "5"; for version 12 both are digits
  // and stay.
  if (digits.size() == 2 && digits[1] == '\r') digits = digits.substr(0, 1);
  return rtl::StrToInt(digits);
}

std::string_view LogTableName(TransactionKind kind) { return kind == TransactionKind::Sell ? "SellLog" : "BuyLog"; }

std::string_view LogRecordIdColumn(TransactionKind kind) {
  return kind == TransactionKind::Sell ? "SellId" : "BuyId";
}

std::span<const std::string_view> LogLookUpScript(TransactionKind kind) {
  if (kind == TransactionKind::Sell) return kSellLogLookUp;
  return kBuyLogLookUp;
}

std::span<const std::string_view> LogInsertScript(TransactionKind kind) {
  if (kind == TransactionKind::Sell) return kSellLogInsert;
  return kBuyLogInsert;
}

}  // namespace orvelle::app
