// TZODAVEScanComparisons: a walk's row conditions judged term by term, its comparisons of a number column with a
// number that stays fixed while the rows are walked read straight from the column's slot in its table's current
// record instead of through the evaluator. The condition is taken as the AND of its terms (the evaluator's AND
// stops at the first false one, as the judging does); a term that is a comparison (=, <>, <, >, <=, >=) of a
// SMALLINT, WORD, INTEGER, LARGEINT or FLOAT column of a source table with a constant or "?" parameter of an
// integer type or FLOAT is judged as the evaluator judges it (integers compared exactly, anything with a FLOAT in
// extended precision, a NaN ordered with nothing, a NULL column or a missing outer-join row satisfying only <>);
// every other term is handed to the evaluator.
//
// Made at a walk's first row: a parameter's value is set by then and stays for the walk. A join's constant (which
// stands for the driving row's column) and a NULL constant are handed to the evaluator.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "db/engine/cursor/record_slots.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

class TZODAVESourceTable;

class TZODAVEScanComparisons {
 public:
  // The AND of conditions (each may be null), in their order; evaluate(term) evaluates a term through the
  // evaluator and tells whether it holds.
  TZODAVEScanComparisons(std::initializer_list<TZODAVEExprToken*> conditions,
                         std::function<bool(TZODAVEExprToken*)> evaluate);

  // Whether the conditions hold for the current rows (true for none, without a call: a walk whose conditions the
  // index range took whole asks for every row).
  bool Holds() const { return terms_.empty() || TermsHold(); }
  // Terms judged from their column's slot.
  int32_t DirectTerms() const;

 private:
  // A comparison judged from the slot.
  struct Direct {
    const TZODAVESourceTable* table;  // The column's table (borrowed).
    uint16_t offset;                  // The column's slot in the table's records.
    TZODAVESlotNumberTest test;       // The comparison, decided from the slot.
  };
  struct Term {
    TZODAVEExprToken* token;  // The term (evaluated when it has no direct form).
    bool direct;
    Direct comparison;
  };

  static bool Judge(const Direct& comparison);
  // Holds for one term or more.
  bool TermsHold() const;

  std::vector<Term> terms_;
  std::function<bool(TZODAVEExprToken*)> evaluate_;
};

}  // namespace orvelle::db
