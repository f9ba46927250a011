// DateTimeEdit: a date-and-time edit that may be empty, for the account's "Verkäufe einlesen ab" and "Käufe
// einlesen ab". A line edit shows the value in the program's date and time format (empty: no value), a clear
// button ("Löschen") empties it, and the arrow button opens a calendar with "Heute" (today, 0:00), "Jetzt" (now)
// and "Löschen"; a day picked there keeps the value's time of day.
//
// The user's changes are announced, a value set by the program is not:
//   UserEditing()  the user starts a change (the first keystroke, the clear button, a calendar choice): a bound
//                  record goes into edit mode here
//   UserChanged()  the change is complete (typed text taken on Enter or when the edit loses the focus, a
//                  button, a calendar choice)
// Typed text is taken as: empty → no value; a date, or a date and a time, in the program's format → that value;
// anything else is "Ungültiges Datum" (reported through rtl::HandleException when the edit finishes; the text
// then shows the value again).
//
// Main thread only.
#pragma once

#include <QWidget>
#include <optional>

#include "platform/rtl/date_time.h"

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QToolButton;

namespace orvelle::app::window {

class DateTimeEdit : public QWidget {
  Q_OBJECT

 public:
  explicit DateTimeEdit(QWidget *parent = nullptr);
  ~DateTimeEdit() override;

  // The value (nullopt: empty). Typed text that was not taken yet is not part of it.
  std::optional<rtl::TDateTime> Value() const { return value_; }
  // Shows `value` (the program's own change: no signal; typed text is dropped).
  void SetValue(std::optional<rtl::TDateTime> value);
  // The user typed text that is not taken yet.
  bool TextPending() const { return text_pending_; }
  // Takes typed text as the value (nothing when none is pending). Raises rtl::Exception "Ungültiges Datum" when
  // the text is no date; the text stays then.
  void TakeText();

  // The user's actions, as the buttons run them.
  void ClearByUser();
  void SetByUser(std::optional<rtl::TDateTime> value);
  // Opens the calendar below the edit (made on first use; "CalendarPopup" with the buttons "BtnToday", "BtnNow",
  // "BtnClearDate" and the calendar "Calendar").
  void OpenCalendar();
  QFrame *CalendarPopup() const { return popup_; }
  QLineEdit *LineEdit() const { return edit_; }
  QToolButton *ClearButton() const { return clear_; }

 signals:
  void UserEditing();
  void UserChanged();

 private:
  void ShowValue();
  void TextEdited();
  void EditingFinished();
  void MakeCalendar();

  QLineEdit *edit_ = nullptr;            // The text (owned by the widget).
  QToolButton *clear_ = nullptr;         // Empties the value.
  QToolButton *drop_ = nullptr;          // Opens the calendar.
  QFrame *popup_ = nullptr;              // The calendar's popup (made on first use; owned by the widget).
  QCalendarWidget *calendar_ = nullptr;  // Inside the popup.
  std::optional<rtl::TDateTime> value_;  // The value shown.
  bool text_pending_ = false;            // The user typed text not yet taken.
};

// The text of `value` in the program's date and time format ("" for none).
std::string DateTimeText(std::optional<rtl::TDateTime> value);

}  // namespace orvelle::app::window
