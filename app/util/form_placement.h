// The main window's placement in the settings file, as pure functions: the window passes its monitors and its
// current geometry, and applies what comes back.
//
// Keys (in the section named after the window, "FrmMain"): "Left", "Top", "Width", "Height" (integers) and
// "WindowState" (0 normal, 1 minimized, 2 maximized).
#pragma once

#include <string_view>
#include <vector>

#include "app/core/main_model.h"

namespace orvelle::rtl {
class IniFile;
}

namespace orvelle::app {

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// One attached monitor: its whole bounds and its work area (less task bars and docks).
struct MonitorInfo {
  ScreenRect bounds;
  ScreenRect work_area;
};

// The usable area: starting from (0, 0, 0, 0), each monitor whose bounds reach further left, up, right or down
// moves that edge to its work area's edge.
ScreenRect UsableArea(const std::vector<MonitorInfo>& monitors);

// The placement to apply: `current` (the window's geometry and state now, its size the design size) with "Left"
// and "Top" read from `section` of `ini` (default 0), "Width" and "Height" only when `sizeable`; then moved into
// the usable area (left and top edges first; a right or bottom edge beyond the area puts the window at the area's
// right or bottom with the remembered size). "WindowState" is applied when it is normal (0) or maximized (2): never minimized (1).
WindowPlacement LoadFormPlacement(const std::vector<MonitorInfo>& monitors, const WindowPlacement& current,
                                  bool sizeable, const rtl::IniFile& ini, std::string_view section);

// Writes "WindowState" and, only when it is normal (0), "Left", "Top", "Width" and "Height".
void SaveFormPlacement(const WindowPlacement& placement, rtl::IniFile& ini, std::string_view section);

}  // namespace orvelle::app
