// The filter object: creation, rating, the term-by-term build and the record upkeep.
#include "db/engine/filters/filter.h"

#include <stdexcept>

#include "db/engine/cursor/cursor.h"
#include "db/lib/expr_tree.h"

namespace orvelle::db {

namespace {

[[noreturn]] void NotBuilt(const char* operation) {
  throw std::logic_error(std::string("TZODAVEFilter::") + operation + " is not built yet");
}

}  // namespace

TZODAVEFilter::TZODAVEFilter(TZODAVECursor& owner, std::string_view expression, TZODAVEExprToken* next_token,
                             bool free_tokens, bool use_existing, bool calculate_costs,
                             TZODAVEFilterEvent filter_handler)
    : cursor_(owner), use_existing_bitmaps_(use_existing) {
  if (filter_handler) {
    is_callback_filter_ = true;
    on_filter_ = std::move(filter_handler);
  } else {
    filter_expr_ = std::string(expression);
    filter_tokens_ = next_token;
    free_filter_tokens_ = free_tokens;
    costs_ = calculate_costs;
  }
  if (!owner.IsRemote()) filter_bitmap_ = std::make_unique<TZODAVESparseBitmap>(/*minimal=*/false, /*owns_objects=*/false);
}

TZODAVEFilter::~TZODAVEFilter() {
  if (Handle() != 0) cursor_.FilterHandles().RemoveObject(this, false);
  if (free_filter_tokens_) FreeExpressionTree(filter_tokens_);
}

void TZODAVEFilter::SetOptimizeLevel() { NotBuilt("SetOptimizeLevel"); }
void TZODAVEFilter::Update(TZODAVEExprOperator /*upper_operator*/) { NotBuilt("Update"); }
void TZODAVEFilter::Reset() { NotBuilt("Reset"); }
bool TZODAVEFilter::VerifyRecord(int32_t /*record_to_verify*/, const uint8_t* /*record_buffer*/) {
  NotBuilt("VerifyRecord");
}
void TZODAVEFilter::UpdateRecord(int32_t /*record_to_update*/, const uint8_t* /*record_buffer*/) {
  NotBuilt("UpdateRecord");
}
void TZODAVEFilter::DeleteRecord(int32_t /*record_deleted*/) { NotBuilt("DeleteRecord"); }
bool TZODAVEFilter::ResetFilterExpression(const uint8_t* /*record_buffer*/,
                                          const TZODAVEEvaluateFieldEvent& /*field_evaluation_handler*/,
                                          uint32_t /*locale_id*/, bool /*force_reset*/) {
  NotBuilt("ResetFilterExpression");
}

}  // namespace orvelle::db
