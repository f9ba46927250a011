// TXWSDLClass: the base of every schema object, and the registry of schema classes by name.
//
// A schema object is a tree: each element property holds another schema object that it owns, one object of the
// element's declared class, down to the simple values (null) and the lists (empty); list items are added later.
// Destroying the root frees the tree. An element's object is made when the element is first touched (Element,
// ElementAs and the accessors built on them, the XML reader): until then it is what it would be when new (null, no
// Xmlns), so IsNull, Clear and the XML writer pass it over, and a response read costs the objects its document
// names, not whole trees of null values. A pointer Element() returned stays the element's object until SetElement
// replaces it or the tree is destroyed.
//
// Elements are addressed by their index in the class's element list (inherited elements first, see class_info.h);
// the generated classes wrap these indexes in named, typed accessors.
//
// Ownership: an object owns its element objects; a list owns its items. Element() returns borrowed pointers.
// Thread safety: an object tree is used by one thread at a time. The registry may be read by any thread; classes are
// registered during start-up.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ebay/runtime/class_info.h"
#include "platform/rtl/object.h"

namespace orvelle::ebay {

class TXWSDLClass : public rtl::Persistent {
 public:
  // The class information of TXWSDLClass itself (abstract, no elements).
  static const XWSDLClassInfo kClassInfo;

  // Makes the object of class `info`; its element objects follow when first touched.
  // Raises rtl::EAbstractError when the class has no TypeId (an abstract class) or an element's declared class
  // cannot be created, rtl::Exception when its TypeId is not below kTypeIdLimit.
  // REQUIRES: `info` outlives the object (class information is constant data) and describes the dynamic C++ class
  // under construction.
  explicit TXWSDLClass(const XWSDLClassInfo& info);
  ~TXWSDLClass() override;

  // The class record of the object (ClassName() is its name).
  const rtl::ClassInfo& GetClassInfo() const override { return *info_; }
  const XWSDLClassInfo& SchemaClassInfo() const { return *info_; }
  std::uint16_t TypeId() const { return info_->type_id; }

  // Registers `cls` (and its ancestors) in the process-wide class registry under its class name. Registering the same
  // class again does nothing. Raises rtl::EFilerError when another class is registered under that name (ignoring
  // ASCII case), rtl::Exception when the class has no factory, its TypeId is not below kTypeIdLimit or its record's
  // `extra` does not point to itself.
  static void RegisterClass(const XWSDLClassInfo& cls);
  // The schema class registered under `name` (ignoring ASCII case), or null (also for a class that is not a schema
  // class).
  static const XWSDLClassInfo* FindClass(std::string_view name);
  // A new object, without owner, of the schema class registered under `name`. Raises rtl::EClassNotFound when no
  // schema class is registered under that name, rtl::EAbstractError when it is an abstract one.
  static std::unique_ptr<TXWSDLClass> CreateByName(std::string_view name);
  // A new object of `cls`. Raises rtl::EAbstractError when the class has no factory.
  static std::unique_ptr<TXWSDLClass> Create(const XWSDLClassInfo& cls);

  // Empties the tree: Xmlns := empty, then Clear of every element object (attribute elements included). The element
  // objects themselves stay.
  virtual void Clear();
  // True when every element object that is not an attribute is null. Attributes never make an object non-null; an
  // object without elements is null.
  virtual bool IsNull() const;
  // True when `name` is the name of an element of this class that travels as an XML attribute (ignoring ASCII case).
  bool IsAttributeProperty(std::string_view name) const;

  // The namespace URI of the object's element when written; empty by default.
  const std::string& Xmlns() const;
  void SetXmlns(std::string_view xmlns);

  // The object whose element contains this object's element, as the XML reader sets it (for a list item: the object
  // holding the list). Borrowed; null by default.
  TXWSDLClass* ParentClass() const { return extras_ ? extras_->parent_class : nullptr; }
  void SetParentClass(TXWSDLClass* parent);

  // The number of element properties of the class.
  std::size_t ElementCount() const { return info_->ElementCount(); }
  // The object held by element `index` (borrowed; null only after SetElement(index, nullptr)), made now when the
  // element was not touched before. Raises what making it raises (no memory).
  // REQUIRES: index < ElementCount().
  TXWSDLClass* Element(std::size_t index) const {
    assert(index < ElementCount());
    if (elements_ && elements_[index]) return elements_[index].get();
    return MakeElement(index);
  }
  // The object of element `index` if one was made (or stored) and not emptied, else null; makes nothing. For walks
  // that only look at values: an element never made is null.
  // REQUIRES: index < ElementCount().
  TXWSDLClass* ElementIfMade(std::size_t index) const {
    assert(index < ElementCount());
    return elements_ ? elements_[index].get() : nullptr;
  }
  // Element(index) as its declared C++ class T.
  // REQUIRES: index < ElementCount() and T is the C++ class of the element's declared class or one of its bases.
  template <class T>
  T* ElementAs(std::size_t index) const {
    TXWSDLClass* e = Element(index);
    assert(e == nullptr || dynamic_cast<T*>(e) != nullptr);
    return static_cast<T*>(e);
  }
  // Stores `object` in element `index` and frees the object held before; a null object empties the element.
  // Returns null when stored. An object that is not of the element's declared class (or a descendant) is not stored
  // and is handed back. Storing the object already held there keeps it.
  // REQUIRES: index < ElementCount().
  [[nodiscard]] std::unique_ptr<TXWSDLClass> SetElement(std::size_t index, std::unique_ptr<TXWSDLClass> object);

 protected:
  // The ValueIsXML flag of the simple values, kept with the other rarely set properties.
  bool ValueIsXMLFlag() const { return extras_ && extras_->value_is_xml; }
  void SetValueIsXMLFlag(bool value_is_xml);

 private:
  // What few objects of a tree ever get: kept apart so that every object stays small.
  struct Extras {
    std::string xmlns;                   // See Xmlns().
    TXWSDLClass* parent_class = nullptr; // See ParentClass(); not owned.
    bool value_is_xml = false;           // See TXWSDLType::ValueIsXML().
    std::vector<std::size_t> emptied;    // Elements emptied by SetElement(index, nullptr): never made again.
  };
  Extras& MutableExtras();
  // Makes the object of element `index` (null when the element was emptied).
  TXWSDLClass* MakeElement(std::size_t index) const;
  bool WasEmptied(std::size_t index) const;

  const XWSDLClassInfo* info_;                          // The class of the object; constant data.
  std::unique_ptr<Extras> extras_;                      // Null until one of its properties is set.
  // ElementCount() owned element objects, each null until made (or after it was emptied); the array itself is null
  // until the first element is made. Mutable: making an element on first touch does not change the object's value.
  mutable std::unique_ptr<std::unique_ptr<TXWSDLClass>[]> elements_;
};

}  // namespace orvelle::ebay
