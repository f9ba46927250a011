// SpinEdit: the whole-number spin edit bound to the account's "eBayAdditionalMinutes" (0 to 65535).
//
// Typed digits beyond the range are accepted while typing; when the edit finishes (Enter or the focus leaves) such
// a number is refused with "Wert außerhalb des zulässigen Bereichs" (reported through rtl::HandleException) and the
// edit shows its value again. Like DateTimeEdit it announces only the user's changes: UserEditing() at the first
// keystroke or arrow step, UserChanged() once the value is complete (an arrow step, Enter, the focus leaving).
//
// Main thread only.
#pragma once

#include <QSpinBox>

namespace orvelle::app::window {

class SpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit SpinEdit(QWidget *parent = nullptr);

  // Shows `value` (the program's own change: no signal; typed text is dropped).
  void SetValue(int value);
  // The user typed text that is not taken yet.
  bool TextPending() const { return text_pending_; }
  // Takes typed text in range as the value (nothing when none is pending or it is out of range).
  void TakeText();

  QValidator::State validate(QString &input, int &pos) const override;
  void stepBy(int steps) override;

 signals:
  void UserEditing();
  void UserChanged();

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

 private:
  // The typed text as a number out of the range (the edit is about to refuse it).
  bool OutOfRange() const;
  void Finished(bool out_of_range);

  bool showing_ = false;       // SetValue runs: its change is not the user's.
  bool text_pending_ = false;  // The user typed text not yet taken.
};

}  // namespace orvelle::app::window
