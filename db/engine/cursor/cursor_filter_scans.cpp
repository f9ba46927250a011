// Judging records by reading them: the filter scans in physical order, in batches that give the table read lock
// back so that writers get in, and the field callback of filter evaluation.
#include "db/engine/cursor/cursor.h"
#include "db/lib/expr_evaluator.h"

namespace orvelle::db {

void TZODAVECursor::EvaluateFilterScan(TZODAVESparseBitmap& /*bitmap*/, TZODAVEExprToken* /*tree*/,
                                       const TZODAVEFilterEvent& /*callback*/,
                                       TZODAVEExprOperator /*upper_operator*/) {
  RaiseNotBuilt("EvaluateFilterScan");
}
void TZODAVECursor::RemoveDeletedFromBitmap(TZODAVESparseBitmap& /*bitmap*/) {
  RaiseNotBuilt("RemoveDeletedFromBitmap");
}
bool TZODAVECursor::EvaluateFilterRecord(const uint8_t* /*record_buffer*/, int32_t /*record_number*/,
                                         const TZODAVEFilterEvent& /*callback*/, TZODAVEExprToken* /*tree*/,
                                         TZODAVESparseBitmap* /*bitmap*/) {
  RaiseNotBuilt("EvaluateFilterRecord");
}
void TZODAVECursor::EvaluateFilterField(const uint8_t* /*record_buffer*/, TZODAVEExprToken& /*token*/) {
  RaiseNotBuilt("EvaluateFilterField");
}

}  // namespace orvelle::db
