/*
 * Turns an expression tree into one flat byte buffer and back. Each node is a record of
 * length-prefixed items, followed by its left subtree, its right subtree and its arguments, so
 * packing and unpacking are the same recursive walk. The item order in CopyToBuffer and
 * CopyFromBuffer must stay identical, and both directions share the limits on nodes and depth.
 * Receiving a tree from a peer adds a check that the buffer is used up, a renumbering of token
 * types for peers with legacy numbers, and a validation of the result.
 */
#include "db/lib/expr/expr_pack.h"

#include <array>
#include <cstring>
#include <string>

#include "db/lib/base/little_endian.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_tree.h"

namespace orvelle::db {
namespace {

using Type = TZODAVEExprTokenType;

// Indexed by the current token type, giving the legacy number: type 4 is 12 there, and legacy 4 is
// type 5. The numbers must stay distinct, since FromLegacyTokenTypes searches the table backwards
// and takes the first match.
constexpr std::array<uint8_t, kExprTokenTypeCount> kLegacyNumbers = {0, 1, 2, 3, 12, 4, 5, 6, 10};
constexpr uint8_t kInvalidTokenType = 255;

[[noreturn]] void RaiseBadPack(const std::string& what) { RaiseMalformedData("Invalid expression buffer: " + what); }

// Writes the items of one record.
class RecordWriter {
 public:
  RecordWriter(std::vector<uint8_t>& dest, int32_t pos) : dest_(dest), pos_(static_cast<std::size_t>(pos)) {}

  // An item is a four-byte little-endian length followed by its bytes, so a one-byte integer takes
  // five. The buffer grows only when too short: a parent is written after its children, into the
  // gap left before them.
  void Bytes(const void* bytes, std::size_t n) {
    if (dest_.size() < pos_ + 4 + n) dest_.resize(pos_ + 4 + n, 0);
    PutLittleEndian(dest_.data() + pos_, static_cast<uint32_t>(n));
    if (n > 0) std::memcpy(dest_.data() + pos_ + 4, bytes, n);
    pos_ += 4 + n;
  }
  void Text(const std::string& text) { Bytes(text.data(), text.size()); }
  template <typename T>
  void Integer(T value) {
    // The width follows from the type of the argument, and the reader rejects another width, so a
    // field's type cannot change on one side alone.
    uint8_t bytes[sizeof(T)];
    PutLittleEndian(bytes, value);
    Bytes(bytes, sizeof(T));
  }
  int32_t Pos() const { return static_cast<int32_t>(pos_); }

 private:
  std::vector<uint8_t>& dest_;  // The buffer, grown as needed.
  std::size_t pos_;             // Where the next item goes.
};

// Reads the items of one record, each length checked against the item's width and the buffer's end.
class RecordReader {
 public:
  RecordReader(const uint8_t* source, int32_t size, int32_t pos) : source_(source), size_(size), pos_(pos) {}

  // The next item's bytes; its length must be `width` (or anything up to the end when width is -1).
  const uint8_t* Item(int32_t width, int32_t& n) {
    if (size_ - pos_ < 4) RaiseBadPack("record truncated at " + std::to_string(pos_));
    n = GetLittleEndian<int32_t>(source_ + pos_);
    // Compares with the bytes left instead of adding n to pos_, which could overflow for a huge
    // length.
    if (n < 0 || n > size_ - pos_ - 4) RaiseBadPack("item length out of bounds at " + std::to_string(pos_));
    if (width >= 0 && n != width) RaiseBadPack("item of wrong width at " + std::to_string(pos_));
    const uint8_t* bytes = source_ + pos_ + 4;
    pos_ += 4 + n;
    return bytes;
  }
  std::string Text() {
    int32_t n = 0;
    const uint8_t* bytes = Item(-1, n);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  }
  template <typename T>
  T Integer() {
    int32_t n = 0;
    return GetLittleEndian<T>(Item(sizeof(T), n));
  }
  int32_t Pos() const { return pos_; }
  int32_t Remaining() const { return size_ - pos_; }

 private:
  const uint8_t* source_;  // The buffer.
  int32_t size_;           // Its size.
  int32_t pos_;            // Position of the next item.
};

// Runs on entry to each node, before any recursion, so depth bounds the call stack and nodes
// bounds the total work.
void CountNode(int32_t& nodes, int32_t depth) {
  if (++nodes > kMaxPackedNodes) RaiseBadPack("more than " + std::to_string(kMaxPackedNodes) + " nodes");
  if (depth > kMaxPackedDepth) RaiseBadPack("deeper than " + std::to_string(kMaxPackedDepth) + " levels");
}

// Packs the node at pos with everything below it and returns the position after the subtree. With
// a record of 120 bytes at 0 and a childless left node of 100, the left offset is 120 and the
// right one 220.
int32_t PackSubtree(TZODAVEExprToken& node, std::vector<uint8_t>& buffer, int32_t pos, int32_t depth,
                    int32_t& nodes) {
  CountNode(nodes, depth);
  // The first child goes directly behind this record, so GetTotalPackSize must equal exactly what
  // CopyToBuffer writes. The sum is 64 bits wide so that place can detect a position that no
  // longer fits.
  int64_t next = static_cast<int64_t>(pos) + node.GetTotalPackSize();
  const auto place = [&](TZODAVEExprToken& child) {
    if (next > INT32_MAX) RaiseBadPack("tree larger than 2 GB");
    next = PackSubtree(child, buffer, static_cast<int32_t>(next), depth + 1, nodes);
  };
  // Zero means "no child", and offsets from an earlier packing must not survive. No child can
  // truly be at 0, since it comes after its parent's record.
  node.SetLeftPackOffset(0);
  node.SetRightPackOffset(0);
  node.SetArgumentsPackOffset(0);
  if (TZODAVEExprToken* left = node.LeftExpToken()) {
    node.SetLeftPackOffset(static_cast<int32_t>(next));
    place(*left);
  }
  if (TZODAVEExprToken* right = node.RightExpToken()) {
    node.SetRightPackOffset(static_cast<int32_t>(next));
    place(*right);
  }
  if (node.ArgumentCount() > 0) node.SetArgumentsPackOffset(static_cast<int32_t>(next));
  for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
    TZODAVEExprToken* argument = node.GetArgumentExpToken(i);
    if (argument == nullptr) RaiseBadPack("empty argument slot " + std::to_string(i) + " cannot be packed");
    place(*argument);
  }
  // Written last, because the record contains the offsets set above.
  node.CopyToBuffer(buffer, pos);
  return static_cast<int32_t>(next);
}

// Reads children one after another from where the record ends; the stored offsets serve only as
// flags for which children exist. token is set only on success.
int32_t UnpackSubtree(const uint8_t* buffer, int32_t size, int32_t pos, int32_t depth, int32_t& nodes,
                      TZODAVEExprToken*& token) {
  CountNode(nodes, depth);
  // The holder owns the unfinished node, so an exception from a child's record does not leak it.
  TZODAVEExprTreeHolder node(new TZODAVEExprToken());
  int32_t next = node->CopyFromBuffer(buffer, size, pos);
  const int32_t count = node->ArgumentCount();
  // Every announced slot is a record of at least kPackRecordOverhead bytes.
  if (static_cast<int64_t>(count) * kPackRecordOverhead > size - next) RaiseBadPack("argument count too large");
  TZODAVEExprToken* child = nullptr;
  if (node->LeftPackOffset() != 0) {
    next = UnpackSubtree(buffer, size, next, depth + 1, nodes, child);
    node->SetLeftExpToken(child);
  }
  if (node->RightPackOffset() != 0) {
    next = UnpackSubtree(buffer, size, next, depth + 1, nodes, child);
    node->SetRightExpToken(child);
  }
  if (node->ArgumentsPackOffset() != 0) {
    for (int32_t i = 0; i < count; ++i) {
      next = UnpackSubtree(buffer, size, next, depth + 1, nodes, child);
      // The slot already exists, as CopyFromBuffer sized the argument list to the announced count.
      node->SetArgumentExpToken(i, child);
    }
  } else if (count > 0) {
    RaiseBadPack("argument slots without arguments");
  }
  token = node.release();
  return next;
}

// Changes the types in place over the whole tree; a null child or argument slot is simply passed
// over.
void Renumber(TZODAVEExprToken* token, uint8_t (*map)(uint8_t)) {
  if (token == nullptr) return;
  Renumber(token->LeftExpToken(), map);
  Renumber(token->RightExpToken(), map);
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) Renumber(token->GetArgumentExpToken(i), map);
  token->SetTokenType(static_cast<Type>(map(static_cast<uint8_t>(token->TokenType()))));
}

}  // namespace

// The three variable parts are added to a constant that has to cover the length prefixes and the
// fixed-width items; a new item in CopyToBuffer means changing that constant too.
int32_t TZODAVEExprToken::GetTotalPackSize() const {
  return kPackRecordOverhead + static_cast<int32_t>(FTokenLiteral.size()) + static_cast<int32_t>(FFieldName.size()) +
         FDataSize;
}

// Writes this node alone; children appear only as offsets and a count, which PackSubtree must have
// set beforehand.
int32_t TZODAVEExprToken::CopyToBuffer(std::vector<uint8_t>& dest, int32_t dest_pos) const {
  RecordWriter w(dest, dest_pos);
  w.Text(FTokenLiteral);
  w.Integer(static_cast<uint8_t>(FTokenType));
  w.Integer(static_cast<uint8_t>(FTokenOperator));
  w.Integer(static_cast<uint8_t>(FOptimizeLevel));
  w.Text(FFieldName);
  w.Integer(FFieldNumber);
  w.Integer(FDataSize);
  w.Bytes(FValue, static_cast<std::size_t>(FDataSize));
  w.Integer(static_cast<uint8_t>(FIsNull));
  w.Integer(FPartialLength);
  w.Integer(static_cast<uint8_t>(FCaseInsensitive));
  w.Integer(static_cast<uint8_t>(FDescending));
  w.Integer(FDataType);
  w.Integer(FSubType);
  w.Integer(FDataDecimals);
  w.Integer(FLeftPackOffset);
  w.Integer(FRightPackOffset);
  w.Integer(ArgumentCount());
  w.Integer(FArgumentsPackOffset);
  return w.Pos();
}

int32_t TZODAVEExprToken::CopyFromBuffer(const uint8_t* source, int32_t source_size, int32_t source_pos) {
  RecordReader r(source, source_size, source_pos);
  FTokenLiteral = r.Text();
  FTokenType = static_cast<TZODAVEExprTokenType>(r.Integer<uint8_t>());
  FTokenOperator = static_cast<TZODAVEExprOperator>(r.Integer<uint8_t>());
  FOptimizeLevel = static_cast<TZODAVEOptimizeLevel>(r.Integer<uint8_t>());
  FFieldName = r.Text();
  FFieldNumber = r.Integer<uint16_t>();
  const int32_t data_size = r.Integer<int32_t>();
  // Checked before SetDataSize, so a size the buffer cannot hold never leads to an allocation. The
  // 4 is the length prefix of the value item, whose length must then equal data_size.
  if (data_size < 0 || data_size > r.Remaining() - 4) RaiseBadPack("value size out of bounds");
  SetDataSize(data_size);
  int32_t n = 0;
  const uint8_t* value = r.Item(data_size, n);
  if (n > 0) std::memcpy(FValue, value, static_cast<std::size_t>(n));
  FIsNull = r.Integer<uint8_t>() != 0;
  FPartialLength = r.Integer<int32_t>();
  FCaseInsensitive = r.Integer<uint8_t>() != 0;
  FDescending = r.Integer<uint8_t>() != 0;
  FDataType = r.Integer<uint8_t>();
  FSubType = r.Integer<uint8_t>();
  FDataDecimals = r.Integer<uint8_t>();
  FLeftPackOffset = r.Integer<int32_t>();
  FRightPackOffset = r.Integer<int32_t>();
  const int32_t count = r.Integer<int32_t>();
  FArgumentsPackOffset = r.Integer<int32_t>();
  // Each argument needs a record of its own, so a count the remaining bytes cannot hold is refused
  // before the list is sized; the product is 64-bit to avoid overflow.
  if (count < 0 || static_cast<int64_t>(count) * kPackRecordOverhead > r.Remaining()) {
    RaiseBadPack("argument count out of bounds");
  }
  // Goes through zero so that arguments the node held before do not stay in the slots.
  FArgumentExpTokens.SetCount(0);
  FArgumentExpTokens.SetCount(count);
  FUnpackPos = r.Pos();
  return r.Pos();
}

// A null tree returns 0 and leaves buffer as it was. Packing goes to a local vector, so buffer
// also keeps its contents when an exception is raised, though the nodes' offsets may have changed
// by then.
int32_t PackExpressionTree(const TZODAVEExprToken* token, std::vector<uint8_t>& buffer) {
  if (token == nullptr) return 0;
  std::vector<uint8_t> packed;
  int32_t nodes = 0;
  // Packing writes the offsets into the nodes, as the format's positions are kept there.
  const int32_t size = PackSubtree(const_cast<TZODAVEExprToken&>(*token), packed, 0, 1, nodes);
  packed.resize(static_cast<std::size_t>(size));
  buffer = std::move(packed);
  return size;
}

// Returns the position after the tree, which may be below size; checking for leftover bytes is up
// to the caller. A null buffer returns 0 without touching token.
int32_t UnpackExpressionTree(const uint8_t* buffer, int32_t size, TZODAVEExprToken*& token) {
  if (buffer == nullptr) return 0;
  if (size < 0) RaiseBadPack("negative size");
  int32_t nodes = 0;
  TZODAVEExprToken* tree = nullptr;
  const int32_t end = UnpackSubtree(buffer, size, 0, 1, nodes, tree);
  token = tree;
  return end;
}

// Modifies the tree itself, so it must be turned back if it is still to be used with current
// numbers. A type beyond the table becomes 255.
void ToLegacyTokenTypes(TZODAVEExprToken* token) {
  Renumber(token, [](uint8_t type) -> uint8_t {
    return type < kLegacyNumbers.size() ? kLegacyNumbers[type] : kInvalidTokenType;
  });
}

// Legacy 12 becomes type 4; a number not in the table, such as 7, becomes 255.
void FromLegacyTokenTypes(TZODAVEExprToken* token) {
  Renumber(token, [](uint8_t legacy) -> uint8_t {
    for (std::size_t type = 0; type < kLegacyNumbers.size(); ++type) {
      if (kLegacyNumbers[type] == legacy) return static_cast<uint8_t>(type);
    }
    return kInvalidTokenType;
  });
}

// Size 0 means no tree and gives null, whatever the buffer pointer is. Otherwise the caller owns
// the returned tree.
TZODAVEExprToken* ReceiveExpressionTree(const uint8_t* buffer, int32_t size, int32_t peer_version) {
  if (size == 0) return nullptr;
  if (buffer == nullptr) RaiseBadPack("no buffer");
  TZODAVEExprToken* token = nullptr;
  const int32_t end = UnpackExpressionTree(buffer, size, token);
  // Takes ownership at once, so the checks below can raise without leaking the tree.
  TZODAVEExprTreeHolder tree(token);
  if (end != size) RaiseBadPack(std::to_string(size - end) + " bytes after the tree");
  // Must come before the validation, which would otherwise see legacy numbers as current types.
  if (PeerUsesLegacyTokenTypes(peer_version)) FromLegacyTokenTypes(tree.get());
  ValidateExpressionTree(tree.get());
  return tree.release();
}

}  // namespace orvelle::db
