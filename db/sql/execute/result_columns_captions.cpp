// Captions of result columns: the AS name or a name made from the column and its aggregate kind, made unique
// among the columns before it.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/lib/text/locale_compare.h"
#include "db/sql/statement/query_manager.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Captions keep at most this many bytes.
constexpr std::size_t kMaxCaptionLength = 60;

// What a caption of a column C starts with for each aggregate kind ("Sum Of " + C).
std::string_view ColumnCaptionPrefix(TZODAVEResultCalculation kind) {
  switch (kind) {
    case TZODAVEResultCalculation::rcSum: return "Sum Of ";
    case TZODAVEResultCalculation::rcRunSum: return "Running Sum Of ";
    case TZODAVEResultCalculation::rcMin: return "Min Of ";
    case TZODAVEResultCalculation::rcMax: return "Max Of ";
    case TZODAVEResultCalculation::rcAvg: return "Average Of ";
    case TZODAVEResultCalculation::rcStdDev:
    case TZODAVEResultCalculation::rcStdDevSum: return "StdDev Of ";
    case TZODAVEResultCalculation::rcCount: return "Count Of ";
    case TZODAVEResultCalculation::rcList: return "List Of ";
    case TZODAVEResultCalculation::rcNone: break;
  }
  return {};
}

// The caption of an expression column for each aggregate kind (LIST keeps its lower-case "of").
std::string_view ExpressionCaption(TZODAVEResultCalculation kind) {
  switch (kind) {
    case TZODAVEResultCalculation::rcSum: return "Sum Of Expr";
    case TZODAVEResultCalculation::rcRunSum: return "Running Sum Of Expr";
    case TZODAVEResultCalculation::rcMin: return "Min Of Expr";
    case TZODAVEResultCalculation::rcMax: return "Max Of Expr";
    case TZODAVEResultCalculation::rcAvg: return "Average Of Expr";
    case TZODAVEResultCalculation::rcStdDev:
    case TZODAVEResultCalculation::rcStdDevSum: return "StdDev Of Expr";
    case TZODAVEResultCalculation::rcCount: return "Count Of Expr";
    case TZODAVEResultCalculation::rcList: return "List of Expr";
    case TZODAVEResultCalculation::rcNone: break;
  }
  return "Expression";
}

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct AsciiCaselessHash {
  std::size_t operator()(std::string_view text) const {
    std::size_t hash = 14695981039346656037ULL;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(AsciiUpper(c))) * 1099511628211ULL;
    return hash;
  }
};

struct AsciiCaselessEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
  }
};

bool IsReservedCaption(std::string_view caption) {
  return CompareNames(caption, "RecordID") == 0 || CompareNames(caption, "RecordHash") == 0;
}

// The last max_bytes bytes of text or fewer, starting at a character boundary.
std::string LastBytesAtCharBoundary(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && !rtl::IsCharBoundary(text, start)) ++start;
  return std::string(text.substr(start));
}

}  // namespace

std::string TZODAVEQueryManager::BuildColumnCaption(std::string_view column_name, std::string_view given_name,
                                                    const TZODAVEResultField& field,
                                                    TZODAVEResultCalculation kind) const {
  std::string base;
  if (!given_name.empty()) {
    base = LastBytesAtCharBoundary(given_name, kMaxCaptionLength);
  } else if (!column_name.empty()) {
    base = LastBytesAtCharBoundary(std::string(ColumnCaptionPrefix(kind)) + std::string(column_name),
                                   kMaxCaptionLength);
  } else {
    base = std::string(ExpressionCaption(kind));
  }
  // The captions before this column: printable ASCII ones in a set that compares without ASCII case (the
  // collation's caseless equality there), any other kept for the collation's compare. A long select list of equal
  // captions then costs one look-up per suffix instead of a walk over every column before it.
  std::unordered_set<std::string_view, AsciiCaselessHash, AsciiCaselessEqual> ascii_before;
  ascii_before.reserve(static_cast<std::size_t>(FResultFields.Count()));
  std::vector<std::string_view> other_before;
  for (int32_t i = 0; i < FResultFields.Count(); ++i) {
    const auto& other = ListItem<TZODAVEResultField>(FResultFields, i);
    if (&other == &field) break;
    if (IsPrintableAscii(other.FResultName)) {
      ascii_before.insert(other.FResultName);
    } else {
      other_before.push_back(other.FResultName);
    }
  }
  const auto taken = [&](const std::string& caption) {
    if (IsPrintableAscii(caption)) {
      constexpr AsciiCaselessEqual same;
      if (same(caption, "RecordID") || same(caption, "RecordHash") || ascii_before.contains(caption)) return true;
    } else if (IsReservedCaption(caption)) {
      return true;
    }
    for (const std::string_view other : other_before) {
      if (CompareNames(other, caption) == 0) return true;
    }
    // A caption outside printable ASCII may still equal an ASCII one under the collation.
    if (!IsPrintableAscii(caption)) {
      for (const std::string_view other : ascii_before) {
        if (CompareNames(other, caption) == 0) return true;
      }
    }
    return false;
  };
  std::string caption = base;
  for (int32_t suffix_number = 1; taken(caption); ++suffix_number) {
    const std::string suffix = "_" + std::to_string(suffix_number);
    caption = LastBytesAtCharBoundary(base, kMaxCaptionLength - suffix.size()) + suffix;
  }
  return caption;
}

}  // namespace orvelle::db
