/*
 * Keeps one element list per TypeId in a fixed array of slots; a single mutex covers the slots and
 * their use counts. enterRTTI fills an empty slot through Build and raises the count, leaveRTTI
 * lowers it, and flush drops unused records. The static operations work without the lock on a
 * record the caller has entered: Ppid indexes the record's PropList and, equally, the elements of
 * an object of that class.
 */
#include "ebay/runtime/property_cache.h"

#include <vector>

#include "ebay/runtime/xwsdl_class.h"
#include "ebay/runtime/xwsdl_types.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {

TQuvoRTTICache::TQuvoRTTICache()
    : RTTIArray(std::make_unique<std::array<std::unique_ptr<TQuvoRTTIInfo>, kTypeIdLimit>>()) {}

TQuvoRTTICache::~TQuvoRTTICache() {
  std::lock_guard guard(Sync);
  for (auto& slot : *RTTIArray) slot.reset();
}

std::unique_ptr<TQuvoRTTIInfo> TQuvoRTTICache::Build(const XWSDLClassInfo& cls) {
  auto record = std::make_unique<TQuvoRTTIInfo>();
  record->TypeData = &cls;
  // The chain from the class up to the root, walked back down so that the root base's elements come first.
  std::vector<const XWSDLClassInfo*> chain;
  for (const XWSDLClassInfo* c = &cls; c != nullptr; c = c->Parent()) chain.push_back(c);
  record->PropList.reserve(cls.ElementCount());
  // This order makes Ppid equal to the element index in the object: when a root base has 2
  // elements and the class adds 1, the added one is number 2.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const XWSDLElementInfo& e : (*it)->elements) record->PropList.push_back(&e);
  }
  record->PropCnt = static_cast<int>(record->PropList.size());
  return record;
}

PQuvoRTTIInfo TQuvoRTTICache::enterRTTI(const XWSDLClassInfo& cls, std::uint16_t RTTIID) {
  if (RTTIID >= kTypeIdLimit) {
    throw rtl::Exception(std::string(cls.name) + ": TypeId " + std::to_string(RTTIID) + " is not below " +
                         std::to_string(kTypeIdLimit));
  }
  std::lock_guard guard(Sync);
  std::unique_ptr<TQuvoRTTIInfo>& slot = (*RTTIArray)[RTTIID];
  // Building under the lock keeps two threads from filling the same slot. If Build throws, the
  // slot stays empty and no use is counted.
  if (!slot) slot = Build(cls);
  assert(slot->TypeData == &cls);
  ++slot->Icpt;
  // The pointer may leave the lock because the count just raised keeps flush(false) away from the
  // record.
  return slot.get();
}

PQuvoRTTIInfo TQuvoRTTICache::enterRTTI(const TXWSDLClass& Instance, std::uint16_t RTTIID) {
  return enterRTTI(Instance.SchemaClassInfo(), RTTIID);
}

void TQuvoRTTICache::leaveRTTI(std::uint16_t RTTIID) {
  assert(RTTIID < kTypeIdLimit);
  std::lock_guard guard(Sync);
  std::unique_ptr<TQuvoRTTIInfo>& slot = (*RTTIArray)[RTTIID];
  assert(slot && slot->Icpt > 0);
  // At 0 the record stays in its slot, so the next enterRTTI reuses it without a rebuild, unless a
  // flush comes first.
  if (slot) --slot->Icpt;
}

void TQuvoRTTICache::flush(bool Forced) {
  std::lock_guard guard(Sync);
  for (auto& slot : *RTTIArray) {
    if (slot && (Forced || slot->Icpt == 0)) slot.reset();
  }
}

int TQuvoRTTICache::UseCount(std::uint16_t RTTIID) {
  if (RTTIID >= kTypeIdLimit) return -1;
  std::lock_guard guard(Sync);
  const auto& slot = (*RTTIArray)[RTTIID];
  return slot ? slot->Icpt : -1;
}

TTypeKind TQuvoRTTICache::Kind(const TQuvoRTTIInfo* R, int Ppid) {
  assert(Ppid >= 0 && Ppid < R->PropCnt);
  (void)R;
  (void)Ppid;
  return TTypeKind::tkClass;
}

TXWSDLClass* TQuvoRTTICache::AsObject(const TQuvoRTTIInfo* R, int Ppid, const TXWSDLClass& Obj) {
  assert(Ppid >= 0 && Ppid < R->PropCnt);
  (void)R;
  // Ppid goes straight to the object, so R must be the record of Obj's own class.
  return Obj.Element(static_cast<std::size_t>(Ppid));
}

const XWSDLClassInfo& TQuvoRTTICache::ClassType(const TQuvoRTTIInfo* R, int Ppid) {
  assert(Ppid >= 0 && Ppid < R->PropCnt);
  return *R->PropList[static_cast<std::size_t>(Ppid)]->element_class;
}

std::unique_ptr<TXWSDLClass> TQuvoRTTICache::SetObject(const TQuvoRTTIInfo* R, int Ppid, TXWSDLClass& Instance,
                                                       std::unique_ptr<TXWSDLClass> NewObj) {
  assert(Ppid >= 0 && Ppid < R->PropCnt);
  (void)R;
  return Instance.SetElement(static_cast<std::size_t>(Ppid), std::move(NewObj));
}

std::string_view TQuvoRTTICache::Name(const TQuvoRTTIInfo* R, int Ppid) {
  assert(Ppid >= 0 && Ppid < R->PropCnt);
  return R->PropList[static_cast<std::size_t>(Ppid)]->name;
}

rtl::Variant TQuvoRTTICache::AsVariant(const TQuvoRTTIInfo* R, int Ppid, const TXWSDLClass& Instance) {
  // dynamic_cast of a null pointer gives null, so a missing object and one that is not a simple
  // value both end as Empty.
  const auto* value = dynamic_cast<const TXWSDLType*>(AsObject(R, Ppid, Instance));
  if (value == nullptr) return rtl::Variant::Empty();
  if (value->IsNull()) return rtl::Variant::Null();
  return rtl::Variant(value->W3CStringValue());
}

int TQuvoRTTICache::ByName(const TQuvoRTTIInfo* R, std::string_view PName, bool* isValid) {
  int found = -1;
  for (int i = 0; i < R->PropCnt; ++i) {
    // The search runs from the root base down, so an inherited property wins over a later one of
    // the same name.
    if (rtl::SameText(R->PropList[static_cast<std::size_t>(i)]->name, PName)) {
      found = i;
      break;
    }
  }
  if (isValid != nullptr) *isValid = found != -1;
  return found;
}

TQuvoRTTICache& RttiCache() {
  // C++ guarantees a single initialisation here even when several threads make the first call
  // together.
  static TQuvoRTTICache cache;
  return cache;
}

}  // namespace orvelle::ebay
