// The SQL of the stored tables: the creation scripts of Accounts, SellLog and BuyLog, the log statements, and the
// user major version a creation script asks for.
//
// A script is a list of lines; a query's text is its lines joined with CR LF. Accounts is user major version 5,
// SellLog and BuyLog version 1. Text sizes of Accounts are bytes: the account name of 60 characters is CHAR(240)
// (four bytes per character); Id, SID and the log columns hold ASCII and keep their sizes.
//
// Thread safety: constant data and pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/core/main_model.h"

namespace orvelle::app {

// The stored tables in the order every check walks them.
inline constexpr std::string_view kStoredTables[] = {"Accounts", "SellLog", "BuyLog"};

// The creation script of a stored table (name compared without case); empty for another name.
std::span<const std::string_view> CreationScript(std::string_view table_name);

// The lines joined with CR LF, as a query's text reads.
std::string JoinScriptLines(std::span<const std::string_view> lines);

// The user major version a creation script asks for: the two characters that begin 19 characters after the
// first "USER MAJOR VERSION" (the phrase and one blank), only the first when the second is a CR, read as an
// integer; 1 when the phrase is missing. Raises rtl::EConvertError when they are not a number.
int GetRequiredMajorVersion(std::string_view script_text);

// The log table of a kind ("SellLog", "BuyLog") and its column holding the record's Id ("SellId", "BuyId").
std::string_view LogTableName(TransactionKind kind);
std::string_view LogRecordIdColumn(TransactionKind kind);

// The log look-up (parameters ItemId, TransactionId; it selects the row's Id and the record's Id) and the log
// insert (parameters Id, SellId or BuyId, ItemId, TransactionId).
std::span<const std::string_view> LogLookUpScript(TransactionKind kind);
std::span<const std::string_view> LogInsertScript(TransactionKind kind);

}  // namespace orvelle::app
