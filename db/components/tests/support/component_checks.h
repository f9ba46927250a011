// Small helpers the dataset components' tests share: the text of a database error, and a list of table names.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::testing {

// The message of the EDatabaseError (engine errors included) `action` raises; empty when it raises none.
inline std::string DatabaseErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const data::EDatabaseError& e) {
    return e.what();
  }
  return {};
}

// A string list of table names.
class TableNames : public rtl::StringList {
 public:
  TableNames(std::initializer_list<const char*> names) {
    for (const char* name : names) Add(name);
  }
};

}  // namespace orvelle::db::testing
