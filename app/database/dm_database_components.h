// The components of TDMDB (dm_database.h) with their design values; shared by the module's sources only.
#pragma once

#include <memory>

#include "app/core/main_model.h"
#include "db/components/session/database.h"
#include "db/components/query/query.h"
#include "db/components/table/table.h"
#include "platform/data/data_link.h"

namespace orvelle::app {

// Declared in destruction order reversed: the data sources go first, then the datasets, the database last.
struct DMDBComponents {
  DMDBComponents();

  db::TZODAVEDatabase database;       // "Orvelle", session "Default"; its folder is set by start-up
  db::TZODAVETable tbl_accounts;      // Accounts, ordered by Account
  db::TZODAVETable tbl_exists;        // no table name: tests for tables and reads their versions
  db::TZODAVETable tbl_old;           // no table name: renames and reads an outdated table
  db::TZODAVEQuery qry_insert;        // live result of a rebuilt table
  db::TZODAVEQuery qry_create;        // the creation script of one stored table
  db::TZODAVEQuery qry_sell_log_search;
  db::TZODAVEQuery qry_buy_log_search;
  db::TZODAVEQuery qry_sell_log;      // the log inserts, live result requested
  db::TZODAVEQuery qry_buy_log;
  db::TZODAVETable tbl_sell;          // "SELL" of "Memory"
  db::TZODAVETable tbl_buy;           // "BUY" of "Memory"
  data::TDataSource dsr_accounts;
  data::TDataSource dsr_sell;
  data::TDataSource dsr_buy;

  db::TZODAVETable& Transactions(TransactionKind kind) { return kind == TransactionKind::Sell ? tbl_sell : tbl_buy; }
  db::TZODAVEQuery& LogSearch(TransactionKind kind) {
    return kind == TransactionKind::Sell ? qry_sell_log_search : qry_buy_log_search;
  }
  db::TZODAVEQuery& LogInsert(TransactionKind kind) {
    return kind == TransactionKind::Sell ? qry_sell_log : qry_buy_log;
  }
};

}  // namespace orvelle::app
