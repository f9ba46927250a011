// The reading direction of TQuvoXml: one streaming pass of expat's events onto an existing object tree.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "ebay/runtime/property_cache.h"
#include "ebay/runtime/quvo_xml.h"
#include "ebay/runtime/xml_expat.h"
#include "ebay/runtime/xwsdl_array.h"
#include "ebay/runtime/xwsdl_types.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {

namespace {

constexpr std::string_view kStreamReadError = "XMLStreamToXWSDLObject : SAX Parsing Exception";
constexpr std::string_view kTextReadError = "ObjectFromXMLStream : SAX Parsing Exception";
constexpr std::string_view kInvalidTagNote = "Quvo: XML TAG Invalid : ";

using TagHook = std::function<void(std::string_view)>;

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const TagHook>& HookSlot() {
  static std::shared_ptr<const TagHook> hook;
  return hook;
}

std::shared_ptr<const TagHook> CurrentHook() {
  std::lock_guard<std::mutex> lock(HookMutex());
  return HookSlot();
}

// A list item beyond the limits of one read.
class ItemLimitError : public rtl::Exception {
  using rtl::Exception::Exception;
};

}  // namespace

void SetXmlTagInvalidHook(std::function<void(std::string_view note)> hook) {
  std::shared_ptr<const TagHook> next = hook ? std::make_shared<const TagHook>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> lock(HookMutex());
  HookSlot() = std::move(next);
}

// The state of one read, registered as expat's handlers.
class TQuvoXml::Reader {
 public:
  Reader(TQuvoXml& mapper, TXWSDLClass& base, XML_Parser parser)
      : mapper_(mapper), parser_(parser), base_(base), hook_(CurrentHook()) {
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Start, &End);
    XML_SetCharacterDataHandler(parser, &Characters);
    XML_SetStartNamespaceDeclHandler(parser, &Namespace);
  }

 private:
  // The skipping state: while `depth` > 0, everything up to the end of the element `name` is passed over.
  struct FailedTag {
    bool valid = false;   // The last element looked up named a property: character data is collected.
    std::string name;     // Local name of the element being skipped.
    int depth = 0;        // Open elements named `name` inside the skipped part, the skipped element included.
  };

  static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Reader*>(data)->OnStart(LocalXmlName(name), attributes);
  }
  static void XMLCALL End(void* data, const XML_Char* name) { static_cast<Reader*>(data)->OnEnd(LocalXmlName(name)); }
  static void XMLCALL Characters(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<Reader*>(data);
    if (self->mapper_.has_error_ || !self->failed_tag_.valid) return;
    self->Guarded([&] { self->chars_.append(text, static_cast<std::size_t>(length)); });
  }
  static void XMLCALL Namespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
    // Only a default namespace declaration sets Xmlns; it applies once its element has started.
    auto* self = static_cast<Reader*>(data);
    if (prefix == nullptr) self->Guarded([&] { self->pending_xmlns_ = uri != nullptr ? uri : ""; });
  }

  // Runs `f`; an exception (no memory) fails the read, as nothing may pass through the parser.
  template <class F>
  void Guarded(F&& f) {
    try {
      f();
    } catch (...) {
      Fail();
    }
  }

  void Fail() {
    mapper_.has_error_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  void OnStart(std::string_view name, const XML_Char** attributes) {
    std::optional<std::string> xmlns = std::exchange(pending_xmlns_, std::nullopt);
    if (mapper_.has_error_) return;
    if (mapper_.Aborted()) return Fail();
    chars_.clear();
    try {
      if (!Enter(name)) return;
      SetAttributes(attributes);
      if (xmlns) curr_->SetXmlns(*xmlns);
    } catch (...) {
      Fail();
    }
  }

  // Moves to the object of the element `name`; false when the element is skipped.
  bool Enter(std::string_view name) {
    if (curr_ == nullptr) {  // The root element, whatever its name.
      base_.SetParentClass(nullptr);
      curr_ = &base_;
      return true;
    }
    TXWSDLClass* child = nullptr;
    if (failed_tag_.depth == 0) {
      RttiUse rtti(RttiCache(), curr_->SchemaClassInfo());
      const int index = TQuvoRTTICache::ByName(rtti.get(), PropertyNameOf(name), &failed_tag_.valid);
      if (index >= 0) child = TQuvoRTTICache::AsObject(rtti.get(), index, *curr_);
    }
    if (child == nullptr) {
      Skip(name);
      return false;
    }
    child->SetParentClass(curr_);
    if (auto* list = dynamic_cast<TXWSDLArray*>(child)) {
      CountItem(*list);
      TXWSDLClass* item = list->New();
      item->SetParentClass(curr_);
      child = item;
    }
    curr_ = child;
    return true;
  }

  void Skip(std::string_view name) {
    failed_tag_.valid = false;
    if (failed_tag_.depth == 0) {
      failed_tag_.depth = 1;
      failed_tag_.name.assign(name);
      if (hook_) (*hook_)(std::string(kInvalidTagNote) + std::string(name));
    } else if (name == failed_tag_.name) {
      ++failed_tag_.depth;
    }
  }

  void SetAttributes(const XML_Char** attributes) {
    if (attributes[0] == nullptr) return;
    RttiUse rtti(RttiCache(), curr_->SchemaClassInfo());
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      const std::string_view local = LocalXmlName(a[0]);
      if (local.empty()) continue;
      const int index = TQuvoRTTICache::ByName(rtti.get(), PropertyNameOf(local));
      if (index < 0) continue;
      // Only a simple value takes an attribute's text; anything else the name may reach is passed over.
      if (auto* value = dynamic_cast<TXWSDLType*>(TQuvoRTTICache::AsObject(rtti.get(), index, *curr_))) {
        value->SetW3CStringValue(a[1]);
      }
    }
  }

  void OnEnd(std::string_view name) {
    if (mapper_.has_error_) return;
    if (failed_tag_.depth > 0) {
      if (name == failed_tag_.name && --failed_tag_.depth == 0) {
        failed_tag_.valid = true;
        failed_tag_.name.clear();
      }
      return;
    }
    try {
      if (!chars_.empty()) {
        if (auto* value = dynamic_cast<TXWSDLType*>(curr_)) {
          const std::string text = std::exchange(chars_, std::string());
          value->SetW3CStringValue(text);
        }
      }
      curr_ = curr_->ParentClass();
    } catch (...) {
      Fail();
    }
  }

  // Counts one more item of `list` against the limits of a read.
  void CountItem(const TXWSDLArray& list) {
    const XWSDLClassInfo* item_class = list.SchemaClassInfo().list_item_class;
    item_objects_ += item_class != nullptr ? ObjectsPerInstance(*item_class) : 1;
    if (++items_ > kMaxListItems || item_objects_ > kMaxItemObjects) {
      throw ItemLimitError("The document holds more list items than one read accepts");
    }
  }

  // The number of objects one instance of `cls` builds: itself and its element trees (lists empty).
  std::size_t ObjectsPerInstance(const XWSDLClassInfo& cls) {
    if (const auto known = objects_per_class_.find(&cls); known != objects_per_class_.end()) return known->second;
    std::size_t n = 1;
    for (const XWSDLClassInfo* c = &cls; c != nullptr; c = c->Parent()) {
      for (const XWSDLElementInfo& e : c->elements) n += e.is_list ? 1 : ObjectsPerInstance(*e.element_class);
    }
    objects_per_class_.emplace(&cls, n);
    return n;
  }

  TQuvoXml& mapper_;                              // Holds the error state and the abort flag.
  XML_Parser parser_;                             // Borrowed.
  TXWSDLClass& base_;                             // Receives the root element.
  TXWSDLClass* curr_ = nullptr;                   // Object of the element being read; null before the root.
  std::string chars_;                             // Character data collected since the last element start.
  FailedTag failed_tag_;                          // See FailedTag.
  std::optional<std::string> pending_xmlns_;      // Default namespace declared for the element about to start.
  std::size_t items_ = 0;                         // List items created so far.
  std::size_t item_objects_ = 0;                  // Objects those items built.
  std::unordered_map<const XWSDLClassInfo*, std::size_t> objects_per_class_;  // ObjectsPerInstance results.
  std::shared_ptr<const TagHook> hook_;           // The note hook at the start of the read; may be null.
};

bool TQuvoXml::Read(TXWSDLClass& Obj, rtl::Stream* stream, std::string_view text, const char* encoding) {
  ExpatParser parser = CreateExpatParser(encoding, /*namespaces=*/true);
  Reader reader(*this, Obj, parser.get());
  const bool parsed = stream != nullptr ? ParseXmlStream(parser.get(), *stream) : ParseXmlText(parser.get(), text);
  if (!parsed) has_error_ = true;
  return !has_error_;
}

void TQuvoXml::XMLStreamToXWSDLObject(TXWSDLClass& Obj, rtl::Stream& Stream, const std::atomic<bool>* PAbort) {
  has_error_ = false;
  abort_ = PAbort;
  if (Aborted()) return;
  Obj.Clear();
  if (Aborted()) return;
  Read(Obj, &Stream, {}, nullptr);
  if (has_error_ && !Aborted()) throw rtl::Exception(std::string(kStreamReadError));
}

void TQuvoXml::XWSDLObjectFromWideString(TXWSDLClass& Obj, std::string_view UTF16XMLStr) {
  Obj.Clear();
  has_error_ = false;
  Read(Obj, nullptr, UTF16XMLStr, "UTF-8");
  if (has_error_) throw rtl::Exception(std::string(kTextReadError));
}

}  // namespace orvelle::ebay
