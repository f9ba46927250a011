/*
 * Keeps the user's typing apart from the program's own changes and announces only the former. The
 * first keystroke marks the text as pending; Enter or the loss of focus ends in Finished, which
 * either emits UserChanged or restores the value and queues the message.
 */
#include "app/window/db_spin_edit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <exception>

#include "app/util/grid_texts.h"
#include "app/window/qt_text.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::app::window {
namespace {

constexpr int kMaximum = 65535;

// True when `text` holds only digits (after an optional minus), at least one.
bool IsNumber(const QString &text) {
  const QString trimmed = text.trimmed();
  const qsizetype start = trimmed.startsWith('-') ? 1 : 0;
  // A lone "-" has size 1 and start 1, so it is no number.
  if (trimmed.size() <= start) return false;
  for (qsizetype i = start; i < trimmed.size(); ++i) {
    if (!trimmed[i].isDigit()) return false;
  }
  return true;
}

}  // namespace

SpinEdit::SpinEdit(QWidget *parent) : QSpinBox(parent) {
  setRange(0, kMaximum);
  // Keeps the old value until the edit finishes: typing 70000 over 30 leaves 30 to go back to, not
  // the 7000 passed on the way.
  setKeyboardTracking(false);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (showing_) return;
    const bool first = !text_pending_;
    text_pending_ = true;
    if (first) emit UserEditing();
  });
}

void SpinEdit::SetValue(int value) {
  showing_ = true;
  setValue(value);
  // setValue clamps to the range, so the text comes from the value actually kept: 70000 shows
  // 65535.
  lineEdit()->setText(textFromValue(this->value()));
  showing_ = false;
  text_pending_ = false;
}

QValidator::State SpinEdit::validate(QString &input, int &pos) const {
  const QValidator::State state = QSpinBox::validate(input, pos);
  // A number beyond the range may be typed; it is refused with its message when the edit finishes.
  if (state == QValidator::Invalid && IsNumber(input)) return QValidator::Intermediate;
  return state;
}

bool SpinEdit::OutOfRange() const {
  const QString text = lineEdit()->text().trimmed();
  if (!IsNumber(text)) return false;
  bool ok = false;
  const qlonglong number = text.toLongLong(&ok);
  // Digits too many for 64 bits fail to convert and count as out of range, like 65536 or -1.
  return !ok || number < minimum() || number > maximum();
}

void SpinEdit::TakeText() {
  if (!text_pending_ || OutOfRange()) return;
  interpretText();
  // No UserChanged follows, now or at the next Enter or focus loss, because nothing is pending any
  // more.
  text_pending_ = false;
}

void SpinEdit::stepBy(int steps) {
  emit UserEditing();
  QSpinBox::stepBy(steps);
  text_pending_ = false;
  emit UserChanged();
}

void SpinEdit::keyPressEvent(QKeyEvent *event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Judged before the base class runs, which replaces text it cannot accept with the old value.
  const bool out_of_range = enter && text_pending_ && OutOfRange();
  QSpinBox::keyPressEvent(event);
  if (enter) Finished(out_of_range);
}

void SpinEdit::focusOutEvent(QFocusEvent *event) {
  const bool out_of_range = text_pending_ && OutOfRange();
  QSpinBox::focusOutEvent(event);
  Finished(out_of_range);
}

void SpinEdit::Finished(bool out_of_range) {
  if (!text_pending_) return;
  text_pending_ = false;
  if (out_of_range) {
    SetValue(value());
    const std::string message(TranslateGridText("Editors", "Value out of bounds"));
    // Queued so that the handler runs after the key or focus event is done; the message is
    // captured by value because this call has ended by then.
    QMetaObject::invokeMethod(
        this, [message] { rtl::HandleException(std::make_exception_ptr(rtl::Exception(message))); },
        Qt::QueuedConnection);
    return;
  }
  emit UserChanged();
}

}  // namespace orvelle::app::window
