/*
 * Shows one field of a dataset as a single-column table and keeps the table's current row and the
 * dataset's active row together. Keys, wheel and clicks become dataset moves through the model,
 * and the model's signals bring the resulting row back to the view. Typing goes through a delegate
 * that puts the record into edit mode first and writes the text back on commit. Bind has to run
 * before any of this works; until then the model pointer is null and the methods that need it
 * check for that.
 */
#include "app/window/account_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>
#include <exception>

#include "app/util/grid_texts.h"
#include "app/window/account_grid_model.h"
#include "app/window/qt_text.h"
#include "platform/data/dataset.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::app::window {
namespace {

constexpr int kColumnWidth = 150;
constexpr int kColumnMinimumWidth = 50;

// The cell editor: a line edit of at most kMaxNameLength characters. The user's first change puts the record into
// edit mode; an untouched editor writes nothing, and the record's value never overwrites what the user typed.
class AccountDelegate : public QStyledItemDelegate {
 public:
  AccountDelegate(AccountGridModel &model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem & /*option*/,
                        const QModelIndex & /*index*/) const override {
    auto *editor = new QLineEdit(parent);
    editor->setObjectName("EdtGrdAccountsEditor");
    editor->setFrame(false);
    editor->setMaxLength(AccountGrid::kMaxNameLength);
    // textEdited fires for the user's changes only, not for setText. When the model refuses the
    // edit or throws, the modified flag is cleared, so setModelData later writes nothing. The
    // exception is handled here because it must not travel through Qt's signal delivery.
    QObject::connect(editor, &QLineEdit::textEdited, editor, [this, editor] {
      try {
        if (!model_.BeginEdit()) editor->setModified(false);
      } catch (...) {
        editor->setModified(false);
        rtl::HandleException(std::current_exception());
      }
    });
    return editor;
  }

  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (line == nullptr || line->isModified()) return;
    // setText also resets the modified flag, so a freshly loaded value counts as untouched.
    line->setText(index.data(Qt::EditRole).toString());
  }

  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (line == nullptr || !line->isModified()) return;
    // The flag is cleared only when the model took the value; after a refusal the text still
    // counts as the user's change.
    if (model->setData(index, line->text(), Qt::EditRole)) line->setModified(false);
  }

 private:
  AccountGridModel &model_;  // Borrowed: the grid's model.
};

}  // namespace

AccountGrid::AccountGrid(QWidget *parent) : QTableView(parent) {
  setSortingEnabled(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  QHeaderView *columns = horizontalHeader();
  columns->setSectionsMovable(false);
  columns->setSectionsClickable(false);
  columns->setSortIndicatorShown(false);
  columns->setMinimumSectionSize(kColumnMinimumWidth);
  columns->setSectionResizeMode(QHeaderView::Fixed);
  columns->setDefaultSectionSize(kColumnWidth);
  columns->setStretchLastSection(false);
  QHeaderView *rows = verticalHeader();
  rows->setSectionsMovable(false);
  rows->setSectionsClickable(false);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(fontMetrics().height() + 6);
  rows->setFixedWidth(16);
  // A child of the viewport, which deletes it. It lies over the rows area, so it lets mouse events
  // through to the table.
  empty_label_ = new QLabel(ToQ(TranslateGridText("Grid", "<No data to display>")), viewport());
  empty_label_->setObjectName("LblGrdAccountsEmpty");
  empty_label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  empty_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  empty_label_->setForegroundRole(QPalette::PlaceholderText);
}

AccountGrid::~AccountGrid() {
  // The view lets go of the model before the model goes.
  setModel(nullptr);
}

// The view must drop the old model first, because the assignment to model_ destroys it. The
// signals report only later changes, so the last three calls bring visible rows, current row and
// empty label up to date by hand.
void AccountGrid::Bind(data::TDataSource *source, const std::string &field_name, const QString &title) {
  setModel(nullptr);
  model_ = std::make_unique<AccountGridModel>(source, field_name, title);
  // The view does not take ownership of a delegate; the grid as its parent frees it.
  setItemDelegate(new AccountDelegate(*model_, this));
  connect(model_.get(), &AccountGridModel::ActiveRowChanged, this, &AccountGrid::FollowDataSet);
  connect(model_.get(), &AccountGridModel::CommitRequested, this, &AccountGrid::CommitEditor);
  connect(model_.get(), &QAbstractItemModel::modelReset, this, &AccountGrid::UpdateEmptyLabel);
  setModel(model_.get());
  horizontalHeader()->resizeSection(0, kColumnWidth);
  UpdateVisibleRows();
  FollowDataSet(model_->ActiveRow());
  UpdateEmptyLabel();
}

void AccountGrid::SetEditable(bool editable) {
  if (model_ == nullptr) return;
  // The open text is written while the model is still editable.
  if (!editable) CommitEditor();
  model_->SetEditable(editable);
}

// Writes a changed cell editor back without closing it. commitData leads to the delegate's
// setModelData, so an untouched editor or no editor at all does nothing.
void AccountGrid::CommitEditor() {
  const QModelIndex current = currentIndex();
  // indexWidget() is also the open editor of that cell.
  auto *line = qobject_cast<QLineEdit *>(current.isValid() ? indexWidget(current) : nullptr);
  if (line == nullptr || !line->isModified()) return;
  commitData(line);
}

// Moves the view to the dataset's row. setCurrentIndex calls currentChanged before it returns, and
// following_ keeps that call from moving the dataset in turn. A negative row clears the current
// cell.
void AccountGrid::FollowDataSet(int row) {
  following_ = true;
  if (row < 0 || model_ == nullptr) {
    setCurrentIndex(QModelIndex());
  } else {
    const QModelIndex index = model_->index(row, 0);
    if (currentIndex() != index) setCurrentIndex(index);
    // Set even when the current index was right already, since the selection can differ from it.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  following_ = false;
}

// Reached when the view itself changes the row, for example by a click. Rows set by FollowDataSet
// and changes within the active row need no move.
void AccountGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTableView::currentChanged(current, previous);
  if (following_ || model_ == nullptr || !current.isValid()) return;
  if (current.row() == model_->ActiveRow()) return;
  const int row = current.row();
  Move([this, row] { model_->MoveToRow(row); });
}

// While a cell is being edited, the base class gets the keys. Otherwise the navigation keys move
// the dataset, not the view, and the view follows afterwards. Insert and Ctrl+Delete only emit a
// request; the owner decides what happens.
void AccountGrid::keyPressEvent(QKeyEvent *event) {
  if (model_ == nullptr || state() == QAbstractItemView::EditingState) {
    QTableView::keyPressEvent(event);
    return;
  }
  const bool control = event->modifiers().testFlag(Qt::ControlModifier);
  const int page = model_->VisibleRows();
  switch (event->key()) {
    case Qt::Key_Up:
      Move([this] { model_->MoveBy(-1); });
      break;
    case Qt::Key_Down:
      Move([this] { model_->MoveBy(1); });
      break;
    case Qt::Key_PageUp:
      Move([this, page] { model_->MoveBy(-page); });
      break;
    case Qt::Key_PageDown:
      Move([this, page] { model_->MoveBy(page); });
      break;
    case Qt::Key_Insert:
      emit InsertRequested();
      break;
    case Qt::Key_Delete:
      // Delete without Ctrl is left to the base class, so a record is never requested for deletion
      // by that key alone.
      if (!control) {
        QTableView::keyPressEvent(event);
        return;
      }
      emit DeleteRequested();
      break;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (!control) {
        QTableView::keyPressEvent(event);
        return;
      }
      // Capturing the event pointer is fine because Move runs the function before it returns.
      Move([this, event] {
        data::TDataSet *dataset = model_->DataSet();
        if (dataset == nullptr) return;
        if (event->key() == Qt::Key_Home) {
          dataset->First();
        } else {
          dataset->Last();
        }
      });
      break;
    default:
      QTableView::keyPressEvent(event);
      return;
  }
  event->accept();
}

void AccountGrid::wheelEvent(QWheelEvent *event) {
  if (model_ == nullptr) return;
  // An ordinary wheel notch is 120 units and positive means away from the user, hence the minus:
  // 240 gives 2 steps and MoveBy(-2), two records up.
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) Move([this, steps] { model_->MoveBy(-steps); });
  event->accept();
}

void AccountGrid::resizeEvent(QResizeEvent *event) {
  QTableView::resizeEvent(event);
  UpdateVisibleRows();
  empty_label_->setGeometry(0, 4, viewport()->width(), fontMetrics().height() + 4);
}

// Tells the model how many whole rows fit, which is also the Page Up and Page Down distance. With
// a height of 200, a frame of 1, a header of 22 and rows of 22, it is (200 - 2 - 22) / 22 = 8. The
// result is at least 1, so a tiny grid still pages.
void AccountGrid::UpdateVisibleRows() {
  if (model_ == nullptr) return;
  const int row_height = std::max(verticalHeader()->defaultSectionSize(), 1);
  // From the view's own height: a hidden view's viewport has no geometry yet.
  const int rows_height = height() - 2 * frameWidth() - horizontalHeader()->sizeHint().height();
  model_->SetVisibleRows(std::max(rows_height / row_height, 1));
}

void AccountGrid::UpdateEmptyLabel() { empty_label_->setVisible(model_ == nullptr || model_->rowCount() == 0); }

// Runs a dataset move and then shows the row the dataset really stands on. If the move throws, the
// error is reported here and the view returns to the active row, so the two never stay apart.
void AccountGrid::Move(const std::function<void()> &move) {
  try {
    move();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
  if (model_ != nullptr) FollowDataSet(model_->ActiveRow());
}

}  // namespace orvelle::app::window
