// DbNavigator: the database navigator above the account grid, with the buttons insert, delete, post and cancel
// ("BtnNavInsert", "BtnNavDelete", "BtnNavPost", "BtnNavCancel"; hints "Datensatz einfügen", "Datensatz löschen",
// "Datensatz speichern", "Bearbeitung abbrechen").
//
// The buttons follow the dataset through a data link: insert is enabled while the dataset can be modified, delete
// also needs a record, post and cancel need a record being edited or inserted. Delete asks "Datensatz löschen?"
// (a confirmation with Yes and No; only Yes deletes). While disabled (SetRunning) every button is off.
//
// Main thread only. The data source and the dialogs are borrowed and must outlive the navigator. Exceptions of the
// dataset go to rtl::HandleException.
#pragma once

#include <QWidget>
#include <memory>

class QToolButton;

namespace orvelle::data {
class TDataSource;
}

namespace orvelle::app {
class Dialogs;
}

namespace orvelle::app::window {

class DbNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit DbNavigator(QWidget *parent = nullptr);
  ~DbNavigator() override;

  // Follows `source` (null: none). REQUIRES: `source` outlives the navigator.
  void SetDataSource(data::TDataSource *source);
  // Where the question before a delete goes. REQUIRES: set before the first delete; outlives the navigator.
  void SetDialogs(Dialogs *dialogs) { dialogs_ = dialogs; }
  // Turns every button off while `running` (a run is in progress).
  void SetRunning(bool running);

  // A click of the insert or delete button (nothing while the button is disabled), for the grid's keys.
  void ClickInsert();
  void ClickDelete();

  // The button actions, as a click runs them.
  void InsertRecord();
  void DeleteRecord();
  void PostRecord();
  void CancelRecord();

 private:
  class Link;

  void UpdateButtons();
  // Runs `action` on the dataset; an exception goes to rtl::HandleException.
  void Run(void (DbNavigator::*action)());

  std::unique_ptr<Link> link_;     // Follows the dataset's state.
  Dialogs *dialogs_ = nullptr;     // Borrowed: the delete question.
  bool running_ = false;           // A run is in progress: every button off.
  QToolButton *insert_ = nullptr;  // Owned by the widget.
  QToolButton *delete_ = nullptr;
  QToolButton *post_ = nullptr;
  QToolButton *cancel_ = nullptr;
};

}  // namespace orvelle::app::window
