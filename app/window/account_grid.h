// AccountGrid: the grid of accounts on the page "eBay-Einstellungen" ("GrdAccounts"), a table view over an
// AccountGridModel that behaves like a data-aware grid.
//
// One column, 150 pixels wide (at least 50); sorting, moving, sizing and filtering of columns are off; the
// vertical header is the row indicator. The view's current row is the dataset's current record: clicking a row or
// the arrow keys, page keys and the wheel move the dataset, and the view follows every move of the dataset. Typing
// into a cell opens its editor (at most 60 characters), and the first change puts the record into edit mode; the
// editor's text is written when the editor closes, when the dataset takes the record's values (post, scroll) and
// when CommitEditor() is called. The key Insert asks for a new record and Ctrl+Delete for the current one to be
// deleted (InsertRequested, DeleteRequested: the navigator's buttons). An empty grid shows
// "<Keine Daten zum Anzeigen>".
//
// Main thread only. Exceptions of the dataset go to rtl::HandleException.
#pragma once

#include <QTableView>
#include <functional>
#include <memory>
#include <string>

class QLabel;

namespace orvelle::data {
class TDataSource;
}

namespace orvelle::app::window {

class AccountGridModel;

class AccountGrid : public QTableView {
  Q_OBJECT

 public:
  // The longest account name the editor takes.
  static constexpr int kMaxNameLength = 60;

  explicit AccountGrid(QWidget *parent = nullptr);
  ~AccountGrid() override;

  // Shows the field `field_name` of `source` (borrowed; it outlives the grid) in the column titled `title`.
  void Bind(data::TDataSource *source, const std::string &field_name, const QString &title);
  AccountGridModel *Model() const { return model_.get(); }

  // Cells may be edited (off while a run is in progress).
  void SetEditable(bool editable);
  // Writes an open editor's changed text into the record (nothing when no editor is open or nothing was typed).
  void CommitEditor();
  // The text shown over an empty grid (a child label; visible only while there are no rows).
  QLabel *EmptyLabel() const { return empty_label_; }

 signals:
  void InsertRequested();
  void DeleteRequested();

 protected:
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  void keyPressEvent(QKeyEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void FollowDataSet(int row);
  void UpdateVisibleRows();
  void UpdateEmptyLabel();
  // Runs `move` on the dataset; an exception goes to rtl::HandleException and the view shows the dataset again.
  void Move(const std::function<void()> &move);

  std::unique_ptr<AccountGridModel> model_;  // The window onto the dataset.
  QLabel *empty_label_ = nullptr;            // "<Keine Daten zum Anzeigen>" (owned by the viewport).
  bool following_ = false;                   // The view follows the dataset (its current-row change is not a move).
};

}  // namespace orvelle::app::window
