// TDMDB's log of exported transactions: the look-ups over the stored log and this run's queue, and the queue's
// write inside one transaction.
#include <exception>

#include "app/database/dm_database.h"
#include "app/database/dm_database_components.h"
#include "app/database/table_scripts.h"
#include "app/util/globals.h"
#include "db/components/params/params.h"
#include "platform/data/field.h"
#include "platform/rtl/string_list.h"

namespace orvelle::app {

std::vector<TDMDB::PendingRow>& TDMDB::Pending(TransactionKind kind) {
  return kind == TransactionKind::Sell ? pending_sell_ : pending_buy_;
}

const std::vector<TDMDB::PendingRow>& TDMDB::Pending(TransactionKind kind) const {
  return kind == TransactionKind::Sell ? pending_sell_ : pending_buy_;
}

db::TZODAVEQuery& TDMDB::LookUpQuery(TransactionKind kind) const { return components_->LogSearch(kind); }
db::TZODAVEQuery& TDMDB::InsertQuery(TransactionKind kind) const { return components_->LogInsert(kind); }

std::string TDMDB::IsInLog(TransactionKind kind, std::string_view item_id, std::string_view transaction_id) {
  db::TZODAVEQuery& query = LookUpQuery(kind);
  // Prepared once and kept: the look-up runs for every transaction read.
  if (!query.Prepared()) query.Prepare();
  query.ParamByName("ItemId").SetAsString(std::string(item_id));
  query.ParamByName("TransactionId").SetAsString(std::string(transaction_id));
  query.Open();
  std::string found;
  try {
    if (!query.Eof()) {
      found = query.FieldByName(LogRecordIdColumn(kind)).AsString();
      // A row without the record's Id still counts as logged: it answers with its own Id.
      if (found.empty()) found = query.FieldByName("Id").AsString();
    }
  } catch (...) {
    query.Close();
    throw;
  }
  query.Close();
  if (!found.empty()) return found;
  for (const PendingRow& row : Pending(kind)) {
    if (row.item_id == item_id && row.transaction_id == transaction_id) return row.record_id;
  }
  return {};
}

std::string TDMDB::IsSellingInLog(std::string_view item_id, std::string_view transaction_id) {
  return IsInLog(TransactionKind::Sell, item_id, transaction_id);
}

std::string TDMDB::IsBuyingInLog(std::string_view item_id, std::string_view transaction_id) {
  return IsInLog(TransactionKind::Buy, item_id, transaction_id);
}

void TDMDB::Log(TransactionKind kind, std::string_view record_id, std::string_view item_id,
                std::string_view transaction_id) {
  Pending(kind).push_back({std::string(record_id), std::string(item_id), std::string(transaction_id)});
}

void TDMDB::LogSelling(std::string_view sell_id, std::string_view item_id, std::string_view transaction_id) {
  Log(TransactionKind::Sell, sell_id, item_id, transaction_id);
}

void TDMDB::LogBuying(std::string_view buy_id, std::string_view item_id, std::string_view transaction_id) {
  Log(TransactionKind::Buy, buy_id, item_id, transaction_id);
}

void TDMDB::WritePendingLog(TransactionKind kind) {
  std::vector<PendingRow> rows;
  rows.swap(Pending(kind));
  if (rows.empty()) return;
  db::TZODAVEDatabase& database = components_->database;
  db::TZODAVEQuery& insert = InsertQuery(kind);
  // Prepared once and kept, as the look-up is: an unprepared ExecSQL prepares and frees the statement for every row,
  // opening the log table each time, which costs in proportion to the rows the log holds.
  if (!insert.Prepared()) insert.Prepare();
  rtl::StringList tables;
  tables.Add(LogTableName(kind));
  database.StartTransaction(&tables);
  try {
    for (const PendingRow& row : rows) {
      insert.ParamByName("Id").SetAsString(NewGuidString());
      insert.ParamByName(LogRecordIdColumn(kind)).SetAsString(row.record_id);
      insert.ParamByName("ItemId").SetAsString(row.item_id);
      insert.ParamByName("TransactionId").SetAsString(row.transaction_id);
      insert.ExecSQL();
    }
    database.Commit();
  } catch (...) {
    if (database.InTransaction()) {
      try {
        database.Rollback();
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
}

void TDMDB::DiscardPendingLog(TransactionKind kind) noexcept { Pending(kind).clear(); }

size_t TDMDB::PendingLogCount(TransactionKind kind) const { return Pending(kind).size(); }

}  // namespace orvelle::app
