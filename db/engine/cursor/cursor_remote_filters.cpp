// A remote cursor's filters. The server holds a mirror of each filter, named by the filter's RemoteID; the client
// keeps the filter objects (their handles, texts, trees, callbacks, levels and flags) but no record sets. P is the
// client position (cursor_remote.h), S the state the reply carries.
//
//   code  request             parameters after the cursor's RemoteID                       reply
//   720   ADDEXPRFILTER       tree size 4, the packed tree (expr_pack.h; legacy node        RemoteID 4, OptimizeLevel 1
//                             numbers for servers of 4.05 and older), FreeTokens 1,
//                             UseExisting 1, [servers before 4.11: one zero byte],
//                             CalculateCosts 1
//   730   ADDCALLBACKFILTER   UseExisting 1, [servers before 4.11: one zero byte],          RemoteID 4
//                             CalculateCosts 1
//   740   DROPFILTER          P, the filter's RemoteID 4 (0: every filter)                  S
//   750   ACTIVATEFILTER      P, the filter's RemoteID 4 (0: every filter)                  [from 4.06:
//                                                                                            FilterExecutionTime 8], S
//   760   DEACTIVATEFILTER    P, the filter's RemoteID 4 (0: every filter)                  S
//
// The client parses, verifies and rewrites a filter text itself (AddFilter); the server rates its copy of the tree
// and evaluates it. A callback filter's records come back as callback 1 while any request of the cursor's session
// waits, and the cursor's first active callback filter answers them (cursor_remote_request.cpp): so a filter is
// marked active before its activation request goes out, and dropped here before its drop request does. A handler
// that raises during an activation is answered for with "no match" while the server finishes; the activation then
// fails with the handler's error and the filters it activated are deactivated on both ends.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/filters/filter.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/expr/expr_pack.h"
#include "db/lib/expr/expr_tree.h"

namespace orvelle::db {

namespace {

// The version the cursor's server announced (0 without a remote client: the request then raises 11280).
int64_t ServerVersion(TZODAVECursor& cursor) {
  TZODAVESessionManager* session = cursor.DatabaseManager().SessionManager();
  return session != nullptr ? session->RemoteClient().RemoteEngineVersion() : 0;
}

// The tree as a server of server_version reads it: an old server gets a renumbered copy, the filter's own tree stays.
std::vector<uint8_t> PackTreeFor(const TZODAVEExprToken* tree, int64_t server_version) {
  std::vector<uint8_t> packed;
  if (GateOpen(TZODAVEVersionGate::kCurrentTokenTypes, server_version)) {
    PackExpressionTree(tree, packed);
  } else {
    TZODAVEExprTreeHolder copy(CopyExpressionTree(tree));
    ToLegacyTokenTypes(copy.get());
    PackExpressionTree(copy.get(), packed);
  }
  return packed;
}

// UseExisting, the byte servers before 4.11 read and do not use, CalculateCosts.
void PackFilterFlags(TZODAVEFrameWriter& params, const TZODAVEFilter& filter, int64_t server_version) {
  params.PackValue<uint8_t>(filter.UseExistingBitmaps() ? 1 : 0);
  if (!GateOpen(TZODAVEVersionGate::kNoFilterSpareByte, server_version)) params.PackValue<uint8_t>(0);
  params.PackValue<uint8_t>(filter.Costs() ? 1 : 0);
}

}  // namespace

void TZODAVECursor::AddFilterRemote(TZODAVEFilter& filter) {
  const int64_t server_version = ServerVersion(*this);
  const bool callback = filter.IsCallbackFilter();
  TZODAVECursorRequest request(*this, callback ? REQUEST_ADDCALLBACKFILTER : REQUEST_ADDEXPRFILTER);
  TZODAVEFrameWriter& params = request.Params();
  if (!callback) {
    const std::vector<uint8_t> packed = PackTreeFor(filter.FilterTokens(), server_version);
    params.PackValue<int32_t>(static_cast<int32_t>(packed.size()));
    params.Pack(packed.data(), static_cast<int32_t>(packed.size()));
    params.PackValue<uint8_t>(filter.FreeFilterTokens() ? 1 : 0);
  }
  PackFilterFlags(params, filter, server_version);
  request.SendReceive();
  TZODAVEFrameReader& reply = request.Reply();
  filter.SetRemoteID(reply.UnpackValue<int32_t>());
  if (callback) return;
  const uint8_t level = reply.UnpackValue<uint8_t>();
  if (level > static_cast<uint8_t>(TZODAVEOptimizeLevel::olFull)) {
    DatabaseManager().Engine().TZODAVEEngineManager::RaiseError(ZODAVE_UNCOMPRESS);
  }
  filter.SetServerOptimizeLevel(static_cast<TZODAVEOptimizeLevel>(level));
}

void TZODAVECursor::DropFilterRemote(int32_t filter_handle, bool no_remote_call) {
  int32_t remote_id = 0;
  if (filter_handle == 0) {
    DropAllFilters();
  } else {
    const TZODAVEFilter* filter = FindFilter(filter_handle);
    remote_id = filter->RemoteID();
    const auto found = std::find_if(filters_.begin(), filters_.end(),
                                    [filter](const std::unique_ptr<TZODAVEFilter>& f) { return f.get() == filter; });
    if (found != filters_.end()) filters_.erase(found);
    UpdateFiltersInEffect();
  }
  if (no_remote_call) return;
  SendFilterRequest(REQUEST_DROPFILTER, remote_id);
}

void TZODAVECursor::ActivateFilterRemote(int32_t filter_handle) {
  TZODAVEFilter* filter = filter_handle == 0 ? nullptr : FindFilter(filter_handle);
  const std::vector<TZODAVEFilter*> activated = MarkFiltersActive(filter);
  try {
    SendFilterRequest(REQUEST_ACTIVATEFILTER, filter != nullptr ? filter->RemoteID() : 0);
  } catch (...) {
    // The server withdrew what it could not build; so does the client. A handler of the client that raised left the
    // server's build done: those filters are taken back there too.
    WithdrawFilters(activated);
    DeactivateOnServer(activated);
    throw;
  }
}

void TZODAVECursor::DeactivateOnServer(const std::vector<TZODAVEFilter*>& filters) noexcept {
  TZODAVESessionManager* session = DatabaseManager().SessionManager();
  for (const TZODAVEFilter* filter : filters) {
    try {
      // A connection that is gone has nothing to take back (and is not taken up again for it).
      if (session == nullptr || !session->RemoteClient().Connected()) return;
      SendFilterRequest(REQUEST_DEACTIVATEFILTER, filter->RemoteID());
    } catch (...) {  // NOLINT(bugprone-empty-catch): the activation's own error is the one to report.
    }
  }
}

void TZODAVECursor::DeactivateFilterRemote(int32_t filter_handle) {
  TZODAVEFilter* filter = filter_handle == 0 ? nullptr : FindFilter(filter_handle);
  if (filter != nullptr) {
    filter->Deactivate();
  } else {
    DeactivateAllFilters();
  }
  UpdateFiltersInEffect();
  SendFilterRequest(REQUEST_DEACTIVATEFILTER, filter != nullptr ? filter->RemoteID() : 0);
}

void TZODAVECursor::SendFilterRequest(uint16_t code, int32_t filter_remote_id) {
  TZODAVECursorRequest request(*this, code);
  request.PackPosition();
  request.Params().PackValue<int32_t>(filter_remote_id);
  request.SendReceive();
  if (code == REQUEST_ACTIVATEFILTER) {
    filter_execution_time_ = GateOpen(TZODAVEVersionGate::kFilterExecutionTime, ServerVersion(*this))
                                 ? request.Reply().UnpackDouble()
                                 : 0.0;
  }
  request.UnpackCursorInfo();
}

}  // namespace orvelle::db
