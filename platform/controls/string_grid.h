// TStringGrid: the model of a grid of texts: ColCount x RowCount cells, the first FixedRows rows fixed (captions
// and the like), pixel widths per column, a current row, and a canvas that measures texts.
//
// Geometry: cells are addressed (column, row), both from 0. Changing ColCount or RowCount keeps the cells that stay
// inside and gives new cells the empty text. FixedRows stays within 0 .. RowCount; Row stays within 0 ..
// RowCount - 1 (0 when there are no rows) and moves to the first non-fixed row whenever the grid changes shape so
// that it would stand on a fixed row or outside.
//
// Thread safety: one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/canvas.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::controls {

// A cell, row or column index outside the grid.
class EInvalidGridOperation : public rtl::Exception {
  using rtl::Exception::Exception;
};

class TStringGrid : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TStringGrid", &rtl::Component::kClassInfo,
                                             &rtl::CreateInstance<TStringGrid>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  static constexpr int kDefaultColWidth = 64;  // Pixels.

  // 5 columns, 5 rows, 1 fixed row, standing on row 1.
  explicit TStringGrid(rtl::Component* owner = nullptr);

  int ColCount() const { return col_count_; }
  void SetColCount(int value);
  int RowCount() const { return row_count_; }
  void SetRowCount(int value);
  int FixedRows() const { return fixed_rows_; }
  void SetFixedRows(int value);

  // The current row.
  int Row() const { return row_; }
  // Raises EInvalidGridOperation "Grid index out of range" outside 0 .. RowCount() - 1.
  void SetRow(int value);

  // Raise EInvalidGridOperation "Grid index out of range" for a cell outside the grid.
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);

  // A column's width in pixels (kDefaultColWidth until set). Raises as Cell for a column outside the grid.
  int ColWidth(int col) const;
  void SetColWidth(int col, int pixels);

  TCanvas& Canvas() { return canvas_; }
  const TCanvas& Canvas() const { return canvas_; }

 private:
  void CheckCell(int col, int row) const;
  void Reshape(int cols, int rows);
  void KeepRowInside();

  int col_count_ = 0;                          // Columns.
  int row_count_ = 0;                          // Rows, fixed ones included.
  int fixed_rows_ = 0;                         // Leading rows that are fixed.
  int row_ = 0;                                // The current row.
  std::vector<std::vector<std::string>> cells_;  // cells_[row][col].
  std::vector<int> col_widths_;                // Pixels per column.
  TCanvas canvas_;                             // Measures the grid's texts.
};

}  // namespace orvelle::controls
