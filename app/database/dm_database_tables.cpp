// TDMDB's stored and in-memory tables: creation, the rebuild of outdated tables and the refusal of newer ones.
#include <string>

#include "app/database/dm_database.h"
#include "app/database/dm_database_components.h"
#include "app/database/table_scripts.h"
#include "app/util/globals.h"
#include "platform/data/field.h"
#include "platform/rtl/format.h"

namespace orvelle::app {
namespace {

// The warning before a rebuild: the table name, then the old name. Lines separated by single CRs.
constexpr std::string_view kRebuildHeader = "Datenbankaktualisierung notwendig";
constexpr std::string_view kRebuildText =
    "Die Struktur der Datenbanktabelle »%s« hat sich\r"
    "geändert. Die alte Tabelle wird nun in\r"
    "»%s« umbenannt und der Inhalt in eine\r"
    "neu erstellte Tabelle der neuen Datenbankstruktur\r"
    "übertragen!\r"
    "\r"
    "Dieser Vorgang kann einige Zeit dauern und darf\r"
    "nicht unterbrochen werden!";

// The refusal of a table newer than the program: table, stored version, required version.
constexpr std::string_view kTooNewHeader = "Datenbank zu neu";
constexpr std::string_view kTooNewText =
    "Die Datenbanktabelle »%s« hat eine neuere Struktur als die von der Anwendung benötigte (%d statt %d).\r\r"
    "Für den Zugriff auf die vorhandene Datenbank wird eine aktuellere Programmversion benötigt. ";

// Closes a dataset when the scope ends, also on failure.
class ScopedClose {
 public:
  explicit ScopedClose(data::TDataSet& dataset) : dataset_(dataset) {}
  // Destructors are noexcept by default, so an exception escaping from Close would end the
  // program.
  ~ScopedClose() {
    try {
      dataset_.Close();
    } catch (...) {
      // A failure to close after a failure must not replace the first one.
    }
  }
  ScopedClose(const ScopedClose&) = delete;
  ScopedClose& operator=(const ScopedClose&) = delete;

 private:
  data::TDataSet& dataset_;  // Borrowed.
};

// Closes the query first because the same component is reused with new text: qry_create for one
// stored table after another, qry_insert for each rebuild.
void SetScript(db::TZODAVEQuery& query, std::span<const std::string_view> lines) {
  query.Close();
  query.SQL().BeginUpdate();
  query.SQL().Clear();
  for (std::string_view line : lines) query.SQL().Add(line);
  query.SQL().EndUpdate();
}

}  // namespace

// Points the shared component tbl_exists at the table asked for. GetTableMajorVersion uses the
// same component and also sets the name on each call, so neither depends on what the other left
// there.
bool TDMDB::TableExists(std::string_view table_name) {
  db::TZODAVETable& table = components_->tbl_exists;
  table.SetTableName(table_name);
  return table.Exists();
}

int TDMDB::GetTableMajorVersion(std::string_view table_name) {
  db::TZODAVETable& table = components_->tbl_exists;
  table.SetTableName(table_name);
  return table.UserMajorVersion();
}

// Reads the version out of the creation script itself, so no second constant has to be kept in
// step: raising it in the script is what makes ReorgDB rebuild existing tables.
int TDMDB::RequiredMajorVersion(std::string_view table_name) const {
  return GetRequiredMajorVersion(JoinScriptLines(CreationScript(table_name)));
}

void TDMDB::CheckAndCreateTables() {
  for (std::string_view table : kStoredTables) {
    // An existing table is skipped whatever its version; ReorgDB deals with outdated ones
    // afterwards.
    if (TableExists(table)) continue;
    db::TZODAVEQuery& create = components_->qry_create;
    SetScript(create, CreationScript(table));
    create.ExecSQL();
  }
}

void TDMDB::ReorgDB() {
  for (std::string_view table : kStoredTables) {
    // With version 2 required, a stored 1 is rebuilt, a 2 is left alone, and a 3 is left for
    // CheckTableVersionTooNew to report.
    if (GetTableMajorVersion(table) < RequiredMajorVersion(table)) RebuildTable(table);
  }
}

bool TDMDB::CheckTableVersionTooNew() {
  bool too_new = false;
  for (std::string_view table : kStoredTables) {
    const int stored = GetTableMajorVersion(table);
    const int required = RequiredMajorVersion(table);
    // The loop goes on after a hit, so the user sees every table that is too new, not just the
    // first.
    if (required >= stored) continue;
    dialogs_.TaskDialog(DialogKind::Error, std::string(kTooNewHeader),
                        rtl::Format(kTooNewText, table, stored, required), {DialogButton::Ok});
    too_new = true;
  }
  return too_new;
}

// Works by renaming, creating and copying, in that order: the script needs the original name to be
// free, and the records remain in the renamed table throughout.
void TDMDB::RebuildTable(std::string_view table_name) {
  const std::string table(table_name);
  std::string old_name;
  // The name is settled before the dialog because the dialog shows it. If Accounts_Old_1 and
  // Accounts_Old_2 exist, the loop stops at Accounts_Old_3.
  for (int n = 1;; ++n) {
    old_name = table + "_Old_" + std::to_string(n);
    if (!TableExists(old_name)) break;
  }
  dialogs_.TaskDialog(DialogKind::Warning, std::string(kRebuildHeader), rtl::Format(kRebuildText, table, old_name),
                      {DialogButton::Ok});
  // Starts after the dialog has been answered, so the hourglass covers only the work itself.
  ScopedHourglass hourglass(cursor_);

  db::TZODAVETable& old_table = components_->tbl_old;
  old_table.Close();
  old_table.SetTableName(table);
  // No name is set again before old_table is opened below, so the copy reads whichever table the
  // component refers to after this rename.
  old_table.RenameTable(old_name);
  db::TZODAVEQuery& create = components_->qry_create;
  SetScript(create, CreationScript(table));
  create.ExecSQL();

  db::TZODAVEQuery& insert = components_->qry_insert;
  const std::string select = rtl::Format("SELECT * FROM %s", table);
  // SetScript takes a span of lines, so the single statement is wrapped in an array of one; the
  // view points into select, which outlives it.
  const std::string_view select_lines[] = {select};
  SetScript(insert, select_lines);
  insert.Open();
  // Declared right after its Open, so the query is closed even if opening the old table fails. On
  // leaving, the old table closes first, then this one.
  ScopedClose close_insert(insert);
  old_table.Open();
  ScopedClose close_old(old_table);
  for (old_table.First(); !old_table.Eof(); old_table.Next()) {
    insert.Insert();
    // Runs over the new table's fields and looks each up by name, so the column order may differ
    // between the two. A column that only the old table has is not copied and survives just there.
    for (int i = 0; i < insert.Fields().Count(); ++i) {
      data::TField& field = insert.Fields()[i];
      if (const data::TField* old_field = old_table.FindField(field.FieldName()); old_field != nullptr) {
        field.Assign(*old_field);
      }
    }
    insert.Post();
  }
}

void TDMDB::CreateTransactionTables() {
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    db::TZODAVETable& table = components_->Transactions(kind);
    table.Close();
    // Created anew: a table left in the in-memory database by an earlier module goes first.
    if (table.Exists()) table.DeleteTable();
    // Definitions left from an earlier creation are dropped, so the table is built from the
    // persistent fields that the TDMDB constructor added.
    table.FieldDefs().Clear();
    table.IndexDefs().Clear();
    table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
  }
}

// Needs CheckAndCreateTables and CreateTransactionTables to have run. If one Open raises, the
// tables after it stay closed.
void TDMDB::OpenTables() {
  components_->tbl_accounts.Open();
  components_->tbl_sell.Open();
  components_->tbl_buy.Open();
}

}  // namespace orvelle::app
