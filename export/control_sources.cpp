/*
 * Answers what an export asks of its source by switching on refs.kind and reading the pointer that
 * belongs to that kind. ControlColumnCount gives the range of candidates, ControlColumnNumber
 * turns a candidate into a source column number or -1, and that number is what the name, caption,
 * width, type and text functions take. Dataset and DB-grid sources are read through RecordDataSet
 * and SourceColumnField, the other kinds as text through SourceColumnText. Nothing is stored here
 * between calls: the text of a string grid depends on its current row, that of a custom source on
 * its RecNo.
 */
#include "export/control_sources.h"

#include <algorithm>

#include "export/custom_source.h"
#include "export/tabula_formats.h"
#include "platform/controls/db_grid.h"
#include "platform/controls/list_view.h"
#include "platform/controls/string_grid.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::tabula {
namespace {

// Pixels per character of a list view without a canvas.
constexpr int kListViewCharWidth = 8;
// A string-grid entry of at most this many characters is a column number as it stands.
constexpr std::size_t kPlainColumnNumberLength = 5;

// The name part of an ExportedFields entry ("Price" of "Price=Amount"; the whole entry without "=").
std::string_view EntryNamePart(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The last list-view column whose caption is the whole entry (without case); -1 when none.
int ListViewColumnNamed(const controls::TListView& view, std::string_view entry) {
  for (int i = view.ColumnCount() - 1; i >= 0; --i) {
    if (rtl::AnsiSameText(view.Column(i).Caption, entry)) return i;
  }
  return -1;
}

// The last DB-grid column with a field named as the whole entry or its name part (without case), visible when
// `only_visible`; -1 when none.
int DBGridColumnNamed(const controls::TDBGrid& grid, std::string_view entry, bool only_visible) {
  for (int i = grid.ColumnCount() - 1; i >= 0; --i) {
    const data::TField* field = grid.Column(i).Field();
    // The null test must come first, since a grid column without a field has nothing to ask for
    // visibility or name.
    if (field == nullptr || (only_visible && !field->Visible())) continue;
    if (rtl::AnsiSameText(field->FieldName(), entry) || rtl::AnsiSameText(field->FieldName(), EntryNamePart(entry))) {
      return i;
    }
  }
  return -1;
}

// A string-grid entry as a column number: short entries as they stand, longer ones without their first "Field".
int StringGridColumnNamed(const controls::TStringGrid& grid, std::string_view entry) {
  std::string text(entry);
  // "Field12" has 7 characters and becomes "12". The bare word "Field" has exactly 5, so it stays
  // whole and fails the parse. The search minds case: "field12" keeps its letters and ends as -1.
  if (text.size() > kPlainColumnNumberLength) {
    if (const std::size_t at = text.find("Field"); at != std::string::npos) text.erase(at, 5);
  }
  std::int32_t number = 0;
  // The result is later used as a cell column, so the range is checked here: with 4 columns "3" is
  // accepted and "4" gives -1.
  if (!rtl::TryStrToInt(text, number) || number < 0 || number >= grid.ColCount()) return -1;
  return number;
}

// A DB-grid column that exports: it has a field, which is no BLOB unless they are included and is visible when
// only visible fields export.
bool DBGridColumnExports(const controls::TDBGrid& grid, int index, bool include_blobs, bool only_visible) {
  const data::TField* field = grid.Column(index).Field();
  if (field == nullptr) return false;
  return (include_blobs || !field->IsBlob()) && (!only_visible || field->Visible());
}

int ItemCount(const TTabulaSourceRefs& refs) {
  if (refs.kind == esListView && refs.list_view != nullptr) return refs.list_view->ItemCount();
  if (refs.kind == esStringGrid && refs.string_grid != nullptr) {
    return refs.string_grid->RowCount() - refs.string_grid->FixedRows();
  }
  return 0;
}

}  // namespace

data::TDataSet* RecordDataSet(const TTabulaSourceRefs& refs) {
  if (refs.kind == esDataSet) return refs.dataset;
  if (refs.kind == esDBGrid && refs.db_grid != nullptr) return refs.db_grid->DataSet();
  return nullptr;
}

data::TField* SourceColumnField(const TTabulaSourceRefs& refs, int number) {
  if (refs.kind == esDataSet && refs.dataset != nullptr) {
    // The number counts dataset fields here but grid columns in the branch below, so the same
    // number can mean different fields for the two kinds.
    if (number < 0 || number >= refs.dataset->FieldCount()) return nullptr;
    return &refs.dataset->Fields()[number];
  }
  if (refs.kind == esDBGrid && refs.db_grid != nullptr) {
    if (number < 0 || number >= refs.db_grid->ColumnCount()) return nullptr;
    return refs.db_grid->Column(number).Field();
  }
  return nullptr;
}

std::string SourceColumnText(const TTabulaSourceRefs& refs, int number, int skip_count, int record_counter) {
  switch (refs.kind) {
    case esListView: {
      const controls::TListView* view = refs.list_view;
      // The sum is formed in 64 bits so that two large ints cannot overflow before the range test.
      // The counter is zero-based: skip_count 2 with record_counter 0 reads item 2, the third one.
      const long long item = static_cast<long long>(skip_count) + record_counter;
      if (view == nullptr || item < 0 || item >= view->ItemCount()) return {};
      return view->Item(static_cast<int>(item)).ColumnText(number);
    }
    case esStringGrid: {
      const controls::TStringGrid* grid = refs.string_grid;
      if (grid == nullptr || number < 0 || number >= grid->ColCount() || grid->RowCount() == 0) return {};
      // skip_count and record_counter play no part here, so whoever steps through the records must
      // move the grid's row.
      return grid->Cell(number, grid->Row());
    }
    case esCustom:
      // The range test also keeps GetItem from raising EListError.
      if (refs.custom == nullptr || number < 0 || number >= refs.custom->ColCount()) return {};
      return refs.custom->Columns().GetItem(number).AsString();
    default:
      return {};
  }
}

int TextSourceRecordCount(const TTabulaSourceRefs& refs, int skip_rec_count, int export_rec_count) {
  // 64 bits keep the subtraction from overflowing. With 10 items, skip 3 and limit 5 the count is
  // 7, then 5; with skip 12 it is -2, which the floor turns into 0.
  long long count = static_cast<long long>(ItemCount(refs)) - skip_rec_count;
  if (export_rec_count > 0) count = std::min<long long>(count, export_rec_count);
  return static_cast<int>(std::max<long long>(count, 0));
}

int ListViewTextWidth(const controls::TListView* list_view, std::string_view text) {
  if (list_view == nullptr || text.empty()) return 0;
  if (const controls::TCanvas* canvas = list_view->Canvas(); canvas != nullptr) return canvas->TextWidth(text);
  return static_cast<int>(rtl::CharCount(text)) * kListViewCharWidth;
}

int ControlColumnCount(const TTabulaSourceRefs& refs) {
  switch (refs.kind) {
    case esListView: return refs.list_view != nullptr ? refs.list_view->ColumnCount() : 0;
    case esDBGrid: return refs.db_grid != nullptr ? refs.db_grid->ColumnCount() : 0;
    case esStringGrid: return refs.string_grid != nullptr ? refs.string_grid->ColCount() : 0;
    default: return 0;
  }
}

// With an entry the index is ignored and the control is searched by name; without one the index
// itself comes back, for a DB grid after the field filter. The index is not range-checked, so
// callers must keep it between 0 and ControlColumnCount - 1.
int ControlColumnNumber(const TTabulaSourceRefs& refs, int index, const std::string* entry, bool include_blobs,
                        bool only_visible) {
  switch (refs.kind) {
    case esListView:
      if (refs.list_view == nullptr) return -1;
      return entry != nullptr ? ListViewColumnNamed(*refs.list_view, *entry) : index;
    case esDBGrid:
      if (refs.db_grid == nullptr) return -1;
      if (entry != nullptr) return DBGridColumnNamed(*refs.db_grid, *entry, only_visible);
      return DBGridColumnExports(*refs.db_grid, index, include_blobs, only_visible) ? index : -1;
    case esStringGrid:
      if (refs.string_grid == nullptr) return -1;
      return entry != nullptr ? StringGridColumnNamed(*refs.string_grid, *entry) : index;
    default:
      return -1;
  }
}

std::string TextColumnName(const TTabulaSourceRefs& refs, int number) {
  if (refs.kind == esListView && refs.list_view != nullptr) return refs.list_view->Column(number).Caption;
  // StringGridColumnNamed reads this form back: column 3 becomes "Field3", which parses to 3
  // again.
  if (refs.kind == esStringGrid) return "Field" + std::to_string(number);
  return {};
}

std::string TextColumnCaption(const TTabulaSourceRefs& refs, int number, int caption_row) {
  if (refs.kind == esListView && refs.list_view != nullptr) return refs.list_view->Column(number).Caption;
  if (refs.kind != esStringGrid || refs.string_grid == nullptr) return {};
  // Tested before the cell is read, so that a negative row does not reach Cell.
  if (caption_row < 0) return "ColNo_" + std::to_string(number);
  // A caption row outside the grid has no text.
  if (caption_row >= refs.string_grid->RowCount()) return {};
  return refs.string_grid->Cell(number, caption_row);
}

int ControlColumnWidth(const TTabulaSourceRefs& refs, int number) {
  int pixels = 0;
  int x_width = 0;
  if (refs.kind == esListView && refs.list_view != nullptr) {
    pixels = refs.list_view->Column(number).Width;
    x_width = ListViewTextWidth(refs.list_view, "X");
  } else if (refs.kind == esDBGrid && refs.db_grid != nullptr) {
    pixels = refs.db_grid->Column(number).Width();
    x_width = refs.db_grid->Canvas().TextWidth("X");
  } else if (refs.kind == esStringGrid && refs.string_grid != nullptr) {
    pixels = refs.string_grid->ColWidth(number);
    x_width = refs.string_grid->Canvas().TextWidth("X");
  }
  // x_width is still 0 when the kind has no control or the control is missing, so this test covers
  // those cases as well as the division by zero. The division drops the remainder: 100 pixels at 8
  // per "X" give 12.
  return x_width > 0 ? pixels / x_width : 0;
}

TTabulaColType GuessedTextColumnType(const TTabulaSourceRefs& refs, int number, std::string_view boolean_true,
                                     std::string_view boolean_false) {
  if (refs.kind == esListView) {
    if (refs.list_view == nullptr || refs.list_view->ItemCount() == 0) return ectInteger;
    return ColTypeOfText(refs.list_view->Item(0).ColumnText(number), boolean_true, boolean_false);
  }
  if (refs.kind == esStringGrid && refs.string_grid != nullptr && refs.string_grid->RowCount() > 0) {
    // Reads the same current row as SourceColumnText, so the guess depends on where the grid
    // stands at the time of the call.
    return ColTypeOfText(refs.string_grid->Cell(number, refs.string_grid->Row()), boolean_true, boolean_false);
  }
  return ectString;
}

}  // namespace orvelle::tabula
