// AccountGridModel: one field of a data source's dataset as a one-column table model, the way a data-aware grid
// sees a dataset: through a data link's window of records, not the whole table.
//
// The window: the link's BufferCount is the number of rows the view can show (SetVisibleRows); RecordCount() of
// the link is the number of those rows filled, which is the model's row count. Row r is the r-th record of the
// window; ActiveRow() is the dataset's current record within it. Reading a row makes it the dataset's active
// buffer for the moment of the read (SetActiveRecord) and puts the current one back, so reading never moves the
// dataset. Moving the view's current row moves the dataset (MoveBy); moving past either end of the window moves
// the window.
//
// Every change of the dataset (open, close, scroll, insert, post, delete, a field written) resets the model or
// signals the rows that changed, and ActiveRowChanged() tells the view where the current record is now. Before
// the dataset takes the record's values (a post, a scroll that posts), the link asks for a pending value:
// CommitRequested() lets the view commit an open editor.
//
// The vertical header is the grid's row indicator: the current row shows an arrow, a star while a record is
// inserted, a pencil while it is edited.
//
// Main thread only. The data source is borrowed and must outlive the model. Dataset exceptions (a refused edit, a
// failed post) pass to the caller of the method that caused them; setData passes them to rtl::HandleException.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <memory>
#include <string>

namespace orvelle::data {
class TDataSet;
class TDataSource;
class TField;
}  // namespace orvelle::data

namespace orvelle::app::window {

class AccountGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Shows `field_name` of `source`'s dataset under the title `title` (null `source`: always empty).
  AccountGridModel(data::TDataSource *source, std::string field_name, QString title, QObject *parent = nullptr);
  ~AccountGridModel() override;

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  // Writes the text into the field of that row's record (the dataset goes into edit mode first). Exceptions go to
  // rtl::HandleException; false then.
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

  data::TDataSet *DataSet() const;
  // The rows the view shows at once (at least 1): the link's BufferCount.
  void SetVisibleRows(int rows);
  int VisibleRows() const;
  // The current record's row; -1 when the dataset is closed or empty.
  int ActiveRow() const;
  // Cells may be edited (the run guard turns it off).
  void SetEditable(bool editable);
  bool Editable() const { return editable_; }

  // Moves the dataset's current record to `row` of the window. Raises what the dataset raises.
  void MoveToRow(int row);
  // Moves the dataset by `distance` records (the window follows). Raises what the dataset raises.
  void MoveBy(int distance);
  // The user starts editing the current record: the dataset goes into edit mode (AutoEdit). Returns whether it
  // did. Raises what the dataset raises (EAbort when the edit is refused).
  bool BeginEdit();

 signals:
  // The current record is now at `row` (-1: none); emitted after every change of the dataset.
  void ActiveRowChanged(int row);
  // The dataset takes the record's values now: an open editor is to write its text (setData).
  void CommitRequested();

 private:
  class Link;
  friend class Link;

  // The link's events.
  void Reset();
  void RowChanged();
  void Scrolled();

  std::unique_ptr<Link> link_;  // The window onto the dataset.
  std::string field_name_;      // The field shown.
  QString title_;               // The column's title.
  int rows_ = 0;                // The rows the view knows of (the link's RecordCount at the last reset).
  bool editable_ = true;        // Cells may be edited.
  bool quiet_ = false;          // Our own edit or write runs: its record change does not reach the view.
  QIcon browse_icon_;           // Row indicator: the current record.
  QIcon edit_icon_;             // Row indicator: the current record is edited.
  QIcon insert_icon_;           // Row indicator: the current record is new.
};

}  // namespace orvelle::app::window
