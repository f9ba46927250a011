// The engine root's life cycle and configuration.
#include "db/engine/root/engine_manager.h"

#include "db/lib/os/system_info.h"

namespace orvelle::db {

// Brings the engine up and down and routes its errors. Construction stores just the layer and the
// default signature, Initialize builds the working state, and Reset, which the destructor also
// runs, releases sessions before the files and locales.
TZODAVEEngineManager::TZODAVEEngineManager(TZODAVEOSLayer& os_layer)
    : TZODAVEServerDelegations(*this), os_layer_(&os_layer) {
  SetSignature(kDefaultSignature);
}

TZODAVEEngineManager::~TZODAVEEngineManager() { Reset(); }

void TZODAVEEngineManager::Initialize(std::string_view lock_file, const TZODAVEServerSettings& server) {
  lock_file_name_ = lock_file;
  locales_.PopulateLocales();
  lock_slots_.SeedRandomly();
  maximum_file_size_ = kMaximumFileSize;
  maximum_num_records_ = kMaximumNumRecords;
  // Derived from the record limit, so that limit must be set first.
  lock_layout_ = MakeLockLayout(maximum_num_records_);
  LoadCustomFunctions();
  if (is_server_) {
    server_file_folders_ = server.file_folders;
    CreateServerManager(server);
  }
  // Set last, so a step that throws on a first run leaves the engine uninitialised.
  initialized_.store(true);
}

void TZODAVEEngineManager::Reset() {
  FreeServerManager();
  {
    TZODAVECriticalSectionGuard guard(session_section_);
    session_list_.Clear();
  }
  FreeCustomFunctions();
  files_.Clear();
  locales_.Clear();
  initialized_.store(false);
}

void TZODAVEEngineManager::RaiseError(uint16_t error_code, const TZODAVEErrorContext& context, int32_t session_id) {
  // This raise does not return: session 0 keeps the context's own session_id and never reaches the
  // copy below.
  if (session_id == 0) errors_.RaiseError(error_code, context);
  TZODAVEErrorContext with_session = context;
  with_session.session_id = session_id;
  errors_.RaiseError(error_code, with_session);
}

void TZODAVEEngineManager::SetSignature(std::string_view value) {
  signature_ = value;
  MD5String(signature_, signature_digest_);
}

uint32_t TZODAVEEngineManager::CallingThreadID() const {
  return thread_id_source_ ? thread_id_source_() : CurrentThreadID();
}

}  // namespace orvelle::db
