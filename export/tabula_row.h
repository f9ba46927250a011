// TTabulaRow and TTabulaCol: the cells of the record being exported, one per exported column, in column order.
//
// Cell i belongs to column i of the exporter's column collection; the record loop stores each column's text in
// its own cell, so two columns of the same name keep their own values. The name index (cell names without case,
// sorted) serves SetValue and ColByName, which address the first cell of a name.
//
// Thread safety: used by the thread that runs the export.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/variant.h"

namespace orvelle::tabula {

class TTabulaRow;
class TTabulaColumns;
class TTabulaFormats;

class TTabulaCol {
 public:
  explicit TTabulaCol(TTabulaRow* row) : row_(row) {}
  TTabulaCol(const TTabulaCol&) = delete;
  TTabulaCol& operator=(const TTabulaCol&) = delete;

  TTabulaRow* Row() const { return row_; }
  std::string Name;           // The column's name without leading and trailing bytes <= 32.
  std::string Value;          // The cell's formatted text.
  int ColumnIndex = -1;       // Index of the column in the exporter's collection.
  rtl::Variant Data;          // The cell's raw value.

 private:
  TTabulaRow* row_;  // Borrowed: the row holding the cell.
};

class TTabulaRow {
 public:
  // `columns` and `formats` are the exporter's (borrowed).
  TTabulaRow(TTabulaColumns* columns, TTabulaFormats* formats) : columns_(columns), formats_(formats) {}
  TTabulaRow(const TTabulaRow&) = delete;
  TTabulaRow& operator=(const TTabulaRow&) = delete;

  int Count() const { return static_cast<int>(cells_.size()); }
  // REQUIRES: 0 <= index < Count() (raises EListError otherwise).
  TTabulaCol& Get(int index) const;
  TTabulaCol& operator[](int index) const { return Get(index); }
  TTabulaCol& First() const { return Get(0); }
  TTabulaCol& Last() const { return Get(Count() - 1); }

  // Appends a cell named `name` (trimmed) for column `column_index` and returns it; the name index is not touched.
  TTabulaCol& Add(std::string_view name, int column_index);
  // Frees every cell and empties the name index.
  void Clear();
  void Delete(int index);
  int IndexOf(const TTabulaCol* cell) const;

  // Name index: adds `name` with the cell position `index`; SortIndex orders it (without case).
  void AddIndexName(std::string_view name, int index);
  void SortIndex();

  // Sets value and data of the first cell (by the name index) named `name`, without case; an unknown name
  // changes nothing.
  void SetValue(std::string_view name, std::string_view value, const rtl::Variant& data);
  // Sets value and data of cell `index` directly.
  void SetCell(int index, std::string value, rtl::Variant data);
  // Exchanges value and data of cell `index` with `value` and `data`: the cell takes the new ones, the caller gets
  // the old ones back (their room serves the next cell it fills).
  void ExchangeCell(int index, std::string& value, rtl::Variant& data);
  // Every cell's value becomes ""; the data stay.
  void ClearValues();
  // The first cell in row order named `name` (ASCII case ignored), or null.
  TTabulaCol* ColByName(std::string_view name) const;

  TTabulaColumns* Columns() const { return columns_; }
  TTabulaFormats* Formats() const { return formats_; }

 private:
  std::vector<std::unique_ptr<TTabulaCol>> cells_;   // Owned cells in column order.
  std::vector<std::pair<std::string, int>> index_;   // Cell names with their positions, sorted by SortIndex.
  TTabulaColumns* columns_;                          // Borrowed.
  TTabulaFormats* formats_;                          // Borrowed.
};

}  // namespace orvelle::tabula
