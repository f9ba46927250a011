// The cursor's filter list: adding (parse, verify, normalise, rewrite, rate), finding, dropping, activating,
// deactivating and resetting filters, and the flag that says whether the navigation walks the filter bitmap.
//
// Order of the list: filters that start from the earlier filters' result (UseExistingBitmaps) come after every
// filter that does not; a new filter without use_existing goes before the first one with it, one with it goes last.
//
// A build (ActivateFilter, ResetFilter) runs inside a read, with the re-entrance guard of RefreshRangeAndFilters
// set, so that a change of the table found on the way does not start a second build inside the first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/filter_optimizer.h"
#include "db/engine/cursor/flag_scope.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/filters/filter.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_rewrite.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/expr/expr_verifier.h"
#include "db/lib/os/os_misc.h"

namespace orvelle::db {

namespace {

using Op = TZODAVEExprOperator;
using Type = TZODAVEExprTokenType;

constexpr std::string_view kNotBooleanText = "filter expression must be a boolean expression";
constexpr std::string_view kInvalidFilterText = "invalid filter specified";
// The record numbers an equality seek makes room for before its first key (more grow the list as usual).
constexpr int32_t kSeekNumbersRoom = 64;
// How many of an equality seek's records ahead of the one it reads it asks the data cache for; the look-up slots
// are asked for as far again ahead.
constexpr std::size_t kSoughtRecordsFetchedAhead = 4;

bool IsComparison(const TZODAVEExprToken& token) {
  return (token.TokenType() == Type::etBINARY || token.TokenType() == Type::etCOMPARE) &&
         token.TokenOperator() >= Op::eoEQ && token.TokenOperator() <= Op::eoLE;
}

// Every token of the tree, without recursion (trees from filter texts may be deep).
template <typename Visit>
void ForEachToken(TZODAVEExprToken* root, Visit visit) {
  std::vector<TZODAVEExprToken*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    TZODAVEExprToken* token = pending.back();
    pending.pop_back();
    visit(*token);
    if (token->LeftExpToken() != nullptr) pending.push_back(token->LeftExpToken());
    if (token->RightExpToken() != nullptr) pending.push_back(token->RightExpToken());
    for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
      if (TZODAVEExprToken* argument = token->GetArgumentExpToken(i)) pending.push_back(argument);
    }
  }
}

}  // namespace

// ----- Adding -----

int32_t TZODAVECursor::AddFilter(std::string_view filter_expr, TZODAVEExprToken* next_token, bool free_tokens,
                                 TZODAVEFilterEvent filter_handler, bool use_existing, bool calculate_costs,
                                 bool case_insensitive, bool no_partial_match) {
  // A tree handed over with free_tokens is ours from here, also when the filter is refused or a text wins over it.
  TZODAVEExprTreeHolder handed_over(free_tokens ? next_token : nullptr);
  if (static_cast<int32_t>(filters_.size()) >= kMaxCursorFilters) RaiseCursorError(ZODAVE_INTERNALLIMIT);
  std::unique_ptr<TZODAVEFilter> filter;
  if (!filter_expr.empty()) {
    TZODAVEExprTreeHolder tree(ParseFilterExpression(filter_expr, case_insensitive, no_partial_match));
    filter = std::make_unique<TZODAVEFilter>(*this, filter_expr, tree.get(), /*free_tokens=*/true, use_existing,
                                             calculate_costs, TZODAVEFilterEvent{});
    tree.release();
  } else if (next_token != nullptr) {
    filter = std::make_unique<TZODAVEFilter>(*this, std::string_view{}, next_token, free_tokens, use_existing,
                                             calculate_costs, TZODAVEFilterEvent{});
    handed_over.release();
  } else {
    if (!filter_handler) RaiseCursorError(ZODAVE_INVALIDFILTER, {.message = std::string(kInvalidFilterText)});
    filter = std::make_unique<TZODAVEFilter>(*this, std::string_view{}, nullptr, /*free_tokens=*/false, use_existing,
                                             calculate_costs, std::move(filter_handler));
  }
  return RegisterFilter(std::move(filter), nullptr);
}

int32_t TZODAVECursor::AddRatedFilter(TZODAVEExprToken* tree, TZODAVEOptimizeLevel rated_level,
                                      bool calculate_costs) {
  TZODAVEExprTreeHolder handed_over(tree);
  if (static_cast<int32_t>(filters_.size()) >= kMaxCursorFilters) RaiseCursorError(ZODAVE_INTERNALLIMIT);
  if (tree == nullptr) RaiseCursorError(ZODAVE_INVALIDFILTER, {.message = std::string(kInvalidFilterText)});
  auto filter = std::make_unique<TZODAVEFilter>(*this, std::string_view{}, tree, /*free_tokens=*/true,
                                                /*use_existing=*/false, calculate_costs, TZODAVEFilterEvent{});
  handed_over.release();
  return RegisterFilter(std::move(filter), &rated_level);
}

int32_t TZODAVECursor::RegisterFilter(std::unique_ptr<TZODAVEFilter> filter, const TZODAVEOptimizeLevel* rated) {
  if (IsRemote()) {
    AddFilterRemote(*filter);
  } else {
    TZODAVEReadFrame frame(*this);
    if (rated != nullptr) {
      filter->SetRatedOptimizeLevel(*rated);
    } else {
      filter->SetOptimizeLevel();
    }
    // Rating switches indexes for a while; the switches must not change what the navigation walks.
    UpdateFiltersInEffect();
    frame.End();
  }
  filter_handles_.AddObject(filter.get(), /*acquire_lock=*/false);
  const int32_t handle = filter->Handle();
  InsertFilter(std::move(filter));
  return handle;
}

TZODAVEExprToken* TZODAVECursor::ParseFilterExpression(std::string_view text, bool case_insensitive,
                                                       bool no_partial_match) {
  TZODAVEExprParser parser(this);
  parser.SetErrorDBName(GetProperDatabaseName());
  TZODAVEExprTreeHolder parsed(parser.ParseFilter(text, GetProperTableName()));
  VerifyFilterExpression(parsed.get());
  NormalizeFilterComparison(parsed.get());
  const TZODAVEEvaluateFieldEvent load_field = {
      [this](const uint8_t* record_buffer, TZODAVEExprToken& token) { EvaluateFilterField(record_buffer, token); }};
  TZODAVEExprToken* rewritten = OptimizeExpressionTree(parsed.get(), locale_id_, case_insensitive, no_partial_match,
                                                       load_field);
  // Only roots that are no Boolean expression have no rewritten form, and the verification refused those.
  if (rewritten == nullptr) RaiseCursorError(ZODAVE_INVALIDFILTER, {.message = std::string(kNotBooleanText)});
  return rewritten;
}

void TZODAVECursor::VerifyFilterExpression(TZODAVEExprToken* tree) {
  TZODAVEExprVerifier verifier(this);
  verifier.SetErrorCode(kFilterParseErrorCode);
  verifier.SetErrorContext(std::string(kFilterErrorContext));
  verifier.SetErrorDBName(GetProperDatabaseName());
  verifier.SetErrorTableName(GetProperTableName());
  verifier.SetOnVerifyField({this, [this](TZODAVEExprToken& token) { return VerifyFilterField(token); }});
  // Untyped operands pass: IS [NOT] NULL and "x > NULL" compare with a NULL constant that has no type.
  verifier.VerifyExpression(tree, /*transform_booleans=*/false, /*allow_unknown_types=*/true,
                            /*setup_parameters=*/true);
  if (tree == nullptr || tree->DataType() != kDataTypeBoolean) {
    RaiseCursorError(ZODAVE_INVALIDFILTER, {.message = std::string(kNotBooleanText)});
  }
}

bool TZODAVECursor::VerifyFilterField(TZODAVEExprToken& token) {
  const uint16_t pos = GetPhysicalFieldNumber(token.FieldName());
  if (pos == 0) return false;
  const TZODAVEFieldDefinition& definition = GetPhysicalFieldDefinitionByPos(pos);
  if (definition.FieldNum == 0) return false;
  token.SetFieldNumber(definition.FieldNum);
  token.SetDataType(definition.DataType);
  token.SetSubType(definition.SubType);
  token.SetDataSize(definition.DataSize);
  token.SetDataDecimals(definition.DataDecimals);
  token.SetSourceAlias(std::string());
  return true;
}

void TZODAVECursor::NormalizeFilterComparison(TZODAVEExprToken* tree) {
  TZODAVEExprToken* token = tree;
  while (token != nullptr && token->TokenType() == Type::etUNARY && token->TokenOperator() == Op::eoNOT) {
    token = token->LeftExpToken();
  }
  if (token == nullptr || !IsComparison(*token)) return;
  // 5 < Qty reads Qty > 5, so that an index on Qty can answer it.
  if (!ContainsFieldReference(token->LeftExpToken()) && ContainsFieldReference(token->RightExpToken())) {
    ReverseComparison(*token);
  }
}

void TZODAVECursor::InsertFilter(std::unique_ptr<TZODAVEFilter> filter) {
  auto place = filters_.end();
  if (!filter->UseExistingBitmaps()) {
    place = std::find_if(filters_.begin(), filters_.end(),
                         [](const std::unique_ptr<TZODAVEFilter>& f) { return f->UseExistingBitmaps(); });
  }
  filters_.insert(place, std::move(filter));
}

// ----- Finding and dropping -----

TZODAVEFilter* TZODAVECursor::FindFilter(int32_t filter_handle) const {
  auto* filter = dynamic_cast<TZODAVEFilter*>(filter_handles_.FindObject(filter_handle));
  if (filter == nullptr) RaiseCursorError(ZODAVE_NOSUCHFILTER);
  return filter;
}

void TZODAVECursor::DropFilter(int32_t filter_handle, bool no_remote_call) {
  if (IsRemote()) return DropFilterRemote(filter_handle, no_remote_call);
  if (filter_handle == 0) {
    DropAllFilters();
  } else {
    const TZODAVEFilter* filter = FindFilter(filter_handle);
    const auto found = std::find_if(filters_.begin(), filters_.end(),
                                    [filter](const std::unique_ptr<TZODAVEFilter>& f) { return f.get() == filter; });
    // The filter's destructor takes its handle out of the table.
    if (found != filters_.end()) filters_.erase(found);
    UpdateFiltersInEffect();
  }
  RebuildAfterFilterChange();
}

void TZODAVECursor::DropAllFilters() {
  // Each filter's destructor takes its handle out; the list is emptied before, so no filter is seen half freed.
  std::vector<std::unique_ptr<TZODAVEFilter>> dropped;
  dropped.swap(filters_);
  dropped.clear();
  UpdateFiltersInEffect();
}

// ----- Activating, deactivating, resetting -----

void TZODAVECursor::ActivateFilter(int32_t filter_handle) {
  if (IsRemote()) return ActivateFilterRemote(filter_handle);
  ActivateFilterLocally(filter_handle, /*reposition=*/true);
}

void TZODAVECursor::ActivateFilterUnplaced(int32_t filter_handle) {
  if (IsRemote()) return ActivateFilterRemote(filter_handle);
  ActivateFilterLocally(filter_handle, /*reposition=*/false);
}

void TZODAVECursor::DropFiltersUnplaced() {
  if (IsRemote()) return DropFilterRemote(0, /*no_remote_call=*/false);
  DropAllFilters();
  RebuildAfterFilterChange(/*reposition=*/false);
}

void TZODAVECursor::ActivateFilterLocally(int32_t filter_handle, bool reposition) {
  TZODAVEFilter* filter = filter_handle == 0 ? nullptr : FindFilter(filter_handle);
  // A build that fails deactivates what this call activated, so that no half-built bitmap decides what the cursor
  // shows.
  const std::vector<TZODAVEFilter*> activated = MarkFiltersActive(filter);
  try {
    TZODAVEReadFrame frame(*this);
    UpdateRangeSequenceNumbers();
    const uint32_t start = TickCount();
    {
      const FlagScope updating(range_filter_updating_);
      if (filter != nullptr) {
        UpdateFilter(*filter);
      } else {
        UpdateAllFilters();
      }
    }
    const uint32_t elapsed = ElapsedTicks(start, TickCount());
    filter_execution_time_ = elapsed > 0 ? elapsed / 1000.0 : 0.0;
    CountFilterRecords();
    BuildFilterKeys();
    if (reposition) RepositionCurrentRecord();
    frame.End();
  } catch (...) {
    WithdrawFilters(activated);
    throw;
  }
}

std::vector<TZODAVEFilter*> TZODAVECursor::MarkFiltersActive(TZODAVEFilter* filter) {
  std::vector<TZODAVEFilter*> activated;
  for (const auto& f : filters_) {
    if ((filter == nullptr || f.get() == filter) && !f->IsActive()) activated.push_back(f.get());
  }
  if (filter != nullptr) {
    filter->Activate();
  } else {
    ActivateAllFilters();
  }
  UpdateFiltersInEffect();
  return activated;
}

void TZODAVECursor::WithdrawFilters(const std::vector<TZODAVEFilter*>& failed) {
  for (TZODAVEFilter* filter : failed) filter->Deactivate();
  UpdateFiltersInEffect();
  try {
    if (filters_in_effect_ && !IsRemote()) CountFilterRecords();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the build's own error is the one to report.
  }
}

void TZODAVECursor::ActivateAllFilters() {
  for (const auto& filter : filters_) filter->Activate();
}

void TZODAVECursor::DeactivateFilter(int32_t filter_handle) {
  if (IsRemote()) return DeactivateFilterRemote(filter_handle);
  if (filter_handle == 0) {
    DeactivateAllFilters();
  } else {
    FindFilter(filter_handle)->Deactivate();
  }
  UpdateFiltersInEffect();
  RebuildAfterFilterChange();
}

void TZODAVECursor::DeactivateAllFilters() {
  for (const auto& filter : filters_) filter->Deactivate();
}

void TZODAVECursor::RebuildAfterFilterChange(bool reposition) {
  TZODAVEReadFrame frame(*this);
  UpdateRangeSequenceNumbers();
  if (filters_in_effect_) {
    CountFilterRecords();
    BuildFilterKeys();
  } else {
    // Index order without filters walks the index; a key list of filters gone is no longer true.
    FreeFilterKeys();
  }
  if (reposition) RepositionCurrentRecord();
  frame.End();
}

void TZODAVECursor::ResetFilter(int32_t filter_handle, const uint8_t* record_buffer,
                                const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                                bool force_reset) {
  ResetFilterAndPlace(filter_handle, record_buffer, field_evaluation_handler, locale_id, force_reset,
                      /*place=*/true);
}

void TZODAVECursor::ResetFilterUnplaced(int32_t filter_handle, const uint8_t* record_buffer,
                                        const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                                        bool force_reset) {
  ResetFilterAndPlace(filter_handle, record_buffer, field_evaluation_handler, locale_id, force_reset,
                      /*place=*/false);
}

void TZODAVECursor::ResetFilterAndPlace(int32_t filter_handle, const uint8_t* record_buffer,
                                        const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                                        bool force_reset, bool place) {
  if (IsRemote()) RaiseCursorError(ZODAVE_REMOTECONNECT);
  TZODAVEReadFrame frame(*this);
  TZODAVEFilter* filter = FindFilter(filter_handle);
  filter->Activate();
  UpdateFiltersInEffect();
  try {
    if (filter->ResetFilterExpression(record_buffer, field_evaluation_handler, locale_id, force_reset)) {
      {
        const FlagScope updating(range_filter_updating_);
        UpdateFilter(*filter);
      }
      CountFilterRecords();
      BuildFilterKeys();
      if (place) RepositionCurrentRecord();
    }
  } catch (...) {
    // As with a failed activation: a set left half built takes no part in what the cursor shows.
    WithdrawFilters({filter});
    throw;
  }
  frame.End();
}

TZODAVEFilter* TZODAVECursor::OnlyActiveFilter(int32_t filter_handle) const {
  TZODAVEFilter* filter = FindFilter(filter_handle);
  if (filter == nullptr || !filter->IsActive()) return nullptr;
  for (const auto& other : filters_) {
    if (other.get() != filter && other->IsActive()) return nullptr;
  }
  return filter;
}

bool TZODAVECursor::SeekFilterEquality(int32_t filter_handle,
                                      const TZODAVEEvaluateFieldEvent& field_evaluation_handler, uint32_t locale_id,
                                      bool& found) {
  if (IsRemote() || range_in_effect_) return false;
  TZODAVEFilter* filter = OnlyActiveFilter(filter_handle);
  if (filter == nullptr) return false;
  TZODAVEReadFrame frame(*this);
  bool answer = false;
  const bool answered = filter->SeekParameterEquality(field_evaluation_handler, locale_id, answer);
  frame.End();
  if (answered) found = answer;
  return answered;
}

bool TZODAVECursor::ReadFilterEqualityRecords(int32_t filter_handle,
                                             const TZODAVEEvaluateFieldEvent& field_evaluation_handler,
                                             uint32_t locale_id, int32_t max_records, std::vector<uint8_t>& records,
                                             int32_t& count) {
  if (IsRemote() || range_in_effect_ || !IsPhysicalNavigation()) return false;
  // The only active filter, or an inactive one while no filter is active (a join's filter before its first build,
  // which ResetFilter would make the only active one): the seek reads the index, never the filter's sets.
  TZODAVEFilter* filter = FindFilter(filter_handle);
  if (filter == nullptr) return false;
  for (const auto& other : filters_) {
    if (other.get() != filter && other->IsActive()) return false;
  }
  TZODAVEReadFrame frame(*this);
  const auto size = static_cast<std::size_t>(record_size_);
  // Room for the numbers of a usual key taken at once: a join seeks once per row of the tables before it, and a
  // list grown one doubling at a time cost more than the few records it named.
  std::vector<int32_t> numbers;
  numbers.reserve(static_cast<std::size_t>(std::clamp(max_records, 1, kSeekNumbersRoom)));
  int32_t restarts = 0;
  for (;; CountRestart(restarts)) {
    if (!filter->CollectParameterEquality(field_evaluation_handler, locale_id, numbers) ||
        numbers.size() > static_cast<std::size_t>(std::max(max_records, 0))) {
      frame.End();
      return false;
    }
    // A walk in physical order meets them by slot.
    std::sort(numbers.begin(), numbers.end());
    if (records.size() < numbers.size() * size) records.resize(numbers.size() * size);
    count = 0;
    bool refused = false;
    // The sought records lie anywhere in the data cache (a join's records of one key are seldom neighbours), and a
    // read that waits for memory three times over (the cache's look-up slot, the buffer with its bytes, its place in
    // the most-recently-used list) costs more than the read itself in a table larger than the processor's caches:
    // the records a few reads on are asked for early, their look-up slots earlier still, without a change to the
    // cache (PrefetchRecord).
    const std::size_t sought = numbers.size();
    const auto fetch_ahead = [&](std::size_t at) {
      const std::size_t later = std::min(at + kSoughtRecordsFetchedAhead, sought - 1);
      table_manager_->PrefetchRecord(numbers[at], record_size_, numbers[later]);
    };
    for (std::size_t at = 0; at < std::min(sought, kSoughtRecordsFetchedAhead); ++at) fetch_ahead(at);
    for (std::size_t at = 0; at < sought; ++at) {
      if (at + kSoughtRecordsFetchedAhead < sought) fetch_ahead(at + kSoughtRecordsFetchedAhead);
      const int32_t number = numbers[at];
      uint8_t* record = records.data() + static_cast<std::size_t>(count) * size;
      if (!ReadRecord(number, /*read_ahead=*/false, /*keep_number=*/false, kReadDirectionNone, record)) {
        refused = true;
        break;
      }
      // A slot freed since its key was read has no record to show.
      if (GetRecordStatus(record) != kRecordActive) continue;
      CalculateExpressionFields(record);
      ++count;
    }
    if (!refused) break;
  }
  frame.End();
  return true;
}

// ----- Levels and the flag -----

TZODAVEOptimizeLevel TZODAVECursor::FilterOptimizeLevel() const {
  if (filters_.empty()) return TZODAVEOptimizeLevel::olNone;
  TZODAVEOptimizeLevel level = filters_.front()->OptimizeLevel();
  for (std::size_t i = 1; i < filters_.size(); ++i) {
    level = EvaluateAndOptimizeLevels(level, filters_[i]->OptimizeLevel());
  }
  return level;
}

void TZODAVECursor::SetFilterEventHandlers(const TZODAVEFilterEvent& filter_handler) {
  for (const auto& filter : filters_) {
    if (filter->IsCallbackFilter()) filter->SetOnFilter(filter_handler);
  }
}

void TZODAVECursor::UpdateFiltersInEffect() {
  // The active filters may be others now: the next count combines the sets whole.
  NoteFilterSetsChanged();
  UpdateFiltersInEffectForIndex();
}

void TZODAVECursor::UpdateFiltersInEffectForIndex() {
  const bool was_in_effect = filters_in_effect_;
  filters_in_effect_ = IsPhysicalNavigation() ||
                       std::any_of(filters_.begin(), filters_.end(),
                                   [](const std::unique_ptr<TZODAVEFilter>& f) { return f->IsActive(); });
  // Writes keep the sets up to date only while the filters are in effect: a set coming back into effect may be
  // stale. A write that switches between the table's indexes keeps the flag (and its record's upkeep) unchanged.
  if (filters_in_effect_ != was_in_effect) NoteFilterSetsChanged();
}

bool TZODAVECursor::HasActiveCallbackFilter() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const std::unique_ptr<TZODAVEFilter>& f) {
    return f->IsActive() && f->IsCallbackFilter();
  });
}

void TZODAVECursor::RateFiltersAgain() {
  for (const auto& filter : filters_) {
    // Positions chosen before the change may name another index now, or none.
    ForEachToken(filter->FilterTokens(), [](TZODAVEExprToken& token) { token.SetOptimizeNumber(-1); });
    filter->SetOptimizeLevel();
  }
  UpdateFiltersInEffect();
}

}  // namespace orvelle::db
