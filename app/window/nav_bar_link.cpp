/*
 * Sizes and paints a tool button whose caption wraps beside its image. Both size hints take their
 * height from heightForWidth, which measures the caption in the room TextWidth leaves for it.
 * paintEvent has the style draw the bare button, then places image and caption with the same
 * paddings, so the measured and the painted caption widths agree; a change to one needs the same
 * change in the other.
 */
#include "app/window/nav_bar_link.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <algorithm>

namespace orvelle::app::window {
namespace {

constexpr int kPadding = 4;      // around the image and the caption
constexpr int kNarrowest = 120;  // the width a link asks for at least

}  // namespace

NavBarLink::NavBarLink(QWidget *parent) : QToolButton(parent) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Three paddings: left of the image, between image and caption, and right of the caption. A link
// 120 wide with an image 16 wide leaves 120 - 16 - 12 = 92; the floor of 1 covers links too narrow
// for image and paddings.
int NavBarLink::TextWidth(int width) const { return std::max(1, width - iconSize().width() - 3 * kPadding); }

int NavBarLink::heightForWidth(int width) const {
  const QRect text = fontMetrics().boundingRect(QRect(0, 0, TextWidth(width), 1000), Qt::TextWordWrap, this->text());
  return std::max(iconSize().height(), text.height()) + 2 * kPadding;
}

QSize NavBarLink::sizeHint() const {
  const int width = std::max(kNarrowest, fontMetrics().horizontalAdvance(text()) + iconSize().width() + 3 * kPadding);
  return {width, heightForWidth(width)};
}

QSize NavBarLink::minimumSizeHint() const { return {kNarrowest, heightForWidth(kNarrowest)}; }

void NavBarLink::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The button's panel (hover, pressed, checked) without its label; the label follows, wrapped.
  option.text.clear();
  option.icon = QIcon();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
  const QRect area = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
  const QSize image = iconSize();
  const QRect image_area(area.left(), area.top() + (area.height() - image.height()) / 2, image.width(), image.height());
  painter.drawPixmap(image_area, icon().pixmap(image, isEnabled() ? QIcon::Normal : QIcon::Disabled));
  const QRect text_area = area.adjusted(image.width() + kPadding, 0, 0, 0);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(text_area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
}

}  // namespace orvelle::app::window
