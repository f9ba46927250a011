// The table requests' dispatch, the steps they share, and the table maintenance group: the data header, create,
// alter, repair, upgrade, empty, delete, rename, optimize, copy and the full-text parameters (table_requests.h).
#include "db/server/requests/table_requests.h"

#include <memory>
#include <span>
#include <type_traits>

#include "db/engine/database/database_manager.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/remote/table_definition_block.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_header.h"
#include "db/lib/expr/expr_errors.h"
#include "db/server/requests/cursor_blocks.h"
#include "db/server/requests/request_lookup.h"
#include "db/server/requests/table_request_steps.h"
#include "db/server/sessions/server_session.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

// Create and alter pass the unpacked definition's indexes straight to the cursor. This stops the
// build if the member's type ever parts from TZODAVEIndexDefinitions.
static_assert(std::is_same_v<TZODAVEIndexDefinitions, decltype(TZODAVETableDefinition::indexes)>);

// ----- Shared steps -----

void CheckCursorRight(TZODAVERequestContext& ctx, TZODAVECursor& cursor, uint8_t right) {
  // The right is checked on the cursor's database, not on the table, so it can be checked before
  // the table is named. The handlers below rely on that: a refused request leaves the cursor's
  // name and mode as they were.
  ctx.session.CheckRight(cursor.DatabaseManager(), right);
}

// The order of the reads is the order on the wire: bookmark, then the two flags. The buffer starts
// zeroed, so a bookmark shorter than kMaxKeySize leaves zeros behind it.
TZODAVEClientPosition ReadClientPosition(TZODAVERequestContext& ctx) {
  TZODAVEClientPosition position;
  ctx.in.Unpack(position.bookmark.data(), position.bookmark.size());
  position.was_bof = ReadFlag(ctx);
  position.was_eof = ReadFlag(ctx);
  return position;
}

// Kept apart from the reading because it acts on the cursor. A caller reads its remaining
// parameters first, so a malformed request fails before the position is touched.
void ApplyClientPosition(TZODAVECursor& cursor, const TZODAVEClientPosition& position) {
  cursor.VerifyBookmarkPosition(position.bookmark.data(), position.was_bof, position.was_eof);
}

std::string ReadTextItem(TZODAVERequestContext& ctx) {
  // The buffer is made as large as an item may be, filled, and cut to the length Unpack returns.
  // An 8-byte name therefore ends as a string of size 8 without the padding zeros.
  std::string text(static_cast<size_t>(kMaxSentNameBytes), '\0');
  text.resize(static_cast<size_t>(ctx.in.Unpack(text.data(), text.size())));
  return text;
}

// Any byte other than 0 counts as true, not just 1.
bool ReadFlag(TZODAVERequestContext& ctx) { return ctx.in.UnpackValue<uint8_t>() != 0; }

IZODAVESessionCallbacks* CallbacksOf(TZODAVERequestContext& ctx) {
  // Both the worker and its callbacks can be missing. The result goes to TZODAVEOperationEvents,
  // which accepts null and then binds nothing.
  IZODAVESessionWorker* worker = ctx.session.Thread();
  return worker != nullptr ? worker->SessionCallbacks() : nullptr;
}

// The five handlers are copied before any slot is cleared, so if a copy throws, the cursor still
// has its handlers. Clearing them makes silence the default, and the Bind methods then open single
// events.
TZODAVEOperationEvents::TZODAVEOperationEvents(TZODAVECursor& cursor, IZODAVESessionCallbacks* callbacks)
    : cursor_(cursor),
      callbacks_(callbacks),
      progress_(cursor.OnProgress),
      stepped_progress_(cursor.OnSteppedProgress),
      log_(cursor.OnLog),
      data_lost_(cursor.OnDataLost),
      cache_error_(cursor.OnCacheError) {
  cursor.OnProgress = nullptr;
  cursor.OnSteppedProgress = nullptr;
  cursor.OnLog = nullptr;
  cursor.OnDataLost = nullptr;
  cursor.OnCacheError = nullptr;
}

// Also runs when the operation throws. The cursor is held by reference and must still exist at
// this point, so an operation that frees it must not run under this object.
TZODAVEOperationEvents::~TZODAVEOperationEvents() {
  cursor_.OnProgress = std::move(progress_);
  cursor_.OnSteppedProgress = std::move(stepped_progress_);
  cursor_.OnLog = std::move(log_);
  cursor_.OnDataLost = std::move(data_lost_);
  cursor_.OnCacheError = std::move(cache_error_);
}

void TZODAVEOperationEvents::BindProgress(bool send) {
  // Leaves the slot empty, as the constructor set it, if the client did not ask or there is nobody
  // to call. The other Bind methods start with the same test.
  if (!send || callbacks_ == nullptr) return;
  // The local copy lets the lambda capture the callbacks pointer instead of this, so the handler
  // does not depend on the events object.
  IZODAVESessionCallbacks* callbacks = callbacks_;
  cursor_.OnProgress = [callbacks](uint16_t percent_done) { callbacks->ProgressCallback(percent_done); };
}

void TZODAVEOperationEvents::BindSteppedProgress(bool send) {
  if (!send || callbacks_ == nullptr) return;
  IZODAVESessionCallbacks* callbacks = callbacks_;
  cursor_.OnSteppedProgress = [callbacks](std::string_view step, uint16_t percent_done) {
    callbacks->SteppedProgressCallback(step, percent_done);
  };
}

void TZODAVEOperationEvents::BindLog(bool send) {
  if (!send || callbacks_ == nullptr) return;
  IZODAVESessionCallbacks* callbacks = callbacks_;
  cursor_.OnLog = [callbacks](std::string_view log_message) { callbacks->LogCallback(log_message); };
}

void TZODAVEOperationEvents::BindDataLost(bool send) {
  if (!send || callbacks_ == nullptr) return;
  IZODAVESessionCallbacks* callbacks = callbacks_;
  // The two flags are references and are passed on as such, so the answer written by the callback
  // reaches the code that raised the event. Taking them by value would lose it.
  cursor_.OnDataLost = [callbacks](uint8_t cause, std::string_view context_info, bool& continue_operation,
                                   bool& stop_asking) {
    callbacks->DataLostCallback(cause, context_info, continue_operation, stop_asking);
  };
}

void TZODAVEOperationEvents::BindCacheError(bool send) {
  if (!send || callbacks_ == nullptr) return;
  IZODAVESessionCallbacks* callbacks = callbacks_;
  // As with lost data, the answer returns through a reference, here response. The record buffers
  // are passed on as pointers without being copied.
  cursor_.OnCacheError = [callbacks](int32_t record_number, int32_t record_size, uint8_t* record_buffer,
                                     uint8_t* old_record_buffer, const std::exception& error, uint8_t operation_type,
                                     bool retrying, uint8_t& response) {
    callbacks->CacheErrorCallback(record_number, record_size, record_buffer, old_record_buffer, error, operation_type,
                                  retrying, response);
  };
}

// ----- Dispatch -----

bool IsTableRequest(uint16_t request_code) {
  // Takes the data header request plus each multiple of ten from REQUEST_CREATETABLE to
  // REQUEST_DEACTIVATEFILTER. The test goes by number, not by name, so a multiple of ten in that
  // range with no handler passes here and is refused later.
  return request_code == REQUEST_GETDATAHEADER ||
         (request_code >= REQUEST_CREATETABLE && request_code <= REQUEST_DEACTIVATEFILTER && request_code % 10 == 0);
}

// Sends the request to its group without reading any parameters; each group reads the request from
// its start. A new code must be listed here unless it belongs to table maintenance, which is the
// default.
void ServeTableRequest(uint16_t request_code, TZODAVERequestContext& ctx) {
  switch (request_code) {
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE:
    case REQUEST_LOADFROMSTREAM:
    case REQUEST_SAVETOSTREAM:
      return ServeTransferRequest(request_code, ctx);
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
    case REQUEST_DELETEINDEX:
    case REQUEST_DELETEALLINDEXES:
      return ServeIndexRequest(request_code, ctx);
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB:
    case REQUEST_GETBLOBSIZE:
      return ServeBlobRequest(request_code, ctx);
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
    case REQUEST_DROPFILTER:
    case REQUEST_ACTIVATEFILTER:
    case REQUEST_DEACTIVATEFILTER:
      return ServeFilterRequest(request_code, ctx);
    // Unknown codes also end up here. The maintenance group raises the error for them after it has
    // looked up the cursor.
    default:
      return ServeTableMaintenanceRequest(request_code, ctx);
  }
}

// ----- Table maintenance -----

namespace {

// Gives the cursor the table the request names, to be changed exclusively.
void NameTable(TZODAVECursor& cursor, std::string_view table_name, bool exclusive_write) {
  // The name is set in both cases, the mode only for a change. Reading a data header leaves the
  // cursor's exclusive and read-only settings alone. The handlers below do not reset name or mode,
  // so both outlast the request.
  cursor.SetTableName(table_name);
  if (!exclusive_write) return;
  cursor.SetExclusive(true);
  cursor.SetReadOnly(false);
}

// The stop words a create or alter passes on: none (null), or the list sent.
std::unique_ptr<rtl::StringList> StopWordsOf(const TZODAVETextIndexParams& params) {
  // Null and an empty list are different answers: null means the request carried no list, while an
  // empty list that was sent comes back as a list without words. The caller owns the copy and
  // lends it to the cursor, so it must live until that call returns.
  if (!params.stop_words) return nullptr;
  auto words = std::make_unique<rtl::StringList>();
  words->AddStrings(*params.stop_words);
  return words;
}

void GetDataHeaderRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const std::string table_name = ReadTextItem(ctx);
  NameTable(cursor, table_name, /*exclusive_write=*/false);
  TZODAVEDataHeader header{};
  std::string password;
  cursor.GetDataHeader(header, password);
  // The header is turned into its packed byte form, not sent as the struct lies in memory. The
  // password follows as a separate string, and the client has to read the two in this order.
  const TZODAVEHeaderBytes bytes = PackDataHeader(header);
  ctx.out.Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
  ctx.out.PackString(password);
}

void CreateTableRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  // The parameters are read in wire order and to the last one before the right is checked or the
  // cursor changed. Moving a read, or returning between two of them, would misread the fields that
  // follow.
  const std::string table_name = ReadTextItem(ctx);
  const bool temporary = ReadFlag(ctx);
  const TZODAVENewTableValues values = UnpackNewTableValues(ctx.in);
  const TZODAVETextIndexParams text = UnpackTextIndexParams(ctx.in, ctx.engine);
  const bool overwrite_existing = ReadFlag(ctx);
  TZODAVETableDefinition definition = UnpackTableDefinition(ctx.in, ctx.engine);
  CheckCursorRight(ctx, cursor, kRightCreate);
  NameTable(cursor, table_name, /*exclusive_write=*/true);
  // Set before the existence test so that the cursor and the test agree on whether a temporary
  // table is meant.
  cursor.SetTemporary(temporary);
  // Replacing a table destroys it: that takes the drop right as well.
  if (overwrite_existing && cursor.DatabaseManager().TableExists(cursor.TableName(), /*open_only=*/false, temporary)) {
    // The create right has been checked already. With the overwrite flag set but no such table
    // present, that right is enough and this check is skipped.
    CheckCursorRight(ctx, cursor, kRightDrop);
  }
  const std::unique_ptr<rtl::StringList> stop_words = StopWordsOf(text);
  // The final false keeps the new table from being left open on the cursor, so a client that wants
  // to use it opens it with a further request.
  cursor.CreateTable(values.locale_id, values.user_major_version, values.user_minor_version, values.encrypted,
                     values.password, values.description, values.index_page_size, values.blob_block_size,
                     values.last_auto_inc_id, stop_words.get(), text.space_chars, text.include_chars,
                     overwrite_existing, definition.fields, definition.number_of_indexes, definition.indexes,
                     /*leave_open=*/false);
}

void AlterTableRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const std::string table_name = ReadTextItem(ctx);
  const TZODAVENewTableValues values = UnpackNewTableValues(ctx.in);
  const TZODAVETextIndexParams text = UnpackTextIndexParams(ctx.in, ctx.engine);
  const bool suppress_backups = ReadFlag(ctx);
  const bool send_progress = ReadFlag(ctx);
  const bool send_data_lost = ReadFlag(ctx);
  TZODAVETableDefinition definition = UnpackTableDefinition(ctx.in, ctx.engine);
  CheckCursorRight(ctx, cursor, kRightAlter);
  NameTable(cursor, table_name, /*exclusive_write=*/true);
  // Made after the right check and the naming, so the cursor's handlers are replaced just for the
  // alter itself. They return when the function ends, whether or not the alter succeeds.
  TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
  events.BindProgress(send_progress);
  events.BindDataLost(send_data_lost);
  const std::unique_ptr<rtl::StringList> stop_words = StopWordsOf(text);
  // The two send arguments are false even if the client asked for the callbacks. Its wishes were
  // already turned into bound handlers above. Repair, upgrade, optimize and copy do the same.
  cursor.AlterTable(values.locale_id, values.user_major_version, values.user_minor_version, values.encrypted,
                    values.password, values.description, values.index_page_size, values.blob_block_size,
                    values.last_auto_inc_id, stop_words.get(), text.space_chars, text.include_chars, definition.fields,
                    definition.number_of_indexes, definition.indexes, suppress_backups, /*send_progress=*/false,
                    /*send_data_lost=*/false);
}

void RepairTableRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const std::string table_name = ReadTextItem(ctx);
  const bool verify_only = ReadFlag(ctx);
  const bool fix_blob_signatures = ReadFlag(ctx);
  const bool send_progress = ReadFlag(ctx);
  const bool send_log = ReadFlag(ctx);
  const bool force_index_rebuild = ReadFlag(ctx);
  // Verifying alone takes the same maintain right and exclusive access as a real repair, because
  // verify_only is not looked at until the call below.
  CheckCursorRight(ctx, cursor, kRightMaintain);
  NameTable(cursor, table_name, /*exclusive_write=*/true);
  TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
  events.BindSteppedProgress(send_progress);
  events.BindLog(send_log);
  // The result travels back as one byte, 1 or 0. Recovery of deleted records is fixed to false
  // because the request has no field for it.
  const bool result = cursor.RepairTable(verify_only, fix_blob_signatures, /*send_progress=*/false,
                                         /*send_log=*/false, force_index_rebuild, /*recover_deleted_records=*/false);
  ctx.out.PackValue<uint8_t>(result ? 1 : 0);
}

void UpgradeTableRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const std::string table_name = ReadTextItem(ctx);
  const bool send_progress = ReadFlag(ctx);
  const bool send_log = ReadFlag(ctx);
  CheckCursorRight(ctx, cursor, kRightMaintain);
  NameTable(cursor, table_name, /*exclusive_write=*/true);
  // Progress goes through the stepped event here, which names the current step besides the
  // percentage, and not through the plain one that alter and optimize use.
  TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
  events.BindSteppedProgress(send_progress);
  events.BindLog(send_log);
  cursor.UpgradeTable(/*send_progress=*/false, /*send_log=*/false);
}

void OptimizeTableRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const std::string table_name = ReadTextItem(ctx);
  // The index name goes to the cursor as it was sent, even when it is empty. What an empty name
  // means is decided there.
  const std::string index_name = ReadTextItem(ctx);
  const bool suppress_backups = ReadFlag(ctx);
  const bool send_progress = ReadFlag(ctx);
  CheckCursorRight(ctx, cursor, kRightMaintain);
  NameTable(cursor, table_name, /*exclusive_write=*/true);
  TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
  events.BindProgress(send_progress);
  cursor.OptimizeTable(index_name, suppress_backups, /*send_progress=*/false);
}

void CopyTableRequest(TZODAVERequestContext& ctx, TZODAVECursor& cursor) {
  const std::string database_name = ReadTextItem(ctx);
  const std::string table_name = ReadTextItem(ctx);
  const bool copy_indexes = ReadFlag(ctx);
  const bool send_progress = ReadFlag(ctx);
  // Clients from before this gate do not send the flag, and for them the data is copied. Reading
  // it unconditionally would take a byte that is not in their request.
  const bool copy_data = GateOpen(TZODAVEVersionGate::kCopyData, ctx.client_version) ? ReadFlag(ctx) : true;
  CheckCursorRight(ctx, cursor, kRightCreate);
  {
    // The source is the table the cursor has open, so no table is named here and the cursor's mode
    // stays as it is. The scope puts the handlers back before the cursor's state is packed.
    TZODAVEOperationEvents events(cursor, CallbacksOf(ctx));
    events.BindProgress(send_progress);
    cursor.CopyTable(database_name, table_name, copy_indexes, /*send_progress=*/false, copy_data);
  }
  PackCursorInfo(ctx.out, cursor);
}

}  // namespace

void ServeTableMaintenanceRequest(uint16_t request_code, TZODAVERequestContext& ctx) {
  // Each maintenance request starts with the cursor handle, so it is read here and the handlers go
  // on with the second parameter. This holds for an unknown code too.
  TZODAVECursor& cursor = CursorOf(ctx, ctx.in.UnpackValue<int32_t>());
  switch (request_code) {
    case REQUEST_GETDATAHEADER:
      return GetDataHeaderRequest(ctx, cursor);
    case REQUEST_CREATETABLE:
      return CreateTableRequest(ctx, cursor);
    case REQUEST_ALTERTABLE:
      return AlterTableRequest(ctx, cursor);
    case REQUEST_REPAIRTABLE:
      return RepairTableRequest(ctx, cursor);
    case REQUEST_UPGRADETABLE:
      return UpgradeTableRequest(ctx, cursor);
    case REQUEST_EMPTYTABLE:
      // Works on the open table and takes no name, so a closed cursor is refused first, before the
      // right is considered. The reply carries the cursor's new state.
      RequireOpen(ctx, cursor);
      CheckCursorRight(ctx, cursor, kRightDelete);
      cursor.EmptyTable();
      return PackCursorInfo(ctx.out, cursor);
    case REQUEST_DELETETABLE: {
      const std::string table_name = ReadTextItem(ctx);
      // The drop right is checked before the cursor is pointed at the table and made exclusive.
      CheckCursorRight(ctx, cursor, kRightDrop);
      NameTable(cursor, table_name, /*exclusive_write=*/true);
      return cursor.DeleteTable();
    }
    case REQUEST_RENAMETABLE: {
      // The present name comes first, the new one second. The cursor is given the present name,
      // and the new one goes to the rename alone.
      const std::string table_name = ReadTextItem(ctx);
      const std::string new_table_name = ReadTextItem(ctx);
      CheckCursorRight(ctx, cursor, kRightRename);
      NameTable(cursor, table_name, /*exclusive_write=*/true);
      return cursor.RenameTable(new_table_name);
    }
    case REQUEST_OPTIMIZETABLE:
      return OptimizeTableRequest(ctx, cursor);
    case REQUEST_COPYTABLE:
      RequireOpen(ctx, cursor);
      return CopyTableRequest(ctx, cursor);
    case REQUEST_TEXTINDEXPARAMS:
      RequireOpen(ctx, cursor);
      // Loads the parameters into the cursor, from which the next line packs them. In the opposite
      // order the reply would carry whatever the cursor held before.
      cursor.GetTextIndexParams();
      return PackTextIndexParams(ctx.out, cursor);
    default:
      ctx.engine.RaiseError(ZODAVE_REMOTEINVREQUEST);
  }
}

}  // namespace orvelle::db
