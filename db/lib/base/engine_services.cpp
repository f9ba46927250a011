#include "db/lib/base/engine_services.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/socket_error_report.h"

namespace orvelle::db {
namespace {

std::atomic<TZODAVEEngineServices*> installed_services{nullptr};
// Shared by the socket error reports (socket_error_report.h), which come from any thread while the services change;
// held alone to change them, so a withdrawal returns only once no report is inside the services withdrawn.
std::shared_mutex installing;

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

int32_t TZODAVEEngineServices::GetDataTypeSize(uint8_t data_type, uint8_t sub_type) const {
  return DataTypeValueSize(data_type, sub_type);
}

TZODAVEEngineServices& GetEngineServices() {
  TZODAVEEngineServices* services = installed_services.load(std::memory_order_acquire);
  return services != nullptr ? *services : DefaultServices();
}

TZODAVEEngineServices* InstallEngineServices(TZODAVEEngineServices* services) {
  std::unique_lock lock(installing);
  return installed_services.exchange(services, std::memory_order_acq_rel);
}

void ReportSocketErrorNumber(int32_t error_code) {
  std::shared_lock lock(installing);
  GetEngineServices().SetSocketErrorNumber(error_code);
}

void RaiseEngineError(uint16_t error_code, const TZODAVEErrorContext& context, int32_t session_id) {
  GetEngineServices().RaiseError(error_code, context, session_id);
  // An override that returns breaks its contract; the caller still must not go on.
  throw EZODAVEEngineError(error_code, context.message, context);
}

}  // namespace orvelle::db
