/*
 * Edits an optional date and time as text, with a clear button and a calendar popup. value_ is the
 * accepted value, while text_pending_ marks typed text that has not yet been parsed into it.
 * Typing sets the mark and TakeText() resolves it, when editing finishes or a caller asks; buttons
 * and calendar go through SetByUser(), which replaces the value and drops pending text. User
 * changes are framed by UserEditing() before and UserChanged() after, whereas SetValue() emits
 * neither.
 */
#include "app/window/db_date_time_edit.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/util/grid_texts.h"
#include "app/window/qt_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::app::window {
namespace {

QString EditorText(std::string_view library) { return ToQ(TranslateGridText("Editors", library)); }

// Reports `message` once the current event is handled (a dialog inside a focus change would disturb it).
void ReportLater(QObject *context, const std::string &message) {
  // The message is captured by value because the caller's string is gone when the queued call
  // runs; if `context` is destroyed first, Qt drops the call.
  QMetaObject::invokeMethod(
      context, [message] { rtl::HandleException(std::make_exception_ptr(rtl::Exception(message))); },
      Qt::QueuedConnection);
}

}  // namespace

std::string DateTimeText(std::optional<rtl::TDateTime> value) {
  if (!value) return "";
  const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  return rtl::FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat, *value, settings);
}

DateTimeEdit::DateTimeEdit(QWidget *parent) : QWidget(parent) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("EdtText");
  clear_ = new QToolButton(this);
  clear_->setObjectName("BtnClear");
  clear_->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
  clear_->setToolTip(EditorText("Clear"));
  // Without focus of its own, a click on the button leaves the focus in the line edit, so it does
  // not set off editingFinished for half-typed text.
  clear_->setFocusPolicy(Qt::NoFocus);
  drop_ = new QToolButton(this);
  drop_->setObjectName("BtnCalendar");
  drop_->setArrowType(Qt::DownArrow);
  drop_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(edit_, 1);
  layout->addWidget(clear_);
  layout->addWidget(drop_);
  setFocusProxy(edit_);
  // textEdited, unlike textChanged, is not emitted for setText(), so ShowValue() never marks its
  // own text as pending.
  connect(edit_, &QLineEdit::textEdited, this, &DateTimeEdit::TextEdited);
  connect(edit_, &QLineEdit::editingFinished, this, &DateTimeEdit::EditingFinished);
  connect(clear_, &QToolButton::clicked, this, &DateTimeEdit::ClearByUser);
  connect(drop_, &QToolButton::clicked, this, &DateTimeEdit::OpenCalendar);
}

DateTimeEdit::~DateTimeEdit() = default;

void DateTimeEdit::SetValue(std::optional<rtl::TDateTime> value) {
  value_ = value;
  text_pending_ = false;
  ShowValue();
}

void DateTimeEdit::ShowValue() {
  edit_->setText(ToQ(DateTimeText(value_)));
  edit_->setModified(false);
}

// Blanks alone count as empty and clear the value. Text that fails to parse throws before value_
// or text_pending_ is touched, so it stays pending and can be corrected; accepted text is
// rewritten in the standard format.
void DateTimeEdit::TakeText() {
  if (!text_pending_) return;
  const std::string text = rtl::Trim(FromQ(edit_->text()));
  if (text.empty()) {
    value_.reset();
  } else {
    rtl::TDateTime parsed = 0;
    if (!rtl::TryStrToDateTime(text, parsed)) throw rtl::Exception(FromQ(EditorText("Invalid Date")));
    value_ = parsed;
  }
  text_pending_ = false;
  ShowValue();
}

void DateTimeEdit::ClearByUser() { SetByUser(std::nullopt); }

void DateTimeEdit::SetByUser(std::optional<rtl::TDateTime> value) {
  // Emitted before the assignment: Value() is still the old one in the handler, and a handler that
  // calls SetValue(), for instance as its record enters edit mode, cannot undo the user's choice.
  emit UserEditing();
  value_ = value;
  text_pending_ = false;
  ShowValue();
  emit UserChanged();
}

void DateTimeEdit::TextEdited() {
  // Only the first keystroke since the text was last taken or dropped announces the edit; later
  // ones find text_pending_ already set.
  const bool first = !text_pending_;
  text_pending_ = true;
  if (first) emit UserEditing();
}

void DateTimeEdit::EditingFinished() {
  // Qt emits editingFinished on Enter and again when the focus leaves, so the second one, or a
  // visit without typing, ends here without a UserChanged().
  if (!text_pending_) return;
  try {
    TakeText();
  } catch (const rtl::Exception &error) {
    // The rejected text is dropped and the old value shown again, so the later loss of focus does
    // not report the same error twice. UserChanged() is not emitted, as the value stayed the same.
    text_pending_ = false;
    ShowValue();
    ReportLater(this, error.Message());
    return;
  }
  emit UserChanged();
}

void DateTimeEdit::MakeCalendar() {
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setObjectName("CalendarPopup");
  popup_->setFrameShape(QFrame::StyledPanel);
  auto *layout = new QVBoxLayout(popup_);
  layout->setContentsMargins(2, 2, 2, 2);
  calendar_ = new QCalendarWidget(popup_);
  calendar_->setObjectName("Calendar");
  calendar_->setLocale(QLocale(QLocale::German, QLocale::Germany));
  calendar_->setFirstDayOfWeek(Qt::Monday);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  layout->addWidget(calendar_);
  auto *buttons = new QHBoxLayout;
  struct Button {
    const char *name;
    std::string_view library;
  };
  for (const Button &b : {Button{"BtnToday", "Today"}, Button{"BtnNow", "Now"}, Button{"BtnClearDate", "Clear"}}) {
    auto *button = new QPushButton(EditorText(b.library), popup_);
    button->setObjectName(b.name);
    button->setAutoDefault(false);
    buttons->addWidget(button);
    // A std::string makes the comparisons in the handler compare characters and not pointers.
    const std::string name = b.name;
    connect(button, &QPushButton::clicked, this, [this, name] {
      // The popup holds the mouse and keyboard while open, so it is closed before handlers of the
      // signals run.
      popup_->hide();
      if (name == "BtnToday") {
        SetByUser(rtl::DateOf(rtl::Now()));
      } else if (name == "BtnNow") {
        SetByUser(rtl::Now());
      } else {
        SetByUser(std::nullopt);
      }
    });
  }
  layout->addLayout(buttons);
  connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate date) {
    popup_->hide();
    // A TDateTime counts days, with the time as the fraction: a value of 45000.75 (18:00) moved to
    // day 45010 becomes 45010.75. An empty value gets 0, midnight.
    const rtl::TDateTime time = value_ ? rtl::TimeOf(*value_) : 0;
    SetByUser(rtl::EncodeDate(date.year(), date.month(), date.day()) + time);
  });
}

void DateTimeEdit::OpenCalendar() {
  if (popup_ == nullptr) MakeCalendar();
  int year = 0;
  int month = 0;
  int day = 0;
  // An empty value opens the calendar on today, which merely selects the day; nothing is set until
  // the user clicks. Typed text still pending is not considered.
  rtl::DecodeDate(value_ ? *value_ : rtl::Now(), year, month, day);
  calendar_->setSelectedDate(QDate(year, month, day));
  popup_->adjustSize();
  // The popup is a window of its own, so the point below the edit has to be given in screen
  // coordinates.
  popup_->move(mapToGlobal(QPoint(0, height())));
  popup_->show();
}

}  // namespace orvelle::app::window
