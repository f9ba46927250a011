// A remote cursor's whole-table operations: the data header, delete, rename, optimize, copy, repair and upgrade
// (empty is a plain state request). The local operation's checks run first; the server runs the operation on the
// cursor's mirror.
//
//   code  request        parameters after the RemoteID                                       reply
//   440   GETDATAHEADER  TableName                                                           header 512, password
//   490   REPAIRTABLE    TableName, VerifyOnly 1, FixBlobSignatures 1, SendProgress 1,       result 1
//                        SendLog 1, ForceIndexRebuild 1
//   500   UPGRADETABLE   TableName, SendProgress 1, SendLog 1                                -
//   520   DELETETABLE    TableName                                                           -
//   530   RENAMETABLE    TableName, NewTableName                                             -
//   540   OPTIMIZETABLE  TableName, OptimizeIndexName, SuppressBackups 1, SendProgress 1     -
//   550   COPYTABLE      NewDatabaseName, NewTableName, CopyIndexes 1, SendProgress 1,       cursor state
//                        [servers from 4.35: CopyData 1]
//
// Progress (callback 2; repair and upgrade: stepped progress, 4) and log lines (5) arrive while a request runs.
#include <cstdint>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/version_gates.h"

namespace orvelle::db {

namespace {

void PackFlag(TZODAVEFrameWriter& params, bool value) { params.PackValue<uint8_t>(value ? 1 : 0); }

}  // namespace

void TZODAVECursor::GetDataHeaderRemote(TZODAVEDataHeader& header, std::string& password) const {
  if (is_open_) {
    header = UnpackDataHeader(table_manager_->GetDataHeader());
    password = table_manager_->Password();
    return;
  }
  // The request changes nothing of the cursor but its exchange state.
  TZODAVECursorRequest request(const_cast<TZODAVECursor&>(*this), REQUEST_GETDATAHEADER);
  request.Params().PackString(table_name_);
  request.SendReceive();
  TZODAVEHeaderBytes bytes{};
  if (request.Reply().Unpack(bytes.data(), bytes.size()) != static_cast<int32_t>(bytes.size())) {
    RaiseCursorError(ZODAVE_UNCOMPRESS);
  }
  request.Reply().UnpackString(password);
  header = UnpackDataHeader(bytes);
}

void TZODAVECursor::DeleteTableRemote() {
  // As locally: a table in use here fails before anything is sent (11013); an idle manager of it goes.
  database_manager_.ReleaseTable(table_name_);
  TZODAVECursorRequest request(*this, REQUEST_DELETETABLE);
  request.Params().PackString(table_name_);
  request.SendReceive();
}

void TZODAVECursor::RenameTableRemote(std::string_view new_table_name) {
  database_manager_.ReleaseTable(table_name_);
  TZODAVECursorRequest request(*this, REQUEST_RENAMETABLE);
  request.Params().PackString(table_name_);
  request.Params().PackString(new_table_name);
  request.SendReceive();
}

int32_t TZODAVECursor::OptimizeTableRemote(std::string_view optimize_index_name, bool suppress_backups,
                                           bool send_progress) {
  TZODAVECursorRequest request(*this, REQUEST_OPTIMIZETABLE);
  request.Params().PackString(table_name_);
  request.Params().PackString(optimize_index_name);
  PackFlag(request.Params(), suppress_backups);
  PackFlag(request.Params(), send_progress);
  request.SendReceive();
  return 0;
}

void TZODAVECursor::CopyTableRemote(std::string_view new_database_name, std::string_view new_table_name,
                                    bool copy_indexes, bool send_progress, bool copy_data) {
  TZODAVECursorRequest request(*this, REQUEST_COPYTABLE);
  TZODAVEFrameWriter& params = request.Params();
  params.PackString(new_database_name);
  params.PackString(new_table_name);
  PackFlag(params, copy_indexes);
  PackFlag(params, send_progress);
  // Older servers always copy the records.
  if (GateOpen(TZODAVEVersionGate::kCopyData, request.ServerVersion())) PackFlag(params, copy_data);
  request.SendReceive();
  request.UnpackCursorInfo();
}

bool TZODAVECursor::RepairTableRemote(bool verify_only, bool fix_blob_signatures, bool send_progress, bool send_log,
                                      bool force_index_rebuild) {
  TZODAVECursorRequest request(*this, REQUEST_REPAIRTABLE);
  TZODAVEFrameWriter& params = request.Params();
  params.PackString(table_name_);
  PackFlag(params, verify_only);
  PackFlag(params, fix_blob_signatures);
  PackFlag(params, send_progress);
  PackFlag(params, send_log);
  PackFlag(params, force_index_rebuild);
  request.SendReceive();
  return request.Reply().UnpackValue<uint8_t>() != 0;
}

void TZODAVECursor::UpgradeTableRemote(bool send_progress, bool send_log) {
  TZODAVECursorRequest request(*this, REQUEST_UPGRADETABLE);
  request.Params().PackString(table_name_);
  PackFlag(request.Params(), send_progress);
  PackFlag(request.Params(), send_log);
  request.SendReceive();
}

}  // namespace orvelle::db
