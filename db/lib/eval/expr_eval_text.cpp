// The string functions of the evaluator: UPPER, LOWER, SUBSTRING, REPLACE, POS, OCCURS, TRIM, LENGTH, LEFT, RIGHT,
// REPEAT and CONCAT. Lengths and positions count bytes; cuts fall on character boundaries (text_kernels.h).
#include <algorithm>
#include <cstring>
#include <string>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/eval/expr_eval_internal.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_operators.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/text/text_kernels.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::db::expr_eval {
namespace {

using Op = TZODAVEExprOperator;

// The integer value of an argument (0 when it is missing or null).
int64_t CountOf(const TZODAVEExprToken* argument) {
  // A null start therefore makes SUBSTRING begin at byte 1, while a null length, or a null count
  // in REPEAT, leads to an empty and so NULL result.
  if (argument == nullptr || argument->IsNull()) return 0;
  return expr_value::IntegerOf(*argument);
}

bool IsMemo(const TZODAVEExprToken& token) { return token.DataType() == kDataTypeBlob; }

// A string node may not grow beyond 512 bytes unless its input already was that long; a memo may (up to what a
// value buffer can hold).
void CheckResultLength(const TZODAVEExprToken& token, int64_t length, int64_t input_length) {
  // The memo limit stops one short of INT32_MAX so that length + 1, the size with its terminator,
  // still fits in 32 bits. For a string node with an input of 600 bytes the limit is 600: REPEAT
  // with count 1 passes, with count 2 the 1200 bytes throw.
  const int64_t limit = IsMemo(token) ? INT32_MAX - 1 : std::max(kMaxStringResultLength, input_length);
  if (length > limit) {
    throw rtl::EOverflowError("String result of " + std::to_string(length) + " bytes exceeds " +
                              std::to_string(limit) + " bytes");
  }
}

void EvaluateCaseMapping(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* text = EvaluateArgument(token, 0, walk);
  if (text == nullptr) return;
  // The mapping works in place and may change the length, so it runs on a copy and leaves the
  // argument node's value as it was.
  std::string value(TextValue(*text));
  if (token.TokenOperator() == Op::eoUPPER) {
    UpperCaseLocale(walk.locale, value);
  } else {
    LowerCaseLocale(walk.locale, value);
  }
  // The size never falls below the argument's and grows when the mapped text is longer. An
  // argument of size 21 holding "abc" gives 21; one whose mapped text has 30 bytes gives 31.
  token.SetDataSize(std::max<int32_t>(text->DataSize(), static_cast<int32_t>(value.size() + 1)));
  // Clearing the whole buffer supplies the terminator and removes what a longer value of the
  // previous record left behind. It must follow SetDataSize, which sets how many bytes there are.
  std::memset(token.Value(), 0, static_cast<std::size_t>(token.DataSize()));
  std::memcpy(token.Value(), value.data(), value.size());
  // An empty text that is not null stays not null here, unlike in the functions that store through
  // StoreTextResult.
  token.SetIsNull(text->IsNull());
}

void EvaluateSubstring(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* text = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* start_argument = EvaluateArgument(token, 1, walk);
  const TZODAVEExprToken* length_argument = EvaluateArgument(token, 2, walk);
  if (text == nullptr) return;
  const std::string_view value = TextValue(*text);
  const auto length = static_cast<int64_t>(value.size());
  // A start below 1 becomes 1 without shortening the requested length: start 0 with length 3 gives
  // bytes 1 to 3.
  const int64_t start = std::max<int64_t>(CountOf(start_argument), 1);
  // Bytes left from start to the end of the text; a start past the end makes this 0 or less and
  // the result NULL. A missing length argument means the rest of the text, but a null one counts
  // as 0.
  int64_t available = length - start + 1;
  if (length_argument != nullptr) available = std::min(available, CountOf(length_argument));
  available = std::max<int64_t>(available, 0);
  if (available == 0) {
    StoreTextResult(token, {});
    return;
  }
  // The first byte moves forward and the end back to a character boundary.
  auto first = static_cast<std::size_t>(start - 1);
  // In "héllo" (6 bytes, é being bytes 2 and 3) start 3 and length 2 give first 2 and end 4; first
  // then moves to 3 and the result is "l". Start 2 with length 1 covers half of é, so end moves
  // back onto first and nothing is left.
  auto end = first + static_cast<std::size_t>(available);
  while (first < value.size() && !rtl::IsCharBoundary(value, first)) ++first;
  while (end > first && !rtl::IsCharBoundary(value, end)) --end;
  StoreTextResult(token, value.substr(first, end > first ? end - first : 0));
}

void EvaluateReplace(TZODAVEExprToken& token, const Walk& walk) {
  // The arguments come as search, replacement, text, and are evaluated from the last to the first.
  // Evaluate accepts a missing one, so the test for null pointers can wait until all three calls
  // are done.
  TZODAVEExprToken* text = token.GetArgumentExpToken(2);
  TZODAVEExprToken* replacement = token.GetArgumentExpToken(1);
  TZODAVEExprToken* search = token.GetArgumentExpToken(0);
  Evaluate(text, walk);
  Evaluate(replacement, walk);
  Evaluate(search, walk);
  if (text == nullptr || replacement == nullptr || search == nullptr) return;
  // Each text needs a spare of its own, because the three pointers are in use together and each
  // may point into its spare until StrReplace is done.
  std::string spare_text;
  std::string spare_search;
  std::string spare_replacement;
  const char* s = TerminatedText(*text, spare_text);
  const char* old_text = TerminatedText(*search, spare_search);
  const char* new_text = TerminatedText(*replacement, spare_replacement);
  // StrReplace is given no buffer size, so the exact result size is computed first from the same
  // three texts, plus one byte for the terminator.
  std::string result(static_cast<std::size_t>(StrReplacedSize(s, old_text, new_text)) + 1, '\0');
  StrReplace(s, old_text, new_text, result.data());
  result.resize(std::strlen(result.c_str()));
  StoreTextResult(token, result);
}

void EvaluatePosition(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* search = EvaluateArgument(token, 0, walk);
  TZODAVEExprToken* text = EvaluateArgument(token, 1, walk);
  int32_t value = 0;
  // A null text gives 0 without a search. A null search text is not tested here; it reads as an
  // empty one and the kernel decides the result.
  if (search != nullptr && text != nullptr && !text->IsNull()) {
    std::string spare_search;
    std::string spare_text;
    const char* sub = TerminatedText(*search, spare_search);
    const char* s = TerminatedText(*text, spare_text);
    value = token.TokenOperator() == Op::eoPOS ? StrPosition(sub, s) : StrOccurs(sub, s);
  }
  // POS and OCCURS give a number even for null arguments, never NULL.
  token.SetIsNull(false);
  expr_value::StoreInteger(token, value);
}

// TRIM: the first character of argument 0 removed from the text of argument 1.
void EvaluateTrim(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* character = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* text = EvaluateArgument(token, 1, walk);
  if (character == nullptr || text == nullptr) return;
  const std::string_view c_text = TextValue(*character);
  // The character is taken as a whole UTF-8 sequence, so a two-byte é is removed as a unit and not
  // byte by byte. Any further characters of argument 0 are ignored.
  const std::string_view c = c_text.substr(0, rtl::Utf8SequenceLength(c_text, 0));
  // Trimming shifts or cuts the bytes in place, hence the copy.
  std::string value(TextValue(*text));
  switch (token.TokenOperator()) {
    case Op::eoTRIMLEADING: TrimLeadingChar(value.data(), c); break;
    case Op::eoTRIMTRAILING: TrimTrailingChar(value.data(), c); break;
    default: TrimBothChar(value.data(), c); break;
  }
  // The trim kernels report the new length only through the terminator. A text made up of the
  // trimmed character alone ends up empty and is stored as NULL.
  value.resize(std::strlen(value.c_str()));
  StoreTextResult(token, value);
}

void EvaluateLength(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* text = EvaluateArgument(token, 0, walk);
  token.SetIsNull(false);
  // A null or missing text has length 0, not NULL; "é" has length 2.
  expr_value::StoreInteger(token, text == nullptr ? 0 : static_cast<int64_t>(TextValue(*text).size()));
}

// LEFT and RIGHT: at most the text itself, so the size never exceeds the argument's.
void EvaluateLeftRight(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* text = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* count_argument = EvaluateArgument(token, 1, walk);
  if (text == nullptr) return;
  std::string spare;
  const char* source = TerminatedText(*text, spare);
  const auto length = static_cast<int64_t>(std::strlen(source));
  // The count may exceed the length by one, so that the kernels can still tell "more than the text
  // has" from "exactly all of it", while a huge 64-bit count fits their 32-bit parameter. For
  // "abc" a count of 10 becomes 4: LEFT gives "abc", RIGHT gives NULL.
  const int64_t count = std::clamp<int64_t>(CountOf(count_argument), 0, length + 1);
  std::string result(static_cast<std::size_t>(std::min(count, length)) + 1, '\0');
  if (token.TokenOperator() == Op::eoLEFT) {
    StrLeft(source, static_cast<int32_t>(count), result.data());
  } else {
    StrRight(source, static_cast<int32_t>(count), result.data());
  }
  result.resize(std::strlen(result.c_str()));
  StoreTextResult(token, result);
}

// REPEAT: sized in 64 bits; a count of 0 or less gives NULL.
void EvaluateRepeat(TZODAVEExprToken& token, const Walk& walk) {
  TZODAVEExprToken* text = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* count_argument = EvaluateArgument(token, 1, walk);
  if (text == nullptr) return;
  const std::string_view value = TextValue(*text);
  const int64_t count = CountOf(count_argument);
  // Leaving here for an empty text also keeps the division by length below from dividing by zero.
  if (count <= 0 || value.empty()) {
    StoreTextResult(token, {});
    return;
  }
  const auto length = static_cast<int64_t>(value.size());
  // The product saturates instead of overflowing; INT64_MAX is above both limits, so the next
  // check rejects it.
  const int64_t total = count > INT64_MAX / length ? INT64_MAX : length * count;
  // The check must come before the cast to 32 bits and before the buffer is sized. "ab" repeated
  // 300 times is 600 bytes: a string node throws, a memo node gets size 601.
  CheckResultLength(token, total, length);
  token.SetDataSize(static_cast<int32_t>(total + 1));
  char* out = reinterpret_cast<char*>(token.Value());
  for (int64_t i = 0; i < count; ++i) std::memcpy(out + i * length, value.data(), value.size());
  out[total] = 0;
  token.SetIsNull(false);
}

void EvaluateConcat(TZODAVEExprToken& token, const Walk& walk) {
  const TZODAVEExprToken* a = EvaluateArgument(token, 0, walk);
  const TZODAVEExprToken* b = EvaluateArgument(token, 1, walk);
  if (a == nullptr || b == nullptr) return;
  // Both sizes include a terminator and the result needs only one: sizes 11 and 6 give 16. The
  // join is then the same one that + performs on two texts.
  token.SetDataSize(a->DataSize() + b->DataSize() - 1);
  EvaluateBinaryOperator(Op::eoADD, *a, *b, walk.locale, token);
}

}  // namespace

// Returns false, without touching the node, when the operator is not a text function;
// EvaluateFunction relies on that to try the next family.
bool EvaluateTextFunction(TZODAVEExprToken& token, const Walk& walk) {
  switch (token.TokenOperator()) {
    case Op::eoUPPER:
    case Op::eoLOWER:
      EvaluateCaseMapping(token, walk);
      return true;
    case Op::eoSUBSTRING: EvaluateSubstring(token, walk); return true;
    case Op::eoREPLACE: EvaluateReplace(token, walk); return true;
    case Op::eoPOS:
    case Op::eoOCCURS:
      EvaluatePosition(token, walk);
      return true;
    case Op::eoTRIMLEADING:
    case Op::eoTRIMTRAILING:
    case Op::eoTRIMBOTH:
      EvaluateTrim(token, walk);
      return true;
    case Op::eoLENGTH: EvaluateLength(token, walk); return true;
    case Op::eoLEFT:
    case Op::eoRIGHT:
      EvaluateLeftRight(token, walk);
      return true;
    case Op::eoREPEAT: EvaluateRepeat(token, walk); return true;
    case Op::eoCONCAT: EvaluateConcat(token, walk); return true;
    default: return false;
  }
}

}  // namespace orvelle::db::expr_eval
