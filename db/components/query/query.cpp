// TZODAVEQuery: construction, the SQL text and its scanning, preparing, settings, the database-use flags and the
// master-detail link. The execution loop is in query_execute.cpp.
#include "db/components/query/query.h"

#include <utility>

#include "db/components/params/param_definitions.h"
#include "db/components/params/params.h"
#include "db/components/params/sql_param_scanner.h"
#include "db/components/table/table.h"
#include "db/components/engine/type_mappings.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/data/data_link.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

// The link to the master data source: a change of the master's record (or of its state) reopens the query with
// the master's new values.
class TZODAVEQuery::DataLink : public data::TDetailDataLink {
 public:
  // Keeps a reference only; the query owns the link and so outlives it.
  explicit DataLink(TZODAVEQuery& query) : query_(query) {}
  data::TDataSet* DetailDataSet() const override { return &query_; }

 protected:
  void ActiveChanged() override {
    if (query_.Active()) query_.RefreshParams();
  }
  // A null field stands for a change of the record as a whole and reopens the query. A change
  // reported for one single field is ignored here.
  void RecordChanged(data::TField* field) override {
    if (field == nullptr && query_.Active()) query_.RefreshParams();
  }
  void CheckBrowseMode() override {
    if (query_.Active()) query_.CheckBrowseMode();
  }

 private:
  TZODAVEQuery& query_;  // The query holding the link.
};

TZODAVEQuery::TZODAVEQuery(std::string_view name, rtl::Component* owner)
    : TZODAVEDBDataSet(name, owner),
      sql_(std::make_unique<rtl::StringList>()),
      plan_(std::make_unique<rtl::StringList>()),
      params_(std::make_unique<TZODAVEParams>(this)),
      ps_params_(std::make_unique<data::TParams>()),
      data_link_(std::make_unique<DataLink>(*this)) {
  // Set last, since SQLChanged works on the parameters and the other members built above.
  sql_->on_change = [this](rtl::StringList&) { SQLChanged(); };
}

// The order matters: the result is closed while its handle still exists, then the handle is
// destroyed, then the master link is cut so that no notice of the master reaches a query being
// taken apart. An error of closing is swallowed, and FreeHandle still runs after it.
TZODAVEQuery::~TZODAVEQuery() {
  Destroying();
  try {
    Close();
  } catch (...) {
  }
  FreeHandle();
  prepared_ = false;
  data_link_->SetDataSource(nullptr);
  DestroyDataSet();
  // The handler captures this query, so it is taken off before the members go.
  sql_->on_change = nullptr;
}

// ---- The SQL text

void TZODAVEQuery::SetSQL(std::string_view text) {
  rtl::StringList lines;
  lines.SetText(text);
  // Compared as split lines, so setting the same text again neither closes the query nor loses its
  // prepared handle.
  if (lines.Equals(*sql_)) return;
  Close();
  UnPrepare();
  // Holds the change notice back until EndUpdate, so SQLChanged scans the complete new text once
  // instead of after each line.
  sql_->BeginUpdate();
  try {
    sql_->Assign(lines);
  } catch (...) {
    sql_->EndUpdate();
    throw;
  }
  sql_->EndUpdate();
}

// Starts the script over at its first statement. While the component is loading, nothing is closed
// and no event fires, and the scan leaves the items of Params alone. Otherwise Close has to come
// before UnPrepare, which raises on an open query.
void TZODAVEQuery::SQLChanged() {
  sql_text_ = sql_->Text();
  position_ = ScriptPosition{};
  if (IsLoading()) {
    ScanStatement(/*create_params=*/false);
    return;
  }
  Close();
  UnPrepare();
  ScanStatement(CreatesParams());
  DataEvent(data::dePropertyChange, 0);
  if (OnSQLChanged) OnSQLChanged(*this);
}

void TZODAVEQuery::ScanStatement(bool create_params) {
  saved_position_ = position_;
  TSQLScanPosition at{position_.pos, position_.line, position_.column};
  int32_t last_line = position_.line;
  int32_t last_column = position_.column;
  if (create_params) {
    // The new parameters keep the type, value and bound flag of the old ones of the same name: a "::" type in
    // the text holds only for a name that is new.
    TZODAVEParams fresh(this);
    std::string text = ScanSQLStatement(sql_text_, at, last_line, last_column, fresh, /*create_params=*/true);
    // Walks the old parameters and carries them over by name. With old a and b and a new text
    // using :b and :c, b keeps its value, c stays as scanned and a is dropped.
    for (int i = 0; i < params_->Count(); ++i) {
      const TZODAVEParam& old = *params_->OwnItem(i);
      if (TZODAVEParam* match = fresh.FindParam(old.Name()); match != nullptr) {
        match->SetDataType(old.DataType());
        if (old.IsNull()) {
          match->Clear();
        } else {
          match->SetValue(old.Value());
        }
        // Comes after the value, so the old flag holds whatever setting the value did to it.
        match->SetBound(old.Bound());
      }
    }
    params_->Assign(fresh);
    text_ = std::move(text);
  } else {
    text_ = ScanSQLStatement(sql_text_, at, last_line, last_column, *params_, /*create_params=*/false);
  }
  position_.pos = at.Pos;
  position_.line = at.Line;
  position_.column = at.Column;
  position_.last_line = last_line;
  position_.last_column = last_column;
}

// ---- Parameters

void TZODAVEQuery::SetParams(const TZODAVEParams& value) { params_->AssignValues(value); }

TZODAVEParam& TZODAVEQuery::ParamByName(std::string_view name) { return params_->ParamByName(name); }

uint16_t TZODAVEQuery::ParamCount() const { return static_cast<uint16_t>(params_->Count()); }

// ---- Preparing

void TZODAVEQuery::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

void TZODAVEQuery::Prepare() {
  CheckInactive();
  // Both conditions are needed: a handle can be prepared by an execution that holds only
  // kDBFlagExecuting. In that case the flag is still taken here, and PrepareHandle returns at
  // once.
  if (prepared_ && DBFlag(kDBFlagPrepared)) return;
  const bool was_set = SetDBFlag(kDBFlagPrepared, true);
  try {
    PrepareHandle();
  } catch (...) {
    // Given back only when this call took it; a flag held before stays held after a failure.
    if (!was_set) SetDBFlag(kDBFlagPrepared, false);
    throw;
  }
}

// Frees the handle itself because SetDBFlag does so only when the last flag goes; another flag may
// still be held.
void TZODAVEQuery::UnPrepare() {
  CheckInactive();
  FreeHandle();
  SetDBFlag(kDBFlagPrepared, false);
}

// Builds the handle for the statement in text_. prepared_ turns true only after every step has
// succeeded; a failure on the way destroys the handle again, so no half-prepared one stays behind.
void TZODAVEQuery::PrepareHandle() {
  if (prepared_) return;
  if (text_.empty()) data::DatabaseError(kNoSQLStatementText, Name());
  // Every caller holds a database-use flag, so the database is open.
  TZODAVEStatementManager& handle = TZODAVEStatementManager::Create(*DBHandle());
  // Stored before the try block, since FreeHandle finds the handle through this member.
  stmt_handle_ = &handle;
  try {
    handle.SetWantLiveResult(request_live_);
    handle.SetMaxNumOfRows(max_row_count_);
    handle.PrepareStatement(text_, position_.last_line, position_.last_column);
    // The engine's parameter types by position; a parameter it knows only by position is added.
    TZODAVEParamSet definitions;
    handle.GetStatementParameters(definitions);
    ApplyParamDefinitions(*params_, definitions, /*load_values=*/false);
  } catch (...) {
    FreeHandle();
    throw;
  }
  prepared_ = true;
}

// Can be called at any time, also without a handle. The member is emptied before Destroy runs, so
// a call coming back in during it finds nothing to free twice. As nothing may leave a noexcept
// function, an error goes to the framework's handler.
void TZODAVEQuery::FreeHandle() noexcept {
  prepared_ = false;
  TZODAVEStatementManager* handle = std::exchange(stmt_handle_, nullptr);
  if (handle == nullptr) return;
  try {
    handle->Destroy();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

// ---- Settings

void TZODAVEQuery::SetRequestLive(bool value) {
  if (value == request_live_) return;
  Close();
  UnPrepare();
  request_live_ = value;
}

void TZODAVEQuery::SetMaxRowCount(int32_t value) {
  max_row_count_ = value;
  if (stmt_handle_ != nullptr) stmt_handle_->SetMaxNumOfRows(value);
}

void TZODAVEQuery::SetReadOnly(bool value) {
  // Setting the current value again returns before the check, so it does not raise on an open
  // query.
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

// The handle belongs to the database bound now, so it is freed before the name changes. Setting
// the same name, or any name while loading, skips this. SetSessionName follows the same pattern.
void TZODAVEQuery::SetDatabaseName(std::string_view value) {
  if (value != DatabaseName() && !IsLoading()) {
    CheckInactive();
    UnPrepare();
  }
  TZODAVEDBDataSet::SetDatabaseName(value);
}

void TZODAVEQuery::SetSessionName(std::string_view value) {
  if (value != SessionName() && !IsLoading()) {
    CheckInactive();
    UnPrepare();
  }
  TZODAVEDBDataSet::SetSessionName(value);
}

// Closes first and then frees the handle directly, without UnPrepare's inactive check.
void TZODAVEQuery::CloseForDatabase() {
  Close();
  FreeHandle();
  SetDBFlag(kDBFlagPrepared, false);
}

// The mask test asks whether `flag` is the only one held. With kDBFlagPrepared (1) alone the flags
// are 2, equal to 1 << 1, so giving it back frees the handle. With kDBFlagExecuting held too they
// are 3, and the handle stays.
bool TZODAVEQuery::SetDBFlag(int flag, bool value) {
  // The last flag given back: the statement handle (and with it its result) goes before the database.
  if (!value && DBFlag(flag) && DBFlags() == (1U << flag)) FreeHandle();
  return TZODAVEDBDataSet::SetDBFlag(flag, value);
}

// ---- What the prepared statement says

bool TZODAVEQuery::ResultIsLive() const { return stmt_handle_ != nullptr && stmt_handle_->IsLiveResult(); }

// Asks the handle, so the answer is stUnknown until a statement is prepared and again after it is
// unprepared.
TSQLStatementType TZODAVEQuery::SQLStatementType() const {
  return stmt_handle_ != nullptr ? MapStatementType(stmt_handle_->StatementType()) : stUnknown;
}

std::string TZODAVEQuery::TableName() const { return stmt_handle_ != nullptr ? stmt_handle_->TableName() : ""; }

uint32_t TZODAVEQuery::LocaleID() const { return stmt_handle_ != nullptr ? stmt_handle_->LocaleID() : 0; }

// ---- SaveToTable

void TZODAVEQuery::SaveToTable(std::string_view NewDatabaseName, std::string_view NewTableName) {
  if (!prepared_ || stmt_handle_ == nullptr || !Active()) return;
  const bool send_progress = static_cast<bool>(OnSaveProgress);
  if (send_progress) {
    // The handle's callback captures this query, so it is removed on both ways out and later work
    // on the same handle does not report as saving.
    stmt_handle_->OnProgress = [this](uint16_t percent_done) { OnSaveProgress(*this, percent_done); };
  }
  try {
    stmt_handle_->SaveResultToTable(NewDatabaseName, NewTableName, send_progress);
  } catch (...) {
    stmt_handle_->OnProgress = nullptr;
    throw;
  }
  stmt_handle_->OnProgress = nullptr;
}

// ---- Provider support

void TZODAVEQuery::PSSetCommandText(std::string_view text) {
  if (!text.empty()) SetSQL(text);
}

// Rebuilds the one list the query keeps, so a later call replaces the contents behind a pointer
// returned earlier.
const data::TParams* TZODAVEQuery::PSGetParams() const {
  ps_params_->Clear();
  for (int i = 0; i < params_->Count(); ++i) {
    const TZODAVEParam& param = *params_->OwnItem(i);
    param.AssignTo(ps_params_->CreateParam(param.DataType(), param.Name()));
  }
  return ps_params_.get();
}

void TZODAVEQuery::PSSetParams(const data::TParams& params) {
  // An empty list leaves the present values alone, but the query is closed either way, so the next
  // opening runs with the current values.
  if (params.Count() > 0) params_->AssignValues(params);
  Close();
}

// ---- Master-detail

data::TDataSource* TZODAVEQuery::DataSource() const { return data_link_->DataSource(); }

void TZODAVEQuery::SetDataSource(data::TDataSource* value) {
  // Null passes the test and simply unlinks. A source that depends on this query would make it its
  // own master.
  if (value != nullptr && value->IsLinkedTo(this)) data::DatabaseError(kCircularDataLinkText);
  data_link_->SetDataSource(value);
}

void TZODAVEQuery::GetDetailLinkFields(std::vector<data::TField*>& master_fields,
                                       std::vector<data::TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  data::TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < params_->Count(); ++i) {
    const std::string& name = params_->Items(i)->Name();
    data::TField* master_field = master->FindField(name);
    if (master_field == nullptr) continue;
    master_fields.push_back(master_field);
    if (data::TField* detail_field = FindField(name); detail_field != nullptr) detail_fields.push_back(detail_field);
  }
}

// Fills the unbound parameters from the master's current record. A bound parameter has its own
// value and is left untouched; without a master data source nothing changes.
void TZODAVEQuery::TakeMasterValues() {
  data::TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int i = 0; i < params_->Count(); ++i) {
    TZODAVEParam& param = *params_->Items(i);
    if (param.Bound()) continue;
    param.AssignField(master->FieldByName(param.Name()));
    // Keeps the parameter unbound, so the next execution takes the master's value afresh. Left
    // bound, it would be skipped by the test above and stay at the old record's value.
    param.SetBound(false);
  }
}

// Reopening makes the query run again with the master's present values. Without an active master,
// or while the master is in dsSetKey, the open result stays as it is. Controls are disabled around
// both steps and enabled again on either way out; when Open raises, the query stays closed and the
// error passes on.
void TZODAVEQuery::RefreshParams() {
  DisableControls();
  try {
    data::TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
    if (master != nullptr && master->Active() && master->State() != data::dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

}  // namespace orvelle::db
