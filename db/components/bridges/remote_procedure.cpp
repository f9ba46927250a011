// The session's server procedure calls: RemoteParams travel to the server in the engine parameter format and what
// comes back is loaded into them.
#include "db/components/params/param_definitions.h"
#include "db/components/params/params.h"
#include "db/components/session/session.h"
#include "db/engine/session/session_manager.h"

namespace orvelle::db {

TZODAVEParam& TZODAVESession::RemoteParamByName(std::string_view Value) const {
  return remote_params_->ParamByName(Value);
}

void TZODAVESession::CallRemoteProcedure(std::string_view ProcedureName) {
  TZODAVESessionManager& engine_session = CheckActive();
  TZODAVEParamSet in_params;
  BuildParamDefinitions(*remote_params_, in_params);
  TZODAVEParamSet out_params;
  engine_session.CallRemoteProcedure(ProcedureName, in_params, out_params);
  ApplyParamDefinitions(*remote_params_, out_params, true);
}

}  // namespace orvelle::db
