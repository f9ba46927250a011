// A source table's opening, field look-ups and record moves under the scan condition (the row reads over the
// join tree are join_reads.cpp).
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/eval/expr_evaluator.h"
#include "db/lib/eval/expr_value_access.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/text.h"
#include "db/sql/change/change_walk.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/statement/statement_objects.h"

namespace orvelle::db {

// ----- Opening -----

void TZODAVESourceTable::Open(TZODAVEBaseObject* /*client_data*/, bool want_live) {
  try {
    OpenDatabase();
    TZODAVECursor& cursor = TZODAVECursor::Create(*FDatabaseManager);
    FCursor = &cursor;
    cursor.SetTableName(FTableName);
    cursor.SetReadOnly(!want_live);
    cursor.SetExclusive(FExclusive);
    cursor.SetSourceTable(true);
    cursor.OpenCursor();
    FRecordSize = static_cast<uint16_t>(cursor.RecordSize());
    FRunRecord = nullptr;
    FCurRecordBuffer.assign(FRecordSize, 0);
    cursor.SetToBegin();
    FBeginOfTable = false;
    FEndOfTable = cursor.GetNextRecord(FCurRecordBuffer.data()) == ZODAVE_EOF;
  } catch (...) {
    // A table that failed to open keeps no cursor and no database.
    CloseCursorAndDatabase();
    throw;
  }
}

void TZODAVESourceTable::OpenDatabase() {
  TZODAVEDatabaseManager& statement_database = FQueryManager->StatementManager().DatabaseManager();
  TZODAVESessionManager* session = statement_database.SessionManager();
  if (session == nullptr) {
    // A session without a session object (a program's own) has only the statement's database.
    if (FDatabaseName != statement_database.Name() && FDatabaseName != statement_database.Directory() &&
        !(statement_database.InMemory() && IsInMemoryDatabaseName(FDatabaseName))) {
      FQueryManager->StatementManager().ExecuteError("Database " + FDatabaseName + " cannot be opened");
    }
    FDatabaseManager = &statement_database;
    FOwnsDatabase = false;
    return;
  }
  const bool keep_open = statement_database.KeepTablesOpen();
  if (session->IsServer()) {
    std::string path;
    session->DoGetPath(FDatabaseName, path);
    FDatabaseManager = &session->OpenDatabase(FDatabaseName, path, keep_open, /*no_remote_call=*/false,
                                              /*compare_names=*/true);
    FOwnsDatabase = true;
    uint32_t rights = 0;
    session->DoGetRights(FDatabaseName, rights);
    FDatabaseManager->SetServerRights(static_cast<int32_t>(rights));
    const std::optional<uint8_t> read_right = StatementRight(kStatementSelect);
    session->DoCheckRights(*FDatabaseManager, *read_right);
  } else if (IsInMemoryDatabaseName(FDatabaseName)) {
    std::string path;
    session->DoGetPath(FDatabaseName, path);
    FDatabaseManager = &session->OpenDatabase(FDatabaseName, path, keep_open);
    FOwnsDatabase = true;
  } else {
    FDatabaseManager = &session->OpenDatabase("", FDatabaseName, keep_open);
    FOwnsDatabase = true;
  }
}

void TZODAVESourceTable::CloseCursorAndDatabase() noexcept {
  FRunRecord = nullptr;
  FCurRecordBuffer.clear();
  if (FCursor != nullptr) {
    try {
      FCursor->CloseCursor();
    } catch (...) {  // NOLINT(bugprone-empty-catch): freeing a table never raises; the cursor's own close reports.
    }
    FCursor->Destroy();
    FCursor = nullptr;
  }
  if (FDatabaseManager != nullptr && FOwnsDatabase) {
    TZODAVESessionManager* session = FDatabaseManager->SessionManager();
    try {
      if (session != nullptr) session->CloseDatabase(*FDatabaseManager);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the database is freed all the same.
    }
  }
  FDatabaseManager = nullptr;
  FOwnsDatabase = false;
}

// ----- Fields -----

uint16_t TZODAVESourceTable::FindField(std::string_view source_field_name) const {
  // The table's own fields, whatever field mapping a live result gave the cursor (RecordID and RecordHash too).
  if (FCursor == nullptr || !FCursor->IsOpen() || source_field_name.empty()) return 0;
  return FCursor->GetPhysicalFieldNumber(source_field_name);
}

std::string TZODAVESourceTable::FindFirstFieldName(uint16_t& field_number) const {
  field_number = 0;
  if (FCursor == nullptr || !FCursor->IsOpen() || FCursor->PhysicalFieldCount() == 0) return {};
  const TZODAVEFieldDefinition& field = FCursor->GetPhysicalFieldDefinitionByPos(1);
  field_number = field.FieldNum;
  return field.FieldName;
}

// ----- Record moves -----

bool TZODAVESourceTable::RecordQualifies() {
  const uint8_t* const record = CurRecord();
  if (TZODAVECursor::GetRecordStatus(record) != 0) return false;
  if (FChangeWalk != nullptr && FChangeWalk->Left(TZODAVECursor::GetRecordNo(record))) return false;
  if (FJoinScanTokens.get() == nullptr && FEarlyConditions.empty()) return true;
  // The conditions are judged out of line: a walk without any (most of them) sets up no reader and saves no
  // registers for it at every record.
  const auto judge = [this]() __attribute__((noinline)) {
    // The record read is this table's row while it is judged (a row read finds it again at once): its own columns
    // read from it, not NULL as after a walk that found no row.
    FNoRow = false;
    FNullRow = false;
    TZODAVEQueryManager& query = *FQueryManager;
    const TZODAVEEvaluateFieldEvent reader{
        [&query](const uint8_t* /*record_data*/, TZODAVEExprToken& token) { query.ReadSourceColumnValue(token); }};
    const auto holds = [&](TZODAVEExprToken* condition) {
      EvaluateExprTree(condition, CurRecord(), static_cast<uint32_t>(query.LocaleID()), reader);
      return expr_value::IntegerOf(*condition) != 0;
    };
    TZODAVEExprToken* scan = FJoinScanTokens.get();
    if (scan != nullptr && !holds(scan)) return false;
    return std::all_of(FEarlyConditions.begin(), FEarlyConditions.end(), holds);
  };
  return judge();
}

namespace {

// Runs start short, so that a walk stopped after a few rows (TOP) reads little ahead, and double up to this.
constexpr int32_t kFirstRunLength = 8;
constexpr int32_t kLongestRun = 64;

}  // namespace

void TZODAVESourceTable::SetReadsInRuns(bool value) {
  assert(!value || (!FSought && FChangeWalk == nullptr));
  FRunLength = value ? kFirstRunLength : 0;
  DropRun();
}

void TZODAVESourceTable::SettleRunRecord() {
  if (FRunRecord == nullptr) return;
  std::memcpy(FCurRecordBuffer.data(), FRunRecord, FCurRecordBuffer.size());
  FRunRecord = nullptr;
}

bool TZODAVESourceTable::NextRecordOfRun() {
  const auto size = static_cast<std::size_t>(FRecordSize);
  if (FRunPos == FRunCount) {
    // The next run is read over the current record: the record buffer takes it first.
    SettleRunRecord();
    // Room for the longest run at once: the runs' growth fills no new room.
    const std::size_t room = static_cast<std::size_t>(kLongestRun) * size;
    if (FRunRecords.size() < room) FRunRecords.resize(room);
    FRunCount = FCursor->ReadNextRecords(FRunRecords.data(), FRunLength);
    FRunPos = 0;
    FRunLength = std::min(FRunLength * 2, kLongestRun);
    if (FRunCount == 0) return false;
  }
  FRunRecord = FRunRecords.data() + static_cast<std::size_t>(FRunPos) * size;
  ++FRunPos;
  return true;
}

bool TZODAVESourceTable::MoveUntilQualified(bool forwards) {
  FBeginOfTable = false;
  FEndOfTable = false;
  for (;;) {
    if (forwards && FRunLength > 0) {
      const bool was_at_end = FCursor->IsEOF();
      if (NextRecordOfRun()) {
        if (RecordQualifies()) return true;
        continue;
      }
      // A run that met the end left the cursor there, as GetNextRecord would have (which clears the record).
      if (!was_at_end && FCursor->IsEOF()) {
        uint8_t* const buffer = RecordBufferToWrite();
        std::fill(buffer, buffer + FCurRecordBuffer.size(), uint8_t{0});
        FEndOfTable = true;
        return false;
      }
    }
    // A run was read up to the cursor's record: the moves go on from there.
    assert(FRunPos == FRunCount);
    uint8_t* const buffer = RecordBufferToWrite();
    const uint16_t result = forwards ? FCursor->GetNextRecord(buffer) : FCursor->GetPriorRecord(buffer);
    if (result == ZODAVE_EOF) {
      FEndOfTable = true;
      return false;
    }
    if (result == ZODAVE_BOF) {
      FBeginOfTable = true;
      return false;
    }
    if (result != 0) FCursor->CheckError(result);
    if (RecordQualifies()) return true;
  }
}

void TZODAVESourceTable::UseSoughtRecords(int32_t count) {
  FSought = true;
  FSoughtCount = count;
  FSoughtPos = -1;
}

bool TZODAVESourceTable::MoveSoughtUntilQualified(bool forwards) {
  FBeginOfTable = false;
  FEndOfTable = false;
  for (;;) {
    FSoughtPos = std::clamp(FSoughtPos + (forwards ? 1 : -1), -1, FSoughtCount);
    if (FSoughtPos == FSoughtCount || FSoughtPos < 0) {
      // Past an end the record buffer is cleared, as the cursor's moves clear it.
      uint8_t* const buffer = RecordBufferToWrite();
      std::fill(buffer, buffer + FCurRecordBuffer.size(), uint8_t{0});
      (forwards ? FEndOfTable : FBeginOfTable) = true;
      return false;
    }
    const auto size = static_cast<std::size_t>(FRecordSize);
    const uint8_t* record = FSoughtRecords.data() + static_cast<std::size_t>(FSoughtPos) * size;
    std::copy(record, record + size, RecordBufferToWrite());
    if (RecordQualifies()) return true;
  }
}

bool TZODAVESourceTable::FirstRecord() {
  if (FChangeWalk != nullptr) FChangeWalk->NewPass();
  if (FSought) {
    FSoughtPos = -1;
    return MoveSoughtUntilQualified(/*forwards=*/true);
  }
  DropRun();
  FCursor->SetToBegin();
  return MoveUntilQualified(/*forwards=*/true);
}

bool TZODAVESourceTable::LastRecord() {
  if (FSought) {
    FSoughtPos = FSoughtCount;
    return MoveSoughtUntilQualified(/*forwards=*/false);
  }
  DropRun();
  FCursor->SetToEnd();
  return MoveUntilQualified(/*forwards=*/false);
}

bool TZODAVESourceTable::NextRecord() {
  // A run read ahead that holds the next record (a walk that reads in runs has no UPDATE walk and no sought
  // records): MoveUntilQualified's steps for it, without asking where the cursor stands, which only a new run needs.
  // A record that does not qualify passes to the next of the run; once the run is used up, the moves read on.
  // The record becomes the current one where the run holds it; RecordQualifies' first question is answered here,
  // and without conditions to judge (an indexed range's table) so is the last.
  if (FRunPos < FRunCount && FChangeWalk == nullptr && !FSought) {
    FBeginOfTable = false;
    FEndOfTable = false;
    const auto size = static_cast<std::size_t>(FRecordSize);
    const bool judged = FJoinScanTokens.get() != nullptr || !FEarlyConditions.empty();
    do {
      const uint8_t* const record = FRunRecords.data() + static_cast<std::size_t>(FRunPos) * size;
      FRunRecord = record;
      ++FRunPos;
      if (TZODAVECursor::GetRecordStatus(record) != 0) continue;
      if (!judged || RecordQualifies()) return true;
    } while (FRunPos < FRunCount);
    return MoveUntilQualified(/*forwards=*/true);
  }
  if (FChangeWalk != nullptr && FChangeWalk->Holding()) {
    // The record changed here: on from its place before the change, the record itself passed over.
    FChangeWalk->Leave();
    // Standing on a record left changed (the held one, when the change moved nothing), the refresh would read it
    // only to pass it over: on from it at once.
    if (!FSought && !FCursor->IsRemote() && !FCursor->IsBOF() && !FCursor->IsEOF() &&
        FChangeWalk->Left(TZODAVECursor::GetRecordNo(FCursor->CurrentRecordBuffer()))) {
      return MoveUntilQualified(/*forwards=*/true);
    }
    return RefreshRecord();
  }
  if (FSought) return MoveSoughtUntilQualified(/*forwards=*/true);
  return MoveUntilQualified(/*forwards=*/true);
}

bool TZODAVESourceTable::PriorRecord() {
  if (FSought) return MoveSoughtUntilQualified(/*forwards=*/false);
  return MoveUntilQualified(/*forwards=*/false);
}

bool TZODAVESourceTable::RefreshRecord() {
  if (FSought) {
    // The current sought record when it still qualifies, else on from it.
    FBeginOfTable = false;
    FEndOfTable = false;
    if (FSoughtPos >= 0 && FSoughtPos < FSoughtCount) {
      --FSoughtPos;
    } else if (FSoughtPos >= FSoughtCount) {
      FSoughtPos = FSoughtCount - 1;
    }
    return MoveSoughtUntilQualified(/*forwards=*/true);
  }
  // The current position first (after a delete the cursor already stands on the following record), then on.
  FBeginOfTable = false;
  FEndOfTable = false;
  const uint16_t result = FCursor->GetCurrentRecord(RecordBufferToWrite(), /*lock_it=*/false);
  if (result == 0 && RecordQualifies()) return true;
  if (result == ZODAVE_EOF) {
    FEndOfTable = true;
    return false;
  }
  return MoveUntilQualified(/*forwards=*/true);
}

}  // namespace orvelle::db
