/*
 * Implements the lazily built tree of schema objects and the lookup of schema classes by name. The
 * class record passed to the constructor fixes how many elements an object has and which class
 * each one gets. An element slot is filled by MakeElement on first access or by SetElement, while
 * Clear and IsNull visit only slots already filled. Rarely used state sits in one Extras block,
 * created on the first setting that differs from the default; its list of emptied indexes is what
 * MakeElement consults before it builds anything.
 */
#include "ebay/runtime/xwsdl_class.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "ebay/runtime/property_cache.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {

constinit const XWSDLClassInfo TXWSDLClass::kClassInfo{
    {"TXWSDLClass", &rtl::Persistent::kClassInfo, nullptr, &TXWSDLClass::kClassInfo}};

namespace {

// Xmlns returns a reference, so an object without Extras needs a string that outlives the call;
// this one is shared by all such objects.
const std::string& EmptyString() {
  static const std::string empty;
  return empty;
}

// The element record of element `index` of `cls`'s whole element list (the root base's elements first).
const XWSDLElementInfo& ElementInfoAt(const XWSDLClassInfo& cls, std::size_t index) {
  // Walks from the most derived class to the root, giving each class the last part of the
  // remaining range. With two elements in the base and three in the derived class, the count is 5:
  // index 4 lies in [2, 5) and is the derived class's own element 2, while index 1 falls through
  // to the base's [0, 2). Callers must pass an index below ElementCount(), since a larger one
  // would match the first range.
  std::size_t end = cls.ElementCount();
  for (const XWSDLClassInfo* c = &cls; c != nullptr; c = c->Parent()) {
    const std::size_t begin = end - c->elements.size();
    if (index >= begin) return c->elements[index - begin];
    end = begin;
  }
  assert(false);
  return cls.elements[index];
}

}  // namespace

TXWSDLClass::TXWSDLClass(const XWSDLClassInfo& info) : info_(&info) {
  if (info.type_id == kNoTypeId) {
    throw rtl::EAbstractError(std::string(info.name) + " has no TypeId and cannot be created");
  }
  if (info.type_id >= kTypeIdLimit) {
    throw rtl::Exception(std::string(info.name) + ": TypeId " + std::to_string(info.type_id) +
                         " is not below " + std::to_string(kTypeIdLimit));
  }
  // Every element must be makeable when first touched: a class that cannot be is refused now, as before anything
  // reads it.
  for (const XWSDLClassInfo* c = &info; c != nullptr; c = c->Parent()) {
    for (const XWSDLElementInfo& e : c->elements) {
      if (e.element_class->create == nullptr) {
        throw rtl::EAbstractError(std::string(info.name) + "." + std::string(e.name) + ": class " +
                                  std::string(e.element_class->name) + " cannot be created");
      }
    }
  }
}

TXWSDLClass* TXWSDLClass::MakeElement(std::size_t index) const {
  // Without this test the next Element() call would quietly refill an element that SetElement
  // emptied on purpose.
  if (WasEmptied(index)) return nullptr;
  // make_unique value-initializes the array, so every slot starts as null, meaning not made yet.
  if (!elements_) elements_ = std::make_unique<std::unique_ptr<TXWSDLClass>[]>(ElementCount());
  // If Create throws, the slot is still null and the next access tries again.
  elements_[index] = Create(*ElementInfoAt(*info_, index).element_class);
  return elements_[index].get();
}

bool TXWSDLClass::WasEmptied(std::size_t index) const {
  if (!extras_) return false;
  const std::vector<std::size_t>& emptied = extras_->emptied;
  return std::find(emptied.begin(), emptied.end(), index) != emptied.end();
}

TXWSDLClass::~TXWSDLClass() = default;

void TXWSDLClass::RegisterClass(const XWSDLClassInfo& cls) {
  // FindClass gets from the registry's record back to the schema record through `extra`, hence the
  // demand that it point to the record itself.
  if (cls.create == nullptr || cls.type_id >= kTypeIdLimit || cls.extra != &cls) {
    throw rtl::Exception("TXWSDLClass.RegisterClass : " + std::string(cls.name) +
                         " has no factory, no TypeId below " + std::to_string(kTypeIdLimit) +
                         " or a broken class record");
  }
  rtl::RegisterClass(cls);
}

const XWSDLClassInfo* TXWSDLClass::FindClass(std::string_view name) {
  // Only a record of a class derived from TXWSDLClass carries the schema information in its `extra`.
  const rtl::ClassInfo* cls = rtl::GetClass(name);
  // A registered class outside the schema hierarchy gives null just like an unknown name, so
  // CreateByName reports both as not found.
  return cls != nullptr && cls->InheritsFrom(kClassInfo) ? XWSDLClassInfo::Of(cls) : nullptr;
}

std::unique_ptr<TXWSDLClass> TXWSDLClass::CreateByName(std::string_view name) {
  const XWSDLClassInfo* cls = FindClass(name);
  if (cls == nullptr) throw rtl::EClassNotFound("Class " + std::string(name) + " not found");
  return Create(*cls);
}

std::unique_ptr<TXWSDLClass> TXWSDLClass::Create(const XWSDLClassInfo& cls) {
  if (cls.create == nullptr) {
    throw rtl::EAbstractError("Cannot create an instance of abstract class " + std::string(cls.name));
  }
  std::unique_ptr<rtl::Object> object = cls.create();
  // The record's factory creates the record's own class, which derives from TXWSDLClass.
  assert(dynamic_cast<TXWSDLClass*>(object.get()) != nullptr);
  return std::unique_ptr<TXWSDLClass>(static_cast<TXWSDLClass*>(object.release()));
}

void TXWSDLClass::Clear() {
  // Only the namespace is reset; the parent link, the ValueIsXML flag and the record of emptied
  // elements survive.
  if (extras_) extras_->xmlns.clear();
  if (!elements_) return;  // Nothing made: nothing to empty.
  const std::size_t count = ElementCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (elements_[i]) elements_[i]->Clear();
  }
}

bool TXWSDLClass::IsNull() const {
  if (!elements_) return true;  // No element made: every one is null.
  const std::size_t count = ElementCount();
  // Fetched after the early return, so an object with no elements made never needs the property
  // list. PropList is indexed by element index, like elements_.
  RttiUse rtti(RttiCache(), *info_);
  for (std::size_t i = 0; i < count; ++i) {
    if (rtti->PropList[i]->is_attribute || !elements_[i]) continue;
    if (!elements_[i]->IsNull()) return false;
  }
  return true;
}

bool TXWSDLClass::IsAttributeProperty(std::string_view name) const {
  for (const XWSDLClassInfo* c = info_; c != nullptr; c = c->Parent()) {
    for (const XWSDLElementInfo& e : c->elements) {
      if (e.is_attribute && rtl::SameText(e.name, name)) return true;
    }
  }
  return false;
}

const std::string& TXWSDLClass::Xmlns() const { return extras_ ? extras_->xmlns : EmptyString(); }

TXWSDLClass::Extras& TXWSDLClass::MutableExtras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

void TXWSDLClass::SetXmlns(std::string_view xmlns) {
  // Setting the default on an object without Extras would allocate for nothing. Once Extras exists
  // the value must be written even if empty, to replace an earlier one. The two setters below
  // follow the same rule.
  if (xmlns.empty() && !extras_) return;
  MutableExtras().xmlns.assign(xmlns);
}

void TXWSDLClass::SetParentClass(TXWSDLClass* parent) {
  if (parent == nullptr && !extras_) return;
  MutableExtras().parent_class = parent;
}

void TXWSDLClass::SetValueIsXMLFlag(bool value_is_xml) {
  if (!value_is_xml && !extras_) return;
  MutableExtras().value_is_xml = value_is_xml;
}

std::unique_ptr<TXWSDLClass> TXWSDLClass::SetElement(std::size_t index, std::unique_ptr<TXWSDLClass> object) {
  assert(index < ElementCount());
  // Must come before the exchange below, which would otherwise free the very object being stored.
  // ElementIfMade is used so that the comparison does not create an element.
  if (object && object.get() == ElementIfMade(index)) {
    object.release();  // Already ours: keep it rather than free it under the caller.
    return nullptr;
  }
  if (object && !object->SchemaClassInfo().InheritsFrom(*ElementInfoAt(*info_, index).element_class)) return object;
  // Needed for a null object too, since the exchange below requires a slot.
  if (!elements_) elements_ = std::make_unique<std::unique_ptr<TXWSDLClass>[]>(ElementCount());
  if (!object) {
    // Recorded once per index and before the slot changes, so if push_back throws the element
    // still holds its object.
    if (!WasEmptied(index)) MutableExtras().emptied.push_back(index);
  } else if (extras_) {
    // Keeps the list limited to elements that are empty on purpose.
    std::erase(extras_->emptied, index);
  }
  std::unique_ptr<TXWSDLClass> old = std::exchange(elements_[index], std::move(object));
  return nullptr;  // `old` is freed here, after the element holds the new object.
}

}  // namespace orvelle::ebay
