// TZODAVEFunctions: the custom SQL and filter functions declared on the engine, and how their declarations become
// the engine's function definition records.
#pragma once

#include "platform/rtl/collection.h"
#include "platform/rtl/component.h"

namespace orvelle::db {

class TZODAVEFunction : public rtl::CollectionItem {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEFunction", &rtl::CollectionItem::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TZODAVEFunction(rtl::Collection* collection);
};

class TZODAVEFunctions : public rtl::Collection {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEFunctions", &rtl::Collection::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // `owner` (borrowed) is the component whose property the collection is; none for the engine instance's.
  explicit TZODAVEFunctions(rtl::Component* owner = nullptr);
};

}  // namespace orvelle::db
