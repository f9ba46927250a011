/*
 * Restores and saves a window's position, size and state through an ini section. LoadFormPlacement
 * reads the stored values, fits them into the rectangle from UsableArea and returns the result
 * without touching a window. SaveFormPlacement writes the same keys back.
 */
#include "app/util/form_placement.h"

#include "platform/rtl/ini_file.h"

namespace orvelle::app {

ScreenRect UsableArea(const std::vector<MonitorInfo>& monitors) {
  ScreenRect area;
  for (const MonitorInfo& monitor : monitors) {
    // The bounds decide whether an edge moves, the work area where it goes: one monitor of 1920 x
    // 1080 with a 40-pixel bar at the bottom gives right 1920 and bottom 1040.
    if (monitor.bounds.left < area.left) area.left = monitor.work_area.left;
    if (monitor.bounds.top < area.top) area.top = monitor.work_area.top;
    if (monitor.bounds.right > area.right) area.right = monitor.work_area.right;
    if (monitor.bounds.bottom > area.bottom) area.bottom = monitor.work_area.bottom;
  }
  return area;
}

WindowPlacement LoadFormPlacement(const std::vector<MonitorInfo>& monitors, const WindowPlacement& current,
                                  bool sizeable, const rtl::IniFile& ini, std::string_view section) {
  WindowPlacement placement = current;
  const int width = current.width;
  const int height = current.height;
  placement.left = ini.ReadInteger(section, "Left", 0);
  placement.top = ini.ReadInteger(section, "Top", 0);
  if (sizeable) {
    placement.width = ini.ReadInteger(section, "Width", current.width);
    placement.height = ini.ReadInteger(section, "Height", current.height);
  }
  // Without monitors there is no area to fit into, and the stored values stay as read.
  if (!monitors.empty()) {
    const ScreenRect area = UsableArea(monitors);
    if (placement.left < area.left) placement.left = area.left;
    if (placement.top < area.top) placement.top = area.top;
    // With right edge 1920, current width 800 and a stored left 1500 and width 900, 2400 is too
    // far, so left becomes 1120 and width 800.
    if (placement.left + placement.width > area.right) {
      placement.left = area.right - width;
      placement.width = width;
    }
    if (placement.top + placement.height > area.bottom) {
      placement.top = area.bottom - height;
      placement.height = height;
    }
  }
  const int state = ini.ReadInteger(section, "WindowState", current.window_state);
  if (state == 0 || state == 2) placement.window_state = state;  // minimized (1) and unknown values are not applied
  return placement;
}

void SaveFormPlacement(const WindowPlacement& placement, rtl::IniFile& ini, std::string_view section) {
  ini.WriteInteger(section, "WindowState", placement.window_state);
  // Leaves the last normal geometry in the file while the window is maximized or minimized.
  if (placement.window_state != 0) return;
  ini.WriteInteger(section, "Left", placement.left);
  ini.WriteInteger(section, "Top", placement.top);
  ini.WriteInteger(section, "Width", placement.width);
  ini.WriteInteger(section, "Height", placement.height);
}

}  // namespace orvelle::app
