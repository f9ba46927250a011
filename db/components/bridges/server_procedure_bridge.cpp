// The server-procedure bridge: a procedure a client calls on this server runs in the instance's OnServerProcedure.
//
// The handler receives the component session behind the worker's engine session (the callback session, attached
// to the engine session and kept with it), whose RemoteParams hold the procedure's in-parameters; what the handler
// leaves in RemoteParams goes back to the client. Without a handler the client receives no out-parameters.
//
// The in-parameters come from the network: they are checked (TZODAVEParamReader) before anything is read, and a
// malformed set fails the call. The handler's exceptions travel on unchanged; the server turns them into its error
// reply. Runs on the server worker's thread and takes no lock.
#include <memory>

#include "db/components/engine/engine_instance.h"
#include "db/components/params/param_definitions.h"
#include "db/components/params/params.h"
#include "db/components/session/session.h"
#include "db/engine/session/session_manager.h"

namespace orvelle::db {
namespace {

// The component session kept with the engine session, made and attached at its first use.
TZODAVESession& CallbackSessionOf(TZODAVESessionManager& engine_session) {
  if (auto* kept = dynamic_cast<TZODAVESession*>(engine_session.CallbackSessionObject())) return *kept;
  auto session = std::make_unique<TZODAVESession>();
  session->Attach(engine_session);
  TZODAVESession& attached = *session;
  engine_session.SetCallbackSessionObject(std::move(session));
  return attached;
}

}  // namespace

void TZODAVEEngineInstance::ServerProcedureBridge(TZODAVEEngineSession* session, std::string_view procedure_name,
                                                  const TZODAVEParamSet& in_params, TZODAVEParamSet& out_params) {
  out_params = {};
  const TServerProcedureEvent handler = events_.OnServerProcedure.Get();
  auto* engine_session = static_cast<TZODAVESessionManager*>(session);
  if (!handler || engine_session == nullptr) return;
  TZODAVESession& server_session = CallbackSessionOf(*engine_session);
  ApplyParamDefinitions(server_session.RemoteParams(), in_params, true);
  handler(this, &server_session, std::string(procedure_name));
  BuildParamDefinitions(server_session.RemoteParams(), out_params);
}

}  // namespace orvelle::db
