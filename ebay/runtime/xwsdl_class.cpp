#include "ebay/runtime/xwsdl_class.h"

#include <utility>

#include "ebay/runtime/property_cache.h"
#include "platform/rtl/class_registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {

constinit const XWSDLClassInfo TXWSDLClass::kClassInfo{
    {"TXWSDLClass", &rtl::Persistent::kClassInfo, nullptr, &TXWSDLClass::kClassInfo}};

namespace {

const std::string& EmptyString() {
  static const std::string empty;
  return empty;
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
  const std::size_t count = info.ElementCount();
  if (count == 0) return;  // Nothing to build; the cache is not needed.

  RttiUse rtti(RttiCache(), info);
  assert(static_cast<std::size_t>(rtti->PropCnt) == count);
  // Allocated before any element is built, so a failing element frees the ones built before it.
  elements_ = std::make_unique<std::unique_ptr<TXWSDLClass>[]>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const XWSDLClassInfo& declared = *rtti->PropList[i]->element_class;
    if (declared.create == nullptr) {
      throw rtl::EAbstractError(std::string(info.name) + "." + std::string(rtti->PropList[i]->name) + ": class " +
                                std::string(declared.name) + " cannot be created");
    }
    elements_[i] = Create(declared);
  }
}

TXWSDLClass::~TXWSDLClass() = default;

void TXWSDLClass::RegisterClass(const XWSDLClassInfo& cls) {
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
  if (extras_) extras_->xmlns.clear();
  const std::size_t count = ElementCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (elements_[i]) elements_[i]->Clear();
  }
}

bool TXWSDLClass::IsNull() const {
  const std::size_t count = ElementCount();
  if (count == 0) return true;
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
  if (object && object.get() == elements_[index].get()) {
    object.release();  // Already ours: keep it rather than free it under the caller.
    return nullptr;
  }
  if (object) {
    RttiUse rtti(RttiCache(), *info_);
    if (!object->SchemaClassInfo().InheritsFrom(*rtti->PropList[index]->element_class)) return object;
  }
  std::unique_ptr<TXWSDLClass> old = std::exchange(elements_[index], std::move(object));
  return nullptr;  // `old` is freed here, after the element holds the new object.
}

}  // namespace orvelle::ebay
