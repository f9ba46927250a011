// Whole-tree utilities of expression trees (nodes in expr_token.h): deep copy, structural comparison, freeing,
// the two searches, and the rendering of a tree as SQL text for plans and column names.
//
// Every routine accepts a null tree. FreeExpressionTree and ExpressionTreeDepth work without recursion; the others
// recurse along the tree's depth, which is why trees from outside are depth-capped before they reach them (the
// pack reader and the filter parser refuse trees deeper than kMaxExprTreeDepth).
// Not thread-safe: a tree belongs to one owner.
#pragma once

#include <string>

#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

// A deep copy: every node copied (TZODAVEExprToken::Copy), operands and arguments replaced by copies, empty
// argument slots kept empty. Copies keep the source's parent link and have line and column 0. nullptr for nullptr.
TZODAVEExprToken* CopyExpressionTree(const TZODAVEExprToken* token);
// Structural equality: same shape, and Compare holds node by node. True for two null trees.
bool SameExpressionTree(const TZODAVEExprToken* a, const TZODAVEExprToken* b);
// The depth a tree may have where it comes from outside (a filter text, a packed tree).
inline constexpr int32_t kMaxExprTreeDepth = 1024;

// Frees the whole tree and sets token to nullptr. Needs no stack in proportion to the depth.
void FreeExpressionTree(TZODAVEExprToken*& token);
// Nodes on the longest path from the root (1 for a lone node, 0 for nullptr), computed without recursion.
int32_t ExpressionTreeDepth(const TZODAVEExprToken* token);
// The first column node in left-to-right order, or nullptr.
TZODAVEExprToken* FindFirstFieldToken(TZODAVEExprToken* token);
// The node at whose position an error in the tree is reported: through unary operands, and of a binary node's two
// answers the one standing later in the text (the right one on a tie).
TZODAVEExprToken* FindRightmostToken(TZODAVEExprToken* token);
// The tree rendered from its literals (keywords as written, source parentheses not restored); empty for nullptr.
std::string ExpressionToSQLText(const TZODAVEExprToken* token);

// Owns a tree and frees it with FreeExpressionTree when it goes out of scope, unless released.
class TZODAVEExprTreeHolder {
 public:
  explicit TZODAVEExprTreeHolder(TZODAVEExprToken* token = nullptr) : token_(token) {}
  ~TZODAVEExprTreeHolder() { FreeExpressionTree(token_); }
  TZODAVEExprTreeHolder(const TZODAVEExprTreeHolder&) = delete;
  TZODAVEExprTreeHolder& operator=(const TZODAVEExprTreeHolder&) = delete;

  TZODAVEExprToken* get() const { return token_; }
  TZODAVEExprToken* operator->() const { return token_; }
  // Frees the tree held and takes token.
  void reset(TZODAVEExprToken* token = nullptr) {
    FreeExpressionTree(token_);
    token_ = token;
  }
  // Gives up ownership.
  TZODAVEExprToken* release() {
    TZODAVEExprToken* token = token_;
    token_ = nullptr;
    return token;
  }

 private:
  TZODAVEExprToken* token_;  // The tree owned, or nullptr.
};

}  // namespace orvelle::db
