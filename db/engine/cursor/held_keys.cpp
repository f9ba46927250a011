#include "db/engine/cursor/held_keys.h"

#include <algorithm>
#include <cassert>

namespace orvelle::db {

void TZODAVEHeldKeys::Add(uint8_t index_pos, const uint8_t* key, uint16_t key_size, int32_t record_number) {
  std::copy_n(key, key_size, AddRoom(index_pos, key_size, record_number));
}

TZODAVEHeldKeys::IndexKeys& TZODAVEHeldKeys::Grow(uint8_t index_pos) {
  if (indexes_.size() <= index_pos) indexes_.resize(std::size_t{index_pos} + 1);
  return indexes_[index_pos];
}

void TZODAVEHeldKeys::GrowBytes(IndexKeys& keys, std::size_t bytes) {
  keys.bytes.resize(std::max(bytes, 2 * keys.bytes.size()));
}

void TZODAVEHeldKeys::Reserve(uint8_t index_pos, uint16_t key_size, std::size_t more) {
  IndexKeys& keys = index_pos < indexes_.size() ? indexes_[index_pos] : Grow(index_pos);
  const std::size_t held = keys.records.size();
  // The room those AddRoom calls would grow to, grown as they would grow it: the record numbers' by the doubling
  // of their appends, the keys' bytes by GrowBytes at each key that outgrows them.
  std::size_t records_room = keys.records.capacity();
  while (records_room < held + more) records_room += std::max<std::size_t>(records_room, 1);
  keys.records.reserve(records_room);
  for (std::size_t row = held + 1; row <= held + more; ++row) {
    if (keys.bytes.size() < row * key_size) GrowBytes(keys, row * key_size);
  }
}

std::size_t TZODAVEHeldKeys::Rows() const {
  std::size_t rows = 0;
  for (const IndexKeys& keys : indexes_) rows = std::max(rows, keys.records.size());
  return rows;
}

void TZODAVEHeldKeys::Truncate(std::size_t rows) {
  for (IndexKeys& keys : indexes_) {
    if (keys.records.size() <= rows) continue;
    // The bytes of the keys dropped stay as room.
    keys.records.resize(rows);
  }
}

std::vector<uint8_t> TZODAVEHeldKeys::IndexPositions() const {
  std::vector<uint8_t> positions;
  for (std::size_t pos = 0; pos < indexes_.size(); ++pos) {
    if (!indexes_[pos].records.empty()) positions.push_back(static_cast<uint8_t>(pos));
  }
  return positions;
}

void TZODAVEHeldKeys::Entries(uint8_t index_pos, std::vector<Entry>& entries) const {
  entries.clear();
  if (indexes_.size() <= index_pos) return;
  const IndexKeys& keys = indexes_[index_pos];
  // Sized once and filled in place: no growth check per key.
  entries.resize(keys.records.size());
  const uint8_t* key = keys.bytes.data();
  for (std::size_t i = 0; i < entries.size(); ++i, key += keys.key_size) entries[i] = {key, keys.records[i]};
}

void TZODAVEHeldKeys::Clear() {
  // The keys' bytes stay as room.
  for (IndexKeys& keys : indexes_) keys.records.clear();
  sorted_.clear();
}

std::size_t TZODAVEHeldKeys::RoomBytes() const {
  std::size_t bytes = sorted_.capacity() * sizeof(Entry) + indexes_.capacity() * sizeof(IndexKeys);
  for (const IndexKeys& keys : indexes_) bytes += keys.bytes.capacity() + keys.records.capacity() * sizeof(int32_t);
  return bytes;
}

}  // namespace orvelle::db
