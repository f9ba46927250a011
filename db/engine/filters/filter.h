// TZODAVEFilter: one filter a cursor applies to its table, and the set of record numbers (data-file slots,
// numbered from 1) that pass it.
//
// Two kinds:
//   expression filter  a Boolean expression tree (verified and rewritten by the cursor's AddFilter). Its bitmap is
//                      built term by term: a term an index answers becomes key ranges of that index (the cursor's
//                      BuildConditionKeys and ScanIndexRangeIntoBitmap), every other term is judged by reading the
//                      records (the cursor's EvaluateFilterScan). Each term keeps its result in its token's bitmap
//                      (TZODAVEExprToken::Bitmap), so an unchanged term is not computed again until Reset, a changed
//                      parameter or the freeing of the tree.
//   callback filter    a TZODAVEFilterEvent that decides record by record; always a scan.
//
// Life cycle: the cursor creates a filter (AddFilter: inactive, rated with SetOptimizeLevel), registers it under a
// handle, activates and builds it (Update), keeps its bitmap current record by record while it is active
// (VerifyRecord, UpdateRecord, DeleteRecord), rebuilds it when the table changed under it, and frees it
// (DropFilter, closing the cursor). Destruction takes the handle out of the cursor's filter handles.
//
// Ownership: the cursor owns its filters. A filter owns its tree when it was created with free_tokens (every tree the
// cursor parses itself); otherwise the tree stays its creator's, which keeps it alive as long as the filter. The
// filter owns its bitmap; term bitmaps belong to their tokens.
//
// Errors: what the cursor's key routines, scans and the evaluator raise passes on; a bitmap left half built is
// rebuilt by the next Update (the term bitmaps of a failed build are dropped).
//
// Thread safety: none; a filter is used by its cursor's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/database/database_events.h"
#include "db/lib/base/base_object.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/lib/text/sql_wording.h"

namespace orvelle::db {

class TZODAVECursor;

// Whether token is an AND whose set a filter's build takes from one walk of one index, whatever levels its terms
// were rated with (BuildBoundsBitmap, a range written as x >= a AND x < b): two comparisons by =, >, >=, < or <= of
// one field (or of UPPER / LOWER of it, alike in both) with present constants, an index of the table led by the
// field that compares texts as the terms do, and no text bound under a table locale (its strict bounds leave out
// the keys equal to the constant, and two such are built term by term). Reads no page; the cursor's active index
// is untouched.
bool FitsBoundsRange(TZODAVECursor& cursor, const TZODAVEExprToken& token);

class TZODAVEFilter : public TZODAVEHandleObject {
 public:
  // A callback filter when filter_handler is set (expression and next_token are ignored; free_tokens and
  // calculate_costs become false), else an expression filter with FilterExpr expression and FilterTokens next_token.
  // Inactive, olNone; an empty bitmap unless the owner's session is remote.
  TZODAVEFilter(TZODAVECursor& owner, std::string_view expression, TZODAVEExprToken* next_token, bool free_tokens,
                bool use_existing, bool calculate_costs, TZODAVEFilterEvent filter_handler);
  // Takes the handle out of the owner's filter handles, frees the tree when it owns it, and the bitmap.
  ~TZODAVEFilter() override;
  TZODAVEFilter(const TZODAVEFilter&) = delete;
  TZODAVEFilter& operator=(const TZODAVEFilter&) = delete;

  TZODAVECursor& Cursor() const { return cursor_; }
  const std::string& FilterExpr() const { return filter_expr_; }
  TZODAVEExprToken* FilterTokens() const { return filter_tokens_; }
  const TZODAVEFilterEvent& OnFilter() const { return on_filter_; }
  void SetOnFilter(TZODAVEFilterEvent value) { on_filter_ = std::move(value); }
  // Record numbers that pass; null in a remote session.
  TZODAVESparseBitmap* FilterBitmap() const { return filter_bitmap_.get(); }
  bool IsActive() const { return is_active_; }
  bool IsCallbackFilter() const { return is_callback_filter_; }
  TZODAVEOptimizeLevel OptimizeLevel() const { return optimize_level_; }
  bool UseExistingBitmaps() const { return use_existing_bitmaps_; }
  // Remote session: the server's handle of its copy of this filter, set from the add request's reply.
  int32_t RemoteID() const { return remote_id_; }
  void SetRemoteID(int32_t value) { remote_id_ = value; }
  // Whether the filter frees its tree (the add request tells the server).
  bool FreeFilterTokens() const { return free_filter_tokens_; }
  bool Rewritten() const { return rewritten_; }
  bool Costs() const { return costs_; }
  // The fields (numbers, each once, in the order the tree first reads them) the tree reads, when it reads nothing
  // but stored fields and constants through unary, binary, comparison and extended binary operators other than a
  // sub-query's IN: such a tree judges a record as before when these fields' slots hold the bytes they held (the
  // cursor's write keeps the record's bit then). Empty for a filter without a tree; null for a callback filter and
  // for any other tree (a function, a sub-query). Worked out at the first ask and kept until the tree may have
  // changed: a rating (which may rewrite it), a build of the bitmap, a Reset and a reset of the parameters.
  const std::vector<uint16_t>* PlainFieldsRead() const {
    if (fields_read_ == FieldsRead::kUnknown) WorkOutFieldsRead();
    return fields_read_ == FieldsRead::kPlain ? &plain_fields_read_ : nullptr;
  }

  // Expression filters: rates the tree against the cursor's indexes (the cursor's GetExpressionOptimizeLevel with
  // Costs), lets RewriteExpression reorder it and rates it again when it did. Callback filters: nothing.
  // REQUIRES: inside the cursor's read access.
  void SetOptimizeLevel();
  // SetOptimizeLevel for a tree its caller rated just now on the cursor (GetExpressionOptimizeLevel with Costs, the
  // table unchanged since): rated is that rating's level, the figures it left in the tokens stay; the rewrite and
  // the rating after a rewrite as in SetOptimizeLevel.
  void SetRatedOptimizeLevel(TZODAVEOptimizeLevel rated);
  // Remote session: the level the server gave its copy of the tree (the client rates nothing itself).
  void SetServerOptimizeLevel(TZODAVEOptimizeLevel level) { optimize_level_ = level; }
  void Activate() { is_active_ = true; }
  void Deactivate() { is_active_ = false; }
  // Rebuilds the bitmap. upper_operator eoAND: the bitmap already holds the only candidates (the range or the
  // earlier filters' result, put there by the cursor), and the result is their AND with the filter; any other value
  // (eoNOTDEFINED): the bitmap's contents are replaced (term sets an earlier build judged among candidates are
  // computed again). REQUIRES: the bitmap's BitCount is the table's
  // PhysicalRecordsUsed; inside the cursor's read access.
  void Update(TZODAVEExprOperator upper_operator);
  // Expression filters: drops the cached term bitmaps of the whole tree (the next Update computes every term).
  void Reset();
  // The text-search term (filter_text_search.cpp), on the full-text index (active): bitmap := the records whose
  // field field_num holds every word of search_text that is not a stop word (a word ending in "*" as a prefix);
  // empty when no word remains. The words are split with the table's full-text parameters. REQUIRES: bitmap's
  // BitCount is the table's PhysicalRecordsUsed; inside the cursor's read access.
  void BuildTextSearchBitmap(TZODAVESparseBitmap& bitmap, uint16_t field_num, std::string_view field_name,
                             std::string_view search_text);
  // Record upkeep while active (BitCount := PhysicalRecordsUsed first): sets the record's bit, judges the record in
  // record_buffer and clears the bit when it fails. VerifyRecord answers whether it passes.
  bool VerifyRecord(int32_t record_to_verify, const uint8_t* record_buffer);
  void UpdateRecord(int32_t record_to_update, const uint8_t* record_buffer);
  void DeleteRecord(int32_t record_deleted);
  // Evaluates the tree's parameter expressions again (with field_evaluation_handler when set, on record_buffer) and
  // drops the cached bitmap of every term whose parameter changed and of every term above it (all of them with
  // force_reset). True when any value changed, or force_reset.
  bool ResetFilterExpression(const uint8_t* record_buffer, const TZODAVEEvaluateFieldEvent& field_evaluation_handler,
                             uint32_t locale_id, bool force_reset);
  // For a filter that is one comparison by = of a field with a constant that has a parameter expression, answered
  // by an index led by the field (an IN sub-query's filter on its result): whether the index holds a key equal to
  // the value ResetFilterExpression would give the constant now (field_evaluation_handler reads the parameter's
  // fields), with the rule of the build (a value the field's type cannot hold exactly equals no key). One search
  // of the index instead of a build; the filter, its sets and its constant stay as they are. False, with found
  // untouched, when the filter is not of that form. REQUIRES: inside the cursor's read access.
  bool SeekParameterEquality(const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                             bool& found);
  // For a filter of the same form: the record numbers of the keys equal to that value (what a build would set),
  // in key order, into records (emptied first; empty when no key can equal the value). The filter, its sets and its
  // constant stay as they are. False when the filter is not of that form. REQUIRES: inside the cursor's read access.
  bool CollectParameterEquality(const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                                std::vector<int32_t>& records);

 private:
  // The two above: kOtherForm when the filter is not of their form; else the term's index made active for the
  // call, the value computed, and keys called with the bounds (KeySize bytes each, lower not above upper) of the
  // keys that equal it (kRange), or not called when no key can (kNone).
  enum class EqualityKeys { kOtherForm, kNone, kRange };
  EqualityKeys ParameterEqualityKeys(const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                                     const std::function<void(const uint8_t* lower, const uint8_t* upper)>& keys);
  // Term by term (filter.cpp). candidates: the only records that matter, or null. True when the token's bitmap was
  // computed now; a cached bitmap is kept and gives false.
  bool BuildTokenBitmap(TZODAVEExprToken& token, TZODAVESparseBitmap* candidates);
  // An index-answered comparison / BETWEEN on the active index (field_token's field leads it).
  void BuildComparisonBitmap(TZODAVESparseBitmap& bitmap, TZODAVEExprOperator op, int32_t partial_length,
                             const TZODAVEExprToken* constant, const TZODAVEExprToken& field_token);
  void BuildBetweenBitmap(TZODAVESparseBitmap& bitmap, TZODAVEExprOperator op, const TZODAVEExprToken* upper,
                          const TZODAVEExprToken* lower, const TZODAVEExprToken& field_token);
  // An AND of two comparisons of one indexed field with constants (a range written as x >= a AND x < b): the
  // token's set from the keys both bounds admit, one walk of the index, however the terms were rated. False, with
  // nothing built, when the AND is not of that form.
  bool BuildBoundsBitmap(TZODAVEExprToken& token);
  bool ResetTokens(TZODAVEExprToken* token, const uint8_t* record_buffer,
                   const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id, bool force_reset);
  bool ResetParameter(TZODAVEExprToken& token, TZODAVEExprToken& param,
                      const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id, bool force_reset);
  // PlainFieldsRead's answer from the tree as it stands.
  void WorkOutFieldsRead() const;
  void ForgetFieldsRead() { fields_read_ = FieldsRead::kUnknown; }

  TZODAVECursor& cursor_;                                // The owner (borrowed; it owns this filter).
  bool free_filter_tokens_ = false;                      // The filter frees filter_tokens_.
  std::string filter_expr_;                              // The text; empty for callback filters and given trees.
  TZODAVEExprToken* filter_tokens_ = nullptr;            // Root of the tree; null for callback filters.
  TZODAVEFilterEvent on_filter_;                         // The record callback of a callback filter.
  std::unique_ptr<TZODAVESparseBitmap> filter_bitmap_;   // Records that pass; null in a remote session.
  bool is_active_ = false;
  bool is_callback_filter_ = false;
  TZODAVEOptimizeLevel optimize_level_{};                // olNone until SetOptimizeLevel.
  bool use_existing_bitmaps_ = false;                    // Starts from the earlier active filters' result.
  int32_t remote_id_ = 0;                                // The server's handle of this filter (remote only).
  bool rewritten_ = false;                               // The optimizer reordered the tree.
  bool costs_ = false;                                   // Rating uses estimated costs.
  bool built_among_candidates_ = false;                  // The last build judged terms among candidates only.
  std::unique_ptr<TZODAVEExprToken> seek_value_;         // Scratch for a parameter's value (a search, a reset).
  enum class FieldsRead : uint8_t { kUnknown, kPlain, kOther };
  mutable FieldsRead fields_read_ = FieldsRead::kUnknown;  // PlainFieldsRead's answer, once worked out.
  mutable std::vector<uint16_t> plain_fields_read_;        // Its fields while kPlain.
};

}  // namespace orvelle::db
