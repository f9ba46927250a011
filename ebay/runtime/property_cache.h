// The property-list cache: each schema class's ordered element list, built once and shared by every object.
//
// Construction, Clear and IsNull of schema objects and the XML writer and reader walk the element list of a class for
// every object they touch. TQuvoRTTICache builds the list of a class on the first enterRTTI of its TypeId, keeps it in
// the slot of that TypeId, and counts its users so that flush(false) can give back the lists nobody is using.
//
// Calling order: every user brackets its use of a record with enterRTTI and leaveRTTI for the same TypeId (RttiUse
// does it for a scope). A record stays valid from enterRTTI until the matching leaveRTTI.
//
// Thread safety: enterRTTI, leaveRTTI and flush lock the cache; the record operations (Kind, Name, AsObject ...) take
// no lock and read a record that its use count keeps alive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ebay/runtime/class_info.h"
#include "platform/rtl/variant.h"

namespace orvelle::ebay {

class TXWSDLClass;

// The kind of a cached property. Every cached property holds a schema object.
enum class TTypeKind { tkClass };

// The cached element list of one class.
struct TQuvoRTTIInfo {
  int Icpt = 0;                                     // Use count: enterRTTI calls not yet matched by leaveRTTI.
  const XWSDLClassInfo* TypeData = nullptr;         // The class the list was built from.
  std::vector<const XWSDLElementInfo*> PropList;    // Element properties: the root base's first, in order.
  int PropCnt = 0;                                  // PropList.size().
};
using PQuvoRTTIInfo = TQuvoRTTIInfo*;

class TQuvoRTTICache {
 public:
  TQuvoRTTICache();
  TQuvoRTTICache(const TQuvoRTTICache&) = delete;
  TQuvoRTTICache& operator=(const TQuvoRTTICache&) = delete;
  // Frees every list whatever its use count.
  ~TQuvoRTTICache();

  // Returns the record of slot `RTTIID`, building it from `cls` when the slot is empty, and adds 1 to its use count.
  // Raises rtl::Exception when RTTIID is not below kTypeIdLimit.
  // REQUIRES: every call for one RTTIID passes the same class.
  PQuvoRTTIInfo enterRTTI(const XWSDLClassInfo& cls, std::uint16_t RTTIID);
  // The same for the class of `Instance`.
  PQuvoRTTIInfo enterRTTI(const TXWSDLClass& Instance, std::uint16_t RTTIID);
  // Subtracts 1 from the use count of slot RTTIID.
  // REQUIRES: an enterRTTI of the same slot that was not yet left.
  void leaveRTTI(std::uint16_t RTTIID);
  // Frees the record of every filled slot whose use count is 0, or of every filled slot when Forced.
  // REQUIRES: Forced only when no record is in use (destruction, tests).
  void flush(bool Forced);

  // The use count of slot RTTIID, or -1 when the slot is empty (for tests and diagnostics).
  int UseCount(std::uint16_t RTTIID);

  // Record operations. REQUIRES: R is in use and 0 <= Ppid < R->PropCnt.
  static TTypeKind Kind(const TQuvoRTTIInfo* R, int Ppid);
  // The object the property holds in Obj (borrowed; null when none).
  static TXWSDLClass* AsObject(const TQuvoRTTIInfo* R, int Ppid, const TXWSDLClass& Obj);
  // The declared class of the property.
  static const XWSDLClassInfo& ClassType(const TQuvoRTTIInfo* R, int Ppid);
  // Stores NewObj in the property of Instance, which then owns it, and frees the object held before; returns null.
  // An object that is not of the declared class (or a descendant) is not stored and is handed back.
  [[nodiscard]] static std::unique_ptr<TXWSDLClass> SetObject(const TQuvoRTTIInfo* R, int Ppid, TXWSDLClass& Instance,
                                                              std::unique_ptr<TXWSDLClass> NewObj);
  // The property's name.
  static std::string_view Name(const TQuvoRTTIInfo* R, int Ppid);
  // The property's value as a variant: the W3C text of a simple value that is not null, Null for a null simple value,
  // Empty (unassigned) for a complex object, a list or an emptied element.
  static rtl::Variant AsVariant(const TQuvoRTTIInfo* R, int Ppid, const TXWSDLClass& Instance);
  // The index of the first property whose name equals PName ignoring ASCII case, or -1. When isValid is not null it
  // receives whether the index is not -1.
  static int ByName(const TQuvoRTTIInfo* R, std::string_view PName, bool* isValid = nullptr);

 private:
  static std::unique_ptr<TQuvoRTTIInfo> Build(const XWSDLClassInfo& cls);

  std::mutex Sync;                                                     // Guards the slots and the use counts.
  std::unique_ptr<std::array<std::unique_ptr<TQuvoRTTIInfo>, kTypeIdLimit>> RTTIArray;  // One slot per TypeId.
};

// The process-wide cache, created on first use and freed at process end.
TQuvoRTTICache& RttiCache();

// Enters a class's record for a scope and leaves it at the end of the scope, also when an exception passes.
class RttiUse {
 public:
  RttiUse(TQuvoRTTICache& cache, const XWSDLClassInfo& cls)
      : cache_(cache), id_(cls.type_id), record_(cache.enterRTTI(cls, cls.type_id)) {}
  RttiUse(const RttiUse&) = delete;
  RttiUse& operator=(const RttiUse&) = delete;
  ~RttiUse() { cache_.leaveRTTI(id_); }

  const TQuvoRTTIInfo* get() const { return record_; }
  const TQuvoRTTIInfo* operator->() const { return record_; }

 private:
  TQuvoRTTICache& cache_;   // The cache entered.
  std::uint16_t id_;        // The slot entered.
  PQuvoRTTIInfo record_;    // The record, valid for the life of this object.
};

}  // namespace orvelle::ebay
