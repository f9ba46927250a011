// A deterministic write workload on a shared table, for crash tests: the engine test helper runs it in a process
// of its own (and dies somewhere in it), and the test knows from the operation numbers alone what every record and
// BLOB block must hold.
//
// The table: any fields, with a BLOB field (so that the BLOB file is written). Operation j (1, 2, ...):
//   appends records 2j - 1 and 2j, rewrites record j,      all as version j of their contents;
//   appends BLOB blocks 2j - 1 and 2j with signature j;
//   appends an index page and rewrites page 1 (index contents are no part of the contract);
//   flushes every file (FlushBuffers), then the caller reports j as done.
// RunLockedWorkloadOperation does the same under the table's write lock in the database's lock file.
// So once operations 1 .. L are done, record r holds version ExpectedRecordVersion(r, L).
//
// Record contents (after the 25-byte record header, whose RecordID is r): bytes 25..28 the version (little-endian),
// then a byte pattern of (r, version), and the MD5 digest of everything from byte 25 on in the RecordHash slot. A
// record written only in part (a torn write) mixes two versions and its digest disagrees.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tables/blob_block.h"
#include "db/engine/tables/data_record.h"
#include "db/engine/tables/index_page.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db::engine_testing {

// What RecordVersion finds in a record whose digest disagrees with its contents.
inline constexpr int32_t kTornRecord = -1;

// The version record r holds once operations 1 .. done are complete; 0 when it does not exist yet.
constexpr int32_t ExpectedRecordVersion(int32_t r, int32_t done) {
  if (r <= done) return r;            // Rewritten by operation r (which comes after its append).
  const int32_t appended = (r + 1) / 2;
  return appended <= done ? appended : 0;
}

inline uint8_t WorkloadByte(int32_t number, int32_t version, int32_t i) {
  return static_cast<uint8_t>(number * 31 + version * 7 + i);
}

inline TMD5Digest RecordContentsDigest(const TZODAVERecord& record) {
  TMD5Digest digest{};
  MD5Buffer(record.Buffer() + kRecordHeaderSize, static_cast<size_t>(record.Size() - kRecordHeaderSize), digest);
  return digest;
}

// Fills record r with its contents of `version`; dirty.
inline void FillWorkloadRecord(TZODAVERecord& record, int32_t r, int32_t version) {
  record.SetStatus(kRecordActive);
  record.SetOriginalNumber(r);
  record.SetID(r);
  uint8_t* bytes = record.Buffer();
  PutLittleEndian<uint32_t>(bytes + kRecordHeaderSize, static_cast<uint32_t>(version));
  for (int32_t i = kRecordHeaderSize + 4; i < record.Size(); ++i) bytes[i] = WorkloadByte(r, version, i);
  record.SetHash(RecordContentsDigest(record));
  record.SetIsDirty(true);
}

// The version record r holds; kTornRecord when its digest disagrees; 0 for an all-zero record (never written).
inline int32_t RecordVersion(const TZODAVERecord& record, int32_t r) {
  const uint8_t* bytes = record.Buffer();
  if (std::all_of(bytes, bytes + record.Size(), [](uint8_t b) { return b == 0; })) return 0;
  if (!SameMD5Digest(record.Hash(), RecordContentsDigest(record)) || record.ID() != r) return kTornRecord;
  return static_cast<int32_t>(GetLittleEndian<uint32_t>(bytes + kRecordHeaderSize));
}

// Whether BLOB block b holds what operation (b + 1) / 2 appended.
inline bool WorkloadBlockIntact(const TZODAVEBlock& block, int32_t b) {
  const int32_t version = (b + 1) / 2;
  if (block.Signature() != version || block.Length() != block.Capacity()) return false;
  for (int32_t i = 0; i < block.Capacity(); ++i) {
    if (block.Buffer()[i] != WorkloadByte(b, version, i)) return false;
  }
  return true;
}

// Runs operation j on the open table (see above). Raises what the table raises.
inline void RunWorkloadOperation(TZODAVETableManager& table, int32_t j) {
  const auto write_record = [&](int32_t r) {
    TZODAVERecord* record = nullptr;
    table.GetRecord(nullptr, r, false, kReadDirectionNone, record);
    FillWorkloadRecord(*record, r, j);
    table.PutRecord(record);
  };
  for (const int32_t r : {2 * j - 1, 2 * j}) {
    write_record(r);
    table.IncRecordCount();
  }
  write_record(j);
  for (const int32_t b : {2 * j - 1, 2 * j}) {
    TZODAVEBlock* block = nullptr;
    table.GetBlock(nullptr, b, false, kReadDirectionNone, block);
    std::vector<uint8_t> data(static_cast<size_t>(block->Capacity()));
    for (size_t i = 0; i < data.size(); ++i) data[i] = WorkloadByte(b, j, static_cast<int32_t>(i));
    block->PutBlockData(0, static_cast<uint16_t>(data.size()), data.data());
    block->SetSignature(j);
    block->SetPrevNumber(b - 1);
    block->SetIsDirty(true);
    table.PutBlock(block);
  }
  for (const int32_t page_number : {table.GetNextFreePageNumber(), 1}) {
    TZODAVEPage* page = nullptr;
    table.GetPage(nullptr, kPrimaryIndexPos, page_number, page);
    page->Initialize(kPrimaryIndexPos);
    page->SetIsDirty(true);
    table.PutPage(page);
  }
  table.FlushBuffers(false, false, false, false, false);
}

// Operation j under the table's write lock (WriteLockTable: the transaction byte and the region in the database's
// lock file, other writers' changes taken in first). REQUIRES: the table has its lock-file entry.
inline void RunLockedWorkloadOperation(TZODAVETableManager& table, int32_t j) {
  table.WriteLockTable();
  RunWorkloadOperation(table, j);
  table.WriteUnlockTable();
}

}  // namespace orvelle::db::engine_testing
