// TCanvas: how wide a text is in pixels on one of the tabular controls (list view, string grid, DB grid).
//
// The program has no window toolkit below Qt's, so the controls of this layer are plain models: a canvas measures
// a text as a fixed number of pixels per character (UTF-8 sequences counted), or through OnTextWidth when a caller
// (a test, or a window that knows its font) sets one.
//
// Thread safety: like the control that owns it, one thread at a time.
#pragma once

#include <functional>
#include <string_view>

namespace orvelle::controls {

class TCanvas {
 public:
  // The pixels of one character when nothing else is said.
  static constexpr int kDefaultCharWidth = 8;

  explicit TCanvas(int char_width = kDefaultCharWidth) : char_width_(char_width) {}

  // OnTextWidth's answer when it is set; otherwise CharWidth() for every character of `text`.
  int TextWidth(std::string_view text) const;
  int CharWidth() const { return char_width_; }
  void SetCharWidth(int value) { char_width_ = value; }

  // Replaces the fixed width per character.
  std::function<int(std::string_view text)> OnTextWidth;

 private:
  int char_width_;  // Pixels per character.
};

}  // namespace orvelle::controls
