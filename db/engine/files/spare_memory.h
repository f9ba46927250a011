// Spare memory: rooms of the block cache that finished transactions and flushes gave up, kept by the process for the
// ones after them: the chunks of old block images (block_images.h), and byte rooms (the disk forms of index pages,
// a flush's write area: buffered_file.h).
//
// A big transaction fills hundreds of image chunks with the old bytes of the blocks it changes, its commit gives
// each index page it writes a disk form, and its flush encodes runs of blocks into a write area; then all of that is
// freed. The allocator gives such memory back to the system (the free end of its heap by itself, and all its free
// pages after a large cache was freed: freed_memory.h), so each big transaction took it as fresh memory again, a
// page fault for every page of it. Up to kMostSpareImageChunkBytes of chunks and kMostSpareRoomBytes of rooms stay
// here instead, whichever file gave them, and a file takes one before it allocates.
//
// Thread-safe: the files of tables used by several threads give and take under one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvelle::db {

// The bytes of spare image chunks the process keeps at most: the images one big transaction keeps of two files.
inline constexpr std::size_t kMostSpareImageChunkBytes = std::size_t{1} << 20;
// The bytes of spare rooms (their capacities) the process keeps at most: the disk forms one file keeps.
inline constexpr std::size_t kMostSpareRoomBytes = std::size_t{1} << 20;
// A room smaller than this is not kept: the smallest disk form (an index page of a KiB).
inline constexpr std::size_t kLeastSpareRoomBytes = std::size_t{1} << 10;

// A spare chunk of `bytes` bytes, its content unspecified, or null when none of that size is kept.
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

}  // namespace orvelle::db
