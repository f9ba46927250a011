// TZODAVEHeldKeys: the index keys of records appended to a table whose indexes nobody reads until the last record
// is in (the result table of a canned SELECT). The cursor keeps each appended record's key per index here instead of
// descending the index for it, and at the end puts them into the indexes in key order, where each insert lands
// behind the last entry of the rightmost leaf.
//
// Every appended record adds exactly one key to each index, so the keys of an index are numbered by the records in
// the order they were appended (row 0, 1, ...), and the rows undone after a failure are a tail to drop.
//
// Not thread-safe: owned by one cursor.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvelle::db {

class TZODAVEHeldKeys {
 public:
  // Drops every held key and keeps the room they took (and the room of the last sort), for the next table's keys.
  void Clear();
  // The bytes of room kept: keys, record numbers and the last sort's entries.
  std::size_t RoomBytes() const;

  // The key (key_size bytes) of the record record_number for the index at index_pos.
  // REQUIRES: every key of one index has the same key_size.
  void Add(uint8_t index_pos, const uint8_t* key, uint16_t key_size, int32_t record_number);
  // Add whose key the caller writes: the room of the new key (key_size bytes of no set value), valid until the next
  // Add, AddRoom, Truncate or Clear. The key is built in place instead of being copied in.
  uint8_t* AddRoom(uint8_t index_pos, uint16_t key_size, int32_t record_number) {
    IndexKeys& keys = index_pos < indexes_.size() ? indexes_[index_pos] : Grow(index_pos);
    assert(keys.records.empty() || keys.key_size == key_size);
    keys.key_size = key_size;
    const std::size_t at = keys.records.size() * key_size;
    if (keys.bytes.size() < at + key_size) GrowBytes(keys, at + key_size);
    keys.records.push_back(record_number);
    return keys.bytes.data() + at;
  }
  // Room for `more` keys of key_size bytes beyond those held for the index at index_pos, so that as many AddRoom
  // calls for it raise nothing. Raises std::bad_alloc with nothing held changed.
  void Reserve(uint8_t index_pos, uint16_t key_size, std::size_t more);
  // The records whose keys are held (the keys of the index that holds the most).
  std::size_t Rows() const;
  // Drops the keys of rows `rows` and later (records undone).
  void Truncate(std::size_t rows);
  // The index positions that hold keys, ascending.
  std::vector<uint8_t> IndexPositions() const;

  // The held keys of index_pos in key order: entry i is (key, record number). order(a, b) is -1, 0 or 1 as key a
  // sorts before, equal to or after key b in the index. Keys that compare equal keep the order they were appended
  // in. Keys that come in order already cost one comparison each.
  struct Entry {
    const uint8_t* key;
    int32_t record_number;
  };
  template <typename Order>
  std::vector<Entry> Sorted(uint8_t index_pos, const Order& order) const {
    std::vector<Entry> entries;
    Entries(index_pos, entries);
    SortEntries(entries, order);
    return entries;
  }
  // As Sorted, in room the object keeps: the entries stay valid until the next Sort, Clear or Add.
  template <typename Order>
  const std::vector<Entry>& Sort(uint8_t index_pos, const Order& order) {
    Entries(index_pos, sorted_);
    SortEntries(sorted_, order);
    return sorted_;
  }

 private:
  // The held keys of index_pos in the order they were appended, into entries (emptied first).
  void Entries(uint8_t index_pos, std::vector<Entry>& entries) const;
  template <typename Order>
  static void SortEntries(std::vector<Entry>& entries, const Order& order) {
    const auto before = [&order](const Entry& a, const Entry& b) { return order(a.key, b.key) < 0; };
    if (!std::is_sorted(entries.begin(), entries.end(), before)) {
      std::stable_sort(entries.begin(), entries.end(), before);
    }
  }

  struct IndexKeys {
    uint16_t key_size = 0;
    std::vector<uint8_t> bytes;      // Keys back to back, key_size bytes each: the first records.size() of them
                                     // are held, the bytes after them are room for more.
    std::vector<int32_t> records;    // The record number of each key.
  };
  // The keys of index_pos, made with those of the positions before it.
  IndexKeys& Grow(uint8_t index_pos);
  // keys.bytes at least `bytes` long, grown by doubling.
  static void GrowBytes(IndexKeys& keys, std::size_t bytes);
  std::vector<IndexKeys> indexes_;  // By index position (grown on demand).
  std::vector<Entry> sorted_;       // The last Sort's entries.
};

}  // namespace orvelle::db
