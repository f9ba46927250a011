// TUrlLbl: a hyperlink label. It shows its text underlined under the pointing-hand cursor and changes its text
// colour as the mouse enters, presses, releases and leaves, by the rules of app::TUrlLbl (app/util/url_label.h).
// A release over the label emits clicked(); what a click does is the owner's business.
//
// The rules keep colours as 0xBBGGRR; ToQColor converts them.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QLabel>

#include "app/util/url_label.h"

namespace orvelle::app::window {

// The QColor of a colour in the 0xBBGGRR form (0x0000FF is red, 0xFF0000 blue).
constexpr QRgb ToRgb(app::TColor color) {
  return qRgb(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
              static_cast<int>((color >> 16) & 0xFF));
}
inline QColor ToQColor(app::TColor color) { return QColor(ToRgb(color)); }

class TUrlLbl : public QLabel {
  Q_OBJECT

 public:
  explicit TUrlLbl(QWidget *parent = nullptr);

  // The colour rules (ActiveLbl and the three colour properties); after a change made through them, call
  // ShowColor() to show the rules' present colour.
  app::TUrlLbl &Rules() { return rules_; }
  const app::TUrlLbl &Rules() const { return rules_; }
  // Shows the rules' colour as the text colour.
  void ShowColor();
  // The text colour shown now.
  QColor TextColor() const;

 signals:
  // The mouse button was released over the label.
  void clicked();

 protected:
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  app::TUrlLbl rules_;  // Which colour the label shows.
};

}  // namespace orvelle::app::window
