#include "app/window/display_choice.h"

namespace orvelle::app::window {

DisplayChoice ChooseDisplay(const std::vector<std::string> &, std::string (*)(const char *)) {
  return DisplayChoice::AsItIs;
}

}  // namespace orvelle::app::window
