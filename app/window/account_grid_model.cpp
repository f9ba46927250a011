/*
 * Presents one field of a dataset as a one-column table by looking through a data link's window of
 * records. Dataset events arrive at Link, which turns them into Reset(), RowChanged() or
 * Scrolled(); these refresh rows_ and emit the signals a view listens to. In the other direction,
 * MoveBy() and setData() act on the dataset, and the resulting events come back through the same
 * link. The quiet_ flag keeps the record events of the model's own edits from being signalled half
 * way, so those methods emit their signals themselves afterwards.
 */
#include "app/window/account_grid_model.h"

#include <QPainter>
#include <algorithm>
#include <QPainterPath>
#include <QPixmap>
#include <exception>

#include "app/window/qt_text.h"
#include "app/window/quiet_scope.h"
#include "platform/data/data_link.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::app::window {
namespace {

constexpr int kIndicatorSize = 12;

enum class Indicator { Browse, Edit, Insert };

// The row indicator's images: an arrow for the current record, a pencil while it is edited, a star for a new one.
QIcon IndicatorIcon(Indicator kind) {
  QPixmap pixmap(kIndicatorSize, kIndicatorSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1.2));
  painter.setBrush(Qt::black);
  switch (kind) {
    case Indicator::Browse: {
      QPainterPath arrow;
      arrow.moveTo(3, 2);
      arrow.lineTo(9, 6);
      arrow.lineTo(3, 10);
      arrow.closeSubpath();
      painter.drawPath(arrow);
      break;
    }
    case Indicator::Edit:
      painter.setBrush(Qt::NoBrush);
      painter.drawLine(QPointF(3, 9), QPointF(9, 3));
      painter.drawLine(QPointF(2, 10), QPointF(4, 10));
      painter.drawLine(QPointF(8, 2), QPointF(10, 4));
      break;
    // Three strokes crossing in the centre (6, 6) form the star; the slanted ones run from x 2.5
    // to 9.5, whose middle is 6.
    case Indicator::Insert:
      painter.drawLine(QPointF(6, 2), QPointF(6, 10));
      painter.drawLine(QPointF(2.5, 4), QPointF(9.5, 8));
      painter.drawLine(QPointF(2.5, 8), QPointF(9.5, 4));
      break;
  }
  // Painting ends before the pixmap is handed to the icon.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

// The model's window onto the dataset; turns the dataset's events into the model's.
class AccountGridModel::Link : public data::TDataLink {
 public:
  explicit Link(AccountGridModel &model) : model_(model) {}

  // The field is looked up by name on each call and not kept, so a dataset that is closed or lacks
  // the field gives nullptr; callers have to test for that.
  data::TField *Field() const {
    data::TDataSet *dataset = DataSet();
    if (!Active() || dataset == nullptr) return nullptr;
    return dataset->FindField(model_.field_name_);
  }

 protected:
  void ActiveChanged() override { model_.Reset(); }
  void DataSetChanged() override { model_.Reset(); }
  void DataSetScrolled(int /*distance*/) override { model_.Scrolled(); }
  void LayoutChanged() override { model_.Reset(); }
  void RecordChanged(data::TField * /*field*/) override { model_.RowChanged(); }
  void EditingChanged() override { model_.RowChanged(); }
  // The handler must run synchronously: a queued connection would write the editor's text after
  // the dataset had already taken the values.
  void UpdateData() override { emit model_.CommitRequested(); }

 private:
  AccountGridModel &model_;
};

AccountGridModel::AccountGridModel(data::TDataSource *source, std::string field_name, QString title, QObject *parent)
    : QAbstractTableModel(parent),
      link_(std::make_unique<Link>(*this)),
      field_name_(std::move(field_name)),
      title_(std::move(title)),
      browse_icon_(IndicatorIcon(Indicator::Browse)),
      edit_icon_(IndicatorIcon(Indicator::Edit)),
      insert_icon_(IndicatorIcon(Indicator::Insert)) {
  // Attached in the body because link_ is the first member built: events passed on during its
  // construction would find field_name_ and the icons not yet constructed.
  link_->SetDataSource(source);
  Reset();
}

AccountGridModel::~AccountGridModel() {
  // The link leaves its source before the model's members go.
  link_->SetDataSource(nullptr);
}

data::TDataSet *AccountGridModel::DataSet() const { return link_->Active() ? link_->DataSet() : nullptr; }

int AccountGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

int AccountGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

// The field reads from whichever record the link has active, so the row is selected, read and the
// former record restored. The row is checked against the link's present RecordCount, not rows_,
// since a view may still ask for a row that has gone before the reset reaches it.
QVariant AccountGridModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  data::TField *field = link_->Field();
  if (field == nullptr || index.row() >= link_->RecordCount()) return {};
  const int current = link_->ActiveRecord();
  link_->SetActiveRecord(index.row());
  std::string text;
  try {
    text = role == Qt::EditRole ? field->AsString() : field->DisplayText();
  } catch (...) {
    text.clear();
  }
  link_->SetActiveRecord(current);
  return ToQ(text);
}

QVariant AccountGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (role == Qt::DisplayRole && section == 0) return title_;
    return {};
  }
  // Only the current record's row has an icon. When ActiveRow() is -1 no section matches, so an
  // empty grid shows none.
  if (role != Qt::DecorationRole || section != ActiveRow()) return {};
  data::TDataSet *dataset = DataSet();
  if (dataset == nullptr) return {};
  switch (dataset->State()) {
    case data::dsInsert:
      return insert_icon_;
    case data::dsEdit:
      return edit_icon_;
    default:
      return browse_icon_;
  }
}

Qt::ItemFlags AccountGridModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  data::TField *field = link_->Field();
  // This holds for each row alike, not just the current one; setData() is what refuses a row that
  // is not current.
  if (editable_ && field != nullptr && field->CanModify() && !link_->ReadOnly()) result |= Qt::ItemIsEditable;
  return result;
}

// Writes only to the current record, because the edit mode belongs to that one; another row
// returns false without moving the dataset.
bool AccountGridModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (!index.isValid() || role != Qt::EditRole || index.row() != ActiveRow()) return false;
  try {
    {
      // Entering edit mode and writing the field both raise record events. The inner block ends
      // the quiet scope before RowChanged() is called, which would otherwise return at once.
      Quiet quiet{quiet_};
      if (!BeginEdit()) return false;
      data::TField *field = link_->Field();
      if (field == nullptr) return false;
      field->SetAsString(FromQ(value.toString()));
    }
    RowChanged();
    return true;
  } catch (...) {
    rtl::HandleException(std::current_exception());
    RowChanged();
    return false;
  }
}

void AccountGridModel::SetVisibleRows(int rows) {
  rows = std::max(rows, 1);
  // Without this test each resize of the view that leaves the row count alone would reset the
  // model, and a reset drops a view's selection and open editor.
  if (rows == link_->BufferCount()) return;
  link_->SetBufferCount(rows);
  Reset();
}

int AccountGridModel::VisibleRows() const { return link_->BufferCount(); }

int AccountGridModel::ActiveRow() const {
  data::TDataSet *dataset = DataSet();
  if (dataset == nullptr || link_->RecordCount() == 0) return -1;
  if (dataset->IsEmpty()) return -1;
  return link_->ActiveRecord();
}

void AccountGridModel::SetEditable(bool editable) {
  if (editable_ == editable) return;
  editable_ = editable;
  // The cells' text is unchanged, but views have to ask for flags() again; the empty role list
  // means that anything may have changed.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 0), {});
}

void AccountGridModel::MoveToRow(int row) {
  const int active = ActiveRow();
  if (active < 0 || row < 0 || row == active) return;
  // With the current record in row 1, a request for row 4 moves the dataset by 3, and one for row
  // 0 by -1.
  MoveBy(row - active);
}

void AccountGridModel::MoveBy(int distance) {
  data::TDataSet *dataset = DataSet();
  if (dataset == nullptr || distance == 0) return;
  dataset->MoveBy(distance);
}

bool AccountGridModel::BeginEdit() {
  // A record already in edit mode passes even when editable_ is off; editable_ only prevents
  // starting a new edit.
  if (link_->Editing()) return true;
  if (!editable_) return false;
  bool editing = false;
  {
    Quiet quiet{quiet_};
    editing = link_->Edit();
  }
  // The quiet scope held back RowChanged(), so the header is told here to swap the arrow for the
  // pencil.
  if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
  return editing;
}

void AccountGridModel::Reset() {
  beginResetModel();
  rows_ = link_->RecordCount();
  endResetModel();
  // Sent after endResetModel(), since a view can set a current index only once the new rows are in
  // place.
  emit ActiveRowChanged(ActiveRow());
}

void AccountGridModel::RowChanged() {
  if (quiet_) return;
  // A different count means rows came or went, which dataChanged() cannot express, so the whole
  // model is reset.
  if (link_->RecordCount() != rows_) {
    Reset();
    return;
  }
  const int row = ActiveRow();
  if (row >= 0) emit dataChanged(index(row, 0), index(row, 0));
  if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

void AccountGridModel::Scrolled() {
  if (link_->RecordCount() != rows_) {
    Reset();
    return;
  }
  if (rows_ > 0) {
    // All rows are signalled, as the window itself may have moved: with 5 visible rows and the
    // current record in row 4, one step down can leave ActiveRow() at 4 while each row shows the
    // next record.
    emit dataChanged(index(0, 0), index(rows_ - 1, 0));
    emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
  }
  emit ActiveRowChanged(ActiveRow());
}

}  // namespace orvelle::app::window
