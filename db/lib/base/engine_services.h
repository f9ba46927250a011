// The engine root's services that the runtime library calls: raising an engine error, the pending socket error
// number, the data-file extension, custom function definitions and calls, and the value size of a data type.
//
// The runtime library sits below the storage engine, so it cannot call the engine manager directly. Instead it
// calls through this seam:
//   1. Until the engine exists, GetEngineServices() returns the default services (this class itself), which raise
//      a plain EZODAVEEngineError, keep no socket error number, know no data extension and no custom function.
//   2. When the engine manager is handed to the storage engine, the manager (a subclass overriding what it offers)
//      installs itself with InstallEngineServices(&manager).
//   3. When the engine manager is withdrawn, InstallEngineServices(nullptr) restores the defaults.
// Tests install their own services for a scope with TScopedEngineServices.
//
// Thread rule: installing and reading the installed pointer are atomic. Whoever installs services keeps them alive
// until it has withdrawn them and no call through them is still running (the engine manager outlives every engine
// call by construction). The default services keep no state and may be called from any thread.
//
// To add an entry: declare a virtual method here with the default the engine has before it exists, implement the
// default in engine_services.cpp, and let the engine manager override it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/base/engine_error.h"

namespace orvelle::db {

// A registered custom function (260 bytes on the engine's side: a short string of up to 128 characters, then the
// result type, result sub-type, parameter count and 128 bytes of parameter types).
struct TZODAVEFunctionDefinition {
  std::string FunctionName;                    // Up to 128 characters; looked up ignoring case.
  uint8_t ResultType = 0;                      // Data type code of the result.
  uint8_t ResultSubType = 0;                   // Sub-type of the result.
  uint8_t ParamCount = 0;                      // Number of parameters, at most 64.
  std::array<uint8_t, 128> ParamDefinitions{}; // Per parameter one data type byte, then one sub-type byte.
};

// A field definition of the engine's parameter format; declared by the layer that builds parameter sets.
struct TZODAVEFieldDefinition;

// One call of a custom function. All members borrow the caller's data for the duration of the call.
struct TZODAVECustomFunctionCall {
  std::string_view FunctionName{};                                  // Upper-cased by the caller.
  std::span<const TZODAVEFieldDefinition* const> InParamDefinitions{};  // One definition per argument.
  const uint8_t* InRecordBuffer = nullptr;                          // The arguments' values at their offsets.
  uint8_t ResultDataType = 0;                                       // Expected result type.
  uint8_t ResultSubType = 0;                                        // Expected result sub-type.
  std::span<const std::string> InBlobs{};  // Bytes of the BLOB reference parameters, in parameter order.
};

class TZODAVEEngineServices {
 public:
  TZODAVEEngineServices() = default;
  TZODAVEEngineServices(const TZODAVEEngineServices&) = delete;
  TZODAVEEngineServices& operator=(const TZODAVEEngineServices&) = delete;
  virtual ~TZODAVEEngineServices() = default;

  // Records the error as the engine's last error and raises the engine exception for `error_code`. Callers fill
  // the context's names, message, line and column; the engine adds its pending OS and socket error numbers.
  // Must not return (callers go through RaiseEngineError, which enforces that).
  // Default: throws EZODAVEEngineError(error_code, context.message, context).
  virtual void RaiseError(uint16_t error_code, const TZODAVEErrorContext& context, int32_t session_id = 0);

  // Hands a socket error number to the engine root, which reports it with the next engine error.
  // Default: keeps nothing.
  virtual void SetSocketErrorNumber(int32_t error_code);

  // The file extension of table data files (with its dot), stripped from table qualifiers. Default: empty.
  virtual std::string DataExtension() const;

  // The registered custom function named `name` (ignoring case), or nullptr. The pointer stays valid while the
  // engine keeps the registration. Default: nullptr (no function is registered).
  virtual const TZODAVEFunctionDefinition* GetFunctionDefinitionByName(std::string_view name) const;

  // Calls the engine's custom function handler. Returns the result value the handler produced (owned by the
  // caller), or nothing when there is no handler or it gave no result. Exceptions of the handler pass through.
  // Default: nothing.
  virtual std::optional<std::vector<uint8_t>> CustomFunction(const TZODAVECustomFunctionCall& call);

  // The value size of a data type when no length is given: string 513 (sub-type 32: 256, sub-type 50: 39), BLOB,
  // bytes and varbytes 513, date, integer and time 4, boolean, smallint and word 2, float, timestamp and largeint 8,
  // BCD 34, any other 0. The default answers with that table.
  virtual int32_t GetDataTypeSize(uint8_t data_type, uint8_t sub_type) const;
};

// The installed services, or the defaults when none are installed. Never null.
TZODAVEEngineServices& GetEngineServices();

// Installs `services` (borrowed; see the thread rule above), or restores the defaults with nullptr. Returns the
// services installed before, nullptr for the defaults.
TZODAVEEngineServices* InstallEngineServices(TZODAVEEngineServices* services);

// Raises through the installed services; this is how the runtime library raises engine errors. Should an
// installed RaiseError return, the default error is raised.
[[noreturn]] void RaiseEngineError(uint16_t error_code, const TZODAVEErrorContext& context, int32_t session_id = 0);

// Installs services for a scope and restores the previous ones at its end. For tests and the engine hand-over.
class TScopedEngineServices {
 public:
  explicit TScopedEngineServices(TZODAVEEngineServices& services) : previous_(InstallEngineServices(&services)) {}
  TScopedEngineServices(const TScopedEngineServices&) = delete;
  TScopedEngineServices& operator=(const TScopedEngineServices&) = delete;
  ~TScopedEngineServices() { InstallEngineServices(previous_); }

 private:
  TZODAVEEngineServices* previous_;  // What was installed before; nullptr for the defaults.
};

}  // namespace orvelle::db
