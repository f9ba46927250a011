/*
 * Ties the account controls to the accounts' data source and passes the page's actions on to the
 * controller. Each bound control has a FieldLink with one function that shows the field and, for
 * the edits, one that writes it. Connect turns the edits' signals into BeginUserChange and Commit,
 * while TakeModel commits what is still unfinished. BindAccounts creates the links before it
 * connects and attaches them, and the destructor detaches them before the widgets go.
 */
#include "app/window/page_ebay_preferences.h"

#include <QHideEvent>
#include <QLabel>
#include <QStyle>
#include <exception>

#include "app/core/frm_main.h"
#include "app/database/dm_database.h"
#include "app/window/account_grid.h"
#include "app/window/db_date_time_edit.h"
#include "app/window/db_navigator.h"
#include "app/window/db_spin_edit.h"
#include "app/window/field_link.h"
#include "app/window/qt_dialogs.h"
#include "app/window/qt_text.h"
#include "app/window/url_label_widget.h"
#include "db/components/table/table.h"
#include "platform/data/data_link.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "ui_page_ebay_preferences.h"

namespace orvelle::app::window {
namespace {

constexpr int kWarningImageSize = 16;

std::optional<rtl::TDateTime> DateTimeOf(const data::TField *field) {
  if (field == nullptr || field->IsNull()) return std::nullopt;
  return field->AsDateTime();
}

// The link of a date-time edit: shows the field, writes the edit's value (typed text taken first).
std::unique_ptr<FieldLink> DateTimeLink(const char *field_name, DateTimeEdit *edit) {
  return std::make_unique<FieldLink>(
      field_name, [edit](const data::TField *field) { edit->SetValue(DateTimeOf(field)); },
      [edit](data::TField &field) {
        // TakeText throws on text that is no date; the lines below do not run then, so the field
        // keeps its value.
        edit->TakeText();
        if (const std::optional<rtl::TDateTime> value = edit->Value()) {
          field.SetAsDateTime(*value);
        } else {
          // An edit without a value stores null, which DateTimeOf reads back as nullopt.
          field.Clear();
        }
      });
}

// The link of a label that shows a field's text.
std::unique_ptr<FieldLink> LabelLink(const char *field_name, QLabel *label, bool date_time) {
  return std::make_unique<FieldLink>(field_name, [label, date_time](const data::TField *field) {
    std::string text;
    if (field != nullptr && !field->IsNull())
      text = date_time ? DateTimeText(field->AsDateTime()) : field->DisplayText();
    label->setText(ToQ(text));
  });
}

// Ties the user's changes of `control` (UserEditing, UserChanged) to `link`.
template <typename Control>
void Connect(Control *control, FieldLink &link) {
  // Exceptions are caught inside the slot because they must not pass through Qt's signal delivery.
  // If the change cannot begin, the link is reset before the error is reported; a failed Commit
  // below is reported without a reset. The lambda refers to the link itself, so the link has to
  // exist as long as the control can emit.
  QObject::connect(control, &Control::UserEditing, control, [&link] {
    try {
      link.BeginUserChange();
    } catch (...) {
      link.Reset();
      rtl::HandleException(std::current_exception());
    }
  });
  QObject::connect(control, &Control::UserChanged, control, [&link] {
    try {
      link.Commit();
    } catch (...) {
      rtl::HandleException(std::current_exception());
    }
  });
}

}  // namespace

PageEbayPreferences::PageEbayPreferences(TFrmMain &controller, PageHost &host, QWidget *parent)
    : WindowPage(controller, host, parent), ui_(std::make_unique<Ui::PageEbayPreferences>()) {
  setObjectName("TabEbayPreferences");
  ui_->setupUi(this);
  setObjectName("TabEbayPreferences");
  // The buttons mirror their actions, so SetRunning disables the actions and the buttons follow.
  ui_->BtnCreateToken->setDefaultAction(ui_->ActCreateToken);
  ui_->BtnFetchToken->setDefaultAction(ui_->ActFetchToken);
  connect(ui_->ActCreateToken, &QAction::triggered, this,
          [this] { host_.Forward([this] { controller_.ActCreateTokenExecute(); }); });
  connect(ui_->ActFetchToken, &QAction::triggered, this,
          [this] { host_.Forward([this] { controller_.ActFetchTokenExecute(); }); });

  connect(ui_->LblDatenschutz, &TUrlLbl::clicked, this,
          [this] { host_.Forward([this] { controller_.LblDatenschutzClick(); }); });

  ui_->ImgWarning->setPixmap(
      style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kWarningImageSize, kWarningImageSize));

  // The navigator is given a plain pointer, so own_dialogs_ keeps the object alive; SetDialogs
  // changes the navigator's pointer and leaves this object in place.
  own_dialogs_ = std::make_unique<QtDialogs>(host_.DialogParent());
  ui_->NavAccounts->SetDialogs(own_dialogs_.get());
  BindAccounts();
}

PageEbayPreferences::~PageEbayPreferences() {
  // The links let go of the table while the controls they show into still exist.
  for (FieldLink *link : {last_sell_link_.get(), last_buy_link_.get(), minutes_link_.get(), token_state_link_.get(),
                          token_expiry_link_.get()}) {
    link->SetDataSource(nullptr);
  }
}

void PageEbayPreferences::BindAccounts() {
  data::TDataSource *source = &controller_.DMDB().DsrAccounts();
  ui_->GrdAccounts->Bind(source, "Account", "Account");
  ui_->NavAccounts->SetDataSource(source);
  // The grid only asks for an insert or a delete; the request goes to the navigator's ClickInsert
  // or ClickDelete.
  connect(ui_->GrdAccounts, &AccountGrid::InsertRequested, ui_->NavAccounts, &DbNavigator::ClickInsert);
  connect(ui_->GrdAccounts, &AccountGrid::DeleteRequested, ui_->NavAccounts, &DbNavigator::ClickDelete);

  last_sell_link_ = DateTimeLink("DatLastSell", ui_->EdtDatLastSell);
  last_buy_link_ = DateTimeLink("DatLastBuy", ui_->EdtDatLastBuy);
  SpinEdit *minutes = ui_->EdtEbayAdditionalMinutes;
  minutes_link_ = std::make_unique<FieldLink>(
      "eBayAdditionalMinutes",
      [minutes](const data::TField *field) {
        // A null or missing field shows as 0. Writing uses SetAsInteger, so once a change is
        // committed a shown 0 is stored as the number 0 and no longer as null.
        minutes->SetValue(field != nullptr && !field->IsNull() ? field->AsInteger() : 0);
      },
      [minutes](data::TField &field) {
        minutes->TakeText();
        field.SetAsInteger(minutes->value());
      });
  token_state_link_ = LabelLink("TokenExists", ui_->LblTokenExists, false);
  token_expiry_link_ = LabelLink("DatTokenExp", ui_->LblDatTokenExp, true);

  Connect(ui_->EdtDatLastSell, *last_sell_link_);
  Connect(ui_->EdtDatLastBuy, *last_buy_link_);
  Connect(minutes, *minutes_link_);
  for (FieldLink *link : {last_sell_link_.get(), last_buy_link_.get(), minutes_link_.get(), token_state_link_.get(),
                          token_expiry_link_.get()}) {
    link->SetDataSource(source);
    link->Reset();
  }
}

void PageEbayPreferences::SetDialogs(Dialogs &dialogs) { ui_->NavAccounts->SetDialogs(&dialogs); }

void PageEbayPreferences::ShowModel() {
  // The account controls follow TblAccounts through their links; the model holds nothing of this page.
}

// The grid and the commits are guarded one by one, so a failure in the grid editor does not keep
// the dates or the minutes from being written. If the text typed as the sell date is no date,
// TakeText throws, continue skips that link's commit, and the buy date and the minutes still get
// their turn.
void PageEbayPreferences::TakeModel() {
  Guarded([this] { ui_->GrdAccounts->CommitEditor(); });
  for (auto [edit, link] :
       {std::pair{ui_->EdtDatLastSell, last_sell_link_.get()}, std::pair{ui_->EdtDatLastBuy, last_buy_link_.get()}}) {
    if (edit->TextPending()) {
      try {
        edit->TakeText();
      } catch (const rtl::Exception &) {
        // Not a date: it stays typed, and the record's post reports it.
        continue;
      }
    }
    if (link->IsModified()) Guarded([link] { link->Commit(); });
  }
  ui_->EdtEbayAdditionalMinutes->TakeText();
  if (minutes_link_->IsModified()) Guarded([this] { minutes_link_->Commit(); });
}

void PageEbayPreferences::SetRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  // Typed input is taken while the controls are still enabled, before the run locks them. running_
  // is already set, so another SetRunning(true) arriving meanwhile returns at once.
  if (running) TakeModel();
  ui_->ActCreateToken->setEnabled(!running);
  ui_->ActFetchToken->setEnabled(!running);
  ui_->NavAccounts->SetRunning(running);
  ui_->GrdAccounts->SetEditable(!running);
  for (QWidget *control : std::initializer_list<QWidget *>{ui_->GrdAccounts, ui_->EdtDatLastSell, ui_->EdtDatLastBuy,
                                                           ui_->EdtEbayAdditionalMinutes}) {
    control->setEnabled(!running);
  }
}

// A spontaneous hide comes from the window system, as when the window is minimized, and does not
// count as a page change.
void PageEbayPreferences::hideEvent(QHideEvent *event) {
  WindowPage::hideEvent(event);
  // Another page is shown while the window stays open (a closing window posts through FormClose).
  // Queued: the page stack is still switching pages here.
  if (event->spontaneous() || !window()->isVisible()) return;
  // With the page as context object, Qt drops the queued call if the page is destroyed before it
  // runs.
  QMetaObject::invokeMethod(
      this, [this] { host_.Forward([this] { controller_.TabEbayPreferencesHide(); }); }, Qt::QueuedConnection);
}

void PageEbayPreferences::Guarded(const std::function<void()> &body) {
  try {
    body();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

}  // namespace orvelle::app::window
