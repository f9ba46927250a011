// REQUEST_PROCEDURE (1251): runs a server procedure for the session's user (database_requests.h).
//
// Parameters: the procedure's name, then its input parameters as a parameter block (shared_blocks.h). The user must
// be allowed to run the procedure (else 11300 naming it, before the block is read); the block is read bounded
// (1,024 parameters and BLOB values, 65,535 bytes of slots; 11308 otherwise) and handed to the engine's server
// procedure, which runs in this process with the session's procedure-progress callback (7). Reply: the output
// parameters the procedure set, as a parameter block; a malformed output set is refused with its engine error.
#include <string>

#include "db/engine/remote/parameter_block_sets.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/server/config/server_configuration.h"
#include "db/server/dispatch/server_thread.h"
#include "db/server/manager/server_manager.h"
#include "db/server/sessions/server_session.h"

namespace orvelle::db {

namespace {

// The procedure does not exist or is not open to the user.
constexpr uint16_t kNoProcedure = 11300;

}  // namespace

void TZODAVEServerThread::ProcedureRequest(TZODAVEServerSession& session) {
  TZODAVESessionManager& engine_session = session.SessionManager();
  TZODAVEEngineManager& engine = engine_session.EngineManager();
  std::string name;
  UnpackString(name);
  if (!Manager().ServerConfiguration().CheckForProcedure(session.UserName(), name)) {
    engine.RaiseError(kNoProcedure, {.procedure_name = name});
  }
  const TZODAVEParamSet in_params = ParamSetOfBlock(UnpackParameterBlock(RequestReader(), engine));
  TZODAVEParamSet out_params;
  engine_session.ServerProcedure(name, in_params, out_params);
  const TZODAVEParameterBlock reply = BlockOfParamSet(out_params);
  ReplyHeader().ResultCode = 0;
  BeginPack();
  PackParameterBlock(ReplyWriter(), reply);
  EndPack();
}

}  // namespace orvelle::db
