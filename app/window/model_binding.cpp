/*
 * Supplies the control-specific halves of the bindings: each Bind packs four small functions into
 * a ValueBinding, which decides by comparison when to call them. The functions keep references to
 * the model's fields and plain pointers to the controls, so a bound field must stay at its
 * address. Combo boxes and check lists are compared and shown as whole values, items together with
 * the selection, and their helpers rebuild the items only when the texts differ.
 */
#include "app/window/model_binding.h"

#include <QSignalBlocker>

#include "app/window/qt_text.h"

namespace orvelle::app::window {
namespace {

// Joins items and selection into one value, so that a change of either makes Show refresh the
// combo box. ValueBinding compares it through the defaulted equality.
struct IndexedItems {
  std::vector<std::string> items;
  int index = -1;
  bool operator==(const IndexedItems &) const = default;
};

std::vector<std::string> ComboItems(const QComboBox &control) {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(control.count()));
  for (int i = 0; i < control.count(); ++i) items.push_back(FromQ(control.itemText(i)));
  return items;
}

// Leaving equal items alone also preserves the selection and typed text. A rebuild loses both, so
// callers set the text or index afterwards.
void ShowComboItems(QComboBox &control, const std::vector<std::string> &items) {
  if (ComboItems(control) == items) return;
  control.clear();
  for (const std::string &item : items) control.addItem(ToQ(item));
}

}  // namespace

// Order counts: two swapped items make the lists different, which is how a reordered list gets
// shown again.
bool SameValue(const CheckList &a, const CheckList &b) {
  if (a.item_index != b.item_index || a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (a.items[i].text != b.items[i].text || a.items[i].checked != b.items[i].checked) return false;
  }
  return true;
}

bool SameValue(const ComboText &a, const ComboText &b) { return a.items == b.items && a.text == b.text; }

void ModelBindings::Bind(QCheckBox *control, bool &value) {
  Add(std::make_unique<ValueBinding<bool>>(ValueBinding<bool>::Access{
      [&value] { return value; },
      [&value](const bool &now) { value = now; },
      [control] { return control->isChecked(); },
      [control](const bool &now) { control->setChecked(now); },
  }));
}

void ModelBindings::Bind(QLineEdit *control, std::string &value) {
  Add(std::make_unique<ValueBinding<std::string>>(ValueBinding<std::string>::Access{
      [&value] { return value; },
      [&value](const std::string &now) { value = now; },
      [control] { return FromQ(control->text()); },
      [control](const std::string &now) { control->setText(ToQ(now)); },
  }));
}

void ModelBindings::Bind(QComboBox *control, ComboText &value) {
  Add(std::make_unique<ValueBinding<ComboText>>(ValueBinding<ComboText>::Access{
      [&value] { return value; },
      [&value](const ComboText &now) { value.text = now.text; },
      [control] {
        return ComboText{ComboItems(*control), FromQ(control->currentText())};
      },
      [control](const ComboText &now) {
        // Items come first, because rebuilding them would wipe the text.
        ShowComboItems(*control, now.items);
        control->setCurrentText(ToQ(now.text));
      },
  }));
}

void ModelBindings::BindIndex(QComboBox *control, const std::vector<std::string> &items, int &index) {
  Add(std::make_unique<ValueBinding<IndexedItems>>(ValueBinding<IndexedItems>::Access{
      [&items, &index] {
        return IndexedItems{items, index};
      },
      [&index](const IndexedItems &now) { index = now.index; },
      [control] {
        return IndexedItems{ComboItems(*control), control->currentIndex()};
      },
      [control](const IndexedItems &now) {
        ShowComboItems(*control, now.items);
        // An index outside the items shows no selection: with 3 items, 5 becomes -1. Take then
        // compares against that -1, so the model keeps 5 until the user picks an entry.
        control->setCurrentIndex(now.index >= 0 && now.index < control->count() ? now.index : -1);
      },
  }));
}

void ModelBindings::Bind(QListWidget *control, CheckList &value) {
  // Read once, at binding time, so dragging must be enabled on the list before Bind is called.
  const Qt::ItemFlags extra = control->dragEnabled() ? Qt::ItemIsDragEnabled : Qt::ItemFlags{};
  Add(std::make_unique<ValueBinding<CheckList>>(ValueBinding<CheckList>::Access{
      [&value] { return value; },
      [&value](const CheckList &now) { value = now; },
      [control] { return ReadCheckList(*control); },
      [control, extra](const CheckList &now) { ShowCheckList(*control, now, extra); },
  }));
}

CheckList ReadCheckList(const QListWidget &control) {
  CheckList list;
  list.items.reserve(static_cast<size_t>(control.count()));
  for (int i = 0; i < control.count(); ++i) {
    const QListWidgetItem *item = control.item(i);
    // A partially checked item reads as unchecked.
    list.items.push_back({FromQ(item->text()), item->checkState() == Qt::Checked});
  }
  list.item_index = control.currentRow();
  return list;
}

void ShowCheckList(QListWidget &control, const CheckList &list, Qt::ItemFlags extra_flags) {
  // Setting check states and the current row would otherwise emit the list's change signals, as if
  // the user had acted.
  const QSignalBlocker blocker(control);
  const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | extra_flags;
  const bool same_texts = [&] {
    if (static_cast<size_t>(control.count()) != list.items.size()) return false;
    for (int i = 0; i < control.count(); ++i) {
      if (FromQ(control.item(i)->text()) != list.items[static_cast<size_t>(i)].text) return false;
    }
    return true;
  }();
  // Same texts: only the check states change, so the list keeps its scroll position.
  if (!same_texts) {
    // Deletes the old items, so no pointer to one may be kept across a call with changed texts.
    control.clear();
    for (const CheckItem &entry : list.items) {
      // Passing the list as parent appends the item and hands over its ownership.
      auto *item = new QListWidgetItem(ToQ(entry.text), &control);
      item->setFlags(flags);
    }
  }
  // Both lists have equal length by now. New items need this too, since Qt draws no check box
  // until a check state is set.
  for (int i = 0; i < control.count(); ++i) {
    control.item(i)->setCheckState(list.items[static_cast<size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
  }
  const int row = list.item_index >= 0 && list.item_index < control.count() ? list.item_index : -1;
  if (row < 0) {
    control.setCurrentRow(-1);
    // Current row and selection are separate states in Qt, so both are cleared.
    control.clearSelection();
  } else {
    control.setCurrentRow(row);
  }
}

}  // namespace orvelle::app::window
