// The versions at which the data a client and a server exchange changes: one table that both ends consult, so that
// the sender of an item and its receiver decide alike whether it travels.
//
// A version is the engine's Currency value, the version times 10,000 (4.51 is 45100). A gate opens at its version:
// a peer of that version or later sends and expects the item, an older peer neither. "Above 4.03" is written as
// from 4.04, the next version there is.
//
//   gate                      from   what travels from then on
//   kStatementTableName       4.01   the prepare reply's TableName (statements other than SELECT)
//   kRemoteParameters         4.04   the prepare reply's parameter count
//   kCurrentTokenTypes        4.06   expression trees in the current node numbering (older: legacy numbers)
//   kTransactionTables        4.06   a restricted transaction's table names (start request and statement reply)
//   kErrorLineColumn          4.09   error replies end with line and column; the prepare request's SQL offsets
//   kAdaptiveCompression      4.11   bodies at adaptive levels (compression_byte.h)
//   kGeneratePlan             4.11   GenPlan in the execute request, the plan text in its reply
//   kTablePassword            4.16   the table's password in the table structure (PackTableInfo)
//   kKeepSharedTablesOpen     4.17   the open-database request's keep-shared-tables-open flag
//   kStreamMode               4.17   the stream requests' mode (and the load request's SendErrors flag)
//   kCacheErrorRetrying       4.19   the cached-update error callback's Retrying byte
//   kDeleteAllMemoryTables    4.20   REQUEST_DELALLMEMTABLES exists
//   kBuildNumber              4.23   the connect reply's build number
//   kResultDatabaseHandle     4.24   the handle of a live result's database in the execute reply
//   kIndexDataLost            4.25   the add-index requests' SendDataLost flag
//   kCopyData                 4.35   the copy-table request's CopyData flag
//   kSessionUniqueID          4.38   the session's unique identifier (connect reply, reconnect request)
//   kFilterCursorID           4.40   the filter callback names its cursor
//   kParameterTokens          4.47   the prepare reply's constant-parameter trees
//   kFilterExecutionTime      4.06   the activate-filter reply's FilterExecutionTime
//   kNoFilterSpareByte        4.11   the add-filter requests without their unused byte (older: one more byte)
//
// Thread safety: constants only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "db/engine/remote/compression_byte.h"

namespace orvelle::db {

enum class TZODAVEVersionGate : uint8_t {
  kStatementTableName,
  kRemoteParameters,
  kCurrentTokenTypes,
  kTransactionTables,
  kErrorLineColumn,
  kAdaptiveCompression,
  kGeneratePlan,
  kTablePassword,
  kKeepSharedTablesOpen,
  kStreamMode,
  kCacheErrorRetrying,
  kDeleteAllMemoryTables,
  kBuildNumber,
  kResultDatabaseHandle,
  kIndexDataLost,
  kCopyData,
  kSessionUniqueID,
  kFilterCursorID,
  kParameterTokens,
  kFilterExecutionTime,
  kNoFilterSpareByte,
};

struct TZODAVEVersionGateRow {
  TZODAVEVersionGate gate;
  int64_t from_version;   // The first version that sends and expects the item.
  std::string_view item;  // What travels, for messages and test names.
};

// In the enumeration's order.
inline constexpr std::array<TZODAVEVersionGateRow, 21> kVersionGates{{
    {TZODAVEVersionGate::kStatementTableName, 40100, "prepare reply: TableName"},
    {TZODAVEVersionGate::kRemoteParameters, 40400, "prepare reply: parameter count"},
    {TZODAVEVersionGate::kCurrentTokenTypes, 40600, "expression trees: current node numbers"},
    {TZODAVEVersionGate::kTransactionTables, 40600, "restricted transaction: table names"},
    {TZODAVEVersionGate::kErrorLineColumn, 40900, "error line and column; SQL offsets"},
    {TZODAVEVersionGate::kAdaptiveCompression, kAdaptiveCompressionVersion, "adaptive compression levels"},
    {TZODAVEVersionGate::kGeneratePlan, 41100, "execute: GenPlan and plan text"},
    {TZODAVEVersionGate::kTablePassword, 41600, "table structure: password"},
    {TZODAVEVersionGate::kKeepSharedTablesOpen, 41700, "open database: KeepSharedTablesOpen"},
    {TZODAVEVersionGate::kStreamMode, 41700, "streams: Mode and SendErrors"},
    {TZODAVEVersionGate::kCacheErrorRetrying, 41900, "cache error callback: Retrying"},
    {TZODAVEVersionGate::kDeleteAllMemoryTables, 42000, "REQUEST_DELALLMEMTABLES"},
    {TZODAVEVersionGate::kBuildNumber, 42300, "connect reply: build number"},
    {TZODAVEVersionGate::kResultDatabaseHandle, 42400, "execute reply: result database handle"},
    {TZODAVEVersionGate::kIndexDataLost, 42500, "add index: SendDataLost"},
    {TZODAVEVersionGate::kCopyData, 43500, "copy table: CopyData"},
    {TZODAVEVersionGate::kSessionUniqueID, 43800, "session unique identifier"},
    {TZODAVEVersionGate::kFilterCursorID, 44000, "filter callback: cursor handle"},
    {TZODAVEVersionGate::kParameterTokens, 44700, "prepare reply: constant-parameter trees"},
    {TZODAVEVersionGate::kFilterExecutionTime, 40600, "activate filter: FilterExecutionTime"},
    {TZODAVEVersionGate::kNoFilterSpareByte, 41100, "add filter: no unused byte"},
}};

constexpr int64_t GateVersion(TZODAVEVersionGate gate) {
  return kVersionGates[static_cast<size_t>(gate)].from_version;
}

// Whether the gate's item travels to and from a peer of peer_version.
constexpr bool GateOpen(TZODAVEVersionGate gate, int64_t peer_version) { return peer_version >= GateVersion(gate); }

// The table is in the enumeration's order (GateVersion indexes it).
constexpr bool VersionGatesInOrder() {
  for (size_t i = 0; i < kVersionGates.size(); ++i) {
    if (static_cast<size_t>(kVersionGates[i].gate) != i) return false;
  }
  return true;
}
static_assert(VersionGatesInOrder());

}  // namespace orvelle::db
