/*
 * Each mouse handler lets QLabel process the event, tells rules_ what happened and calls
 * ShowColor(), which copies the colour the rules now give into the widget's own palette, where
 * TextColor() reads it back.
 */
#include "app/window/url_label_widget.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPalette>

namespace orvelle::app::window {

TUrlLbl::TUrlLbl(QWidget *parent) : QLabel(parent) {
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
  ShowColor();
}

void TUrlLbl::ShowColor() {
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, ToQColor(rules_.Color()));
  setPalette(colors);
}

QColor TUrlLbl::TextColor() const { return palette().color(QPalette::WindowText); }

void TUrlLbl::enterEvent(QEnterEvent *event) {
  QLabel::enterEvent(event);
  rules_.MouseEnter();
  ShowColor();
}

void TUrlLbl::leaveEvent(QEvent *event) {
  QLabel::leaveEvent(event);
  rules_.MouseLeave();
  ShowColor();
}

void TUrlLbl::mousePressEvent(QMouseEvent *event) {
  QLabel::mousePressEvent(event);
  rules_.MouseDown();
  ShowColor();
}

void TUrlLbl::mouseReleaseEvent(QMouseEvent *event) {
  QLabel::mouseReleaseEvent(event);
  rules_.MouseUp();
  ShowColor();
  // rect() and position() both use the label's own coordinates: on a 120 by 20 label a left
  // release at (2, 2) emits, one at (-5, -5) does not.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace orvelle::app::window
