// What the export engine reads from the tabular controls (platform/controls): a list view, a grid over a dataset
// (DB grid) and a string grid, beside the dataset and custom sources of tabula_source.h.
//
// A DB grid is read as its data source's dataset: the dataset's records, and per column the field the grid column
// shows. A list view is read item by item (its caption is column 0, sub-item n - 1 is column n); a string grid row
// by row below its fixed rows. Neither of the two moves a record pointer the export could rely on: the records a
// list view or string grid exports are counted (TextSourceRecordCount).
//
// Thread safety: the controls belong to the thread that runs the export.
#pragma once

#include <string>
#include <string_view>

#include "export/tabula_source.h"
#include "export/tabula_types.h"

namespace orvelle::controls {
class TListView;
}

namespace orvelle::tabula {

// The dataset whose records the source exports: the dataset itself, or a DB grid's data source's dataset; null
// for the other kinds and for a source that is not fully set.
data::TDataSet* RecordDataSet(const TTabulaSourceRefs& refs);

// The field behind source column `number`: the dataset's field of that index, or the field of the DB grid's column
// of that index (null when the column has none); null for the other kinds and out-of-range numbers.
data::TField* SourceColumnField(const TTabulaSourceRefs& refs, int number);

// The text of source column `number` in the current record of a text source: a list view's item skip_count +
// record_counter, a string grid's current row, a custom source's current record; "" for cells the source lacks.
std::string SourceColumnText(const TTabulaSourceRefs& refs, int number, int skip_count, int record_counter);

// List views and string grids: the items (rows below the fixed ones) less skip_rec_count, at most
// export_rec_count when that is above 0, never below 0.
int TextSourceRecordCount(const TTabulaSourceRefs& refs, int skip_rec_count, int export_rec_count);

// The text's width in pixels on the list view's canvas; 8 per character when it has none; 0 for an empty text or
// no list view.
int ListViewTextWidth(const controls::TListView* list_view, std::string_view text);

// The number of columns a source offers: the list view's, the DB grid's or the string grid's column count (0 for a
// missing control). REQUIRES: a control kind.
int ControlColumnCount(const TTabulaSourceRefs& refs);

// The source column that candidate `index` selects, or -1 when it selects none. `entry` is the ExportedFields
// entry of the candidate, null when the list is empty (every column then is a candidate). DB grid columns without
// a field are skipped, and so are BLOB fields unless `include_blobs`, and invisible fields with `only_visible`.
// An entry names a list-view column by its whole caption (the last of equal ones), a DB grid column by the field
// name (whole entry or its name part; the last match), a string-grid column by number ("2", "Field2", "Field02").
// REQUIRES: a control kind.
int ControlColumnNumber(const TTabulaSourceRefs& refs, int index, const std::string* entry, bool include_blobs,
                        bool only_visible);

// Name, caption and width (characters) of column `number` of a list view or string grid: the column caption, or
// "Field<n>"; the caption, or "ColNo_<n>" without a caption row (negative), else the caption row's cell; the
// pixel width divided by the width of "X" (0 when that width is 0).
std::string TextColumnName(const TTabulaSourceRefs& refs, int number);
std::string TextColumnCaption(const TTabulaSourceRefs& refs, int number, int caption_row);
int ControlColumnWidth(const TTabulaSourceRefs& refs, int number);

// The type of a list-view or string-grid column guessed from its first item's text (the current row's cell),
// with the booleans' texts; a list view without items gives ectInteger.
TTabulaColType GuessedTextColumnType(const TTabulaSourceRefs& refs, int number, std::string_view boolean_true,
                                     std::string_view boolean_false);

}  // namespace orvelle::tabula
