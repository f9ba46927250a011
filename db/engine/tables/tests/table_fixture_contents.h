// The contents of the golden table files in fixtures/ (written by db/engine/tests/tools/make_table_fixtures.py),
// as the tests of the table files give them to our writer and expect them from our reader, and a table owner whose
// cipher is the engine's real one under the password "secret". Index keys are built here with our own key
// encoders from the records; the script builds them from the key layouts.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/codec/password.h"
#include "db/engine/definitions/field_key.h"
#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/files/buffered_file_seams.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/blob_block.h"
#include "db/engine/tables/blob_file.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tables/index_file.h"
#include "db/engine/tables/index_page.h"
#include "db/engine/tables/tests/index_fixture.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/keys/key_encoding.h"
#include "db/lib/crypto/md5.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db::table_fixtures {

inline constexpr const char* kFixtureScript = "../../tests/tools/make_table_fixtures.py";
inline constexpr double kLastUpdatedDays = 46368.75;  // 2026-12-12 18:00, local time.
inline constexpr int32_t kBlobBlockSize = 64;
inline constexpr int32_t kIndexPageSize = 1024;
inline constexpr uint16_t kRecordLength = 56;
inline constexpr uint16_t kUserMajorVersion = 3;
inline constexpr uint16_t kUserMinorVersion = 14;
inline constexpr const char* kDescription = "Bestellungen";
inline constexpr const char* kPassword = "secret";
inline constexpr std::string_view kMemo = "Bitte vor der Haustuer abstellen, nicht beim Nachbarn. Danke!";

inline std::string FixturePath(const std::string& name) { return test_support::TestDataPath("fixtures/" + name); }

inline TMD5Digest DefaultSignatureDigest() {
  TMD5Digest digest;
  MD5String("VWRMDL_CPS", digest);
  return digest;
}

inline TZODAVEFieldDefinition FixtureField(uint16_t num, const char* name, const char* description, uint8_t type,
                                           uint8_t sub_type, uint16_t length, uint16_t offset, bool required) {
  TZODAVEFieldDefinition definition;
  definition.FieldNum = num;
  definition.FieldName = name;
  definition.Description = description;
  definition.DataType = type;
  definition.SubType = sub_type;
  definition.Length = length;
  definition.Offset = offset;
  definition.Required = required;
  SetFieldDataSize(definition);
  return definition;
}

// INTEGER, VARCHAR(10), BOOLEAN, MEMO at 25, 30, 42, 45: 25 + 5 + 12 + 3 + 9 = 54, rounded to 56.
inline std::vector<TZODAVEFieldDefinition> FixtureFields() {
  return {FixtureField(1, "ID", "", kDataTypeInteger, kSubTypeNone, 0, 25, true),
          FixtureField(2, "Name", "Kundenname", kDataTypeString, kSubTypeNone, 10, 30, false),
          FixtureField(3, "Paid", "", kDataTypeBoolean, kSubTypeNone, 0, 42, false),
          FixtureField(4, "Notes", "Notizen zur Bestellung", kDataTypeBlob, kSubTypeMemo, 0, 45, false)};
}

// One record: its identity, whether it is deleted (and then its free-chain link), and its field values (nullopt:
// null). The memo names its chain's first block and its BLOB signature.
struct FixtureRecord {
  int32_t id = 0;
  bool deleted = false;
  int32_t next_free = 0;
  std::optional<int32_t> integer;
  std::optional<std::string> name;
  std::optional<uint16_t> paid;
  std::optional<std::pair<int32_t, int32_t>> memo;  // First block, signature.
};

// One BLOB block as stored.
struct FixtureBlock {
  int32_t prev = 0;
  int32_t next = 0;
  int32_t signature = 0;
  int32_t total_length = 0;
  std::string data;
};

// One entry of an index page: the key of a record of the page's index, and on an upper page (where that key is the
// first one of the child's subtree) the child page and the leaf entries below it.
struct FixtureEntry {
  int32_t record = 0;       // The record's slot number; a leaf entry's number.
  int32_t child = 0;        // Upper page: the child page.
  int32_t lower_count = 0;  // Upper page with key statistics: leaf entries in the child's subtree.
};

// One page of an index file as stored.
struct FixturePage {
  int32_t number = 0;
  int32_t index_pos = kNoIndexPos;  // The index it belongs to; kNoIndexPos for a free page.
  uint8_t type = kLeafPage;
  int32_t left = 0;
  int32_t right = 0;
  std::vector<FixtureEntry> entries;
};

struct FixtureTable {
  std::string name;                     // File names: name + ".dat", ".blb", ".idx".
  std::optional<std::string> password;  // Encrypted under it.
  int32_t data_stamp = 0;
  int32_t next_free_record = 0;
  int32_t last_record_id = 0;
  int32_t record_count = 0;
  int32_t last_blob_signature = 0;
  std::vector<FixtureRecord> records;
  int32_t blob_stamp = 0;
  std::vector<FixtureBlock> blocks;
  int32_t index_stamp = 0;
  std::vector<TZODAVEIndexDefinition> indexes;  // Positions 0 .. IndexCount; the empty full-text slot follows.
  std::vector<FixturePage> pages;               // Pages 1 .. NextEndingPage - 1 in order.
  int32_t next_free_page = 0;
};

// An index over the fixture table's fields, its KeySize counted from them.
inline TZODAVEIndexDefinition FixtureIndex(std::string name, const std::vector<uint16_t>& fields, bool unique,
                                           uint8_t compression, bool no_statistics = false) {
  const std::vector<TZODAVEFieldDefinition> all = FixtureFields();
  int32_t key_size = unique ? 0 : 4;
  for (const uint16_t field : fields) key_size += GetFieldKeySize(all[field - 1]) + 1;
  return engine_testing::IndexOver(std::move(name), fields, static_cast<uint16_t>(key_size), unique, compression,
                                   no_statistics);
}

// The orders table's indexes: the declared primary key on ID, then every key compression unique and not.
inline std::vector<TZODAVEIndexDefinition> OrderIndexes() {
  return {FixtureIndex("", {1}, true, icNone),
          FixtureIndex("ByName", {2}, true, icDuplicateByte),
          FixtureIndex("ByPaid", {3}, false, icTrailingByte),
          FixtureIndex("ByNamePaid", {2, 3}, false, icFull),
          FixtureIndex("ByPaidName", {3, 2}, true, icTrailingByte, /*no_statistics=*/true),
          FixtureIndex("ByIDName", {1, 2}, true, icFull),
          FixtureIndex("ByNameAll", {2}, false, icNone),
          FixtureIndex("ByIDAll", {1}, false, icDuplicateByte)};
}

// The orders table's index pages over its live records 1 (ID 1001, "Anna", paid) and 3 (ID 1003, "Clara", paid
// null): positions 0 and 4 have a root upper page over two leaves, the others a root leaf; page 13 was released.
inline std::vector<FixturePage> OrderIndexPages() {
  const auto leaf = [](int32_t number, int32_t pos, int32_t left, int32_t right, int32_t record) {
    return FixturePage{number, pos, kLeafPage, left, right, {{record}}};
  };
  const auto root_leaf = [](int32_t number, int32_t pos, std::vector<int32_t> records) {
    FixturePage page{number, pos, kRootLeafPage, 0, 0, {}};
    for (const int32_t record : records) page.entries.push_back({record});
    return page;
  };
  return {FixturePage{1, 0, kRootUpperPage, 0, 0, {{1, 2, 1}, {3, 3, 1}}},
          leaf(2, 0, 0, 3, 1),
          leaf(3, 0, 2, 0, 3),
          root_leaf(4, 1, {1, 3}),
          root_leaf(5, 2, {3, 1}),  // A null sorts first.
          root_leaf(6, 3, {1, 3}),
          FixturePage{7, 4, kRootUpperPage, 0, 0, {{3, 8}, {1, 9}}},  // Without key statistics.
          leaf(8, 4, 0, 9, 3),
          leaf(9, 4, 8, 0, 1),
          root_leaf(10, 5, {1, 3}),
          root_leaf(11, 6, {1, 3}),
          root_leaf(12, 7, {1, 3}),
          FixturePage{13, kNoIndexPos, kLeafPage, 0, 0, {}}};
}

inline std::vector<FixtureTable> AllFixtureTables() {
  const auto record = [](int32_t id, bool deleted, std::optional<int32_t> integer, std::optional<std::string> name,
                         std::optional<uint16_t> paid, std::optional<std::pair<int32_t, int32_t>> memo) {
    FixtureRecord r;
    r.id = id;
    r.deleted = deleted;
    r.integer = integer;
    r.name = std::move(name);
    r.paid = paid;
    r.memo = memo;
    return r;
  };
  const int32_t capacity = kBlobBlockSize - 18;
  FixtureTable empty;
  empty.name = "empty";
  empty.data_stamp = 1;
  empty.blob_stamp = 1;
  empty.index_stamp = 1;
  empty.indexes = {AutomaticPrimaryIndex()};
  FixtureTable orders;
  orders.name = "orders";
  orders.data_stamp = 2;
  orders.next_free_record = 2;
  orders.last_record_id = 3;
  orders.record_count = 2;
  orders.last_blob_signature = 1;
  orders.records = {record(1, false, 1001, "Anna", 1, std::pair{1, 1}),
                    record(2, true, 1002, "Bernd", 0, std::nullopt),  // The free chain's only record.
                    record(3, false, 1003, "Clara", std::nullopt, std::nullopt)};
  orders.blob_stamp = 1;
  orders.blocks = {FixtureBlock{0, 2, 1, static_cast<int32_t>(kMemo.size()), std::string(kMemo.substr(0, capacity))},
                   FixtureBlock{1, 0, 0, 0, std::string(kMemo.substr(capacity))}};
  orders.index_stamp = 2;
  orders.indexes = OrderIndexes();
  orders.pages = OrderIndexPages();
  orders.next_free_page = 13;
  FixtureTable secret = orders;
  secret.name = "orders_secret";
  secret.password = kPassword;
  return {empty, orders, secret};
}

inline TMD5Digest RecordHash(int32_t id) {
  TMD5Digest digest;
  MD5String("orders " + std::to_string(id), digest);
  return digest;
}

inline void PutLE(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The record as stored (plain) at record number `number`.
inline std::vector<uint8_t> RecordImage(const FixtureRecord& record, int32_t number) {
  std::vector<uint8_t> bytes(kRecordLength, 0);
  bytes[0] = record.deleted ? kRecordDeleted : kRecordActive;
  PutLE(bytes, 1, static_cast<uint32_t>(record.deleted ? record.next_free : number), 4);
  PutLE(bytes, 5, static_cast<uint32_t>(record.id), 4);
  const auto hash = MD5DigestBytes(RecordHash(record.id));
  std::memcpy(bytes.data() + 9, hash.data(), hash.size());
  if (record.integer) {
    bytes[25] = 1;
    PutLE(bytes, 26, static_cast<uint32_t>(*record.integer), 4);
  }
  if (record.name) {
    bytes[30] = 1;
    std::memcpy(bytes.data() + 31, record.name->data(), record.name->size());
  }
  if (record.paid) {
    bytes[42] = 1;
    PutLE(bytes, 43, *record.paid, 2);
  }
  if (record.memo) {
    bytes[45] = 1;
    PutLE(bytes, 46, static_cast<uint32_t>(record.memo->first), 4);
    PutLE(bytes, 50, static_cast<uint32_t>(record.memo->second), 4);
  }
  return bytes;
}

// The key of `record` (at slot `number`) in the index: per key field its null-indicator byte and key bytes, then
// for a non-unique index the RecordID.
inline std::vector<uint8_t> IndexKey(const TZODAVEIndexDefinition& index, const FixtureRecord& record, int32_t number) {
  const std::vector<TZODAVEFieldDefinition> fields = FixtureFields();
  const std::vector<uint8_t> image = RecordImage(record, number);
  std::vector<uint8_t> key(index.KeySize, 0);
  size_t at = 0;
  for (int32_t i = 0; i < index.KeyFieldCount; ++i) {
    const TZODAVEFieldDefinition& field = fields[index.KeyFields[static_cast<size_t>(i)] - 1];
    key[at] = image[field.Offset];
    EncodeFieldKey(field, image.data() + field.Offset + 1, key.data() + at, 0, index.KeyCaseInsensitive);
    at += static_cast<size_t>(GetFieldKeySize(field)) + 1;
  }
  if (!index.KeyUnique) EncodeIntegerKey(record.id, key.data() + at);
  return key;
}

// The root page of each index position (0: none).
inline std::array<int32_t, kIndexPositions> RootPages(const FixtureTable& table) {
  std::array<int32_t, kIndexPositions> roots{};
  for (const FixturePage& page : table.pages) {
    if (page.type == kRootUpperPage || page.type == kRootLeafPage) {
      roots.at(static_cast<size_t>(page.index_pos)) = page.number;
    }
  }
  return roots;
}

// A table without transactions whose cipher is the engine's, under `password` (none: plain).
class FixtureOwner final : public TZODAVEBufferedFileOwner {
 public:
  FixtureOwner(TZODAVEEngineManager& engine, const std::optional<std::string>& password)
      : engine_(engine), password_(engine) {
    if (password) {
      password_.Initialize(*password);
      encrypted_ = true;
    }
  }
  std::string TableName() const override { return "orders"; }
  std::string ProperDatabaseName() const override { return "shop"; }
  void Encrypt(uint8_t* buffer, int32_t size) override {
    if (encrypted_) engine_.Encrypt(*password_.Data(), buffer, static_cast<uint32_t>(size));
  }
  void Decrypt(uint8_t* buffer, int32_t size) override {
    if (encrypted_) engine_.Decrypt(*password_.Data(), buffer, static_cast<uint32_t>(size));
  }
  void VerifyDigest(const TMD5Digest& stored) override {
    ++digest_checks;
    digest_matched = encrypted_ && password_.CompareDigest(stored);
  }
  bool WrittenTo() const override { return written_to; }
  void SetWrittenTo(bool value) override { written_to = value; }
  bool InTransaction() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  bool StrictChangeDetection() const override { return false; }

  int digest_checks = 0;
  bool digest_matched = false;
  bool written_to = false;

 private:
  TZODAVEEngineManager& engine_;
  TZODAVEPassword password_;
  bool encrypted_ = false;
};

// MD5("secret") enciphered under itself, as an encrypted table's header stores it.
inline TMD5Digest SecretDigestEnciphered(TZODAVEEngineManager& engine) {
  TZODAVEPassword password(engine);
  password.Initialize(kPassword);
  auto bytes = MD5DigestBytes(password.Digest());
  engine.Encrypt(*password.Data(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  return MD5DigestFromBytes(bytes.data());
}

// Appends the table's records as a cursor would (numbers from the free chain, identities, BLOB signatures,
// record count), then deletes those marked deleted, last one first, into the free chain.
inline void AppendRecords(TZODAVEDataFile& file, const FixtureTable& table) {
  for (const FixtureRecord& want : table.records) {
    const int32_t number = file.GetNextFreeRecordNumber();
    TZODAVEBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, 0, number, false, kReadDirectionNone, buffer);
    auto& record = static_cast<TZODAVERecord&>(*buffer);
    const int32_t next_free = record.NextFreeNumber();
    FixtureRecord active = want;
    active.deleted = false;
    if (active.memo) active.memo->second = file.GetNextBlobSignature();
    const std::vector<uint8_t> image = RecordImage(active, number);
    std::memcpy(record.Buffer() + kRecordHeaderSize, image.data() + kRecordHeaderSize,
                image.size() - kRecordHeaderSize);
    record.SetStatus(kRecordActive);
    record.SetOriginalNumber(number);
    record.SetID(file.GetNextRecordID());
    record.SetHash(RecordHash(want.id));
    file.PutBuffer(buffer);
    file.SetNextFreeRecordNumber(next_free);
    file.IncRecordCount();
  }
  for (size_t i = table.records.size(); i-- > 0;) {
    if (!table.records[i].deleted) continue;
    const int32_t number = static_cast<int32_t>(i + 1);
    const int32_t head = file.GetNextFreeRecordNumber() == file.Header().NextEndingRecord
                             ? 0
                             : file.GetNextFreeRecordNumber();
    TZODAVEBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, 0, number, false, kReadDirectionNone, buffer);
    auto& record = static_cast<TZODAVERecord&>(*buffer);
    record.SetStatus(kRecordDeleted);
    record.SetNextFreeNumber(head);
    file.PutBuffer(buffer);
    file.SetNextFreeRecordNumber(number);
    file.DecRecordCount();
  }
}

// Writes the table's BLOB blocks as a cursor writes a chain: each block taken from the free chain or appended.
inline void WriteBlocks(TZODAVEBlobFile& file, const FixtureTable& table) {
  for (const FixtureBlock& want : table.blocks) {
    const int32_t number = file.GetNextFreeBlockNumber();
    TZODAVEBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, 0, number, false, kReadDirectionNone, buffer);
    auto& block = static_cast<TZODAVEBlock&>(*buffer);
    file.SetNextFreeBlockNumber(block.NextNumber());
    block.Initialize(0);
    block.SetPrevNumber(want.prev);
    block.SetNextNumber(want.next);
    block.SetSignature(want.signature);
    block.SetTotalLength(want.total_length);
    block.PutBlockData(0, static_cast<uint16_t>(want.data.size()), reinterpret_cast<const uint8_t*>(want.data.data()));
    file.PutBuffer(buffer);
  }
}

// Adds the table's indexes as a new table does (primary, secondary in order, the empty full-text slot) and writes
// header and definitions.
inline void DefineIndexes(TZODAVEIndexFile& file, const FixtureTable& table) {
  file.AddPrimaryIndex(table.indexes.front());
  for (size_t pos = 1; pos < table.indexes.size(); ++pos) file.AddSecondaryIndex(table.indexes[pos]);
  file.SetIndexDefinition(kTextIndexPos, EmptyTextIndex());
  file.WriteHeader(true);
  file.WriteIndexDefinitions(true);
}

// Appends the table's index pages in order, each entry inserted as the tree does, the roots set, and the free
// pages released into the chain (no keys, right link to the chain's former head).
inline void WritePages(TZODAVEIndexFile& file, const FixtureTable& table) {
  for (const FixturePage& want : table.pages) {
    TZODAVEBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, want.index_pos, file.GetNextFreePageNumber(), false, kReadDirectionNone, buffer);
    auto& page = static_cast<TZODAVEPage&>(*buffer);
    page.SetPageType(want.type);
    page.SetLeftNumber(want.left);
    page.SetRightNumber(want.right);
    int32_t counter = 0;
    for (const FixtureEntry& entry : want.entries) {
      const TZODAVEIndexDefinition& index = table.indexes.at(static_cast<size_t>(want.index_pos));
      const FixtureRecord& record = table.records.at(static_cast<size_t>(entry.record - 1));
      page.InsertKey(IndexKey(index, record, entry.record).data(), counter);
      page.SetRecordNumber(counter, page.IsUpperPage() ? entry.child : entry.record);
      page.SetLowerKeyCount(counter, entry.lower_count);
      page.AdjustKeyCompression(counter, true, false);
    }
    file.PutBuffer(buffer);
    if (want.type == kRootUpperPage || want.type == kRootLeafPage) file.SetRootPageNumber(want.index_pos, want.number);
  }
  for (const FixturePage& want : table.pages) {
    if (want.index_pos != kNoIndexPos) continue;
    TZODAVEBuffer* buffer = nullptr;
    file.GetBuffer(nullptr, kNoIndexPos, want.number, false, kReadDirectionNone, buffer);
    auto& page = static_cast<TZODAVEPage&>(*buffer);
    const int32_t head = file.Header().NextFreePage;
    page.SetRightNumber(head);
    page.SetNumberOfKeys(0);
    file.PutBuffer(buffer);
    file.SetNextFreePageNumber(want.number);
  }
}

}  // namespace orvelle::db::table_fixtures
