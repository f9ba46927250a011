/*
 * Runs class factories and the fallback chain of assignment: Assign calls AssignTo on the source,
 * whose base version calls AssignError on the destination, which throws with the names of both
 * objects' most derived classes.
 */
#include "platform/rtl/object.h"

#include <string>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {

std::unique_ptr<Object> ClassInfo::CreateObject() const {
  if (create == nullptr) {
    throw EAbstractError("Cannot create an instance of abstract class " + std::string(name));
  }
  return create();
}

void Persistent::Assign(const Persistent& source) { source.AssignTo(*this); }

void Persistent::AssignTo(Persistent& dest) const { dest.AssignError(this); }

void Persistent::AssignError(const Persistent* source) const {
  const std::string source_name = source != nullptr ? std::string(source->ClassName()) : std::string("nil");
  throw EAssignError("Cannot assign a " + source_name + " to a " + std::string(ClassName()));
}

}  // namespace orvelle::rtl
