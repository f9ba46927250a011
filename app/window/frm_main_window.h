// TFrmMainWindow: the program's main window ("FrmMain"). On the left the group
// "Bereich" with the five page links and the button "Hilfe", on the right the
// page stack (no tabs) with the pages TabInfo, TabEbayPreferences,
// TabExportPreferences, TabExportPreferencesBuy and TabExport. Client area
// fixed at 784 × 561.
//
// The window owns its pages and borrows the controller, which has run
// FormCreate before the window is made. It forwards every event to the
// controller (PageHost::Forward keeps the pages and the model in step), binds
// the account controls to the database module's TblAccounts, and applies the
// controller's decisions: the active page, the run guard (start buttons, token
// buttons, "Jetzt prüfen", navigator and grid editing disabled while a run is
// in progress), a close deferred until the run ends, and the close the
// controller asks for itself (EXIT).
//
// FormShow runs on the first non-spontaneous show only; FormClose and the
// settings' save run once however the window closes. No exception leaves a
// slot: each goes to rtl::HandleException.
//
// Main thread only.
#pragma once

#include <QMetaObject>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/window/window_page.h"

namespace Ui {
class FrmMain;
}
class QToolButton;

namespace orvelle::app::window {

class TFrmMainWindow : public QWidget, public PageHost {
  Q_OBJECT

 public:
  // REQUIRES: `controller` has run FormCreate (and was not asked to end the
  // program); it outlives the window.
  explicit TFrmMainWindow(TFrmMain &controller, QWidget *parent = nullptr);
  ~TFrmMainWindow() override;

  TFrmMain &Controller() { return controller_; }
  // The page of `page` (MainPage's index).
  WindowPage &Page(int index);

  // Shows the model in every page and applies the active page and the run
  // guard. The event pump calls it before it processes pending events.
  void SyncFromModel();
  // Writes every page's user changes into the model.
  void SyncToModel();

  // PageHost.
  void Forward(const std::function<void()> &event) override;
  QWidget *DialogParent() override { return this; }

 protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  // A navigation link was clicked: the page of `index` is shown.
  void LinkClick(int index);
  // "Hilfe": the help file with the desktop's program, else the error that it is missing.
  void BtnHelpClick();
  // The images at the size of the window's screen; follows the screen and its DPI from the first show on.
  void UpdateImageLists();
  void FollowScreen();
  // The window's geometry and state into the model's placement.
  void StorePlacement();

  TFrmMain &controller_;                  // Borrowed.
  std::unique_ptr<Ui::FrmMain> ui_;       // The frame's widgets.
  std::array<WindowPage *, 5> pages_{};   // Owned by the page stack.
  std::array<QToolButton *, 5> links_{};  // The navigation links, owned by the frame.
  bool shown_once_ = false;               // FormShow has run.
  bool closing_ = false;                  // The controller agreed to close.
  bool running_shown_ = false;            // The run guard the pages show.
  int image_size_ = 0;                    // The images' size now (16 or 24).
  QMetaObject::Connection screen_dpi_;    // The present screen's DPI change.
};

}  // namespace orvelle::app::window
