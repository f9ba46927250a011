// A source table's opening, field look-ups, record moves under the scan condition and row reads.
#include "db/sql/query_manager.h"
#include "db/sql/statement_manager.h"
#include "db/sql/statement_objects.h"

namespace orvelle::db {

namespace {

// The error goes through the statement manager of the query that owns the table, so it is raised
// in the context of the running statement. The noreturn mark is what lets the methods below, which
// return bool, text or a reference, consist of this one call with no return value. It also binds
// ExecuteError: if that call ever came back, running off the end of this function would be
// undefined behaviour.
[[noreturn]] void SourceTableNotBuilt(const TZODAVESourceTable& table) {
  table.QueryManager().StatementManager().ExecuteError("Source table access is not built");
}

}  // namespace

void TZODAVESourceTable::Open(TZODAVEBaseObject* /*client_data*/, bool /*want_live*/) { SourceTableNotBuilt(*this); }

uint16_t TZODAVESourceTable::FindField(std::string_view /*source_field_name*/) const { SourceTableNotBuilt(*this); }

std::string TZODAVESourceTable::FindFirstFieldName(uint16_t& /*field_number*/) const { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::FirstRecord() { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::LastRecord() { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::NextRecord() { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::PriorRecord() { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::RefreshRecord() { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::FirstRecordRead(TZODAVEJoinType /*join_type*/) { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::LastRecordRead(TZODAVEJoinType /*join_type*/) { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::NextRecordRead() { SourceTableNotBuilt(*this); }

bool TZODAVESourceTable::PriorRecordRead() { SourceTableNotBuilt(*this); }

// ExecuteUpdate and ExecuteDelete call this after a changed row, while their automatic transaction
// object still exists.
bool TZODAVESourceTable::RefreshRecordRead() { SourceTableNotBuilt(*this); }

TZODAVEBaseObject& TZODAVESourceTable::EvaluatorServices() { SourceTableNotBuilt(*this); }

}  // namespace orvelle::db
