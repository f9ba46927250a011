/*
 * Gives an export one set of steps (first, next, end test, skip, save and restore position) over
 * five kinds of source, each function branching on refs.kind. Datasets and DB grids share the path
 * through RecordDataSet, where the dataset itself knows its position and end. List views and
 * string grids end by the caller's counter, which SourceNext advances. DisableSourceControls and
 * EnableSourceControls are meant as a pair around the run.
 */
#include "export/tabula_source.h"

#include <algorithm>

#include "export/control_sources.h"
#include "export/custom_source.h"
#include "export/tabula_locale.h"
#include "platform/controls/db_grid.h"
#include "platform/controls/list_view.h"
#include "platform/controls/string_grid.h"
#include "platform/data/dataset.h"
#include "platform/rtl/format.h"

namespace orvelle::tabula {
namespace {

// Lowest byte first: 300 becomes {44, 1, 0, 0}, and PositionIndex reads back 44 + 1 * 256 = 300.
TSourcePosition IndexPosition(int index) {
  const auto v = static_cast<std::uint32_t>(index);
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// The index a 4-byte position holds; false for a position of another size.
bool PositionIndex(const TSourcePosition& position, int& index) {
  // Also turns away the empty position that SaveSourcePosition gives when the source object is
  // null.
  if (position.size() != 4) return false;
  // The top byte is widened to unsigned first; as a promoted int, a value of 128 or more would be
  // shifted into the sign bit.
  const std::uint32_t v = position[0] | (position[1] << 8) | (position[2] << 16) |
                          (static_cast<std::uint32_t>(position[3]) << 24);
  index = static_cast<int>(v);
  return true;
}

bool IsAssigned(const TTabulaSourceRefs& refs) {
  switch (refs.kind) {
    case esDataSet: return refs.dataset != nullptr;
    case esListView: return refs.list_view != nullptr;
    // A grid counts as assigned only when it also has a dataset, since the records come from
    // there.
    case esDBGrid: return refs.db_grid != nullptr && refs.db_grid->DataSet() != nullptr;
    case esStringGrid: return refs.string_grid != nullptr;
    case esCustom: return refs.custom != nullptr;
  }
  return false;
}

// The string grid's first row below the fixed ones, when it has one.
void StringGridFirst(controls::TStringGrid& grid) {
  // A grid made up of fixed rows alone keeps its current row.
  if (grid.FixedRows() < grid.RowCount()) grid.SetRow(grid.FixedRows());
}

}  // namespace

std::string ExportSourceName(TTabulaSource kind) {
  switch (kind) {
    case esDataSet: return "DataSet";
    case esListView: return "ListView";
    case esDBGrid: return "DBGrid";
    case esStringGrid: return "StringGrid";
    case esCustom: return "CustomSource";
  }
  return {};
}

void CheckExportSource(const TTabulaSourceRefs& refs) {
  if (!IsAssigned(refs)) {
    // The kind's name fills the %s, so the built-in text for a grid reads "Export-Datenquelle
    // (DBGrid) ist nicht zugewiesen".
    throw ETabulaError(
        rtl::Format(GetExportLocale().LoadStr(kTextSourceNotAssigned), ExportSourceName(refs.kind)));
  }
}

bool IsExportSourceActive(const TTabulaSourceRefs& refs) {
  // Only dataset-based sources can be closed; for the others being assigned is enough.
  if (refs.kind == esDataSet || refs.kind == esDBGrid) {
    const data::TDataSet* dataset = RecordDataSet(refs);
    return dataset != nullptr && dataset->Active();
  }
  return IsAssigned(refs);
}

bool IsExportSourceEmpty(const TTabulaSourceRefs& refs) {
  switch (refs.kind) {
    case esDataSet:
    case esDBGrid: {
      const data::TDataSet* dataset = RecordDataSet(refs);
      return dataset == nullptr || dataset->IsEmpty();
    }
    case esListView:
    case esStringGrid:
      // Asked with 0 for both counts, so the caller's skip and limit settings play no part here.
      return TextSourceRecordCount(refs, 0, 0) == 0;
    case esCustom:
      // A custom source is never reported as empty; its end shows only in SourceEof.
      return false;
  }
  return false;
}

void SourceFirst(const TTabulaSourceRefs& refs) {
  switch (refs.kind) {
    case esDataSet:
      if (refs.dataset != nullptr) refs.dataset->First();
      break;
    case esDBGrid:
      if (data::TDataSet* dataset = RecordDataSet(refs); dataset != nullptr && dataset->Active()) dataset->First();
      break;
    case esListView:
      if (refs.list_view != nullptr && refs.list_view->ItemCount() > 0) refs.list_view->SetItemIndex(0);
      break;
    case esStringGrid:
      if (refs.string_grid != nullptr) StringGridFirst(*refs.string_grid);
      break;
    case esCustom:
      if (refs.custom != nullptr) refs.custom->First();
      break;
  }
}

void SourceNext(const TTabulaSourceRefs& refs, int& counter) {
  // Counts the step for every kind, even when the source below does not move.
  ++counter;
  switch (refs.kind) {
    case esDataSet:
    case esDBGrid:
      if (data::TDataSet* dataset = RecordDataSet(refs); dataset != nullptr) dataset->Next();
      break;
    case esListView:
      // The selected item stays where it is; the counter alone marks the progress.
      break;
    case esStringGrid:
      // The row stops at the last one while the counter goes on, which is why SourceEof tests the
      // counter and not the row.
      if (controls::TStringGrid* grid = refs.string_grid; grid != nullptr && grid->Row() < grid->RowCount() - 1) {
        grid->SetRow(grid->Row() + 1);
      }
      break;
    case esCustom:
      if (refs.custom != nullptr) refs.custom->Next();
      break;
  }
}

bool SourceEof(const TTabulaSourceRefs& refs, int counter, int skip_rec_count, int export_rec_count) {
  switch (refs.kind) {
    case esDataSet:
    case esDBGrid: {
      data::TDataSet* dataset = RecordDataSet(refs);
      if (dataset == nullptr || dataset->Eof()) return true;
      try {
        // "No records": the dataset's own emptiness test, which costs nothing even when a filter is in effect.
        return dataset->IsEmpty();
      } catch (const std::exception&) {
        // A failing emptiness test counts as the end, so the exception does not leave this
        // function.
        return true;
      }
    }
    case esListView:
    case esStringGrid:
      // With a record count of 3, counters 0 to 2 go on and 3 ends the loop.
      return counter >= TextSourceRecordCount(refs, skip_rec_count, export_rec_count);
    case esCustom:
      // Without an OnGetNextRecord handler the source counts as finished from the start.
      return refs.custom == nullptr || refs.custom->Eof() || !refs.custom->OnGetNextRecord;
  }
  return true;
}

void SourceSkip(const TTabulaSourceRefs& refs, int n, int& counter, const std::function<void(int)>& on_skipped) {
  // Makes exactly n steps without an end test; from counter 0 with n = 3 the callback gets 1, 2
  // and 3. An n of 0 or less does nothing.
  for (int i = 0; i < n; ++i) {
    SourceNext(refs, counter);
    if (on_skipped) on_skipped(counter);
  }
}

TSourcePosition SaveSourcePosition(const TTabulaSourceRefs& refs) {
  switch (refs.kind) {
    case esDataSet:
    case esDBGrid:
      if (const data::TDataSet* dataset = RecordDataSet(refs); dataset != nullptr) return dataset->Bookmark();
      return {};
    case esListView:
      if (refs.list_view == nullptr) return {};
      // A negative item index is saved as 0, so restoring then selects the first item, if there is
      // one.
      return IndexPosition(std::max(refs.list_view->ItemIndex(), 0));
    case esStringGrid:
      return refs.string_grid != nullptr ? IndexPosition(refs.string_grid->Row()) : TSourcePosition();
    case esCustom:
      return refs.custom != nullptr ? IndexPosition(refs.custom->RecNo()) : TSourcePosition();
  }
  return {};
}

void RestoreSourcePosition(const TTabulaSourceRefs& refs, const TSourcePosition& position) {
  int index = 0;
  switch (refs.kind) {
    case esDataSet:
    case esDBGrid:
      // An empty position means that nothing was saved, so the dataset stays where it is.
      if (data::TDataSet* dataset = RecordDataSet(refs); dataset != nullptr && !position.empty()) {
        dataset->GotoBookmark(position);
      }
      break;
    case esListView:
      // The range is checked against the present item count, because the list may have shrunk
      // since the position was saved.
      if (refs.list_view != nullptr && PositionIndex(position, index) && index >= 0 &&
          index < refs.list_view->ItemCount()) {
        refs.list_view->SetItemIndex(index);
      }
      break;
    case esStringGrid:
      if (refs.string_grid != nullptr && PositionIndex(position, index) && index >= 0 &&
          index < refs.string_grid->RowCount()) {
        refs.string_grid->SetRow(index);
      }
      break;
    case esCustom:
      if (refs.custom != nullptr && PositionIndex(position, index)) {
        refs.custom->SetRecNo(index);
        // Clears the end flag as well; otherwise a source that had run to its end would still
        // report Eof at the restored record.
        refs.custom->SetEof(false);
      }
      break;
  }
}

// The position is a plain byte container, so emptying it is all the release it needs.
void FreeSourcePosition(const TTabulaSourceRefs& /*refs*/, TSourcePosition& position) { position.clear(); }

void DisableSourceControls(const TTabulaSourceRefs& refs) {
  if (data::TDataSet* dataset = RecordDataSet(refs); dataset != nullptr) dataset->DisableControls();
  if (refs.kind == esListView && refs.list_view != nullptr) refs.list_view->BeginUpdate();
}

void EnableSourceControls(const TTabulaSourceRefs& refs) {
  if (data::TDataSet* dataset = RecordDataSet(refs); dataset != nullptr) dataset->EnableControls();
  // EndUpdate is called only while an update is pending, so an extra call here cannot unbalance
  // the list view's update count.
  if (refs.kind == esListView && refs.list_view != nullptr && refs.list_view->UpdateCount() > 0) {
    refs.list_view->EndUpdate();
  }
}

}  // namespace orvelle::tabula
