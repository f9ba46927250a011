/*
 * Builds one of two option pages from its form and ties the controls to the options of that kind
 * of export. Sell and Buy share the rest of the code: Control adds the suffix for kind_ to a
 * control's name, and Page(kind_) picks the matching options in the model. The bindings carry
 * values both ways through ShowModel and TakeModel, while dragging and browsing run through
 * host_.Forward. The form has to be set up before the first Control call, which finds nothing
 * otherwise.
 */
#include "app/window/page_export_preferences.h"

#include <QToolButton>
#include <stdexcept>
#include <string>

#include "app/core/frm_main.h"
#include "app/window/field_list_widget.h"
#include "app/window/qt_dialogs.h"
#include "ui_page_export_preferences_buy.h"
#include "ui_page_export_preferences_sell.h"

namespace orvelle::app::window {

PageExportPreferences::PageExportPreferences(TransactionKind kind, TFrmMain &controller, PageHost &host,
                                             QWidget *parent)
    : WindowPage(controller, host, parent), kind_(kind) {
  // The forms only build the widgets (owned by the page); the page finds them by name.
  if (kind == TransactionKind::Sell) {
    Ui::TabExportPreferences form;
    form.setupUi(this);
  } else {
    Ui::TabExportPreferencesBuy form;
    form.setupUi(this);
  }
  setObjectName(kind == TransactionKind::Sell ? "TabExportPreferences" : "TabExportPreferencesBuy");
  fields_ = Control<FieldListWidget>("LbxFields");
  fields_->SetDragRules(
      [this](int row) {
        // The answer is read as soon as Forward returns, so the drag check relies on the call
        // having run by then. It starts as false, so a row is refused unless the controller
        // accepts it.
        bool accepted = false;
        host_.Forward([this, row, &accepted] { accepted = controller_.LbxFieldsDragOver(kind_, row); });
        return accepted;
      },
      [this] { host_.Forward([this] { controller_.LbxFieldsDragDrop(kind_); }); });
  QObject::connect(Control<QToolButton>("BtnExportPath"), &QToolButton::clicked, this, [this] { BrowseExportPath(); });
  QObject::connect(Control<QToolButton>("BtnExportExecuteApplicationName"), &QToolButton::clicked, this,
                   [this] { BrowseApplication(); });
  BindOptions();
}

PageExportPreferences::~PageExportPreferences() = default;

template <typename T>
T *PageExportPreferences::Control(const char *name) const {
  // On the Sell page "BtnExportPath" becomes "BtnExportPathSell". findChild matches the type as
  // well as the name, so a control of another class also gives null and ends in the exception
  // instead of a null pointer reaching the caller.
  const QString full = QString::fromLatin1(name) + (kind_ == TransactionKind::Sell ? "Sell" : "Buy");
  T *control = findChild<T *>(full);
  if (control == nullptr) throw std::logic_error("export page without control " + full.toStdString());
  return control;
}

void PageExportPreferences::BindOptions() {
  ExportPageOptions &options = controller_.Model().Page(kind_);
  bindings_.Bind(fields_, options.LbxFields);
  bindings_.Bind(Control<QCheckBox>("ChkExportHeader"), options.ChkExportHeader);
  bindings_.Bind(Control<QComboBox>("CbxExportDelimiter"), options.CbxExportDelimiter);
  bindings_.Bind(Control<QComboBox>("CbxExportDecimalSeparator"), options.CbxExportDecimalSeparator);
  // The encoding is bound by BindIndex together with the model's encoding_items; the other combo
  // boxes are bound to their option alone.
  bindings_.BindIndex(Control<QComboBox>("CbxExportEncoding"), controller_.Model().encoding_items,
                      options.CbxExportEncoding);
  bindings_.Bind(Control<QCheckBox>("ChkExportBOM"), options.ChkExportBOM);
  bindings_.Bind(Control<QComboBox>("CbxExportDateFormat"), options.CbxExportDateFormat);
  bindings_.Bind(Control<QComboBox>("CbxExportTimeFormat"), options.CbxExportTimeFormat);
  bindings_.Bind(Control<QCheckBox>("ChkExportRemoveLineFeeds"), options.ChkExportRemoveLineFeeds);
  bindings_.Bind(Control<QLineEdit>("EdtExportPath"), options.EdtExportPath);
  bindings_.Bind(Control<QLineEdit>("EdtExportName"), options.EdtExportName);
  bindings_.Bind(Control<QCheckBox>("ChkExportAddAccount"), options.ChkExportAddAccount);
  bindings_.Bind(Control<QCheckBox>("ChkExportAddDate"), options.ChkExportAddDate);
  bindings_.Bind(Control<QCheckBox>("ChkExportAddTime"), options.ChkExportAddTime);
  bindings_.Bind(Control<QCheckBox>("ChkExportIncludeUpdates"), options.ChkExportIncludeUpdates);
  bindings_.Bind(Control<QCheckBox>("ChkExportExecuteApplication"), options.ChkExportExecuteApplication);
  bindings_.Bind(Control<QLineEdit>("EdtExportExecuteApplicationName"), options.EdtExportExecuteApplicationName);
  bindings_.Bind(Control<QLineEdit>("EdtExportExecuteApplicationParams"), options.EdtExportExecuteApplicationParams);
  bindings_.Bind(Control<QCheckBox>("ChkExportSendMail"), options.ChkExportSendMail);
  bindings_.Bind(Control<QLineEdit>("EdtExportSendMailAdress"), options.EdtExportSendMailAdress);
}

void PageExportPreferences::ShowModel() { bindings_.Show(); }

void PageExportPreferences::TakeModel() { bindings_.Take(); }

// A run changes nothing on this page: the options and the browse buttons are not disabled here.
void PageExportPreferences::SetRunning(bool running) { (void)running; }

void PageExportPreferences::BrowseExportPath() {
  host_.Forward([this] {
    // The path is a reference into the model, so the choice lands there and the edit shows it once
    // the bindings show the model. When the returned optional is empty, the old path stays.
    std::string &path = controller_.Model().Page(kind_).EdtExportPath;
    if (std::optional<std::string> chosen = ChooseFolder(host_.DialogParent(), path)) path = *chosen;
  });
}

void PageExportPreferences::BrowseApplication() {
  host_.Forward([this] {
    // The reference is used again after the dialog closes, so the model's string has to stay in
    // place while it is open.
    std::string &path = controller_.Model().Page(kind_).EdtExportExecuteApplicationName;
    if (std::optional<std::string> chosen = ChooseApplication(host_.DialogParent(), path)) path = *chosen;
  });
}

}  // namespace orvelle::app::window
