// Read-only table information (user versions, locale, page and block sizes, text-index settings, sizes), the
// table's locks and GotoCurrent. A closed table answers from a temporary cursor: header values from the data
// file's header without opening the table, text-index settings from an opened one.
#include <string>

#include "db/components/session/database.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/table/table.h"
#include "db/components/table/table_operation_cursor.h"
#include "db/components/engine/unit_globals.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/tables/data_header.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/text/string_routines.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// The header values of the table behind `cursor`: the open table's, or those of its data file's header.
struct HeaderValues {
  uint16_t user_major_version = 0;
  uint16_t user_minor_version = 0;
  int32_t locale_id = 0;
  int32_t index_page_size = 0;
  int32_t blob_block_size = 0;
  int32_t last_auto_inc_value = 0;
  uint8_t version_num = 0;
};

// The test is on the cursor, not the table, so a table that is still opening is answered from the
// header for as long as its own cursor is not open. Both branches fill the same seven fields; a
// value added to HeaderValues has to be set in each, or it comes back as its zero default in one
// of the two states.
HeaderValues HeaderValuesOf(const TZODAVECursor& cursor) {
  HeaderValues values;
  if (cursor.IsOpen()) {
    values.user_major_version = cursor.UserMajorVersion();
    values.user_minor_version = cursor.UserMinorVersion();
    values.locale_id = static_cast<int32_t>(cursor.LocaleID());
    values.index_page_size = cursor.IndexPageSize();
    values.blob_block_size = cursor.BlobBlockSize();
    values.last_auto_inc_value = cursor.LastAutoIncID();
    values.version_num = cursor.TableManager()->VersionNum();
    return values;
  }
  const TZODAVEDataHeader header = cursor.ClosedDataHeader();
  values.user_major_version = header.UserMajorVersion;
  values.user_minor_version = header.UserMinorVersion;
  values.locale_id = header.LocaleID;
  values.index_page_size = header.IndexPageSize;
  values.blob_block_size = header.BlobBlockSize;
  values.last_auto_inc_value = header.LastAutoIncID;
  values.version_num = header.Prefix.VersionNum;
  return values;
}

}  // namespace

// ---- Header values (temporary cursor not opened when closed)

uint16_t TZODAVETable::UserMajorVersion() {
  // Declared before the cursor and so destroyed after it: a temporary cursor is freed while the
  // database is still held. The other methods here that make an OperationCursor rely on the same
  // order.
  DatabaseUse use(*this, kDBFlagTableInfo);
  // The two arguments matter only when a temporary cursor has to be made; a table that has its own
  // cursor uses that one as it stands.
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return HeaderValuesOf(*cursor).user_major_version;
}

uint16_t TZODAVETable::UserMinorVersion() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return HeaderValuesOf(*cursor).user_minor_version;
}

int32_t TZODAVETable::LocaleID() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return HeaderValuesOf(*cursor).locale_id;
}

int32_t TZODAVETable::IndexPageSize() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return HeaderValuesOf(*cursor).index_page_size;
}

int32_t TZODAVETable::BlobBlockSize() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return HeaderValuesOf(*cursor).blob_block_size;
}

int32_t TZODAVETable::LastAutoIncValue() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return HeaderValuesOf(*cursor).last_auto_inc_value;
}

std::string TZODAVETable::VersionNum() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  // version_num is a uint8_t, which std::to_string takes as an integer, so 4 gives the text "4"
  // and not the character with code 4.
  return std::to_string(HeaderValuesOf(*cursor).version_num);
}

std::string TZODAVETable::Description() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  // Asked of the cursor directly, whether open or not, without going through HeaderValuesOf; the
  // next three methods do the same.
  return cursor->Description();
}

double TZODAVETable::LastUpdated() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return cursor->LastUpdated();
}

bool TZODAVETable::Encrypted() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return cursor->Encrypted();
}

std::string TZODAVETable::Password() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/false, /*exclusive=*/false);
  return cursor->Password();
}

// ---- Text-index settings (temporary cursor opened when closed)

std::string TZODAVETable::TextIndexFields() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  TZODAVECursor& c = *cursor;
  // Gives the decoder the name behind a field number. Numbers count from 1: with five fields, 1 to
  // 5 give names, while 0 and 6 give nullopt and do not reach GetFieldDefinitionByPos. The lambda
  // refers to the cursor, so it must not be kept beyond this call.
  const TFieldNameOf name_of = [&c](uint16_t field_no) -> std::optional<std::string> {
    if (field_no == 0 || field_no > c.FieldCount()) return std::nullopt;
    return c.GetFieldDefinitionByPos(field_no).FieldName;
  };
  return DecodeIndexDefinition(c.GetIndexDefinition(kTextIndexPos), kTextIndexPos, name_of).Fields;
}

// Returns a reference to a member of the table, because a list held by a temporary cursor would be
// gone once the method returns. Each call refills that same member, so a caller that needs the
// earlier words after another call has to copy them.
const rtl::StringList& TZODAVETable::TextIndexStopWords() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  const rtl::StringList& words = cursor->TextStopWords();
  // Without clearing first, a second call would append the words again after those of the first.
  temp_stop_words_.Clear();
  for (int i = 0; i < words.Count(); ++i) temp_stop_words_.Add(words[i]);
  return temp_stop_words_;
}

std::string TZODAVETable::TextIndexSpaceChars() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  // The conversion to a string finishes before the scope ends, so the result no longer needs the
  // cursor.
  return CharSetToString(cursor->TextSpaceChars());
}

std::string TZODAVETable::TextIndexIncludeChars() {
  DatabaseUse use(*this, kDBFlagTableInfo);
  OperationCursor cursor(*this, /*open=*/true, /*exclusive=*/false);
  return CharSetToString(cursor->TextIncludeChars());
}

// ---- Of the open table

std::string TZODAVETable::FullTableName() const {
  CheckActive();
  return FullTableNameOf(table_name_);
}

int64_t TZODAVETable::TableSize() const {
  CheckActive();
  // An active table without a cursor handle reports 0 instead of failing; PhysicalRecordCount
  // follows the same rule.
  return Handle() != nullptr ? Handle()->TableSize() : 0;
}

int32_t TZODAVETable::PhysicalRecordCount() const {
  CheckActive();
  return Handle() != nullptr ? Handle()->TotalRecordCount() : 0;
}

// There is no CheckActive here, so a table without a cursor answers false instead of raising; the
// null test must stay first, as it guards the second call.
bool TZODAVETable::Ranged() const { return Handle() != nullptr && Handle()->RangeInEffect(); }

// ---- Locks

void TZODAVETable::LockTable() {
  CheckActive();
  Handle()->LockTable();
}

void TZODAVETable::UnlockTable() {
  CheckActive();
  Handle()->UnlockTable();
}

bool TZODAVETable::RecordIsLocked() {
  CheckActive();
  // The cursor may stand on another record than the active one, so it is moved there first;
  // otherwise the answer could be about the wrong record.
  UpdateCursorPos();
  return Handle()->RecordIsLocked();
}

bool TZODAVETable::TableIsLocked() {
  CheckActive();
  return Handle()->TableIsLocked();
}

bool TZODAVETable::LockSemaphore(int32_t Value) {
  CheckActive();
  return Handle()->LockSemaphore(Value);
}

bool TZODAVETable::UnlockSemaphore(int32_t Value) {
  CheckActive();
  return Handle()->UnlockSemaphore(Value);
}

// ---- GotoCurrent

void TZODAVETable::GotoCurrent(TZODAVETable& Table) {
  CheckActive();
  CheckBrowseMode();
  // Both tables leave any edit or insert before positions are compared or copied, so this call can
  // end a pending edit in the other table too.
  Table.CheckBrowseMode();
  const std::string data_extension = GetEngineInstance()->Settings().TableDataExtension;
  // Both names get the engine's data extension before the comparison, so a name written with it
  // matches the same name written without it. SameText ignores case: "Orders" and "orders" are the
  // same table.
  const auto same_table = [&] {
    return rtl::SameText(ForceFileExtension(table_name_, data_extension, data_extension),
                         ForceFileExtension(Table.TableName(), data_extension, data_extension));
  };
  // Delimiters are normalised so that two spellings of one path compare equal. The table names are
  // compared only when the databases match.
  const bool compatible =
      rtl::SameText(NormalizePathDelimiters(DatabaseName()), NormalizePathDelimiters(Table.DatabaseName())) &&
      same_table();
  // DatabaseError raises, so with incompatible tables neither cursor has been moved and no scroll
  // event has fired.
  if (!compatible) data::DatabaseError(kIncompatibleTablesText);
  // Brings the other table's cursor to its active record first, since the next line takes over the
  // cursor's position, not the record shown.
  Table.UpdateCursorPos();
  Handle()->SetToCursor(*Table.Handle());
  DoBeforeScroll();
  // rmExact makes the resync raise when the record cannot be fetched, in which case the
  // after-scroll event does not fire.
  Resync({data::rmExact, data::rmCenter});
  DoAfterScroll();
}

}  // namespace orvelle::db
