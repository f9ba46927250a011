// The root of the program's class hierarchy: class information, the root class Object and Persistent, the base of
// every class whose state can be copied with Assign.
//
// Class information. Every class that takes part in the class registry, in creation by name or in ClassName()
// carries one constant ClassInfo record: its name, its parent's record and a factory. The record is a static
// constexpr member named kClassInfo, and the class overrides GetClassInfo() to return it:
//
//   class TFoo : public Persistent {
//    public:
//     static constexpr ClassInfo kClassInfo{"TFoo", &Persistent::kClassInfo, &CreateInstance<TFoo>};
//     const ClassInfo& GetClassInfo() const override { return kClassInfo; }
//   };
//
// An abstract class (or one without a default constructor) passes nullptr as factory. The records are constant
// initialised, so they exist before any code runs; identity is the record's address.
//
// Thread safety: ClassInfo records are immutable. An Object is used by one thread at a time unless its class says
// otherwise.
#pragma once

#include <memory>
#include <string_view>

namespace orvelle::rtl {

class Object;

// Creates a new, default-constructed object of a class, owned by the caller.
using ObjectFactory = std::unique_ptr<Object> (*)();

// The constant description of one class.
struct ClassInfo {
  std::string_view name;              // The class name ("TStringList"); registry look-ups ignore its ASCII case.
  const ClassInfo* parent = nullptr;  // The base class's record; nullptr only for Object.
  ObjectFactory create = nullptr;     // Creates a default object; nullptr for abstract classes.
  const void* extra = nullptr;        // Free for extensions (property tables of the eBay runtime); not read here.

  // True when this class is `ancestor` or derives from it.
  constexpr bool InheritsFrom(const ClassInfo& ancestor) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->parent) {
      if (c == &ancestor) return true;
    }
    return false;
  }

  // A new default object of the class. Raises EAbstractError ("Cannot create an instance of abstract class %s")
  // when the class has no factory.
  std::unique_ptr<Object> CreateObject() const;
};

// The factory of class T: a default-constructed T.
template <class T>
std::unique_ptr<Object> CreateInstance() {
  return std::make_unique<T>();
}

// The root class. Objects have identity: they are neither copied nor moved.
class Object {
 public:
  static constexpr ClassInfo kClassInfo{"TObject", nullptr, &CreateInstance<Object>};

  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // The class record of the object's most derived class.
  virtual const ClassInfo& GetClassInfo() const { return kClassInfo; }
  std::string_view ClassName() const { return GetClassInfo().name; }
  // True when the object's class is `ancestor` or derives from it.
  bool InheritsFrom(const ClassInfo& ancestor) const { return GetClassInfo().InheritsFrom(ancestor); }
  // True when the object's class is T or derives from it (by class record).
  template <class T>
  bool Is() const {
    return InheritsFrom(T::kClassInfo);
  }
};

// Base of the classes whose state can be copied from another object: dest.Assign(source).
class Persistent : public Object {
 public:
  static constexpr ClassInfo kClassInfo{"TPersistent", &Object::kClassInfo, &CreateInstance<Persistent>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // Copies the state of `source` into this object. A class that knows how to copy from the source's class
  // overrides this and handles that case; everything else ends here, which hands over to source.AssignTo(*this),
  // so a source class may also know how to copy itself into the destination. Raises EAssignError
  // ("Cannot assign a <source class> to a <this class>") when neither side knows the other.
  virtual void Assign(const Persistent& source);

 protected:
  // Copies this object into `dest`. The base raises the EAssignError of dest.AssignError(this).
  virtual void AssignTo(Persistent& dest) const;
  // Raises EAssignError "Cannot assign a %s to a %s" with the source's class name ("nil" when source is null) and
  // this object's class name.
  [[noreturn]] void AssignError(const Persistent* source) const;
};

}  // namespace orvelle::rtl
