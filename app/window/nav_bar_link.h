// NavBarLink: one link of the navigation group "Bereich": its image and its page caption, the caption wrapped onto
// a second line where the narrow group has no room for it (Qt's tool button would cut it short). Checkable and
// exclusive like the tool buttons it is made from; clicked() selects the page.
//
// Main thread only.
#pragma once

#include <QToolButton>

namespace orvelle::app::window {

class NavBarLink : public QToolButton {
  Q_OBJECT

 public:
  explicit NavBarLink(QWidget *parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  // The caption's area inside a link of `width` (right of the image).
  int TextWidth(int width) const;
};

}  // namespace orvelle::app::window
