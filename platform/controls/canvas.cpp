/*
 * Measures text in characters, not bytes: without OnTextWidth, "Müller" at the default width is 48
 * pixels.
 */
#include "platform/controls/canvas.h"

#include "platform/rtl/text.h"

namespace orvelle::controls {

int TCanvas::TextWidth(std::string_view text) const {
  if (OnTextWidth) return OnTextWidth(text);
  return static_cast<int>(rtl::CharCount(text)) * char_width_;
}

}  // namespace orvelle::controls
