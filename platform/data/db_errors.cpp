/*
 * Builds error texts and throws them as EDatabaseError. The formatted variant fills the
 * placeholders first and then takes the plain one's path, so the component prefix is added in one
 * place and a "%s" inside a component name stays literal.
 */
#include "platform/data/db_errors.h"

namespace orvelle::data {

std::string FormatMessage(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      // Inserted arguments are not scanned again; surplus ones are ignored.
      if (next != args.end()) out.append(*next++);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void DatabaseError(std::string_view message, std::string_view component_name) {
  if (component_name.empty()) throw EDatabaseError(std::string(message));
  std::string text(component_name);
  text += ": ";
  text += message;
  throw EDatabaseError(std::move(text));
}

void DatabaseErrorFmt(std::string_view text, std::initializer_list<std::string_view> args,
                      std::string_view component_name) {
  DatabaseError(FormatMessage(text, args), component_name);
}

}  // namespace orvelle::data
