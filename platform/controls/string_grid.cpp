/*
 * Stores a grid of texts row by row, with a width per column, a number of fixed rows and a current
 * row. Every change of size goes through Reshape, which keeps these parts in step. Access outside
 * the grid raises EInvalidGridOperation.
 */
#include "platform/controls/string_grid.h"

#include <algorithm>

namespace orvelle::controls {
namespace {

[[noreturn]] void RaiseOutOfRange() { throw EInvalidGridOperation("Grid index out of range"); }

}  // namespace

TStringGrid::TStringGrid(rtl::Component* owner) : rtl::Component(owner) {
  Reshape(5, 5);
  // Set after Reshape, which limits the fixed rows to the row count.
  fixed_rows_ = 1;
  row_ = 1;
}

void TStringGrid::Reshape(int cols, int rows) {
  col_count_ = std::max(cols, 0);
  row_count_ = std::max(rows, 0);
  cells_.resize(static_cast<std::size_t>(row_count_));
  // Runs over new and old rows alike, so every row has col_count_ cells. Texts inside the new size
  // survive, those outside are dropped.
  for (auto& row : cells_) row.resize(static_cast<std::size_t>(col_count_));
  col_widths_.resize(static_cast<std::size_t>(col_count_), kDefaultColWidth);
  // Must precede KeepRowInside, which relies on the fixed rows being within the row count.
  fixed_rows_ = std::min(fixed_rows_, row_count_);
  KeepRowInside();
}

void TStringGrid::KeepRowInside() {
  if (row_ >= fixed_rows_ && row_ < row_count_) return;
  // Falls back to the first row below the fixed ones: shrinking from 5 rows to 3 with one fixed
  // moves row 4 to row 1. If all rows are fixed it takes the last, or 0 in an empty grid.
  row_ = fixed_rows_ < row_count_ ? fixed_rows_ : std::max(row_count_ - 1, 0);
}

void TStringGrid::SetColCount(int value) { Reshape(value, row_count_); }

void TStringGrid::SetRowCount(int value) { Reshape(col_count_, value); }

void TStringGrid::SetFixedRows(int value) {
  fixed_rows_ = std::clamp(value, 0, row_count_);
  KeepRowInside();
}

void TStringGrid::SetRow(int value) {
  // Fixed rows are accepted here, but the next resize or SetFixedRows moves the current row out of
  // them when other rows exist.
  if (value < 0 || value >= row_count_) RaiseOutOfRange();
  row_ = value;
}

void TStringGrid::CheckCell(int col, int row) const {
  if (col < 0 || col >= col_count_ || row < 0 || row >= row_count_) RaiseOutOfRange();
}

const std::string& TStringGrid::Cell(int col, int row) const {
  CheckCell(col, row);
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void TStringGrid::SetCell(int col, int row, std::string text) {
  CheckCell(col, row);
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
}

int TStringGrid::ColWidth(int col) const {
  if (col < 0 || col >= col_count_) RaiseOutOfRange();
  return col_widths_[static_cast<std::size_t>(col)];
}

void TStringGrid::SetColWidth(int col, int pixels) {
  if (col < 0 || col >= col_count_) RaiseOutOfRange();
  col_widths_[static_cast<std::size_t>(col)] = pixels;
}

}  // namespace orvelle::controls
