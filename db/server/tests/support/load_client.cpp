/*
 * Plays one client of a load run: random writes and reads on the item and counter tables, with a
 * model kept beside them of what its rows should hold. Step picks an operation and TryOperation
 * runs it, again after contention. A write goes through Intend before the engine call and Note
 * after it; CommitUnit then moves the unit's changes to the log and to rows_, while DropUnit takes
 * them back. unit_rows_ is rows_ with the changes of the unit under way, so a transaction sees its
 * own writes. Reads are compared with this model, and differences are logged as faults.
 */
#include "db/server/tests/support/load_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <string_view>
#include <thread>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::load {
namespace {

enum : uint16_t { kFieldID = 1, kFieldName = 2, kFieldQty = 3, kFieldBody = 4 };
enum : uint16_t { kFieldTotal = 2 };

constexpr int32_t kBlockRecords = 25;  // Records per block read.

// A locking read that found the record changed by another client (its result, not raised): tried again.
struct Contention {};

// Another client's lock or change met: the write changed nothing and may be tried again.
bool IsContention(uint16_t code) {
  return code == ZODAVE_RECLOCKFAILED || code == ZODAVE_READLOCK || code == ZODAVE_WRITELOCK ||
         code == ZODAVE_TRANSLOCK || code == ZODAVE_KEYORRECDELETED;
}

using Record = std::vector<uint8_t>;

Record NewRecord(TZODAVECursor& cursor) {
  Record record(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  return record;
}

void PutInt(TZODAVECursor& cursor, uint8_t* record, uint16_t field, int32_t value) {
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, value);
  cursor.PutField(field, record, bytes);
}

int32_t GetInt(TZODAVECursor& cursor, const uint8_t* record, uint16_t field) {
  uint8_t bytes[8] = {};
  bool blank = true;
  cursor.GetField(field, record, blank, bytes);
  return blank ? 0 : GetLittleEndian<int32_t>(bytes);
}

void PutText(TZODAVECursor& cursor, uint8_t* record, uint16_t field, const std::string& text) {
  std::vector<uint8_t> value(static_cast<size_t>(cursor.GetFieldDefinition(field).DataSize) + 1, 0);
  // At least two zero bytes stay after the text: a DataSize of 21 makes a 22-byte buffer, of which
  // at most 20 are filled; longer text is cut.
  std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 2));
  cursor.PutField(field, record, value.data());
}

std::string GetText(TZODAVECursor& cursor, const uint8_t* record, uint16_t field) {
  std::vector<uint8_t> value(static_cast<size_t>(cursor.GetFieldDefinition(field).DataSize) + 1, 0);
  bool blank = true;
  cursor.GetField(field, record, blank, value.data());
  return blank ? std::string() : std::string(reinterpret_cast<const char*>(value.data()));
}

// Replaces the whole Body of the record buffer; the value stays open until FreeBody.
void PutBody(TZODAVECursor& cursor, Record& record, const std::string& body) {
  cursor.OpenBlob(kFieldBody, record.data(), kBlobOpenReadWrite, false, false);
  if (!body.empty()) {
    cursor.PutBlob(kFieldBody, record.data(), 0, reinterpret_cast<const uint8_t*>(body.data()),
                   static_cast<int32_t>(body.size()), false);
  }
  // Cuts off what a longer old value leaves: 40 bytes written over 100 would keep the old bytes 40
  // to 99. For an empty body this is the step that clears the value.
  cursor.TruncateBlob(kFieldBody, record.data(), static_cast<int32_t>(body.size()), false);
}

// Ends PutBody's open of Body; nothing when it is not open. Never raises (a broken connection is met elsewhere).
void FreeBody(TZODAVECursor& cursor, Record& record) noexcept {
  try {
    if (cursor.ValidBlobHandle(kFieldBody, record.data(), false)) cursor.FreeBlob(kFieldBody, record.data(), false, false);
  } catch (...) {
  }
}

std::string GetBody(TZODAVECursor& cursor, Record& record) {
  const int32_t size = cursor.OpenBlob(kFieldBody, record.data(), kBlobOpenRead, false, false);
  std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
  const int32_t got = size > 0 ? cursor.GetBlob(kFieldBody, record.data(), 0,
                                                reinterpret_cast<uint8_t*>(bytes.data()), size, false)
                               : 0;
  // Keeps just the bytes that were delivered, so a short read shows up as a difference in
  // BlockRead's comparison.
  bytes.resize(static_cast<size_t>(std::max(got, 0)));
  cursor.FreeBlob(kFieldBody, record.data(), false, false);
  return bytes;
}

// The record of `id` by the primary index into `record`; false when there is none.
bool FindId(TZODAVECursor& cursor, Record& record, int32_t id) {
  // The key is a blank record with just the ID set. Modify, Delete and Counter go on from the
  // position this search leaves the cursor at, so no other move of that cursor may come between.
  Record key(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(key.data());
  PutInt(cursor, key.data(), kFieldID, id);
  record.assign(key.size(), 0);
  return cursor.Find(false, key.data(), 0, false, 0, record.data());
}

// Ends an edit that a failed write left (its record lock); errors dropped.
void CancelEdit(TZODAVECursor& cursor) noexcept {
  try {
    cursor.CancelRecord();
  } catch (...) {
  }
}

// A parameter set built value by value (the engine parameter format, engine_params.h).
class Params {
 public:
  Params& Int(int32_t value) {
    uint8_t bytes[4];
    PutLittleEndian<int32_t>(bytes, value);
    return Add(kDataTypeInteger, 0, std::string_view(reinterpret_cast<const char*>(bytes), 4), 4);
  }
  Params& Text(const std::string& value) {
    return Add(kDataTypeString, 0, value, kLoadNameLength + 1);
  }
  Params& Blob(const std::string& value) {
    // The slot carries the size in its first four bytes and zeros in the other four (300 bytes: 2C
    // 01 00 00 00 00 00 00); the bytes themselves go into set_.blobs, in the order of the Blob
    // calls.
    uint8_t bytes[8] = {};
    PutLittleEndian<int32_t>(bytes, static_cast<int32_t>(value.size()));
    set_.blobs.push_back(value);
    return Add(kDataTypeBlob, kSubTypeMemo, std::string_view(reinterpret_cast<const char*>(bytes), 8), 8);
  }
  const TZODAVEParamSet& set() const { return set_; }

 private:
  // Appends a byte of 1 and then a zero-padded slot of `size` bytes; Offset points at the byte
  // before the slot. For the UPDATE, with a name slot of 21 bytes, Name starts at 0, Qty at 22 and
  // ID at 27. The calls must follow the order of the question marks in the statement.
  Params& Add(uint8_t type, uint8_t sub_type, std::string_view bytes, int32_t size) {
    TZODAVEFieldDefinition definition;
    definition.FieldNum = static_cast<uint16_t>(set_.definitions.size() + 1);
    definition.FieldName = "Param_" + std::to_string(set_.definitions.size());
    definition.DataType = type;
    definition.SubType = sub_type;
    definition.DataSize = size;
    definition.Offset = static_cast<uint16_t>(set_.values.size());
    set_.values.push_back(1);
    std::vector<uint8_t> slot(static_cast<size_t>(size), 0);
    std::memcpy(slot.data(), bytes.data(), std::min(slot.size(), bytes.size()));
    set_.values.insert(set_.values.end(), slot.begin(), slot.end());
    set_.definitions.push_back(definition);
    return *this;
  }
  TZODAVEParamSet set_;
};

// Adds the time from its making to End (or, without End, to its end) to a sum; with no sum it does nothing.
class InsideTransaction {
 public:
  explicit InsideTransaction(int64_t* sum) : sum_(sum), start_(std::chrono::steady_clock::now()) {}
  ~InsideTransaction() { End(); }
  InsideTransaction(const InsideTransaction&) = delete;
  InsideTransaction& operator=(const InsideTransaction&) = delete;
  // A second call adds nothing, so Transaction can stop the clock before its commit or rollback
  // while the destructor still covers the paths that leave by an exception.
  void End() {
    if (sum_ == nullptr || ended_) return;
    ended_ = true;
    *sum_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  int64_t* sum_;
  std::chrono::steady_clock::time_point start_;
  bool ended_ = false;
};

// Adds the messages a remote session sent from its making to its end to a sum (load_driver.h: the round trips a
// transaction's locks last).
class MessagesInside {
 public:
  explicit MessagesInside(ClientLog& log) : log_(log), sent_before_(log.messages_sent) {}
  ~MessagesInside() { log_.messages_inside_transactions += log_.messages_sent - sent_before_; }
  MessagesInside(const MessagesInside&) = delete;
  MessagesInside& operator=(const MessagesInside&) = delete;

 private:
  ClientLog& log_;
  int64_t sent_before_;  // The log's messages_sent at the making.
};

int32_t Execute(TZODAVEStatementManager& statement, const TZODAVEParamSet& params) {
  TZODAVECursor* result = nullptr;
  std::string plan;
  statement.ExecuteStatement(result, params, false, plan);
  return statement.RowsAffected();
}

TZODAVEStatementManager* Prepare(TZODAVEDatabaseManager& database, std::string_view sql) {
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(database);
  try {
    statement.PrepareStatement(sql, 0, 0);
  } catch (...) {
    statement.Destroy();
    throw;
  }
  return &statement;
}

TZODAVECursor* OpenTable(TZODAVEDatabaseManager& database, const char* table) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  try {
    cursor.SetTableName(table);
    cursor.OpenCursor();
  } catch (...) {
    cursor.Destroy();
    throw;
  }
  return &cursor;
}

// Makes each row of `ids` in `to` what it is in `from`: the same row, or none.
void CopyRows(const std::vector<int32_t>& ids, const ItemRows& from, ItemRows& to) {
  for (const int32_t id : ids) {
    const auto row = from.find(id);
    if (row != from.end()) {
      to[id] = row->second;
    } else {
      to.erase(id);
    }
  }
}

}  // namespace

// The client number is added to the seed, so clients of one plan draw from different seeds (seed
// 100: client 0 uses 100, client 2 uses 102).
LoadClient::LoadClient(TZODAVEDatabaseManager& database, const LoadPlan& plan, int32_t client, ClientLog& log)
    : database_(database), plan_(plan), client_(client), log_(log), random_(plan.seed + static_cast<uint32_t>(client)) {
  try {
    items_ = OpenTable(database, kLoadItems);
    counters_ = OpenTable(database, kLoadCounters);
    insert_ = Prepare(database, "INSERT INTO LoadItems (ID, Name, Qty, Body) VALUES (?, ?, ?, ?)");
    update_ = Prepare(database, "UPDATE LoadItems SET Name = ?, Qty = ? WHERE ID = ?");
    delete_ = Prepare(database, "DELETE FROM LoadItems WHERE ID = ?");
  } catch (...) {
    // The destructor does not run when a constructor raises, so what was opened so far is ended
    // here.
    Free();
    throw;
  }
}

LoadClient::~LoadClient() { Free(); }

void LoadClient::Free() noexcept {
  // Each Destroy has a try of its own so that one failure does not keep the rest from being ended.
  // The pointers are cleared either way, which makes a second Free do nothing.
  for (TZODAVEStatementManager** statement : {&insert_, &update_, &delete_}) {
    try {
      if (*statement != nullptr) (*statement)->Destroy();
    } catch (...) {
    }
    *statement = nullptr;
  }
  for (TZODAVECursor** cursor : {&items_, &counters_}) {
    try {
      if (*cursor != nullptr) (*cursor)->Destroy();
    } catch (...) {
    }
    *cursor = nullptr;
  }
}

void LoadClient::Step() {
  // Weights: append 4, modify 3, delete 1, block read 2, sql 3, transaction 2, counter 3 (of 18).
  static constexpr int kWeights[] = {4, 3, 1, 2, 3, 2, 3};
  // The position in kWeights is the case number in TryOperation, so the two must change together.
  // An append comes up in 4 of 18 steps, about 22%.
  std::discrete_distribution<int> pick(std::begin(kWeights), std::end(kWeights));
  const int choice = pick(random_);
  // The choice stays the same over the tries, so contention does not shift the mix, but the
  // operation draws its rows and values afresh. There is no limit on tries; an error that
  // TryOperation does not take as contention leaves the loop as an exception.
  for (;;) {
    if (TryOperation(choice) == Outcome::kDone) return;
    ++log_.retries;
    std::this_thread::yield();
  }
}

LoadClient::Outcome LoadClient::TryOperation(int choice) {
  unit_ = Commit{};
  RevertUnitRows();
  pending_.reset();
  try {
    switch (choice) {
      case 0: Append(true); break;
      case 1: Modify(true); break;
      case 2: Delete(true); break;
      case 3: BlockRead(); break;
      case 4: Sql(static_cast<int>(random_() % 3)); break;
      case 5: Transaction(); break;
      default: Counter(); break;
    }
  } catch (const Contention&) {
    DropUnit();
    return Outcome::kRetry;
  } catch (const EZODAVEEngineError& e) {
    // A retry needs the transaction to be over: Transaction has rolled back by the time a write's
    // contention arrives here, while a lock error from the commit with the transaction still open
    // is logged and raised.
    if (IsContention(e.ErrorCode()) && !database_.InTransaction()) {
      DropUnit();
      return Outcome::kRetry;
    }
    log_.error = e.ErrorCode();
    log_.error_text = e.what();
    // The write under way may have been carried out (its request may have reached the server), as may every
    // write of a transaction whose commit did not answer.
    if (pending_) unit_.changes.push_back(*pending_);
    if (!unit_.changes.empty()) log_.unknown = unit_;
    throw;
  }
  return Outcome::kDone;
}

// Must come before the engine call that writes: if that raises, pending_ is the write whose result
// is not known. Note clears it once the call has returned.
void LoadClient::Intend(const Change& change) { pending_ = change; }

// Called once the engine has answered. The id is listed for deletes too, so that CommitUnit
// removes the row from rows_ and RevertUnitRows can bring it back. Counters are shared between
// clients and have no place in the row model.
void LoadClient::Note(const Change& change) {
  pending_.reset();
  unit_.changes.push_back(change);
  switch (change.kind) {
    case ChangeKind::kInsert:
    case ChangeKind::kUpdate:
      unit_rows_[change.id] = {change.name, change.qty, change.body};
      unit_ids_.push_back(change.id);
      break;
    case ChangeKind::kDelete:
      unit_rows_.erase(change.id);
      unit_ids_.push_back(change.id);
      break;
    case ChangeKind::kCount: break;
  }
}

void LoadClient::CommitUnit(bool force_flush) {
  unit_.force_flush = force_flush;
  if (!unit_.changes.empty()) log_.committed.push_back(std::move(unit_));
  unit_ = Commit{};
  CopyRows(unit_ids_, unit_rows_, rows_);
  unit_ids_.clear();
}

// For a unit known to have left nothing on the server, after contention or a rollback; that is why
// pending_ is dropped here and not logged as unknown.
void LoadClient::DropUnit() {
  pending_.reset();
  unit_ = Commit{};
  RevertUnitRows();
}

void LoadClient::RevertUnitRows() {
  // Row 7 committed with Qty 10 and changed to 20 in this unit goes back to 10; a row inserted in
  // this unit is not in rows_ and is erased.
  CopyRows(unit_ids_, rows_, unit_rows_);
  unit_ids_.clear();
}

// With a span of 1000, client 2 counts up from 3000, clear of client 1 (2000 to 2999) and client 3
// (from 4000). A client must make fewer than kLoadKeySpan ids to stay in its range. An id used by
// a failed try is not given out again.
int32_t LoadClient::NewId() { return (client_ + 1) * kLoadKeySpan + ++next_seq_; }

// Returns 0 when the client has no row. It picks from unit_rows_, so a transaction may change or
// delete a row it has just added.
int32_t LoadClient::SomeOwnId() {
  if (unit_rows_.empty()) return 0;
  auto it = unit_rows_.begin();
  std::advance(it, static_cast<long>(random_() % unit_rows_.size()));
  return it->first;
}

std::string LoadClient::NewName() {
  std::string name = "c" + std::to_string(client_) + "-";
  const size_t length = 3 + random_() % 12;
  while (name.size() < length + 3) name.push_back(static_cast<char>('a' + random_() % 26));
  return name.substr(0, kLoadNameLength);
}

std::string LoadClient::NewBody() {
  const int32_t kind = static_cast<int32_t>(random_() % 4);
  if (kind == 0) return {};
  const size_t length = 1 + random_() % static_cast<uint32_t>(std::max(plan_.max_blob, 1));
  std::string body(length, ' ');
  const char first = static_cast<char>('A' + random_() % 26);
  // i * 7 alone repeats every 26 bytes; i / 13 shifts the pattern so that a piece from 26 bytes
  // away differs. From 'A' the body starts A, H, O, V, C, and byte 26 is C, not A again. The bytes
  // stay between 'A' and 's'.
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>(first + static_cast<char>((i * 7 + i / 13) % 26));
  return body;
}

void LoadClient::Fault(const std::string& what) {
  if (log_.faults.size() < 20) log_.faults.push_back("client " + std::to_string(client_) + ": " + what);
}

void LoadClient::Append(bool single) {
  const Change change{ChangeKind::kInsert, NewId(), NewName(), static_cast<int32_t>(random_() % 100000), NewBody()};
  Record record = NewRecord(*items_);
  PutInt(*items_, record.data(), kFieldID, change.id);
  PutText(*items_, record.data(), kFieldName, change.name);
  PutInt(*items_, record.data(), kFieldQty, change.qty);
  try {
    // Comes before Intend: an error while the Body is being filled happens before the row is
    // written and must not be logged as a write that may have been carried out.
    if (!change.body.empty()) PutBody(*items_, record, change.body);
    Intend(change);
    items_->AppendRecord(record.data());
  } catch (...) {
    FreeBody(*items_, record);
    throw;
  }
  FreeBody(*items_, record);
  Note(change);
  if (single) CommitUnit(plan_.force_flush_writes);
}

void LoadClient::Modify(bool single) {
  const int32_t id = SomeOwnId();
  if (id == 0) return Append(single);
  Record record;
  if (!FindId(*items_, record, id)) {
    Fault("row " + std::to_string(id) + " it committed is missing");
    return;
  }
  ItemRow row = unit_rows_[id];
  Change change{ChangeKind::kUpdate, id, NewName(), static_cast<int32_t>(random_() % 100000), row.body};
  const bool new_body = random_() % 3 == 0;
  if (new_body) change.body = NewBody();
  try {
    // Reads the row again under a lock, before the fields are put, since it fills the same buffer.
    // It stands inside the try so that a refusal also goes through CancelEdit.
    if (items_->GetCurrentRecord(record.data(), /*lock_it=*/true) != 0) throw Contention{};
    PutText(*items_, record.data(), kFieldName, change.name);
    PutInt(*items_, record.data(), kFieldQty, change.qty);
    if (new_body) PutBody(*items_, record, change.body);
    Intend(change);
    items_->ModifyRecord(record.data(), /*unlock_it=*/true);
  } catch (...) {
    FreeBody(*items_, record);
    CancelEdit(*items_);
    throw;
  }
  FreeBody(*items_, record);
  Note(change);
  if (single) CommitUnit(plan_.force_flush_writes);
}

void LoadClient::Delete(bool single) {
  const int32_t id = SomeOwnId();
  if (id == 0) return Append(single);
  Record record;
  if (!FindId(*items_, record, id)) {
    Fault("row " + std::to_string(id) + " it committed is missing");
    return;
  }
  const Change change{ChangeKind::kDelete, id, {}, 0, {}};
  Intend(change);
  items_->DeleteRecord(record.data());
  Note(change);
  if (single) CommitUnit(plan_.force_flush_writes);
}

void LoadClient::BlockRead() {
  TZODAVECursor& cursor = *items_;
  Record low = NewRecord(cursor);
  Record high = NewRecord(cursor);
  // Both ends belong to the range and cover the ids NewId gives this client: with a span of 1000,
  // client 0 reads 1000 to 1999.
  PutInt(cursor, low.data(), kFieldID, (client_ + 1) * kLoadKeySpan);
  PutInt(cursor, high.data(), kFieldID, (client_ + 2) * kLoadKeySpan - 1);
  cursor.SetRange(false, low.data(), 1, high.data(), 1);
  const size_t record_size = static_cast<size_t>(cursor.RecordSize());
  const size_t bookmark_size = static_cast<size_t>(cursor.BookmarkSize());
  std::vector<uint8_t> records(kBlockRecords * record_size, 0);
  std::vector<uint8_t> bookmarks(kBlockRecords * bookmark_size, 0);
  std::vector<std::pair<int32_t, ItemRow>> seen;
  bool first = true;
  for (;;) {
    // `count` goes in as the room in the buffers and comes back as the rows read, so it is set
    // anew for each block. 60 rows arrive as 25, 25 and 10, and the short block ends the loop.
    int32_t count = kBlockRecords;
    const uint16_t result = first ? cursor.ReadFirstRecordBlock(count, records, bookmarks)
                                  : cursor.ReadNextRecordBlock(count, records, bookmarks);
    first = false;
    for (int32_t i = 0; i < count && i < kBlockRecords; ++i) {
      const uint8_t* record = records.data() + static_cast<size_t>(i) * record_size;
      seen.push_back({GetInt(cursor, record, kFieldID),
                      {GetText(cursor, record, kFieldName), GetInt(cursor, record, kFieldQty), {}}});
    }
    if (result != 0 || count < kBlockRecords) break;
  }
  cursor.ResetRange();
  bool same = seen.size() == rows_.size();
  auto it = rows_.begin();
  // The sizes are compared first so that `it` cannot run past the end, and both sides must be in
  // ID order. The Body is not taken from the block; it is checked for one row below.
  for (size_t i = 0; same && i < seen.size(); ++i, ++it) {
    same = seen[i].first == it->first && seen[i].second.name == it->second.name && seen[i].second.qty == it->second.qty;
  }
  if (!same) {
    std::string read_ids;
    for (const auto& [seen_id, row] : seen) read_ids += " " + std::to_string(seen_id) + ":" + std::to_string(row.qty);
    std::string committed_ids;
    for (const auto& [own_id, row] : rows_) committed_ids += " " + std::to_string(own_id) + ":" + std::to_string(row.qty);
    Fault("its range read" + read_ids + " where it committed" + committed_ids);
  }
  // One row's Body, read through the BLOB calls.
  const int32_t id = SomeOwnId();
  if (id == 0) return;
  Record record;
  if (!FindId(cursor, record, id)) {
    Fault("row " + std::to_string(id) + " it committed is missing");
    return;
  }
  if (GetBody(cursor, record) != rows_[id].body) Fault("the Body of row " + std::to_string(id) + " differs");
}

void LoadClient::Sql(int kind) {
  if (kind == 0 || unit_rows_.empty()) {
    const Change change{ChangeKind::kInsert, NewId(), NewName(), static_cast<int32_t>(random_() % 100000),
                        NewBody()};
    Params params;
    params.Int(change.id).Text(change.name).Int(change.qty).Blob(change.body);
    Intend(change);
    const int32_t affected = Execute(*insert_, params.set());
    if (affected != 1) Fault("INSERT affected " + std::to_string(affected) + " rows");
    Note(change);
  } else if (kind == 1) {
    const int32_t id = SomeOwnId();
    const Change change{ChangeKind::kUpdate, id, NewName(), static_cast<int32_t>(random_() % 100000),
                        unit_rows_[id].body};
    Params params;
    params.Text(change.name).Int(change.qty).Int(id);
    Intend(change);
    const int32_t affected = Execute(*update_, params.set());
    if (affected != 1) Fault("UPDATE of row " + std::to_string(id) + " affected " + std::to_string(affected));
    Note(change);
  } else {
    const int32_t id = SomeOwnId();
    Params params;
    params.Int(id);
    const Change change{ChangeKind::kDelete, id, {}, 0, {}};
    Intend(change);
    const int32_t affected = Execute(*delete_, params.set());
    if (affected != 1) Fault("DELETE of row " + std::to_string(id) + " affected " + std::to_string(affected));
    Note(change);
  }
  CommitUnit(plan_.force_flush_writes);
}

void LoadClient::Transaction() {
  const bool restricted = random_() % 2 == 0;
  const int writes = 1 + static_cast<int>(random_() % 4);
  const bool commit = random_() % 4 != 0;
  const bool force_flush = random_() % 2 == 0;
  rtl::StringList tables;
  tables.Add(kLoadItems);
  // About half the transactions pass a list with kLoadItems as its one table, the others no list.
  // The clock and the message count start after this call, so a wait to get in is not counted.
  database_.StartTransaction(false, restricted ? &tables : nullptr);
  // Destroyed when the function ends, so unlike the clock it includes the messages of the commit
  // or rollback.
  const MessagesInside messages(log_);
  InsideTransaction inside(plan_.timing ? &log_.inside_transactions_ns : nullptr);
  try {
    for (int i = 0; i < writes; ++i) {
      switch (random_() % 3) {
        case 0: Append(false); break;
        case 1: Modify(false); break;
        default: Delete(false); break;
      }
    }
  } catch (const Contention&) {
    inside.End();
    database_.RollbackTransaction(false);  // Another client's change: nothing of it stays; tried again.
    throw;
  } catch (const EZODAVEEngineError& e) {
    if (!IsContention(e.ErrorCode())) throw;
    inside.End();
    database_.RollbackTransaction(false);  // Another client's lock: nothing of it stays; tried again.
    throw;
  }
  inside.End();
  if (commit) {
    // CommitUnit must wait for this to return: if it raises, unit_ still holds the writes, and
    // TryOperation can log them as unknown.
    database_.CommitTransaction(force_flush, /*release_locks=*/true, false);
    CommitUnit(force_flush);
  } else {
    database_.RollbackTransaction(false);
    DropUnit();
  }
}

void LoadClient::Counter() {
  const int32_t id = 1 + static_cast<int32_t>(random_() % static_cast<uint32_t>(std::max(plan_.counters, 1)));
  Record record;
  if (!FindId(*counters_, record, id)) {
    Fault("counter " + std::to_string(id) + " is missing");
    return;
  }
  try {
    if (counters_->GetCurrentRecord(record.data(), /*lock_it=*/true) != 0) throw Contention{};
    // The sum uses the value read under the lock; with the value from FindId, two clients that
    // both read 7 would both write 8, and one count would be lost.
    PutInt(*counters_, record.data(), kFieldTotal, GetInt(*counters_, record.data(), kFieldTotal) + 1);
    // The change holds the step of 1, not the new total, which other clients move as well.
    Intend({ChangeKind::kCount, id, {}, 1, {}});
    counters_->ModifyRecord(record.data(), /*unlock_it=*/true);
  } catch (...) {
    CancelEdit(*counters_);
    throw;
  }
  Note({ChangeKind::kCount, id, {}, 1, {}});
  CommitUnit(plan_.force_flush_writes);
}

}  // namespace orvelle::db::load
