/*
 * Holds the cells of one record and fills them by position or by name. SetCell and ExchangeCell go
 * by position, while SetValue runs a binary search on the name index, so SortIndex must follow the
 * last AddIndexName before SetValue is used. ColByName scans the cells and needs no index.
 */
#include "export/tabula_row.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace orvelle::tabula {

TTabulaCol& TTabulaRow::Get(int index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return *cells_[static_cast<std::size_t>(index)];
}

TTabulaCol& TTabulaRow::Add(std::string_view name, int column_index) {
  auto cell = std::make_unique<TTabulaCol>(this);
  cell->Name = rtl::Trim(name);
  cell->ColumnIndex = column_index;
  cells_.push_back(std::move(cell));
  return *cells_.back();
}

void TTabulaRow::Clear() {
  while (!cells_.empty()) cells_.pop_back();
  index_.clear();
}

void TTabulaRow::Delete(int index) {
  // Called only for its range check, which raises before erase could get an invalid iterator.
  Get(index);
  cells_.erase(cells_.begin() + index);
}

int TTabulaRow::IndexOf(const TTabulaCol* cell) const {
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].get() == cell) return static_cast<int>(i);
  }
  return -1;
}

void TTabulaRow::AddIndexName(std::string_view name, int index) { index_.emplace_back(std::string(name), index); }

void TTabulaRow::SortIndex() {
  // Stable, so equal names keep the order in which they were added: with ("Id", 0) and ("ID", 3),
  // SetValue finds position 0.
  std::stable_sort(index_.begin(), index_.end(),
                   [](const auto& a, const auto& b) { return rtl::AnsiCompareText(a.first, b.first) < 0; });
}

void TTabulaRow::SetValue(std::string_view name, std::string_view value, const rtl::Variant& data) {
  const auto it = std::lower_bound(index_.begin(), index_.end(), name, [](const auto& entry, std::string_view n) {
    return rtl::AnsiCompareText(entry.first, n) < 0;
  });
  // lower_bound gives the first entry not less than the name, which may be a greater one, so
  // equality is tested separately.
  if (it == index_.end() || rtl::AnsiCompareText(it->first, name) != 0) return;
  // The index holds plain positions; one outside the row is ignored here, where Get would raise.
  if (it->second < 0 || it->second >= Count()) return;
  TTabulaCol& cell = *cells_[static_cast<std::size_t>(it->second)];
  cell.Value = std::string(value);
  cell.Data = data;
}

void TTabulaRow::SetCell(int index, std::string value, rtl::Variant data) {
  TTabulaCol& cell = Get(index);
  cell.Value = std::move(value);
  cell.Data = std::move(data);
}

void TTabulaRow::ExchangeCell(int index, std::string& value, rtl::Variant& data) {
  TTabulaCol& cell = Get(index);
  // Swapping moves the buffers without copying the text.
  cell.Value.swap(value);
  cell.Data.swap(data);
}

void TTabulaRow::ClearValues() {
  for (auto& c : cells_) c->Value.clear();
}

TTabulaCol* TTabulaRow::ColByName(std::string_view name) const {
  for (const auto& c : cells_) {
    if (rtl::SameText(c->Name, name)) return c.get();
  }
  return nullptr;
}

}  // namespace orvelle::tabula
