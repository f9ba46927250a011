/*
 * Parses a filter expression into a tree once, then tests that tree against whatever record the
 * dataset's fields read at the moment of the call. The parser looks one token ahead: its
 * constructor loads the first token, and the parse methods leave tok_ on the first token they did
 * not consume. Leaf nodes keep raw pointers to TField objects, so the tree is usable only while
 * those fields exist, and the caller must bring the wanted record into the fields before Evaluate.
 * Syntax errors surface while parsing, whereas text literals become dates or numbers during
 * evaluation.
 */
#include "platform/data/mem_filter.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields/date_time_fields.h"
#include "platform/data/value_convert.h"
#include "platform/rtl/text.h"

namespace orvelle::data {

namespace {

enum class Op { kEq, kNe, kLt, kGt, kLe, kGe, kAnd, kOr, kNot, kIsNull, kIsNotNull };

enum class TokKind { kEnd, kName, kText, kNumber, kOp, kLParen, kRParen };

struct Token {
  TokKind kind = TokKind::kEnd;
  std::string text;
};

}  // namespace

// With is_text and is_bool both false, a comparison's literal is a plain number. AND, OR and NOT
// leave field null, and NOT uses left alone.
struct MemFilter::Node {
  Op op = Op::kEq;
  TField* field = nullptr;        // Comparisons: the field.
  bool is_text = false;           // The value is a text literal.
  bool is_bool = false;           // The value is TRUE / FALSE.
  std::string text;               // Text literal.
  double number = 0;              // Number literal (or 1/0 for booleans).
  std::unique_ptr<Node> left;     // Operands of AND / OR / NOT.
  std::unique_ptr<Node> right;
};

namespace {

// Precedence comes from the call chain ParseOr, ParseAnd, ParseNot, ParseComparison: the deeper
// call binds tighter. "A = 1 OR B = 2 AND C = 3" therefore becomes OR(A = 1, AND(B = 2, C = 3)).
class Parser {
 public:
  Parser(std::string_view text, const TDataSet& dataset) : text_(text), dataset_(dataset) { Advance(); }

  std::unique_ptr<MemFilter::Node> ParseAll() {
    auto node = ParseOr();
    // Without this check a valid start followed by a leftover, as in "A = 1 B = 2", would be
    // accepted and its tail ignored. An empty expression fails earlier, in ParseComparison, which
    // needs a name.
    if (tok_.kind != TokKind::kEnd) Fail();
    return node;
  }

 private:
  [[noreturn]] void Fail() { DatabaseErrorFmt(msg::kInvalidFilter, {text_}, dataset_.Name()); }

  bool IsKeyword(std::string_view word) const { return tok_.kind == TokKind::kName && rtl::SameText(tok_.text, word); }

  // Replaces tok_ with the next token; at the end of the text it stays kEnd, however often it is
  // called.
  void Advance() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
    tok_ = Token{};
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    if (c == '(') { tok_.kind = TokKind::kLParen; ++pos_; return; }
    if (c == ')') { tok_.kind = TokKind::kRParen; ++pos_; return; }
    if (c == '\'' || c == '"') {
      char quote = c;
      ++pos_;
      tok_.kind = TokKind::kText;
      while (true) {
        if (pos_ >= text_.size()) Fail();
        if (text_[pos_] == quote) {
          // A doubled quote stands for one quote character inside the literal: 'O''Neil' yields
          // O'Neil. The other quote kind needs no doubling.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == quote) {
            tok_.text.push_back(quote);
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        tok_.text.push_back(text_[pos_++]);
      }
      return;
    }
    // Brackets admit field names with spaces or punctuation; everything up to the next "]" is
    // taken literally.
    if (c == '[') {
      std::size_t end = text_.find(']', pos_);
      if (end == std::string_view::npos) Fail();
      tok_.kind = TokKind::kName;
      tok_.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return;
    }
    if (c == '=' || c == '<' || c == '>') {
      tok_.kind = TokKind::kOp;
      tok_.text.push_back(c);
      ++pos_;
      // This also joins "==" into one token, which ParseComparison then refuses as an unknown
      // operator.
      if (pos_ < text_.size() && (text_[pos_] == '=' || (c == '<' && text_[pos_] == '>'))) tok_.text.push_back(text_[pos_++]);
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      tok_.kind = TokKind::kNumber;
      // Signs and exponent letters are accepted anywhere so that 1e-5 stays one token. A malformed
      // run such as 1-2 is also taken whole and is refused later, when from_chars stops before its
      // end.
      while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
                                     text_[pos_] == '-' || text_[pos_] == '+' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
        tok_.text.push_back(text_[pos_++]);
      }
      return;
    }
    // Bytes from 0x80 up count as letters, which keeps names with multibyte characters in one
    // token.
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
      tok_.kind = TokKind::kName;
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_' ||
                                     static_cast<unsigned char>(text_[pos_]) >= 0x80)) {
        tok_.text.push_back(text_[pos_++]);
      }
      return;
    }
    Fail();
  }

  std::unique_ptr<MemFilter::Node> Binary(Op op, std::unique_ptr<MemFilter::Node> l, std::unique_ptr<MemFilter::Node> r) {
    auto n = std::make_unique<MemFilter::Node>();
    n->op = op;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }

  std::unique_ptr<MemFilter::Node> ParseOr() {
    auto left = ParseAnd();
    // The loop makes chains left-associative: A OR B OR C becomes OR(OR(A, B), C).
    while (IsKeyword("OR")) {
      Advance();
      left = Binary(Op::kOr, std::move(left), ParseAnd());
    }
    return left;
  }

  std::unique_ptr<MemFilter::Node> ParseAnd() {
    auto left = ParseNot();
    while (IsKeyword("AND")) {
      Advance();
      left = Binary(Op::kAnd, std::move(left), ParseNot());
    }
    return left;
  }

  std::unique_ptr<MemFilter::Node> ParseNot() {
    if (IsKeyword("NOT")) {
      Advance();
      // Recursing into ParseNot rather than ParseOr limits NOT to the next operand: "NOT A = 1 AND
      // B = 2" means AND(NOT(A = 1), B = 2).
      return Binary(Op::kNot, ParseNot(), nullptr);
    }
    if (tok_.kind == TokKind::kLParen) {
      Advance();
      auto inner = ParseOr();
      if (tok_.kind != TokKind::kRParen) Fail();
      Advance();
      return inner;
    }
    return ParseComparison();
  }

  std::unique_ptr<MemFilter::Node> ParseComparison() {
    if (tok_.kind != TokKind::kName) Fail();
    auto node = std::make_unique<MemFilter::Node>();
    // The lookup happens while parsing, so an unknown field raises here and not at the first
    // record tested.
    node->field = &dataset_.FieldByName(tok_.text);
    Advance();
    if (IsKeyword("IS")) {
      Advance();
      node->op = Op::kIsNull;
      if (IsKeyword("NOT")) {
        node->op = Op::kIsNotNull;
        Advance();
      }
      if (!IsKeyword("NULL")) Fail();
      Advance();
      return node;
    }
    if (tok_.kind != TokKind::kOp) Fail();
    // A reference into tok_, which the Advance after the chain overwrites; the operator must be
    // stored in the node before that.
    const std::string& op = tok_.text;
    if (op == "=") node->op = Op::kEq;
    else if (op == "<>") node->op = Op::kNe;
    else if (op == "<") node->op = Op::kLt;
    else if (op == ">") node->op = Op::kGt;
    else if (op == "<=") node->op = Op::kLe;
    else if (op == ">=") node->op = Op::kGe;
    else Fail();
    Advance();
    if (tok_.kind == TokKind::kText) {
      node->is_text = true;
      node->text = tok_.text;
    } else if (tok_.kind == TokKind::kNumber) {
      auto [p, ec] = std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), node->number);
      // from_chars succeeds on a valid prefix, so the end pointer has to be checked as well.
      if (ec != std::errc() || p != tok_.text.data() + tok_.text.size()) Fail();
    } else if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
      node->is_bool = true;
      node->number = IsKeyword("TRUE") ? 1 : 0;
    } else {
      Fail();
    }
    Advance();
    return node;
  }

  std::string_view text_;
  const TDataSet& dataset_;
  std::size_t pos_ = 0;
  Token tok_;
};

// Maps a three-way result (negative, zero, positive) to the operator; the logical and null
// operators never get this far.
bool Compare(Op op, int c) {
  switch (op) {
    case Op::kEq: return c == 0;
    case Op::kNe: return c != 0;
    case Op::kLt: return c < 0;
    case Op::kGt: return c > 0;
    case Op::kLe: return c <= 0;
    case Op::kGe: return c >= 0;
    default: return false;
  }
}

template <class T>
int Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool EvaluateNode(const MemFilter::Node& n, TFilterOptions options) {
  switch (n.op) {
    case Op::kAnd: return EvaluateNode(*n.left, options) && EvaluateNode(*n.right, options);
    case Op::kOr: return EvaluateNode(*n.left, options) || EvaluateNode(*n.right, options);
    case Op::kNot: return !EvaluateNode(*n.left, options);
    case Op::kIsNull: return n.field->IsNull();
    case Op::kIsNotNull: return !n.field->IsNull();
    default: break;
  }
  TField& f = *n.field;
  // A null field fails every comparison, including "<>". Logic is two-valued, so NOT around such a
  // comparison yields true for a null field; the null tests had to be handled above this line.
  if (f.IsNull()) return false;
  TFieldType type = f.DataType();
  // A number or boolean literal against a text field skips this branch and ends in the float
  // comparison at the bottom.
  if (n.is_text && (IsStringType(type) || type == ftMemo || type == ftFmtMemo || type == ftWideMemo)) {
    std::string value = f.AsString();
    std::string pattern = n.text;
    bool ci = options.Contains(foCaseInsensitive);
    if (ci) {
      value = rtl::AnsiUpperCase(value);
      pattern = rtl::AnsiUpperCase(pattern);
    }
    // With "Mei*" the value "Meier" matches, since its first three characters equal "Mei", while
    // the shorter "Me" does not. A lone "*" matches every non-null text. Under the ordering
    // operators the star is an ordinary character.
    if (!options.Contains(foNoPartialCompare) && !pattern.empty() && pattern.back() == '*' &&
        (n.op == Op::kEq || n.op == Op::kNe)) {
      pattern.pop_back();
      bool prefix = value.compare(0, pattern.size(), pattern) == 0;
      return n.op == Op::kEq ? prefix : !prefix;
    }
    // Ordering is that of std::string, byte by byte, not the locale collation that sorts the
    // records.
    return Compare(n.op, Cmp(value, pattern));
  }
  if (type == ftBoolean) {
    bool v = f.AsBoolean();
    bool lit = n.is_bool ? n.number != 0 : (n.is_text ? convert::TextToBoolean(n.text) : n.number != 0);
    return Compare(n.op, Cmp(v, lit));
  }
  if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp) {
    double lit = n.is_text ? convert::TextToDateTime(n.text) : n.number;
    // Both sides go through the same conversion so that they are compared in one unit instead of
    // as raw doubles.
    return Compare(n.op, Cmp(convert::DateTimeToTimeStampMs(f.AsDateTime()), convert::DateTimeToTimeStampMs(lit)));
  }
  double lit = n.is_text ? convert::TextToFloat(n.text) : n.number;
  if (type == ftLargeint) return Compare(n.op, Cmp(static_cast<double>(f.AsLargeInt()), lit));
  return Compare(n.op, Cmp(f.AsFloat(), lit));
}

}  // namespace

// The temporary Parser ends with this initializer. The nodes own copies of their literals, so the
// text need not outlive the constructor.
MemFilter::MemFilter(std::string_view text, TFilterOptions options, const TDataSet& dataset)
    : root_(Parser(text, dataset).ParseAll()), options_(options) {}

// Defined here because unique_ptr can destroy Node only where the type is complete, and the header
// merely declares it.
MemFilter::~MemFilter() = default;

bool MemFilter::Evaluate() const { return EvaluateNode(*root_, options_); }

}  // namespace orvelle::data
