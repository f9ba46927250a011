/*
 * Lets the user drag a list row, while handlers from outside hold the rules: over_ says whether a
 * row may take the drop, and drop_ carries it out. startDrag marks the data with the list's object
 * name, and the enter, move and drop events check that mark. Until SetDragRules supplies over_,
 * moves and drops are refused.
 */
#include "app/window/field_list_widget.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace orvelle::app::window {

FieldListWidget::FieldListWidget(QWidget *parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setDropIndicatorShown(false);
}

void FieldListWidget::SetDragRules(std::function<bool(int row)> over, std::function<void()> drop) {
  over_ = std::move(over);
  drop_ = std::move(drop);
}

QMimeData *FieldListWidget::NewDragData() const {
  auto *data = new QMimeData;
  // The object name tells lists apart, so lists that must not take each other's rows need
  // different names.
  data->setData(kDragMimeType, objectName().toUtf8());
  return data;
}

void FieldListWidget::startDrag(Qt::DropActions supported_actions) {
  (void)supported_actions;
  if (currentRow() < 0) return;
  // Qt deletes the drag when it ends. Whatever the drop's answer, nothing is removed here: an accepted drop has
  // moved the item in the model already.
  auto *drag = new QDrag(this);
  drag->setMimeData(NewDragData());
  drag->exec(Qt::MoveAction, Qt::MoveAction);
}

bool FieldListWidget::OwnDrag(const QMimeData *data) const {
  return data != nullptr && data->hasFormat(kDragMimeType) && data->data(kDragMimeType) == objectName().toUtf8();
}

int FieldListWidget::RowAt(const QPoint &position) const {
  const QModelIndex index = indexAt(position);
  // The empty space below the last row gives -1, so over_ must expect it.
  return index.isValid() ? index.row() : -1;
}

void FieldListWidget::dragEnterEvent(QDragEnterEvent *event) {
  if (!OwnDrag(event->mimeData())) {
    event->ignore();
    return;
  }
  // over_ is not asked yet: Qt sends no move events after a refused enter, so rows further on
  // could not be reached.
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void FieldListWidget::dragMoveEvent(QDragMoveEvent *event) {
  const QPoint position = event->position().toPoint();
  if (!OwnDrag(event->mimeData()) || !over_ || !over_(RowAt(position))) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
  // Near the top or bottom edge the list scrolls, so rows out of sight can be reached.
  const QRect area = viewport()->rect();
  const int margin = autoScrollMargin();
  // With a margin of 16 and a height of 200 (bottom is 199), y below 16 or above 183 scrolls. A
  // refused position has returned already and starts no scrolling.
  if (hasAutoScroll() && (position.y() < area.top() + margin || position.y() > area.bottom() - margin)) {
    startAutoScroll();
  }
}

void FieldListWidget::dragLeaveEvent(QDragLeaveEvent *event) {
  stopAutoScroll();
  event->accept();
}

void FieldListWidget::dropEvent(QDropEvent *event) {
  stopAutoScroll();
  // drop_ takes no row, so this last call of over_ is what tells the handlers where the drop
  // lands.
  if (!OwnDrag(event->mimeData()) || !over_ || !over_(RowAt(event->position().toPoint()))) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
  if (drop_) drop_();
}

}  // namespace orvelle::app::window
