// The dump of a parsed query manager: the tests' view of the statement parser and a debugging aid (not a second
// parser).
//
// Format, one item per line, each line ending in "\n":
//   QueryType=<kind name>            always first (StatementTypeText; "UNKNOWN" for an unparsed query)
//   <Field>=<value>                  every field a statement fills, in the query manager's field order, only when
//                                    it differs from its initial value; the name is the field's without its "F"
//   <List>                           a list of statement parts that is not empty, followed by its items:
//     [<n>]                          item n (from 1), two blanks deeper, its own fields two blanks deeper again
// Values: booleans "True"/"False"; integers in decimal; enumerations by their names (jtInner, mtUnion,
// stSubSelect, rcSum); texts as they are, bytes below 32 and 127 written "\xNN" (a character set writes every
// byte outside 32..126 so); an expression tree as ExpressionToSQLText writes it; a table of a join by its output
// number and correlation name ("2 o"). String lists (COLUMNS, STOP WORDS, WITH tables) are blocks with one item
// per line, and a list created but empty is its name alone. Sub-queries and merged queries are query blocks
// nested in the same format.
//
// Thread safety: reads the query only; the caller keeps it unchanged meanwhile.
#pragma once

#include <string>

#include "db/sql/statement/query_manager.h"

namespace orvelle::db {

std::string DumpQueryManager(const TZODAVEQueryManager& query);

}  // namespace orvelle::db
