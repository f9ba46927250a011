#include "app/window/window_hooks.h"

namespace orvelle::app::window {

void InstallWindowHooks(QtDialogs &) {}

void RemoveWindowHooks() {}

}  // namespace orvelle::app::window
