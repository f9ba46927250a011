#include "app/window/frm_main_window.h"

#include <QCloseEvent>
#include <QShowEvent>

#include "app/core/frm_main.h"
#include "app/window/page_ebay_preferences.h"
#include "app/window/page_export.h"
#include "app/window/page_export_preferences.h"
#include "app/window/page_info.h"
#include "platform/rtl/exceptions.h"
#include "ui_frm_main.h"

namespace orvelle::app::window {

TFrmMainWindow::TFrmMainWindow(TFrmMain &controller, QWidget *parent)
    : QWidget(parent), controller_(controller), ui_(std::make_unique<Ui::FrmMain>()) {
  ui_->setupUi(this);
  pages_[0] = new PageInfo(controller_, *this);
  pages_[1] = new PageEbayPreferences(controller_, *this);
  pages_[2] = new PageExportPreferences(TransactionKind::Sell, controller_, *this);
  pages_[3] = new PageExportPreferences(TransactionKind::Buy, controller_, *this);
  pages_[4] = new PageExport(controller_, *this);
  for (WindowPage *page : pages_) ui_->PageControl->addWidget(page);
  SyncFromModel();
}

TFrmMainWindow::~TFrmMainWindow() = default;

WindowPage &TFrmMainWindow::Page(int index) { return *pages_.at(static_cast<size_t>(index)); }

void TFrmMainWindow::SyncFromModel() {
  for (WindowPage *page : pages_) page->ShowModel();
  ui_->PageControl->setCurrentIndex(static_cast<int>(controller_.Model().active_page));
}

void TFrmMainWindow::SyncToModel() {
  for (WindowPage *page : pages_) page->TakeModel();
}

void TFrmMainWindow::Forward(const std::function<void()> &event) {
  try {
    SyncToModel();
    event();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
  SyncFromModel();
}

void TFrmMainWindow::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (event->spontaneous() || shown_once_) return;
  shown_once_ = true;
  Forward([this] { controller_.FormShow(); });
}

void TFrmMainWindow::closeEvent(QCloseEvent *event) {
  SyncToModel();
  if (closing_ || controller_.FormClose()) {
    closing_ = true;
    event->accept();
  } else {
    event->ignore();
  }
}

void TFrmMainWindow::changeEvent(QEvent *event) { QWidget::changeEvent(event); }

}  // namespace orvelle::app::window
