/*
 * Keeps the columns, items and selection of a list view as plain values. Access by index is
 * checked and raises on a bad index, while reading a column's text and selecting an item tolerate
 * one.
 */
#include "platform/controls/list_view.h"

#include <cassert>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace orvelle::controls {
namespace {

void CheckIndex(int index, int count) {
  if (index < 0 || index >= count) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
}

}  // namespace

std::string TListItem::ColumnText(int column) const {
  if (column == 0) return Caption;
  // Column 0 is the caption, so column n reads sub-item n - 1. With two sub-items, column 2 is the
  // last with a text and column 3 gives "".
  if (column < 1 || column > static_cast<int>(SubItems.size())) return {};
  return SubItems[static_cast<std::size_t>(column - 1)];
}

TListColumn& TListView::AddColumn(std::string caption, int width) {
  columns_.push_back({std::move(caption), width});
  return columns_.back();
}

TListColumn& TListView::Column(int index) {
  CheckIndex(index, ColumnCount());
  return columns_[static_cast<std::size_t>(index)];
}

const TListColumn& TListView::Column(int index) const {
  CheckIndex(index, ColumnCount());
  return columns_[static_cast<std::size_t>(index)];
}

TListItem& TListView::AddItem(std::string caption, std::vector<std::string> sub_items) {
  items_.push_back({std::move(caption), std::move(sub_items)});
  return items_.back();
}

TListItem& TListView::Item(int index) {
  CheckIndex(index, ItemCount());
  return items_[static_cast<std::size_t>(index)];
}

const TListItem& TListView::Item(int index) const {
  CheckIndex(index, ItemCount());
  return items_[static_cast<std::size_t>(index)];
}

void TListView::ClearItems() {
  items_.clear();
  // The old index would point at an item that no longer exists.
  item_index_ = -1;
}

void TListView::SetItemIndex(int index) { item_index_ = index >= 0 && index < ItemCount() ? index : -1; }

void TListView::EndUpdate() {
  assert(update_count_ > 0);
  // Where assert is compiled out, this test keeps an unmatched call from driving the counter below
  // zero.
  if (update_count_ > 0) --update_count_;
}

}  // namespace orvelle::controls
