// TZODAVEFrameReader: reads the parameters of a received message in order, bounded by the message and by each
// destination.
//
// A parameter is an int32 length n followed by n bytes (message_header.h). Every read first checks that the 4 length
// bytes and then the n bytes lie inside the parameter area; a read past its end, a negative length, and a parameter
// longer than the destination it is read into raise engine error 15002 (ZODAVE_UNCOMPRESS). After a raise the read
// position stays after the length when the length was readable. A parameter shorter than its destination fills the
// start of the zeroed destination. Typed values are little-endian.
//
// The reader borrows the parameter bytes: they must stay unchanged while it reads them. Thread safety: one reader
// belongs to one thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/lib/base/little_endian.h"

namespace orvelle::db {

class TZODAVEEngineManager;

class TZODAVEFrameReader {
 public:
  // Raises its errors through `engine` (borrowed; outlives the reader). Reads nothing until Reset.
  explicit TZODAVEFrameReader(TZODAVEEngineManager& engine) : engine_(engine) {}

  // Reads the `size` parameter bytes at `params` from their start. REQUIRES: size >= 0.
  void Reset(const uint8_t* params, int32_t size) noexcept;

  // Copies the next parameter into the dest_size bytes at dest (zeroed first); returns its length.
  int32_t Unpack(void* dest, size_t dest_size);
  // The next parameter as a string of its length; returns the length.
  int32_t UnpackString(std::string& text);
  // Steps over the next parameter; returns its length.
  int32_t SkipUnpack();
  // The next parameter as a value of type T (at most sizeof(T) bytes, the missing high bytes zero).
  template <std::integral T>
  T UnpackValue() {
    uint8_t bytes[sizeof(T)];
    Unpack(bytes, sizeof bytes);
    return GetLittleEndian<T>(bytes);
  }
  double UnpackDouble();

  // Bytes not yet read; the read position inside the parameter area.
  int32_t Remaining() const noexcept { return size_ - pos_; }
  int32_t Position() const noexcept { return pos_; }
  // The bytes not yet read (borrowed as the reader borrows them).
  const uint8_t* RemainingData() const noexcept { return params_ + pos_; }

 private:
  // Reads the next length and checks it and its bytes against the area and `room`; returns it. Raises 15002.
  int32_t NextLength(size_t room);
  [[noreturn]] void RaiseOverrun();

  TZODAVEEngineManager& engine_;    // Raises 15002 (borrowed).
  const uint8_t* params_ = nullptr; // The parameter area (borrowed).
  int32_t size_ = 0;                // Its bytes.
  int32_t pos_ = 0;                 // Next read position.
};

}  // namespace orvelle::db
