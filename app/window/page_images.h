// The five page images of the navigation links and the help button's image: Qt's standard icons, drawn at 16 or
// 24 pixels by the screen's logical DPI (24 from 144 DPI on, else 16).
//
// Main thread only; a QApplication exists.
#pragma once

#include <QIcon>

namespace orvelle::app::window {

inline constexpr int kSmallImageSize = 16;
inline constexpr int kLargeImageSize = 24;
inline constexpr double kLargeImageDpi = 144.0;

// The image size for a screen of `logical_dpi`.
constexpr int ImageSizeForDpi(double logical_dpi) {
  return logical_dpi >= kLargeImageDpi ? kLargeImageSize : kSmallImageSize;
}

// The image of page `index` (MainPage's order); REQUIRES: 0 <= index < kPageCount.
QIcon PageImage(int index);
// The help button's image.
QIcon HelpImage();

}  // namespace orvelle::app::window
