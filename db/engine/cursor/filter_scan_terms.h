// TZODAVEFilterScanTerms: the expression tree a filter scan judges every record by, with its comparisons of a
// number field with a constant decided from the field's slot in the record instead of through the evaluator.
//
// The tree is taken as the AND of its terms (the evaluator's AND stops at the first false term, as Passes does). A
// term that compares (=, <>, <, >, <=, >=) a SMALLINT, WORD, INTEGER, LARGEINT or FLOAT field with a non-null
// constant of one of those types is decided as the evaluator decides it: integers exactly, anything with a FLOAT in
// extended precision, a NaN ordered with nothing, a null field satisfying only <>. Every other term, and the whole
// tree when none is such a comparison, goes to the evaluator. A constant keeps its value for the whole scan (the
// evaluator does not recompute constants either), so the terms are planned once per scan.
//
// A direct term leaves its tokens' values as they were: the scan's outcome is its bitmap, not the values the
// evaluator would have left in the tree. Plan the terms at the scan's first record: a direct term's comparison and
// field tokens lose their invalid marks then, as the evaluator's first record clears them (a constant marked
// invalid is left to the evaluator).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/engine/cursor/record_slots.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

class TZODAVEFilterScanTerms {
 public:
  // The field a field token reads, or null where only the evaluator may read it (no such field, a hidden or
  // computed field).
  using FieldLookup = std::function<const TZODAVEFieldDefinition*(uint16_t field_number)>;
  // The tree's verdict for one record through the evaluator (the scan's own judging of a tree or term).
  using TermEvaluator = std::function<bool(TZODAVEExprToken* term, const uint8_t* record)>;

  TZODAVEFilterScanTerms(TZODAVEExprToken* tree, const FieldLookup& field_of);

  // Whether `record` passes the tree.
  bool Passes(const uint8_t* record, const TermEvaluator& evaluate) const;
  // Terms decided from their field's slot.
  int32_t DirectTerms() const;

 private:
  struct Direct {
    uint16_t offset;             // The field's slot: its null indicator, then its value.
    TZODAVESlotNumberTest test;  // The comparison, decided from the slot.
  };
  struct Term {
    TZODAVEExprToken* token;  // Evaluated when it has no direct form.
    bool direct;
    Direct comparison;
  };

  static bool Decide(const Direct& comparison, const uint8_t* record);

  std::vector<Term> terms_;
};

}  // namespace orvelle::db
