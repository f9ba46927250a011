// TListView: the model of a report-style list view: captioned columns with pixel widths, items whose caption is
// the first column and whose sub-items fill the others, one selected item, and an update counter.
//
// Columns and items are values the list view owns; references to them stay valid until the next column or item
// is added or the lists are cleared. A list view has a canvas only when one is given (SetCanvas): without one,
// whoever measures its texts chooses a width per character of its own.
//
// Thread safety: one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/canvas.h"
#include "platform/rtl/component.h"

namespace orvelle::controls {

struct TListColumn {
  std::string Caption;
  int Width = 50;  // Pixels.
};

struct TListItem {
  std::string Caption;                 // The text of column 0.
  std::vector<std::string> SubItems;   // The texts of columns 1, 2, ... (fewer than the columns is allowed).

  // Caption for column 0, sub-item column - 1 for the others; "" for a column the item has no text for.
  std::string ColumnText(int column) const;
};

class TListView : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TListView", &rtl::Component::kClassInfo,
                                             &rtl::CreateInstance<TListView>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TListView(rtl::Component* owner = nullptr) : rtl::Component(owner) {}

  // ---- Columns
  TListColumn& AddColumn(std::string caption, int width = 50);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // Raises rtl::EListError "List index out of bounds (%d)" outside 0 .. ColumnCount() - 1.
  TListColumn& Column(int index);
  const TListColumn& Column(int index) const;

  // ---- Items
  TListItem& AddItem(std::string caption, std::vector<std::string> sub_items = {});
  int ItemCount() const { return static_cast<int>(items_.size()); }
  // Raises rtl::EListError "List index out of bounds (%d)" outside 0 .. ItemCount() - 1.
  TListItem& Item(int index);
  const TListItem& Item(int index) const;
  void ClearItems();

  // The selected item's index, -1 when none. Selecting an index outside the items selects none.
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);

  // Nested update brackets (a painting control would hold back its repaints meanwhile).
  void BeginUpdate() { ++update_count_; }
  // REQUIRES: a BeginUpdate is open.
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // The canvas, or null when none was given.
  const TCanvas* Canvas() const { return canvas_.get(); }
  void SetCanvas(std::unique_ptr<TCanvas> canvas) { canvas_ = std::move(canvas); }

 private:
  std::vector<TListColumn> columns_;  // In display order.
  std::vector<TListItem> items_;      // In display order.
  int item_index_ = -1;               // Selected item, -1 none.
  int update_count_ = 0;              // Open BeginUpdate brackets.
  std::unique_ptr<TCanvas> canvas_;   // Null: the list view has none.
};

}  // namespace orvelle::controls
