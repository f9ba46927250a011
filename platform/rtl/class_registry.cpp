/*
 * Keeps one map from class name to a borrowed class record, ordered by CompareText so that sorting
 * and lookup follow the same rule. Functions that touch the map hold its mutex for their whole
 * run; FindClass takes no lock itself but goes through GetClass and turns a null result into an
 * exception.
 */
#include "platform/rtl/class_registry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

// Orders names without ASCII case.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareText(a, b) < 0; }
};

struct Registry {
  std::mutex mutex;                                              // Guards classes.
  std::map<std::string, const ClassInfo*, NameLess> classes;     // Name -> class record.
};

Registry& TheRegistry() {
  // Built on the first call, so classes can be registered from static initializers in whatever
  // order these run.
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterClass(const ClassInfo& info) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The root is the record without a parent, so passing the root itself registers nothing.
  for (const ClassInfo* c = &info; c != nullptr && c->parent != nullptr; c = c->parent) {
    auto it = r.classes.find(c->name);
    if (it != r.classes.end()) {
      // Records are compared by address: a second record with the same name counts as another
      // class.
      if (it->second == c) return;  // this class and so its ancestors are known
      throw EFilerError("A class named " + std::string(c->name) + " already exists");
    }
    r.classes.emplace(std::string(c->name), c);
  }
}

void RegisterClasses(std::initializer_list<const ClassInfo*> infos) {
  for (const ClassInfo* info : infos) {
    if (info != nullptr) RegisterClass(*info);
  }
}

void UnRegisterClass(const ClassInfo& info) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.classes.find(info.name);
  // The address check keeps a different class that holds this name registered.
  if (it != r.classes.end() && it->second == &info) r.classes.erase(it);
}

const ClassInfo* GetClass(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

const ClassInfo& FindClass(std::string_view name) {
  const ClassInfo* info = GetClass(name);
  if (info == nullptr) throw EClassNotFound("Class " + std::string(name) + " not found");
  return *info;
}

std::vector<std::string> RegisteredClassNames() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> names;
  names.reserve(r.classes.size());
  for (const auto& [name, info] : r.classes) names.push_back(name);
  return names;
}

}  // namespace orvelle::rtl
