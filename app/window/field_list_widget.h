// FieldListWidget: the field list of an export page ("Folgende Felder exportieren"), a list of check boxes whose
// items the user reorders by dragging one item inside the list.
//
// The rules belong to the controller: while dragging, the row under the mouse (-1 below the last item) goes to the
// drag-over rule, which answers whether a drop there is accepted; a drop asks the same rule for the drop's row and,
// when accepted, runs the drop action (which moves the selected item in the model). The list itself moves nothing:
// the page shows the model again afterwards. Only drags of this list's own rows are taken (kDragMimeType holding
// the list's object name).
//
// Main thread only.
#pragma once

#include <QListWidget>
#include <functional>

class QMimeData;

namespace orvelle::app::window {

class FieldListWidget : public QListWidget {
  Q_OBJECT

 public:
  // The drag data's type; its bytes are the list's object name (UTF-8).
  static constexpr const char *kDragMimeType = "application/x-orvelle-field-row";

  explicit FieldListWidget(QWidget *parent = nullptr);

  // `over` answers whether a drop onto a row (-1: none) is accepted; `drop` carries out an accepted drop.
  void SetDragRules(std::function<bool(int row)> over, std::function<void()> drop);

  // New drag data for a drag from this list (the caller owns it).
  QMimeData *NewDragData() const;

 protected:
  void startDrag(Qt::DropActions supported_actions) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  bool OwnDrag(const QMimeData *data) const;
  int RowAt(const QPoint &position) const;

  std::function<bool(int)> over_;  // The drag-over rule; empty: nothing accepted.
  std::function<void()> drop_;     // The drop action.
};

}  // namespace orvelle::app::window
