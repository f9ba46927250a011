#include "app/window/page_export.h"

#include <QScrollBar>
#include <QTextCursor>

#include "app/core/frm_main.h"
#include "app/window/qt_text.h"
#include "ui_page_export.h"

namespace orvelle::app::window {

PageExport::PageExport(TFrmMain &controller, PageHost &host, QWidget *parent)
    : WindowPage(controller, host, parent), ui_(std::make_unique<Ui::TabExport>()) {
  ui_->setupUi(this);
  setObjectName("TabExport");
  MainModel &model = controller_.Model();
  bindings_.Bind(ui_->LbxAccountsSell, model.LbxAccountsSell);
  bindings_.Bind(ui_->LbxAccountsBuy, model.LbxAccountsBuy);
  QObject::connect(ui_->BtnStartSell, &QPushButton::clicked, this,
                   [this] { host_.Forward([this] { controller_.BtnStartSellClick(); }); });
  QObject::connect(ui_->BtnStartBuy, &QPushButton::clicked, this,
                   [this] { host_.Forward([this] { controller_.BtnStartBuyClick(); }); });
}

PageExport::~PageExport() = default;

void PageExport::ShowModel() {
  bindings_.Show();
  ShowProtocol();
}

void PageExport::TakeModel() { bindings_.Take(); }

void PageExport::SetRunning(bool running) {
  ui_->BtnStartSell->setEnabled(!running);
  ui_->BtnStartBuy->setEnabled(!running);
}

void PageExport::ShowProtocol() {
  const std::vector<std::string> &lines = controller_.Model().EdtProtocol;
  const bool continues =
      protocol_lines_ <= lines.size() &&
      (protocol_lines_ == 0 || (lines.front() == first_line_ && lines[protocol_lines_ - 1] == last_line_));
  if (continues && protocol_lines_ == lines.size()) return;
  QPlainTextEdit &memo = *ui_->EdtProtocol;
  // Appending scrolls to the new last line; the horizontal position stays where the user left it.
  const int column = memo.horizontalScrollBar()->value();
  if (!continues) {
    memo.clear();
    protocol_lines_ = 0;
  }
  for (size_t i = protocol_lines_; i < lines.size(); ++i) memo.appendPlainText(ToQ(lines[i]));
  protocol_lines_ = lines.size();
  first_line_ = lines.empty() ? std::string() : lines.front();
  last_line_ = lines.empty() ? std::string() : lines.back();
  // The caret goes to the start of the last line (unless the user is selecting text to copy), so the memo shows
  // the newest line from its beginning, also when it is shown for the first time.
  if (!memo.textCursor().hasSelection()) {
    QTextCursor caret = memo.textCursor();
    caret.movePosition(QTextCursor::End);
    caret.movePosition(QTextCursor::StartOfBlock);
    memo.setTextCursor(caret);
  }
  memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
  memo.horizontalScrollBar()->setValue(column);
}

}  // namespace orvelle::app::window
