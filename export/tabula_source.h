// The source operations of the export engine: check, navigate, save and restore positions of, and read the source
// an exporter exports: a dataset, a list view, a grid over a dataset (DB grid), a string grid or a custom source.
//
// A DB grid behaves as its data source's dataset. A list view and a string grid have no record pointer the export
// could test for its end: their end is reached when the record counter has counted the records to export
// (TextSourceRecordCount, control_sources.h).
//
// Saved positions are byte arrays: the dataset's bookmark, or for the other kinds a record index as 4 bytes
// (little-endian): the list view's selected item (0 when none), the string grid's current row, the custom source's
// RecNo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/tabula_types.h"

namespace orvelle::controls {
class TDBGrid;
class TListView;
class TStringGrid;
}  // namespace orvelle::controls

namespace orvelle::tabula {

class TqeCustomSource4;

// Which source an exporter reads. The references are borrowed; only the one of `kind` is read.
struct TTabulaSourceRefs {
  TTabulaSource kind = esDataSet;
  data::TDataSet* dataset = nullptr;
  TqeCustomSource4* custom = nullptr;
  controls::TListView* list_view = nullptr;
  controls::TDBGrid* db_grid = nullptr;
  controls::TStringGrid* string_grid = nullptr;
};

using TSourcePosition = std::vector<std::uint8_t>;

// "DataSet", "ListView", "DBGrid", "StringGrid", "CustomSource".
std::string ExportSourceName(TTabulaSource kind);

// Raises ETabulaError "Export-Datenquelle (%s) ist nicht zugewiesen" when the source of the kind is not set (a DB
// grid also needs a data source with a dataset).
void CheckExportSource(const TTabulaSourceRefs& refs);
// Dataset and DB grid: the dataset is active; the other kinds: true. REQUIRES: CheckExportSource passed.
bool IsExportSourceActive(const TTabulaSourceRefs& refs);
// Dataset and DB grid: the dataset reports itself empty; list view: no items; string grid: no rows below the fixed
// ones; custom source: never.
bool IsExportSourceEmpty(const TTabulaSourceRefs& refs);
// The first record; a list view selects item 0, a string grid goes to its first row below the fixed ones (when
// there are any).
void SourceFirst(const TTabulaSourceRefs& refs);
// Adds 1 to `counter`, then moves to the next record (a string grid one row down unless on its last row; a list
// view does not move).
void SourceNext(const TTabulaSourceRefs& refs, int& counter);
// Dataset and DB grid: at its end, or its record count is 0 (an error while counting counts as the end); list view
// and string grid: `counter` has reached the records to export (skip_rec_count, export_rec_count); custom source:
// Eof or no OnGetNextRecord handler.
bool SourceEof(const TTabulaSourceRefs& refs, int counter, int skip_rec_count, int export_rec_count);
// SourceNext `n` times; after each, `on_skipped` (when set) receives the counter.
void SourceSkip(const TTabulaSourceRefs& refs, int n, int& counter, const std::function<void(int)>& on_skipped);
TSourcePosition SaveSourcePosition(const TTabulaSourceRefs& refs);
void RestoreSourcePosition(const TTabulaSourceRefs& refs, const TSourcePosition& position);
void FreeSourcePosition(const TTabulaSourceRefs& refs, TSourcePosition& position);
// Dataset and DB grid: the dataset's controls off / on; list view: its update bracket; the others: nothing.
void DisableSourceControls(const TTabulaSourceRefs& refs);
void EnableSourceControls(const TTabulaSourceRefs& refs);

}  // namespace orvelle::tabula
