/*
 * Each event picks the shown colour from the active flag, the hover flag and the stored colours.
 */
#include "app/util/url_label.h"

namespace orvelle::app {

void TUrlLbl::MouseEnter() {
  mouse_enter_ = true;
  color_ = active_ ? color_active_ : color_mouse_move_;
}

void TUrlLbl::MouseLeave() {
  mouse_enter_ = false;
  color_ = active_ ? color_active_ : old_color_;
}

void TUrlLbl::MouseDown() { color_ = color_mouse_down_; }

void TUrlLbl::MouseUp() {
  // A leave before the release has cleared mouse_enter_, so old_color_ is chosen.
  color_ = mouse_enter_ ? color_mouse_move_ : old_color_;
  if (active_) color_ = color_active_;
}

void TUrlLbl::SetActiveLbl(bool active) {
  active_ = active;
  color_ = active ? color_active_ : old_color_;
}

}  // namespace orvelle::app
