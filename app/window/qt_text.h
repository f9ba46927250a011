// Text at the window's boundary: the application keeps UTF-8 in std::string, Qt
// keeps QString. Every conversion goes through these two functions.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace orvelle::app::window {

inline QString ToQ(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQ(const QString &text) { return text.toUtf8().toStdString(); }

}  // namespace orvelle::app::window
