/*
 * Fills the information page and keeps its two check boxes in step with the model. The constructor
 * sets what stays fixed and connects the links and buttons to the controller; ShowModel brings
 * over the versions, the folders and the missing-keys line. For the check boxes, shown_auto_check_
 * and shown_debug_ hold the last state passed between box and model: ShowModel compares the model
 * with it and TakeModel compares the box, so each direction carries only its own side's changes.
 */
#include "app/window/page_info.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

#include "app/core/frm_main.h"
#include "app/core/maker_links.h"
#include "app/window/qt_text.h"
#include "ui_page_info.h"

namespace orvelle::app::window {
namespace {

constexpr int kPathLabelWidth = 460;  // pixels a path label shows of its folder
constexpr int kApplicationImageSize = 48;
constexpr int kHomepageImageSize = 32;
constexpr qreal kProductNameScale = 2.0;

void SetTextIfChanged(QLabel &label, const QString &text) {
  if (label.text() != text) label.setText(text);
}

}  // namespace

PageInfo::PageInfo(TFrmMain &controller, PageHost &host, QWidget *parent)
    : WindowPage(controller, host, parent), ui_(std::make_unique<Ui::PageInfo>()) {
  setObjectName("TabInfo");
  ui_->setupUi(this);
  QFont large = ui_->LblProductName->font();
  // QFontInfo gives the size in pixels even when the font was set in points, where
  // QFont::pixelSize() returns -1. A 13 pixel font becomes 26.
  large.setPixelSize(static_cast<int>(QFontInfo(large).pixelSize() * kProductNameScale));
  large.setBold(true);
  ui_->LblProductName->setFont(large);
  ui_->LblProductName->setText(ToQ(kProductName));
  ui_->LblEMail->setText(ToQ(kMakerContactAddress));
  QStyle *style = QApplication::style();
  ui_->ImgApplication->setPixmap(
      style->standardIcon(QStyle::SP_DesktopIcon).pixmap(kApplicationImageSize, kApplicationImageSize));
  ui_->ImgHomepage->setPixmap(
      style->standardIcon(QStyle::SP_DriveNetIcon).pixmap(kHomepageImageSize, kHomepageImageSize));
  QPalette red = ui_->LblMissingKeys->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  ui_->LblMissingKeys->setPalette(red);
  ui_->LblMissingKeys->hide();

  connect(ui_->LblEMail, &TUrlLbl::clicked, this, [this] { host_.Forward([this] { controller_.LblEMailClick(); }); });
  connect(ui_->LblPathInst, &TUrlLbl::clicked, this,
          [this] { host_.Forward([this] { controller_.LblPathInstClick(); }); });
  connect(ui_->LblPathData, &TUrlLbl::clicked, this,
          [this] { host_.Forward([this] { controller_.LblPathDataClick(); }); });
  connect(ui_->ImgHomepage, &TUrlLbl::clicked, this,
          [this] { host_.Forward([this] { controller_.ImgHomepageClick(); }); });
  connect(ui_->BtnCheckUpdate, &QPushButton::clicked, this,
          [this] { host_.Forward([this] { controller_.ActCheckUpdateExecute(); }); });
  connect(ui_->BtnOpenDebugFolder, &QPushButton::clicked, this,
          [this] { host_.Forward([this] { controller_.ActOpenDebugFolderExecute(); }); });
  // The check box's state reaches the model through TakeModel before the controller copies it.
  connect(ui_->ChkDebugProtocol, &QCheckBox::toggled, this,
          [this] { host_.Forward([this] { controller_.ChkDebugProtocolPropertiesChange(); }); });
}

PageInfo::~PageInfo() = default;

void PageInfo::ShowPath(QWidget &caption, QLabel &label, const std::string &folder) {
  const QString full = ToQ(folder);
  // The hint holds the full folder while the label's text may be shortened, so the hint is what
  // tells whether the folder changed. A label that is still empty goes on to be filled.
  if (label.toolTip() == full && !label.text().isEmpty()) return;
  label.setToolTip(full);
  caption.setToolTip(full);
  label.setText(QFontMetrics(label.font()).elidedText(full, Qt::ElideMiddle, kPathLabelWidth));
}

void PageInfo::ShowModel() {
  const MainModel &model = controller_.Model();
  SetTextIfChanged(*ui_->LblVersion, ToQ(model.LblVersion));
  SetTextIfChanged(*ui_->LblTechnicalVersions, ToQ(model.LblTechnicalVersions));
  ShowPath(*ui_->LblPathInstCaption, *ui_->LblPathInst, model.LblPathInst);
  ShowPath(*ui_->LblPathDataCaption, *ui_->LblPathData, model.LblPathData);
  const std::string &missing_keys = controller_.MissingKeys();
  SetTextIfChanged(*ui_->LblMissingKeys, ToQ(missing_keys));
  ui_->LblMissingKeys->setVisible(!missing_keys.empty());
  // A box is touched only when the model has moved from the last shown state. If both were true
  // and the user has just cleared the box, the model is still true, so the box stays cleared until
  // TakeModel takes it over.
  if (model.ChkAutoCheckUpdates != shown_auto_check_) {
    shown_auto_check_ = model.ChkAutoCheckUpdates;
    const QSignalBlocker quiet(ui_->ChkAutoCheckUpdates);
    ui_->ChkAutoCheckUpdates->setChecked(shown_auto_check_);
  }
  if (model.ChkDebugProtocol != shown_debug_) {
    shown_debug_ = model.ChkDebugProtocol;
    // Without the blocker, setChecked would emit toggled and call the controller's
    // ChkDebugProtocolPropertiesChange as if the user had clicked.
    const QSignalBlocker quiet(ui_->ChkDebugProtocol);
    ui_->ChkDebugProtocol->setChecked(shown_debug_);
  }
}

void PageInfo::TakeModel() {
  MainModel &model = controller_.Model();
  // The box is compared with the last shown state, not with the model: if the model has since
  // changed to false and the untouched box is still true, nothing is written and the model's
  // change survives.
  if (ui_->ChkAutoCheckUpdates->isChecked() != shown_auto_check_) {
    shown_auto_check_ = ui_->ChkAutoCheckUpdates->isChecked();
    model.ChkAutoCheckUpdates = shown_auto_check_;
  }
  if (ui_->ChkDebugProtocol->isChecked() != shown_debug_) {
    shown_debug_ = ui_->ChkDebugProtocol->isChecked();
    model.ChkDebugProtocol = shown_debug_;
  }
}

void PageInfo::SetRunning(bool running) { ui_->BtnCheckUpdate->setEnabled(!running); }

}  // namespace orvelle::app::window
