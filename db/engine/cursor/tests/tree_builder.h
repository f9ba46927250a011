// A test helper that lays out an index tree directly, bottom-up, with a chosen number of entries per page: records
// written over the cursor's storage operations, their keys in the active index, leaves and upper levels linked
// like a sound tree. Searches are then checked on trees of any depth without going through insertion.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db::engine_testing {

// One entry of a level being built: its key, the record (leaf) or child page (upper) number and the keys below it.
struct BuiltEntry {
  std::vector<uint8_t> key;
  int32_t number = 0;
  int32_t count = 1;
};

// Writes a record whose RecordID is id over the cursor's storage operations: its record number.
inline int32_t WriteRecordWithID(TZODAVECursor& cursor, int32_t id) {
  TZODAVERecord* record = cursor.AllocateRecord();
  const int32_t number = record->Number();
  record->SetStatus(kRecordActive);
  record->SetID(id);
  record->SetIsDirty(true);
  cursor.PutRecord(record);
  cursor.IncRecordCount();
  return number;
}

// The active index's key of a record with that RecordID and no field values.
inline std::vector<uint8_t> KeyOfID(TZODAVECursor& cursor, int32_t id) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  TZODAVECursor::PutRecordID(record.data(), id);
  std::vector<uint8_t> key(kMaxKeySize, 0);
  cursor.GetKeyValues(record.data(), key.data());
  return key;
}

// Lays out `entries` (in index order) as a tree of the active index with at most per_page entries per page and
// makes it the index's tree: its root page number.
inline int32_t BuildTree(TZODAVECursor& cursor, std::vector<BuiltEntry> entries, int32_t per_page) {
  bool leaf_level = true;
  for (;;) {
    std::vector<BuiltEntry> parents;
    const bool top = static_cast<int32_t>(entries.size()) <= per_page;
    int32_t left = 0;
    TZODAVEPage* previous = nullptr;
    for (size_t first = 0; first < entries.size(); first += static_cast<size_t>(per_page)) {
      TZODAVEPage* page = cursor.AllocatePage();
      page->SetPageType(top ? (leaf_level ? kRootLeafPage : kRootUpperPage) : (leaf_level ? kLeafPage : kUpperPage));
      int32_t total = 0;
      for (size_t i = first; i < entries.size() && i < first + static_cast<size_t>(per_page); ++i) {
        int32_t counter = page->NumberOfKeys();
        page->InsertKey(entries[i].key.data(), counter);
        page->SetRecordNumber(counter, entries[i].number);
        page->SetLowerKeyCount(counter, entries[i].count);
        page->AdjustKeyCompression(counter, /*inserted=*/true, /*keep_size=*/false);
        total += entries[i].count;
      }
      page->RecalcCompressedSize();
      page->SetLeftNumber(left);
      if (previous != nullptr) {
        previous->SetRightNumber(page->Number());
        cursor.PutPage(previous);
      }
      parents.push_back(
          BuiltEntry{std::vector<uint8_t>(page->GetKey(1), page->GetKey(1) + cursor.KeySize()), page->Number(), total});
      left = page->Number();
      previous = page;
    }
    if (previous != nullptr) cursor.PutPage(previous);
    if (top) {
      cursor.SetRootPageNumber(parents.empty() ? 0 : parents.front().number);
      return parents.empty() ? 0 : parents.front().number;
    }
    entries = std::move(parents);
    leaf_level = false;
  }
}

}  // namespace orvelle::db::engine_testing
