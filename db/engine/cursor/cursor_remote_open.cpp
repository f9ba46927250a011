// A remote cursor's life: create, open, close and free on the server, and the full-text parameters.
//
//   code  request        parameters after the RemoteID (140: the database's)   reply
//   140   CREATECURSOR   -                                                      RemoteID 4
//   150   OPENCURSOR     TableName, Exclusive 1, ReadOnly 1                     flag 1 (1: the table's structure
//                                                                               follows), [structure], state,
//                                                                               IndexPos 1
//   160   CLOSECURSOR    -                                                      -
//   170   FREECURSOR     -                                                      -
//   710   TEXTINDEXPARAMS -                                                     the full-text parameters
//
// The structure comes with the first cursor of the session on a table; a later cursor reuses what its table
// manager holds. Close and free are not sent for a query's result set (its statement ends it) nor while the session
// is not connected, and their failures are dropped: the cursor is closed (freed) here in any case.
#include <cmath>
#include <cstdint>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {

namespace {

// The server's version as a currency integer (4.51 is 45100).
int64_t RemoteOpenServerVersion(const TZODAVECursor& cursor) { return std::llround(cursor.RemoteEngineVersion() * 10000.0); }

}  // namespace

void TZODAVECursor::CreateRemote(bool no_remote_call) {
  if (no_remote_call) return;
  TZODAVECursorRequest request(*this, REQUEST_CREATECURSOR, /*with_remote_id=*/false);
  request.SendReceive();
  remote_id_ = request.Reply().UnpackValue<int32_t>();
}

void TZODAVECursor::OpenCursorFromReply(TZODAVEFrameReader& reply) {
  pending_open_reply_ = &reply;
  try {
    OpenCursor(/*no_remote_call=*/true);
  } catch (...) {
    pending_open_reply_ = nullptr;
    throw;
  }
  pending_open_reply_ = nullptr;
}

void TZODAVECursor::OpenRemote(bool no_remote_call) {
  if (no_remote_call) {
    if (pending_open_reply_ == nullptr) RaiseCursorError(ZODAVE_REMOTECONNECT);
    return ReadRemoteOpen(*pending_open_reply_);
  }
  TZODAVECursorRequest request(*this, REQUEST_OPENCURSOR);
  request.Params().PackString(table_name_);
  request.Params().PackValue<uint8_t>(exclusive_ ? 1 : 0);
  request.Params().PackValue<uint8_t>(read_only_ ? 1 : 0);
  request.SendReceive();
  ReadRemoteOpen(request.Reply());
}

void TZODAVECursor::ReadRemoteOpen(TZODAVEFrameReader& reply) {
  TZODAVEEngineManager& engine = database_manager_.Engine();
  TZODAVETableManager& table = *table_manager_;
  if (reply.UnpackValue<uint8_t>() != 0) {
    table.UnpackStaticTableInfo(UnpackTableStructure(reply, engine, RemoteOpenServerVersion(*this)));
  }
  // A server that sends no structure for a table this session has none of yet.
  if (!table.RemoteStructureKnown()) RaiseCursorError(ZODAVE_UNCOMPRESS);
  if (table.ReadOnly()) read_only_ = true;
  marked_read_only_ = table.MarkedReadOnly();
  if (marked_read_only_) read_only_ = true;
  locale_id_ = static_cast<uint32_t>(table.LocaleID());
  char_map_ = &engine.Locales().GetLocaleCharMap(locale_id_);
  RateKeyOrder();
  record_size_ = table.RecordSize();
  LoadFieldDefinitions();
  CreateRecordObjects();
  range_in_effect_ = false;
  begin_buffer_.fill(0);
  end_buffer_.fill(0);
  filters_in_effect_ = false;
  // The state's bookmark belongs to the index position that follows it.
  const TZODAVECursorState state = UnpackCursorState(reply, kMaxKeySize);
  const uint8_t index_pos = reply.UnpackValue<uint8_t>();
  if (index_pos != kPhysicalOrderPos && index_pos != kTextIndexPos && index_pos > table.IndexCount()) {
    RaiseCursorError(ZODAVE_UNCOMPRESS);
  }
  InternalSetIndexPos(index_pos);
  ApplyCursorState(state);
}

void TZODAVECursor::CloseRemote() noexcept {
  local_reader_.reset();
  if (result_set_ || !Connected()) return;
  try {
    TZODAVECursorRequest request(*this, REQUEST_CLOSECURSOR);
    request.SendReceive();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the cursor is closed here whatever the server answers.
  }
}

void TZODAVECursor::ResetRemote() noexcept {
  if (result_set_ || remote_id_ == 0 || !Connected()) return;
  try {
    TZODAVECursorRequest request(*this, REQUEST_FREECURSOR);
    request.SendReceive();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the cursor goes here whatever the server answers.
  }
  remote_id_ = 0;
}

void TZODAVECursor::GetTextIndexParamsRemote() {
  TZODAVECursorRequest request(*this, REQUEST_TEXTINDEXPARAMS);
  request.SendReceive();
  const TZODAVETextIndexParams params = UnpackTextIndexParams(request.Reply(), database_manager_.Engine());
  text_stop_words_.SetLocaleID(locale_id_);
  text_stop_words_.Clear();
  if (params.stop_words) {
    for (const std::string& word : *params.stop_words) text_stop_words_.Add(word);
  }
  text_space_chars_ = params.space_chars;
  text_include_chars_ = params.include_chars;
  text_params_read_ = true;
}

}  // namespace orvelle::db
