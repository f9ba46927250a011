// Reordering a field list by dragging: synthesized drag events on the list's viewport go through the controller's
// rules (a drop onto another row moves the selected item there; onto the selected row, below the last item or from
// elsewhere it is refused).
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <memory>
#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/window/field_list_widget.h"
#include "app/window/tests/support/window_harness.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kFieldDragEnvironment = testing::RegisterWindowEnvironment();

constexpr int kBelowLastItem = -1;

struct DragCase {
  const char *name;
  TransactionKind kind = TransactionKind::Sell;
  int selected = 0;                  // The row the user selects before dragging.
  int target = 0;                    // The row the drag moves over and drops onto (kBelowLastItem: empty space).
  const char *source = nullptr;      // The list the drag data names; null: the list itself.
  bool accepted = false;             // The drag-over and the drop are accepted.
  std::vector<std::string> order{};  // The items afterwards (first letters of the texts).
  int selected_after = 0;            // The selected row afterwards.
};

// Five fields; "C" is not exported, so the check states are seen to move with their items.
CheckList FiveFields() {
  CheckList list;
  for (const char *name : {"A", "B", "C", "D", "E"}) {
    list.items.push_back({std::string(name) + " (" + name + ")", std::string(name) != "C"});
  }
  return list;
}

std::vector<std::string> Order(const QListWidget &list) {
  std::vector<std::string> order;
  for (int i = 0; i < list.count(); ++i) {
    const std::string text = list.item(i)->text().toStdString();
    order.push_back(text.substr(0, 1));
    EXPECT_EQ(list.item(i)->checkState() == Qt::Checked, text[0] != 'C') << text;
  }
  return order;
}

TEST(FieldDrag, DropsFollowTheControllersRules) {
  const std::vector<DragCase> cases = {
      {.name = "down onto a later row",
       .selected = 1,
       .target = 3,
       .accepted = true,
       .order = {"A", "C", "D", "B", "E"},
       .selected_after = 3},
      {.name = "up onto the first row",
       .selected = 3,
       .target = 0,
       .accepted = true,
       .order = {"D", "A", "B", "C", "E"},
       .selected_after = 0},
      {.name = "onto the last row",
       .selected = 0,
       .target = 4,
       .accepted = true,
       .order = {"B", "C", "D", "E", "A"},
       .selected_after = 4},
      {.name = "onto the selected row",
       .selected = 2,
       .target = 2,
       .accepted = false,
       .order = {"A", "B", "C", "D", "E"},
       .selected_after = 2},
      {.name = "below the last item",
       .selected = 1,
       .target = kBelowLastItem,
       .accepted = false,
       .order = {"A", "B", "C", "D", "E"},
       .selected_after = 1},
      {.name = "purchases: up onto a row",
       .kind = TransactionKind::Buy,
       .selected = 4,
       .target = 1,
       .accepted = true,
       .order = {"A", "E", "B", "C", "D"},
       .selected_after = 1},
      {.name = "purchases: below the last item",
       .kind = TransactionKind::Buy,
       .selected = 0,
       .target = kBelowLastItem,
       .accepted = false,
       .order = {"A", "B", "C", "D", "E"},
       .selected_after = 0},
      {.name = "a drag from the other page's list",
       .selected = 1,
       .target = 3,
       .source = "LbxFieldsBuy",
       .accepted = false,
       .order = {"A", "B", "C", "D", "E"},
       .selected_after = 1},
  };
  for (const DragCase &c : cases) {
    SCOPED_TRACE(c.name);
    testing::WindowHarness harness;
    TFrmMainWindow &window = harness.Create();
    const bool sell = c.kind == TransactionKind::Sell;
    harness.Model().Page(c.kind).LbxFields = FiveFields();
    window.Forward([&] {
      harness.Form().NavBarLinkClick(
          static_cast<int>(sell ? MainPage::TabExportPreferences : MainPage::TabExportPreferencesBuy));
    });
    window.show();
    FieldListWidget *list = harness.Find<FieldListWidget>(sell ? "LbxFieldsSell" : "LbxFieldsBuy");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    QApplication::processEvents();
    list->doItemsLayout();
    ASSERT_EQ(list->count(), 5);
    list->setCurrentRow(c.selected);  // the user presses the item the drag starts from

    QPoint position;
    if (c.target == kBelowLastItem) {
      const QRect last = list->visualItemRect(list->item(4));
      position = QPoint(last.center().x(), last.bottom() + 10);
      ASSERT_LT(position.y(), list->viewport()->height()) << "no empty space below the last item";
    } else {
      position = list->visualItemRect(list->item(c.target)).center();
    }
    ASSERT_EQ(list->indexAt(position).row(), c.target == kBelowLastItem ? -1 : c.target);

    std::unique_ptr<QMimeData> data(list->NewDragData());
    if (c.source != nullptr) data->setData(FieldListWidget::kDragMimeType, c.source);
    // Qt delivers moves and the drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.source == nullptr);
    QDragMoveEvent move(position, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QApplication::sendEvent(list->viewport(), &move);
    EXPECT_EQ(move.isAccepted(), c.accepted);
    EXPECT_EQ(harness.Model().FDragDropIndex, c.accepted ? c.target : -1);

    QDropEvent drop(QPointF(position), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(list->viewport(), &drop);
    EXPECT_EQ(drop.isAccepted(), c.accepted);

    EXPECT_EQ(Order(*list), c.order);
    EXPECT_EQ(list->currentRow(), c.selected_after);
    window.SyncToModel();
    const CheckList &model = harness.Model().Page(c.kind).LbxFields;
    ASSERT_EQ(model.items.size(), c.order.size());
    for (size_t i = 0; i < c.order.size(); ++i) EXPECT_EQ(model.items[i].text.substr(0, 1), c.order[i]);
    EXPECT_EQ(model.item_index, c.selected_after);
    EXPECT_EQ(harness.Model().FDragDropIndex, -1);
    window.hide();
  }
}

}  // namespace
}  // namespace orvelle::app::window
