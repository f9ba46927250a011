/*
 * Keeps one process-wide services object that engine code reaches through GetEngineServices, and
 * defines the base class behaviour used when none is installed. That behaviour is passive: lookups
 * come back empty and socket error numbers are dropped, while RaiseError throws. RaiseEngineError
 * passes each error to the current services object first, so an installed override can raise its
 * own exception.
 */
#include "db/lib/engine_services.h"

#include <atomic>

namespace orvelle::db {
namespace {

// Null means that the default object serves. The pointer is not owned: nothing here deletes what
// it points to, so an installed object must outlive its use.
std::atomic<TZODAVEEngineServices*> installed_services{nullptr};

// Data type codes the size table names.
constexpr uint8_t kString = 1;
constexpr uint8_t kDate = 2;
constexpr uint8_t kBlob = 3;
constexpr uint8_t kBoolean = 4;
constexpr uint8_t kSmallInt = 5;
constexpr uint8_t kInteger = 6;
constexpr uint8_t kFloat = 7;
constexpr uint8_t kBcd = 8;
constexpr uint8_t kBytes = 9;
constexpr uint8_t kTime = 10;
constexpr uint8_t kTimestamp = 11;
constexpr uint8_t kWord = 12;
constexpr uint8_t kVarBytes = 15;
constexpr uint8_t kLargeInt = 18;
constexpr uint8_t kWideCharSubType = 32;
constexpr uint8_t kGuidSubType = 50;

// Built on the first call, so code that runs during static initialisation can already use it.
TZODAVEEngineServices& DefaultServices() {
  static TZODAVEEngineServices defaults;
  return defaults;
}

}  // namespace

void TZODAVEEngineServices::RaiseError(uint16_t error_code, const TZODAVEErrorContext& context,
                                       int32_t /*session_id*/) {
  throw EZODAVEEngineError(error_code, context.message, context);
}

void TZODAVEEngineServices::SetSocketErrorNumber(int32_t /*error_code*/) {}

std::string TZODAVEEngineServices::DataExtension() const { return {}; }

const TZODAVEFunctionDefinition* TZODAVEEngineServices::GetFunctionDefinitionByName(std::string_view /*name*/) const {
  return nullptr;
}

std::optional<std::vector<uint8_t>> TZODAVEEngineServices::CustomFunction(const TZODAVECustomFunctionCall& /*call*/) {
  return std::nullopt;
}

// The sub-type matters only for strings. Unlike data_type::FixedSize, texts, BLOBs and raw bytes
// get a nonzero size here; only unlisted codes give 0.
int32_t TZODAVEEngineServices::GetDataTypeSize(uint8_t data_type, uint8_t sub_type) const {
  switch (data_type) {
    case kString:
      if (sub_type == kWideCharSubType) return 256;
      if (sub_type == kGuidSubType) return 39;
      return 513;
    case kBlob:
    case kBytes:
    case kVarBytes:
      return 513;
    case kDate:
    case kInteger:
    case kTime:
      return 4;
    case kBoolean:
    case kSmallInt:
    case kWord:
      return 2;
    case kFloat:
    case kTimestamp:
    case kLargeInt:
      return 8;
    case kBcd:
      return 34;
    default:
      return 0;
  }
}

// The acquire load pairs with the exchange in InstallEngineServices, so a thread that sees a new
// pointer also sees the object's completed construction.
TZODAVEEngineServices& GetEngineServices() {
  TZODAVEEngineServices* services = installed_services.load(std::memory_order_acquire);
  return services != nullptr ? *services : DefaultServices();
}

// Returns the previous pointer, null if the defaults were in use, so a caller can put it back
// later by installing it again.
TZODAVEEngineServices* InstallEngineServices(TZODAVEEngineServices* services) {
  return installed_services.exchange(services, std::memory_order_acq_rel);
}

void RaiseEngineError(uint16_t error_code, const TZODAVEErrorContext& context, int32_t session_id) {
  GetEngineServices().RaiseError(error_code, context, session_id);
  // An override that returns breaks its contract; the caller still must not go on.
  throw EZODAVEEngineError(error_code, context.message, context);
}

}  // namespace orvelle::db
