/*
 * Adapts the controller's clipboard, event pump and cursor interfaces to Qt's application-wide
 * functions.
 */
#include "app/window/qt_seams.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include "app/window/qt_text.h"

namespace orvelle::app::window {

void QtClipboard::SetText(const std::string &text) { QGuiApplication::clipboard()->setText(ToQ(text)); }

std::string QtClipboard::Text() { return FromQ(QGuiApplication::clipboard()->text()); }

void QtEventPump::ProcessMessages() {
  if (sync_hook_) sync_hook_();
  QCoreApplication::processEvents();
}

QtCursor::~QtCursor() {
  if (shown_) QGuiApplication::restoreOverrideCursor();
}

void QtCursor::SetHourglass(bool on) {
  // A repeated value stops here: on, on, off pushes one override cursor and pops one, so Qt's
  // stack ends as it began.
  if (on == shown_) return;
  shown_ = on;
  if (on) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

}  // namespace orvelle::app::window
