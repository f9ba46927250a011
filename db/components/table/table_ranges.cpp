// TZODAVETable: ranges over the current index through the range key buffers.
//
//   SetRangeStart / SetRangeEnd       dsSetKey on the range start / end, cleared first
//   EditRangeStart / EditRangeEnd     the same without clearing
//   ApplyRange                        hands the bounds to the cursor when they changed and then moves to the first
//                                     record; the same bounds again change nothing (the table does not move)
//   CancelRange                       removes the cursor's range and refills the window when there was one
//   SetRange(start, end)              both bounds from values in one step, then ApplyRange
// A bound never set (its buffer not modified) leaves that end of the range open.
#include "db/components/table/table.h"

namespace orvelle::db {

void TZODAVETable::SetRangeStart() { SetKeyBuffer(kiRangeStart, /*clear=*/true); }

void TZODAVETable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, /*clear=*/true); }

void TZODAVETable::EditRangeStart() { SetKeyBuffer(kiRangeStart, /*clear=*/false); }

void TZODAVETable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, /*clear=*/false); }

void TZODAVETable::ApplyRange() {
  CheckBrowseMode();
  if (SetCursorRange()) First();
}

void TZODAVETable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

void TZODAVETable::SetRange(std::span<const data::Variant> StartValues, std::span<const data::Variant> EndValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

}  // namespace orvelle::db
