// The colour rules of the hyperlink label: which font colour it shows as the mouse enters, leaves, presses and
// releases, and when it is marked active. The window paints Color(); the click itself is the owner's event.
//
// Colours are 0xBBGGRR. Main thread only.
#pragma once

#include <cstdint>

namespace orvelle::app {

using TColor = std::uint32_t;

inline constexpr TColor kUrlLabelColor = 0xFF0000;         // blue: the colour taken at construction
inline constexpr TColor kUrlLabelActiveColor = 0x800080;   // purple
inline constexpr TColor kUrlLabelMouseDownColor = 0xFFFFFF;  // white
inline constexpr TColor kUrlLabelMouseMoveColor = 0x0000FF;  // red

class TUrlLbl {
 public:
  // The label's font colour is blue and FOldColor keeps it.
  TUrlLbl() = default;

  // The colour the label shows now.
  TColor Color() const { return color_; }

  void MouseEnter();
  void MouseLeave();
  void MouseDown();
  void MouseUp();

  bool ActiveLbl() const { return active_; }
  // Stores the flag; the colour becomes the active colour when true, else FOldColor.
  void SetActiveLbl(bool active);

  // The three colour properties: a new value is stored; the current colour stays as it is.
  TColor FontColorActiveLbl() const { return color_active_; }
  void SetFontColorActiveLbl(TColor color) { color_active_ = color; }
  TColor FontColorMouseDown() const { return color_mouse_down_; }
  void SetFontColorMouseDown(TColor color) { color_mouse_down_ = color; }
  TColor FontColorMouseMove() const { return color_mouse_move_; }
  void SetFontColorMouseMove(TColor color) { color_mouse_move_ = color; }

 private:
  bool active_ = false;                                // ActiveLbl.
  bool mouse_enter_ = false;                           // FMouseEnter: the mouse is over the label.
  TColor old_color_ = kUrlLabelColor;                  // FOldColor: the colour taken at construction.
  TColor color_ = kUrlLabelColor;                      // The font colour shown.
  TColor color_active_ = kUrlLabelActiveColor;         // FontColorActiveLbl.
  TColor color_mouse_down_ = kUrlLabelMouseDownColor;  // FontColorMouseDown.
  TColor color_mouse_move_ = kUrlLabelMouseMoveColor;  // FontColorMouseMove.
};

}  // namespace orvelle::app
