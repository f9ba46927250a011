// The in-page searches of a descent, and the steps along the leaf level with their sibling moves.
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"

namespace orvelle::db {

bool TZODAVECursor::SearchInPage(const TZODAVETreeSearch& /*search*/, const TZODAVEPage& /*page*/,
                                 int32_t& /*position*/, int64_t& /*sequence*/) const {
  RaiseNotBuilt("SearchInPage");
}
bool TZODAVECursor::FindKeyInPage(const TZODAVEPage& /*page*/, const uint8_t* /*key*/, int32_t /*compare_length*/,
                                  int32_t& /*position*/) const {
  RaiseNotBuilt("FindKeyInPage");
}
bool TZODAVECursor::FindKeyInPageCounted(const TZODAVEPage& /*page*/, const uint8_t* /*key*/, bool /*nearest*/,
                                         int32_t& /*position*/, int64_t& /*sequence*/) const {
  RaiseNotBuilt("FindKeyInPageCounted");
}
bool TZODAVECursor::FindKeyInPageBounded(const TZODAVEPage& /*page*/, const uint8_t* /*key*/, bool /*nearest*/,
                                         int32_t& /*position*/, int64_t& /*sequence*/) const {
  RaiseNotBuilt("FindKeyInPageBounded");
}
bool TZODAVECursor::FindLowerBoundInPage(const TZODAVEPage& /*page*/, const uint8_t* /*key*/,
                                         int32_t& /*position*/) const {
  RaiseNotBuilt("FindLowerBoundInPage");
}
bool TZODAVECursor::FindLowerBoundCounted(const TZODAVEPage& /*page*/, const uint8_t* /*key*/, int32_t& /*position*/,
                                          int64_t& /*sequence*/) const {
  RaiseNotBuilt("FindLowerBoundCounted");
}
bool TZODAVECursor::FindBeginKeyInPage(const TZODAVEPage& /*page*/, const uint8_t* /*key*/, int32_t& /*position*/,
                                       int64_t& /*sequence*/) const {
  RaiseNotBuilt("FindBeginKeyInPage");
}
bool TZODAVECursor::FindUpperBoundInPage(const TZODAVEPage& /*page*/, const uint8_t* /*key*/,
                                         int32_t& /*position*/) const {
  RaiseNotBuilt("FindUpperBoundInPage");
}
bool TZODAVECursor::FindUpperBoundCounted(const TZODAVEPage& /*page*/, const uint8_t* /*key*/, int32_t& /*position*/,
                                          int64_t& /*sequence*/) const {
  RaiseNotBuilt("FindUpperBoundCounted");
}
bool TZODAVECursor::FindEndKeyInPage(const TZODAVEPage& /*page*/, const uint8_t* /*key*/, int32_t& /*position*/,
                                     int64_t& /*sequence*/) const {
  RaiseNotBuilt("FindEndKeyInPage");
}
void TZODAVECursor::FirstEntryOfPage(const TZODAVEPage& /*page*/, int32_t& /*position*/, int64_t& /*sequence*/) const {
  RaiseNotBuilt("FirstEntryOfPage");
}
void TZODAVECursor::LastEntryOfPage(const TZODAVEPage& /*page*/, int32_t& /*position*/, int64_t& /*sequence*/) const {
  RaiseNotBuilt("LastEntryOfPage");
}
bool TZODAVECursor::FindSequenceInPage(const TZODAVEPage& /*page*/, int64_t /*wanted*/, int32_t& /*position*/,
                                       int64_t& /*sequence*/) const {
  RaiseNotBuilt("FindSequenceInPage");
}
bool TZODAVECursor::StepNextKey(TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/, bool& /*restart*/,
                                int32_t& /*position*/) {
  RaiseNotBuilt("StepNextKey");
}
bool TZODAVECursor::StepPriorKey(TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/, bool& /*restart*/,
                                 int32_t& /*position*/) {
  RaiseNotBuilt("StepPriorKey");
}
bool TZODAVECursor::StepNextKeyInRange(TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/,
                                       bool& /*restart*/, int32_t& /*position*/) {
  RaiseNotBuilt("StepNextKeyInRange");
}
bool TZODAVECursor::StepPriorKeyInRange(TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/,
                                        bool& /*restart*/, int32_t& /*position*/) {
  RaiseNotBuilt("StepPriorKeyInRange");
}
bool TZODAVECursor::StepNextFilteredKey(TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/,
                                        bool& /*restart*/, int32_t& /*position*/) {
  RaiseNotBuilt("StepNextFilteredKey");
}
bool TZODAVECursor::StepPriorFilteredKey(TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/,
                                         bool& /*restart*/, int32_t& /*position*/) {
  RaiseNotBuilt("StepPriorFilteredKey");
}
bool TZODAVECursor::StepNextFilteredKeyInRange(TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/,
                                               bool& /*restart*/, int32_t& /*position*/) {
  RaiseNotBuilt("StepNextFilteredKeyInRange");
}
bool TZODAVECursor::StepPriorFilteredKeyInRange(TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/,
                                                bool& /*restart*/, int32_t& /*position*/) {
  RaiseNotBuilt("StepPriorFilteredKeyInRange");
}
bool TZODAVECursor::StepKey(bool /*forwards*/, TZODAVEPageHandle& /*page*/, int64_t& /*sequence*/, bool& /*moved*/,
                            bool& /*restart*/, int32_t& /*position*/) {
  RaiseNotBuilt("StepKey");
}
bool TZODAVECursor::NextNonEmptyPage(TZODAVEPageHandle& /*page*/, bool& /*refused*/, int32_t& /*key_counter*/) {
  RaiseNotBuilt("NextNonEmptyPage");
}
bool TZODAVECursor::PriorNonEmptyPage(TZODAVEPageHandle& /*page*/, bool& /*refused*/, int32_t& /*key_counter*/) {
  RaiseNotBuilt("PriorNonEmptyPage");
}

}  // namespace orvelle::db
