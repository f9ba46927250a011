// The German settings (FormatSettings::GermanPreset) that most runtime library tests format and parse with.
#pragma once

#include "platform/rtl/format_settings.h"

namespace orvelle::rtl::reference {

// The German preset, made once. Thread-safe (a function-local static).
inline const FormatSettings& German() {
  static const FormatSettings settings = FormatSettings::GermanPreset();
  return settings;
}

}  // namespace orvelle::rtl::reference
