// The cursor object: creation and registration with its database, open and close, names, checks, events and the
// logical field list an open loads.
#include <algorithm>
#include <exception>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/filters/filter.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/first_error.h"

namespace orvelle::db {

namespace {

// Bytes the table name keeps, and the origin texts of a logical field.
constexpr int kMaxTableNameBytes = 60;
constexpr int kMaxOriginBytes = 100;
// The bit count of the repair's two bitmaps: every record number and block offset.
constexpr int32_t kAllNumbers = 2147483647;

}  // namespace

// ----- Creation and destruction -----

TZODAVECursor& TZODAVECursor::Create(TZODAVEDatabaseManager& owner, bool no_remote_call) {
  // The new cursor moves into the owner's list at once, so the reference returned here never
  // carries ownership; callers end its life through Destroy.
  auto cursor = std::make_unique<TZODAVECursor>(owner, no_remote_call);
  return static_cast<TZODAVECursor&>(owner.AddCursor(std::move(cursor)));
}

TZODAVECursor::TZODAVECursor(TZODAVEDatabaseManager& owner, bool no_remote_call)
    : database_manager_(owner), session_(owner.Session()) {
  // A cursor on a remote database leaves the constructor here, so none of the bitmaps below exist
  // for it.
  if (owner.IsRemote()) {
    CreateRemote(no_remote_call);
    return;
  }
  filter_bitmap_ = std::make_unique<TZODAVESparseBitmap>(/*minimal=*/false, /*owns_objects=*/false);
  spare_filter_bitmap_ = std::make_unique<TZODAVESparseBitmap>(/*minimal=*/false, /*owns_objects=*/false);
  range_bitmap_ = std::make_unique<TZODAVESparseBitmap>(/*minimal=*/false, /*owns_objects=*/false);
  record_id_bitmap_ = std::make_unique<TZODAVESparseBitmap>(/*minimal=*/true, /*owns_objects=*/false);
  record_id_bitmap_->SetBitCount(kAllNumbers);
  block_offset_bitmap_ = std::make_unique<TZODAVESparseBitmap>(/*minimal=*/true, /*owns_objects=*/false);
  block_offset_bitmap_->SetBitCount(kAllNumbers);
}

// Once the owner has handed the object back, it is deleted as this method returns. The caller must
// not touch the cursor or any reference to it afterwards.
void TZODAVECursor::Destroy() {
  // The owner hands the cursor back; it is freed when `self` goes (null while the owner frees its own lists).
  std::unique_ptr<TZODAVEDatabaseCursor> self = database_manager_.RemoveCursor(*this);
}

TZODAVECursor::~TZODAVECursor() {
  try {
    // Reset can raise, because CloseCursor rethrows its first failure at the end. Code that needs
    // to learn of a failed close must call CloseCursor before the object goes.
    Reset();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor never raises; an explicit close reports.
  }
}

void TZODAVECursor::Reset() {
  // Closing comes first, while the bitmaps released below are still in place for dropping the
  // filters.
  CloseCursor(/*free_if_temporary=*/true);
  if (IsRemote()) ResetRemote();
  filter_bitmap_.reset();
  filter_bitmap_every_slot_to_ = 0;
  spare_filter_bitmap_.reset();
  spare_every_slot_to_ = 0;
  filter_bits_changed_record_ = kFilterSetsChanged;
  range_bitmap_.reset();
  record_id_bitmap_.reset();
  block_offset_bitmap_.reset();
  text_stop_words_.Clear();
}

// ----- Open and close -----

void TZODAVECursor::OpenCursor(bool no_remote_call, bool initialize_only) {
  // A second open is a silent no-op, and its arguments are ignored.
  if (is_open_) return;
  FreeFieldDefinitions();
  index_pos_ = kNoIndexPos;
  // With initialize_only no table is fetched. OpenLocal dereferences table_manager_ straight away,
  // so a local open has to pass false.
  if (!initialize_only) {
    // Header checks are asked for only when neither a repair nor a structure change is running. If
    // this call raises, is_open_ is still false and there is nothing for a close to undo.
    table_manager_ = &database_manager_.OpenTable(table_name_, error_table_name_, exclusive_, temporary_,
                                                  result_set_, source_table_, system_open_,
                                                  /*do_header_checks=*/!(repairing_ || altering_structure_));
  }
  // Set before the remaining steps on purpose: CloseCursor returns at once when this flag is
  // false, so a failure further down would otherwise leave the table held and the half-built state
  // in place.
  is_open_ = true;
  try {
    if (IsRemote()) {
      OpenRemote(no_remote_call);
    } else {
      OpenLocal();
    }
  } catch (...) {
    // The failure is captured before the cleanup, which may raise and swallow an error of its own,
    // so the caller still gets the original one.
    const std::exception_ptr failure = std::current_exception();
    try {
      CloseCursor(/*free_if_temporary=*/true);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the open's own failure is the one reported.
    }
    std::rethrow_exception(failure);
  }
}

void TZODAVECursor::OpenLocal() {
  TZODAVETableManager& table = *table_manager_;
  // The flag is only ever raised here, so a cursor already set read-only stays so on a writable
  // table. The table's own mark is also kept separately in marked_read_only_.
  if (table.ReadOnly()) read_only_ = true;
  marked_read_only_ = table.MarkedReadOnly();
  if (marked_read_only_) read_only_ = true;
  locale_id_ = static_cast<uint32_t>(table.LocaleID());
  char_map_ = &database_manager_.Engine().Locales().GetLocaleCharMap(locale_id_);
  RateKeyOrder();
  // Must be known before CreateRecordObjects, which sizes the record buffers from it.
  record_size_ = table.RecordSize();
  SynchLastUpdateStamps();
  LoadFieldDefinitions();
  InstallBlobSteps();
  CreateRecordObjects();
  InstallTextSteps();
  cur_key_counter_ = 1;
  sequence_number_ = 1;
  begin_sequence_number_ = 1;
  // Sequence numbers are one-based and inclusive: three records give 1 to 3, while an empty table
  // gives 1 to 0, an end below the begin.
  end_sequence_number_ = table.RecordCount();
  range_in_effect_ = false;
  begin_buffer_.fill(0);
  end_buffer_.fill(0);
  filters_in_effect_ = false;
  filter_record_count_ = 0;
  filter_key_pos_ = 0;
  bof_ = false;
  eof_ = false;
  // Physical records without an index cannot be walked in key order, so the index is rebuilt
  // first. The bounds are then taken again, since the count read above predates the rebuild. A
  // table with no physical records skips this.
  if (table.MissingIndex() && table.PhysicalRecordsUsed() > 0) {
    RebuildPrimaryIndex();
    begin_sequence_number_ = 1;
    end_sequence_number_ = table.RecordCount();
  }
  // A repair gets the buffers and definitions but no index selection, filter refresh or
  // positioning.
  if (repairing_) return;
  // A source table is walked in physical order, any other by its primary index. The order of the
  // three calls matters: the first record can be found only once the index, range and filters are
  // settled.
  InternalSetIndexPos(source_table_ ? kPhysicalOrderPos : kPrimaryIndexPos);
  RefreshRangeAndFilters();
  SetToBegin();
}

void TZODAVECursor::CloseCursor(bool free_if_temporary) {
  // Makes a repeated close harmless, for instance an explicit close followed by the one in Reset.
  if (!is_open_) return;
  // Each step runs whatever the one before it raised; the first failure is reported at the end.
  rtl::FirstError errors;
  if (IsRemote()) CloseRemote();
  errors.Run([this] { FreeCachedUpdates(); });
  errors.Run([this] { DropAllFilters(); });
  UninstallBlobSteps();
  FreeFilterKeys();
  range_in_effect_ = false;
  begin_buffer_.fill(0);
  end_buffer_.fill(0);
  filters_in_effect_ = false;
  // Has to run while the table is still held, so it comes before CloseTable; the text parameter
  // flags are cleared only later.
  if (table_manager_ != nullptr && !IsRemote()) errors.Run([this] { WriteTextIndexParams(); });
  // The records and the page were built on the table's data and index files, so they are released
  // before the table is closed.
  FreeRecordObjects();
  RemoveTextSteps();
  cur_key_counter_ = 0;
  sequence_number_ = 0;
  begin_sequence_number_ = 0;
  end_sequence_number_ = 0;
  filter_record_count_ = 0;
  bof_ = false;
  eof_ = false;
  callback_record_object_.reset();
  cache_callback_record_object_.reset();
  if (table_manager_ != nullptr) {
    TZODAVETableManager& table = *table_manager_;
    // Cleared before the close call, so the cursor holds no pointer to the table even if closing
    // it raises; the local reference carries it through the call.
    table_manager_ = nullptr;
    errors.Run([&] {
      database_manager_.CloseTable(table, free_if_temporary, result_set_, source_table_, system_open_);
    });
  }
  locale_id_ = 0;
  char_map_ = nullptr;
  // The key fields' definitions are the table's own, which its close may have freed: none is kept past it, whatever
  // index the cursor is left on (the next open loads one anew).
  std::fill_n(key_field_definitions_.begin(), key_field_count_, nullptr);
  // The fill above uses this count as its length, so it may drop to zero only now. With three key
  // fields, entries 0 to 2 are nulled first.
  key_field_count_ = 0;
  RateKeyOrder();
  FreeFieldDefinitions();
  record_size_ = 0;
  // These handlers do not survive a close; a caller that reopens the cursor must set them again to
  // keep receiving the events.
  OnSteppedProgress = nullptr;
  OnLog = nullptr;
  OnProgress = nullptr;
  OnDataLost = nullptr;
  text_params_read_ = false;
  text_params_dirty_ = false;
  // Cleared before the rethrow, so a close that reports a failure still leaves the cursor closed
  // and ready for another open.
  is_open_ = false;
  errors.Rethrow();
}

void TZODAVECursor::SetToEmpty() {
  sequence_number_ = 0;
  begin_sequence_number_ = 0;
  end_sequence_number_ = 0;
  filter_record_count_ = 0;
  // Both ends are flagged together, which tells callers there is no record in either direction.
  bof_ = true;
  eof_ = true;
  // The page exists only between CreateRecordObjects and FreeRecordObjects, hence the test.
  if (current_page_) current_page_->Initialize(index_pos_);
  cur_record_number_ = 0;
  filter_key_pos_ = 0;
}

// ----- The logical field list -----

void TZODAVECursor::LoadFieldDefinitions() {
  TZODAVETableManager& table = *table_manager_;
  has_validity_checks_ = false;
  checked_field_positions_.clear();
  has_default_values_ = false;
  has_expression_fields_ = false;
  has_auto_inc_fields_ = false;
  const uint16_t count = table.FieldCount();
  field_definitions_.clear();
  field_definitions_.reserve(count);
  // A server session identifies the database by name, any other by its directory.
  const std::string database_origin = database_manager_.Session().IsServer()
                                          ? database_manager_.Name()
                                          : database_manager_.Directory();
  for (uint16_t pos = 1; pos <= count; ++pos) {
    // Each definition is a copy owned by the cursor, so the origins written below leave the
    // table's own definition unchanged. Positions run from 1 to the field count.
    auto definition = std::make_unique<TZODAVEFieldDefinition>(*table.GetFieldDefinitionByPos(pos));
    if (definition->DataType == kDataTypeInteger && definition->SubType == kSubTypeAutoInc) {
      has_auto_inc_fields_ = true;
    }
    // The flag and the position list change together. If only fields 2 and 5 are required or
    // bounded, the list becomes 2, 5, in ascending order.
    if (definition->Required || !definition->Minimum.empty() || !definition->Maximum.empty()) {
      has_validity_checks_ = true;
      checked_field_positions_.push_back(pos);
    }
    if (!definition->Default.empty()) has_default_values_ = true;
    // Three cases. A plain table stamps itself as the origin: table Orders with field Total gives
    // "Orders.Total", cut to the byte limit. A result set keeps the origin texts copied from its
    // table and renews only the number. A result set opened as a source table keeps all its
    // origins as copied.
    if (!result_set_) {
      definition->FieldOrigin = LeftString(table_name_ + "." + definition->FieldName, kMaxOriginBytes);
      definition->OriginFieldNum = definition->FieldNum;
      definition->FieldDatabaseOrigin = LeftString(database_origin, kMaxOriginBytes);
    } else if (!source_table_) {
      definition->OriginFieldNum = definition->FieldNum;
    }
    field_definitions_.push_back(std::move(definition));
  }
  field_count_ = count;
}

void TZODAVECursor::FreeFieldDefinitions() {
  field_definitions_.clear();
  field_count_ = 0;
  has_validity_checks_ = false;
  checked_field_positions_.clear();
  has_default_values_ = false;
  has_expression_fields_ = false;
  has_auto_inc_fields_ = false;
}

void TZODAVECursor::CreateRecordObjects() {
  TZODAVEDataFile& data_file = table_manager_->DataFile();
  for (std::unique_ptr<TZODAVERecord>* record : {&current_record_, &last_record_, &scratch_record_, &hash_record_}) {
    *record = std::make_unique<TZODAVERecord>(data_file);
    (*record)->SetSize(record_size_);
  }
  current_page_ = std::make_unique<TZODAVEPage>(table_manager_->IndexFile());
  // No index is selected yet at this point of the open, so the page starts without one.
  current_page_->Initialize(kNoIndexPos);
}

void TZODAVECursor::FreeRecordObjects() {
  current_record_.reset();
  last_record_.reset();
  scratch_record_.reset();
  hash_record_.reset();
  current_page_.reset();
}

// ----- Names -----

std::string TZODAVECursor::CursorTableName(std::string_view value) const {
  const std::string& extension = database_manager_.Engine().Settings().DataExtension;
  // The cut comes after the base name is extracted, so a 70-byte base name keeps its first 60
  // bytes.
  return LeftString(ExtractFileBaseName(value, extension), kMaxTableNameBytes);
}

void TZODAVECursor::SetTableName(std::string_view value) {
  // The name is what OpenCursor hands to OpenTable, so it may not change under an open table.
  CheckNotOpen();
  if (value != table_name_) table_name_ = CursorTableName(value);
}

void TZODAVECursor::SetErrorTableName(std::string_view value) {
  // No open check here, unlike SetTableName: this name may change at any time and replaces the
  // table name in error reports.
  if (value != error_table_name_) error_table_name_ = CursorTableName(value);
}

std::string TZODAVECursor::GetProperTableName() const {
  return error_table_name_.empty() ? table_name_ : error_table_name_;
}

std::string TZODAVECursor::GetProperDatabaseName() const { return database_manager_.ProperDatabaseName(); }

// ----- Checks and errors -----

void TZODAVECursor::RaiseCursorError(uint16_t error_code, TZODAVEErrorContext context) const {
  // The context is taken by value and only its two names are overwritten, so a message or other
  // detail set by the caller reaches the error.
  context.database_name = GetProperDatabaseName();
  context.table_name = GetProperTableName();
  // The class-qualified call runs that class's own RaiseError even where a derived engine
  // overrides it.
  database_manager_.Engine().TZODAVEEngineManager::RaiseError(error_code, context);
}

void TZODAVECursor::RaiseNotBuilt(std::string_view operation) const {
  RaiseCursorError(ZODAVE_INTERNALLIMIT, {.message = std::string(operation) + " is not built yet"});
}

void TZODAVECursor::CheckExclusive() const {
  if (!exclusive_) RaiseCursorError(ZODAVE_NEEDEXCLACCESS);
}

void TZODAVECursor::CheckNotReadOnly() const {
  if (read_only_) RaiseCursorError(ZODAVE_OSEACCES);
}

void TZODAVECursor::CheckNotOpen() const {
  if (is_open_) RaiseCursorError(ZODAVE_TABLEOPEN);
}

void TZODAVECursor::CheckTransaction() {
  // Only a result set that is not a source table skips the check; plain tables and source tables
  // both go through it.
  if (!result_set_ || source_table_) database_manager_.CheckTransaction();
}

void TZODAVECursor::CheckError(uint16_t error_code, std::string_view error_msg) const {
  // Zero means success, so callers can pass a result code straight in.
  if (error_code == 0) return;
  // The table is reported by table_name_ here, not by the error name that RaiseCursorError
  // prefers.
  database_manager_.Engine().TZODAVEEngineManager::RaiseError(error_code, {.database_name = GetProperDatabaseName(),
                                                     .table_name = table_name_,
                                                     .message = std::string(error_msg)});
}

// ----- Session properties -----

bool TZODAVECursor::IsEncrypted() const { return database_manager_.IsEncrypted(); }
bool TZODAVECursor::Connected() const { return database_manager_.Connected(); }
uint16_t TZODAVECursor::ProgressPercent() const { return database_manager_.ProgressPercent(); }
double TZODAVECursor::RemoteEngineVersion() const { return database_manager_.RemoteEngineVersion(); }
int32_t TZODAVECursor::RemoteEngineBuildNumber() const { return database_manager_.RemoteEngineBuildNumber(); }

// ----- Events -----

void TZODAVECursor::SetEventHandlers(const TZODAVECursorEventHandlers& handlers) {
  // All the handlers are replaced in one go, so a member left empty in the argument switches that
  // event off.
  OnSteppedProgress = handlers.stepped_progress;
  OnLog = handlers.log;
  OnProgress = handlers.progress;
  OnDataLost = handlers.data_lost;
  filter_event_ = handlers.filter;
}

void TZODAVECursor::DoLog(std::string_view message) {
  if (OnLog) OnLog(message);
}

void TZODAVECursor::DoProgress(uint16_t percent_done) {
  if (OnProgress) OnProgress(percent_done);
}

void TZODAVECursor::DoSteppedProgress(std::string_view step, uint16_t percent_done) {
  if (OnSteppedProgress) OnSteppedProgress(step, percent_done);
}

void TZODAVECursor::DoDataLost(uint8_t cause, std::string_view context_info, bool& continue_operation,
                               bool& stop_asking) {
  // Without a handler both flags keep the values passed in, so the caller must set them beforehand
  // to the answer it wants by default.
  if (OnDataLost) OnDataLost(cause, context_info, continue_operation, stop_asking);
}

}  // namespace orvelle::db
