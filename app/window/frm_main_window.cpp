/*
 * Runs the main window as a thin layer between Qt events and the controller. Link and help clicks
 * and the first show pass through Forward, which takes the pages' edits into the model, runs the
 * handler and then shows the model again, so handlers change the model and leave the widgets to
 * the sync. Closing takes its own path because it needs the controller's answer. One index ties
 * together a page, its link and the model's active_page, so the orders of pages_ and links_ must
 * agree.
 */
#include "app/window/frm_main_window.h"

#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QWindow>
#include <filesystem>

#include "app/core/frm_main.h"
#include "app/window/german_edit_menu.h"
#include "app/window/page_ebay_preferences.h"
#include "app/window/page_export.h"
#include "app/window/page_export_preferences.h"
#include "app/window/page_images.h"
#include "app/window/page_info.h"
#include "platform/desktop/shell.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "ui_frm_main.h"

namespace orvelle::app::window {
namespace {

// The client area of the window; its size is fixed.
constexpr int kClientWidth = 784;
constexpr int kClientHeight = 561;

}  // namespace

TFrmMainWindow::TFrmMainWindow(TFrmMain &controller, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      controller_(controller),
      ui_(std::make_unique<Ui::FrmMain>()) {
  // The generated widgets must exist before the pages go into the stack and the links are
  // collected below.
  ui_->setupUi(this);
  setFixedSize(kClientWidth, kClientHeight);
  pages_[0] = new PageInfo(controller_, *this);
  pages_[1] = new PageEbayPreferences(controller_, *this);
  pages_[2] = new PageExportPreferences(TransactionKind::Sell, controller_, *this);
  pages_[3] = new PageExportPreferences(TransactionKind::Buy, controller_, *this);
  pages_[4] = new PageExport(controller_, *this);
  for (WindowPage *page : pages_) ui_->PageControl->addWidget(page);
  links_ = {ui_->NavBarLinkInfo, ui_->NavBarLinkEbayPreferences, ui_->NavBarLinkExportPreferences,
            ui_->NavBarLinkExportPreferencesBuy, ui_->NavBarLinkExport};
  for (int index = 0; index < kPageCount; ++index) {
    // The index is captured by value because the slot runs long after the loop variable is gone.
    connect(links_[static_cast<size_t>(index)], &QToolButton::clicked, this, [this, index] { LinkClick(index); });
  }
  connect(ui_->BtnHelp, &QPushButton::clicked, this, [this] { Forward([this] { BtnHelpClick(); }); });
  // The controller closes the window itself after an unattended run (EXIT) and after a run during which a close
  // was asked for; the settings are saved by then.
  controller_.SetCloseHook([this] { close(); });
  // Every edit of the window, also those made later (a grid's cell editor), gets the German context menu.
  InstallGermanEditMenus(this);
  // image_size_ is still 0 here, so this first call sets the icons before the window is shown.
  UpdateImageLists();
  SyncFromModel();
}

TFrmMainWindow::~TFrmMainWindow() {
  // The hook captures this window and the controller outlives it, so a hook left in place would
  // call close() on a destroyed object.
  controller_.SetCloseHook(nullptr);
  QObject::disconnect(screen_dpi_);
}

WindowPage &TFrmMainWindow::Page(int index) { return *pages_.at(static_cast<size_t>(index)); }

// Pages are filled before the stack turns, so a page appears with current values. The comparisons
// skip redundant widget calls, which matters because this runs after each forwarded event.
// running_shown_ starts as false, so pages hear nothing about the run guard until a run is first
// seen.
void TFrmMainWindow::SyncFromModel() {
  for (WindowPage *page : pages_) page->ShowModel();
  const int index = static_cast<int>(controller_.Model().active_page);
  if (ui_->PageControl->currentIndex() != index) ui_->PageControl->setCurrentIndex(index);
  QToolButton *link = links_.at(static_cast<size_t>(index));
  // setChecked does not emit clicked, so marking the link here cannot lead back into LinkClick.
  if (!link->isChecked()) link->setChecked(true);
  const bool running = controller_.Running();
  if (running != running_shown_) {
    running_shown_ = running;
    for (WindowPage *page : pages_) page->SetRunning(running);
  }
}

void TFrmMainWindow::SyncToModel() {
  for (WindowPage *page : pages_) page->TakeModel();
}

// Taking the edits first lets the handler work on what the user sees; if that step throws, the
// handler is skipped. The second try block is separate so that the pages are refreshed even after
// a failed handler.
void TFrmMainWindow::Forward(const std::function<void()> &event) {
  try {
    SyncToModel();
    event();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
  try {
    SyncFromModel();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

// The stack is turned by the sync that ends Forward, which follows active_page; if the controller
// leaves that value alone, the old page stays.
void TFrmMainWindow::LinkClick(int index) {
  // Leaving the page "eBay-Einstellungen" hides it: that page tells the controller itself.
  Forward([this, index] { controller_.NavBarLinkClick(index); });
}

void TFrmMainWindow::BtnHelpClick() {
  const std::string &help_file = controller_.HelpFile();
  std::error_code error;
  // With the error_code overload an unreadable path yields false instead of a filesystem
  // exception, so it ends in the same message. Forward catches the throw below.
  if (!std::filesystem::is_regular_file(help_file, error)) {
    throw rtl::Exception(rtl::Format("Die Hilfedatei »%s« wurde nicht gefunden.", help_file));
  }
  desktop::OpenDocument(help_file);
}

void TFrmMainWindow::UpdateImageLists() {
  const QScreen *present = screen();
  // Without a screen, 96 DPI is assumed.
  const int size = ImageSizeForDpi(present != nullptr ? present->logicalDotsPerInch() : 96.0);
  if (size == image_size_) return;
  image_size_ = size;
  for (int index = 0; index < kPageCount; ++index) {
    QToolButton *link = links_.at(static_cast<size_t>(index));
    link->setIcon(PageImage(index));
    link->setIconSize(QSize(size, size));
  }
  ui_->BtnHelp->setIcon(HelpImage());
  ui_->BtnHelp->setIconSize(QSize(size, size));
}

void TFrmMainWindow::FollowScreen() {
  // Dropping the old connection first keeps the window tied to one screen, however often it moves.
  QObject::disconnect(screen_dpi_);
  if (QScreen *present = screen(); present != nullptr) {
    screen_dpi_ = connect(present, &QScreen::logicalDotsPerInchChanged, this, [this] { UpdateImageLists(); });
  }
  UpdateImageLists();
}

void TFrmMainWindow::StorePlacement() {
  WindowPlacement &placement = controller_.Model().placement;
  // The frame includes title bar and borders, so the stored size is that of the whole window, not
  // the fixed client area.
  const QRect frame = frameGeometry();
  placement.left = frame.x();
  placement.top = frame.y();
  placement.width = frame.width();
  placement.height = frame.height();
  // 2 is maximised, 1 minimised, 0 normal. Maximised is tested first, so a window holding both
  // states is stored as 2.
  placement.window_state = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
}

void TFrmMainWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (event->spontaneous() || shown_once_) return;
  // Set before the controller runs, so a show event arriving during FormShow cannot start it
  // again.
  shown_once_ = true;
  // The native window handle is available by the time of the show, hence screenChanged is
  // connected here and not in the constructor.
  if (QWindow *handle = windowHandle(); handle != nullptr) {
    connect(handle, &QWindow::screenChanged, this, [this] { FollowScreen(); });
  }
  FollowScreen();
  Forward([this] { controller_.FormShow(); });
}

void TFrmMainWindow::closeEvent(QCloseEvent *event) {
  if (closing_) {
    event->accept();
    return;
  }
  // Stays false if any step below throws, so an error keeps the window open. Edits and placement
  // go into the model first, so that FormClose finds them there.
  bool may_close = false;
  try {
    SyncToModel();
    StorePlacement();
    may_close = controller_.FormClose();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
  if (may_close) {
    // Later close events are accepted at once, without asking FormClose a second time.
    closing_ = true;
    event->accept();
  } else {
    event->ignore();
  }
}

void TFrmMainWindow::changeEvent(QEvent *event) { QWidget::changeEvent(event); }

}  // namespace orvelle::app::window
