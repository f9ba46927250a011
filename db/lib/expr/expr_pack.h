// The pack format of expression trees: how a filter tree, the trees of computed result-set columns and the "?"
// constants of a prepared statement cross the client/server connection as one flat buffer.
//
// A packed tree is a sequence of node records in pre-order (a node, its left subtree, its right subtree, then its
// argument subtrees in slot order), no header, no trailer; the root record is at 0. A record is 19 items, each a
// 32-bit little-endian length n followed by n bytes:
//
//   no. item             n        content
//   1   TokenLiteral     length   its bytes, no terminator
//   2   TokenType        1        node kind (current or legacy number, below)
//   3   TokenOperator    1        operator number
//   4   OptimizeLevel    1        0 none, 1 partial, 2 full
//   5   FieldName        length   its bytes, no terminator
//   6   FieldNumber      2        16-bit unsigned
//   7   DataSize         4        32-bit signed
//   8   value            DataSize the first DataSize bytes of the value buffer
//   9   IsNull           1        0 or 1
//   10  PartialLength    4        32-bit signed
//   11  CaseInsensitive  1        0 or 1
//   12  Descending       1        0 or 1
//   13  DataType         1        engine data type code
//   14  SubType          1        engine sub-type code
//   15  DataDecimals     1        decimals
//   16  LeftPackOffset   4        position of the left operand's record, 0 when none
//   17  RightPackOffset  4        position of the right operand's record, 0 when none
//   18  argument count   4        number of argument slots
//   19  ArgumentsPackOffset 4     position of the first argument's record, 0 when none
//
// So a record is 111 bytes plus the literal, the column name and DataSize. Since every child follows its parent,
// no child is at 0 and an offset of 0 means "absent"; the reader uses the offsets only for that and reads the
// records in sequence. Not carried (a received node has a new node's values): alias, parameter and invalid flags,
// line, column, optimize number, count and cost, level, the parent and parameter links, data source, source
// object, function definition, record-number set.
//
// Legacy node kinds for peers of engine version 4.05 or older (version number <= 40500):
//   kind      etNULL etUNARY etBINARY etCOMPARE etEXTBINARY etFIELD etCONST etTUPLE etFUNC
//   current   0      1       2        3         4           5       6       7       8
//   legacy    0      1       2        3         12          4       5       6       10
// A sender renumbers just before packing (its tree keeps the legacy numbers); a receiver renumbers back after
// unpacking. Statement parameters are sent without renumbering.
//
// Trees received are bounded: the reader checks every length against its item's width and the buffer's end, and
// caps the node count, the argument count and the depth; the validator then checks every node before anyone uses
// the tree. Errors raise EZODAVEEngineError ZODAVE_REMOTEINVREQUEST; nothing is read or written out of bounds.
// Not thread-safe: a tree belongs to one owner.
#pragma once

#include <cstdint>
#include <vector>

#include "db/lib/expr/expr_token.h"
#include "db/lib/expr/expr_tree.h"

namespace orvelle::db {

inline constexpr int32_t kMaxPackedNodes = 65536;    // Nodes of one packed tree.
inline constexpr int32_t kMaxPackedDepth = kMaxExprTreeDepth;  // Nodes on the longest path from the root.
inline constexpr int32_t kPackRecordOverhead = 111;  // Bytes of a record besides literal, name and value.
inline constexpr int32_t kLastLegacyPackVersion = 40500;  // Peers up to this version use legacy kinds.

// Packs the tree into buffer (replacing its contents) and returns the size; a null tree returns 0 and leaves
// buffer alone. Raises (nothing packed) for a tree with an empty argument slot or beyond the caps above.
int32_t PackExpressionTree(const TZODAVEExprToken* token, std::vector<uint8_t>& buffer);
// Builds a new tree from the records at the start of buffer (size bytes) into token and returns the position
// after the last record read; a null buffer returns 0 and leaves token alone. Raises for a truncated or malformed
// buffer (token then unchanged, nothing leaked). The tree is not yet checked: see ValidateExpressionTree.
int32_t UnpackExpressionTree(const uint8_t* buffer, int32_t size, TZODAVEExprToken*& token);

// Renumbers the node kinds of a whole tree in place, children first. FromLegacyTokenTypes gives a number the
// legacy table does not hold the invalid kind 255, which the validator refuses.
void ToLegacyTokenTypes(TZODAVEExprToken* token);
void FromLegacyTokenTypes(TZODAVEExprToken* token);
constexpr bool PeerUsesLegacyTokenTypes(int32_t peer_version) { return peer_version <= kLastLegacyPackVersion; }

// Raises unless every node is sound: token type, operator, optimize level and data type numbers in range; a
// DataSize of 0 or at least the data type's size, and not 0 for a constant with a value; string and memo
// constants terminated inside DataSize; each node of its kind's shape (unary: one operand; binary and compare:
// both; extended predicates and functions: only arguments, every slot filled, a count that fits the operator;
// columns and constants: no operands or arguments).
void ValidateExpressionTree(const TZODAVEExprToken* token);

// What a receiver does with a packed tree: unpack the whole buffer (bytes left over are refused), renumber from
// legacy kinds when the peer is that old, validate. The caller owns the returned tree; nullptr for size 0.
TZODAVEExprToken* ReceiveExpressionTree(const uint8_t* buffer, int32_t size, int32_t peer_version);

}  // namespace orvelle::db
