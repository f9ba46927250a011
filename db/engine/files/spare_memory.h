// Spare memory: rooms of the block cache that finished transactions and flushes gave up, kept by the process for the
// ones after them: the chunks of old block images and the table of their numbers (block_images.h), and byte rooms
// (the disk forms of index pages, a flush's write area: buffered_file.h).
//
// A big transaction fills hundreds of image chunks with the old bytes of the blocks it changes, its commit gives
// each index page it writes a disk form, and its flush encodes runs of blocks into a write area; then all of that is
// freed. The allocator gives such memory back to the system (the free end of its heap by itself, and all its free
// pages after a large cache was freed: freed_memory.h), so each big transaction took it as fresh memory again, a
// page fault for every page of it. Up to kMostSpareImageChunkBytes of chunks and kMostSpareRoomBytes of rooms stay
// here instead, whichever file gave them, and a file takes one before it allocates. The table of numbers a big
// transaction's images grew (doubling from a few dozen entries to thousands, each doubling written afresh) is kept
// whole, the largest one given up to kMostSpareTableBytes, for the next store that grows past a few pages.
//
// Thread-safe: the files of tables used by several threads give and take under one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvelle::db {

// The bytes of spare image chunks the process keeps at most: the images one big transaction keeps of two files.
inline constexpr std::size_t kMostSpareImageChunkBytes = std::size_t{1} << 20;
// The bytes of spare rooms (their capacities) the process keeps at most: the disk forms one file keeps.
inline constexpr std::size_t kMostSpareRoomBytes = std::size_t{1} << 20;
// A room smaller than this is not kept: the smallest disk form (an index page of a KiB).
inline constexpr std::size_t kLeastSpareRoomBytes = std::size_t{1} << 10;

// A spare chunk of `bytes` bytes, its content unspecified, or null when none of that size is kept: then the spare
// rooms given first, as many bytes of them as the chunk, are freed, for the allocator to make the chunk of them.
std::unique_ptr<uint8_t[]> TakeSpareImageChunk(std::size_t bytes) noexcept;
// Keeps `chunk`, of `bytes` bytes, for a later TakeSpareImageChunk while the spare chunks stay within
// kMostSpareImageChunkBytes; frees it otherwise.
void GiveSpareImageChunk(std::unique_ptr<uint8_t[]> chunk, std::size_t bytes) noexcept;
// The bytes of the spare chunks kept now (for tests).
std::size_t SpareImageChunkBytes() noexcept;

// A spare room with a capacity of at least `least` and at most `most` bytes, empty (size 0), or an empty vector
// without capacity when none is kept.
std::vector<uint8_t> TakeSpareRoom(std::size_t least, std::size_t most) noexcept;
// Keeps `room` (emptied) for a later TakeSpareRoom while the spare rooms' capacities stay within kMostSpareRoomBytes;
// frees it otherwise, and so a room of less than kLeastSpareRoomBytes (the allocator reuses small blocks by itself).
void GiveSpareRoom(std::vector<uint8_t>&& room) noexcept;
// The capacities of the spare rooms kept now (for tests).
std::size_t SpareRoomBytes() noexcept;

// The bytes of the spare table kept at most: the numbers of the most images a file keeps of its smallest blocks.
inline constexpr std::size_t kMostSpareTableBytes = std::size_t{128} << 10;

// The spare table of entries of type Entry, of `least` to `most` entries, every entry value-initialized (Entry{}),
// or an empty vector when none of such a size is kept. One table of each Entry type is kept at most.
template <typename Entry>
std::vector<Entry> TakeSpareTable(std::size_t least, std::size_t most) noexcept;
// Keeps `table`, whose entries the caller has set to Entry{}, for a later TakeSpareTable when it is larger than the
// one of its type kept now and within kMostSpareTableBytes (the smaller one is freed); frees it otherwise.
template <typename Entry>
void GiveSpareTable(std::vector<Entry>&& table) noexcept;
// The bytes of the spare tables kept now (for tests).
std::size_t SpareTableBytes() noexcept;

namespace spare_tables {

// The lock of every type's spare table, and the count of their bytes it guards.
std::mutex& Mutex() noexcept;
std::size_t& Bytes() noexcept;

// Never destroyed, as the other spare memory (files may give their tables after static destruction began).
template <typename Entry>
std::vector<Entry>& Kept() noexcept {
  static auto* const kept = new std::vector<Entry>;
  return *kept;
}

}  // namespace spare_tables

template <typename Entry>
std::vector<Entry> TakeSpareTable(std::size_t least, std::size_t most) noexcept {
  const std::lock_guard<std::mutex> guard(spare_tables::Mutex());
  std::vector<Entry>& kept = spare_tables::Kept<Entry>();
  if (kept.empty() || kept.size() < least || kept.size() > most) return {};
  spare_tables::Bytes() -= kept.size() * sizeof(Entry);
  std::vector<Entry> table;
  table.swap(kept);
  return table;
}

template <typename Entry>
void GiveSpareTable(std::vector<Entry>&& table) noexcept {
  std::vector<Entry> given = std::move(table);
  if (given.empty() || given.size() * sizeof(Entry) > kMostSpareTableBytes) return;  // Freed on return.
  const std::lock_guard<std::mutex> guard(spare_tables::Mutex());
  std::vector<Entry>& kept = spare_tables::Kept<Entry>();
  if (given.size() <= kept.size()) return;  // The larger one stays; this one is freed on return.
  spare_tables::Bytes() += (given.size() - kept.size()) * sizeof(Entry);
  kept.swap(given);  // The smaller one, now in given, is freed on return.
}

}  // namespace orvelle::db
