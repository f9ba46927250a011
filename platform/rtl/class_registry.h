// The process-wide class registry: classes registered by name at start-up and found by name later (to create an
// object of a class named in a file, a setting or a message).
//
// Names compare without ASCII case. A name stands for exactly one class: registering the same class again changes
// nothing, registering another class under a taken name raises EFilerError.
//
// Thread safety: every function may be called from any thread (one mutex guards the registry). The ClassInfo
// records themselves are constants and outlive the registry.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/object.h"

namespace orvelle::rtl {

// Registers `info` and then its ancestors up to (excluding) the root Object, stopping at the first one already
// registered. Raises EFilerError "A class named %s already exists" when a different class holds one of the names;
// the classes registered before the conflict stay registered.
// REQUIRES: `info` outlives its registration (class records are static constants).
void RegisterClass(const ClassInfo& info);
// RegisterClass for each record in order.
void RegisterClasses(std::initializer_list<const ClassInfo*> infos);
// Removes `info` from the registry when it is registered (ancestors stay). Unknown classes are ignored.
void UnRegisterClass(const ClassInfo& info);
// The class registered under `name`, or nullptr.
const ClassInfo* GetClass(std::string_view name);
// The class registered under `name`. Raises EClassNotFound "Class %s not found".
const ClassInfo& FindClass(std::string_view name);
// The names of all registered classes, sorted without ASCII case (for diagnostics and tests).
std::vector<std::string> RegisteredClassNames();

}  // namespace orvelle::rtl
