/*
 * Moves bytes between callers and either a string in memory or a system file descriptor, behind
 * one set of position-based calls. The exact-count, string and copy helpers of the base class are
 * loops over the virtual Read and Write, so a new kind of stream has to supply only those two and
 * Seek. The memory form keeps its own position and may let it lie past the end, while the file
 * form leaves the position to the kernel. Loading and saving a memory stream by path runs through
 * the same helpers with a short-lived file stream.
 */
#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {
namespace {

// The largest piece CopyFrom holds at once: 150000 bytes travel as 65536, 65536 and 18928.
constexpr std::int64_t kCopyBufferSize = 64 * 1024;

[[noreturn]] void RaiseInvalidPosition() { throw EStreamError("Invalid stream position"); }

// target = base + offset, or an error when it leaves the range 0..int64 max.
std::int64_t SeekTarget(std::int64_t base, std::int64_t offset) {
  // The builtin reports overflow instead of wrapping. From base 10, offset -4 gives 6, while -11
  // gives -1 and raises. Callers assign the result only after the return, so a refused seek leaves
  // their position alone.
  std::int64_t target;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) RaiseInvalidPosition();
  return target;
}

}  // namespace

// ---- Stream ---------------------------------------------------------------------------------------------------

std::int64_t Stream::Size() {
  // The position is remembered and restored because ReadBytes asks for the size in the middle of
  // reading. Both the memory and the file form override this without moving at all.
  const std::int64_t position = Seek(0, SeekOrigin::Current);
  const std::int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Beginning);
  return size;
}

void Stream::SetSize(std::int64_t) { throw EStreamError("Stream does not support changing its size"); }

void Stream::ReadBuffer(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = Read(static_cast<char*>(buffer) + done, count - done);
    // Zero means the end came too early. Treating it as an error also keeps the loop from running
    // forever.
    if (n <= 0) throw EReadError("Stream read error");
    done += n;
  }
}

void Stream::WriteBuffer(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = Write(static_cast<const char*>(buffer) + done, count - done);
    // A Write that accepts nothing would never finish the loop, so it counts as a failure; a
    // merely short count is continued from where it stopped.
    if (n <= 0) throw EWriteError("Stream write error");
    done += n;
  }
}

std::string Stream::ReadBytes(std::int64_t count) {
  std::string out;
  if (count <= 0) return out;
  // Never allocate more than the stream can still deliver: a count from a file is not trusted.
  const std::int64_t left = std::max<std::int64_t>(0, Size() - Position());
  // With 300 bytes left, a count of 1000 allocates 300. A position beyond the end makes the
  // difference negative, which the max above turns into 0.
  out.resize(static_cast<std::size_t>(std::min(count, left)));
  std::int64_t done = 0;
  while (done < static_cast<std::int64_t>(out.size())) {
    const std::int64_t n = Read(out.data() + done, static_cast<std::int64_t>(out.size()) - done);
    if (n <= 0) break;
    done += n;
  }
  // Cuts the string to what really arrived, for instance when a file shrank after its size was
  // read; otherwise zero bytes would pass as content.
  out.resize(static_cast<std::size_t>(done));
  return out;
}

std::int64_t Stream::CopyFrom(Stream& source, std::int64_t count) {
  // The size replaces the count here, so an empty source leaves 0, skips the loop and returns 0.
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::string buffer(static_cast<std::size_t>(std::min(count, kCopyBufferSize)), '\0');
  std::int64_t left = count;
  while (left > 0) {
    const std::int64_t n = std::min(left, kCopyBufferSize);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- MemoryStream ---------------------------------------------------------------------------------------------

MemoryStream::MemoryStream(std::string_view bytes) : data_(bytes) {}

// Only ever grows: a smaller size returns at once, and cutting is left to SetSize. The limit is
// checked before the allocation, and both ways the string can refuse to grow are turned into the
// same EStreamError.
void MemoryStream::EnsureSize(std::int64_t size) {
  if (size <= static_cast<std::int64_t>(data_.size())) return;
  if (size > kMaxSize) throw EStreamError("Out of memory while expanding memory stream");
  try {
    data_.resize(static_cast<std::size_t>(size), '\0');
  } catch (const std::bad_alloc&) {
    throw EStreamError("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
}

std::int64_t MemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t size = Size();
  // The position may lie past the end after a Seek, which would make the remaining length below
  // negative.
  if (count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t MemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t end;
  // The end is checked before any byte changes, so an overflowing or oversized write leaves
  // content and position as they were.
  if (__builtin_add_overflow(position_, count, &end)) RaiseInvalidPosition();
  if (end > kMaxSize) throw EStreamError("Out of memory while expanding memory stream");
  EnsureSize(position_);  // A position beyond the end leaves a zero-filled gap.
  const auto* bytes = static_cast<const char*>(buffer);
  const auto at = static_cast<std::size_t>(position_);
  // EnsureSize has made the data reach at least to the position, so the subtraction cannot wrap.
  // With 10 bytes, position 8 and count 5, this gives 2 bytes to overwrite; the other 3 are
  // appended, and size and position both become 13.
  const std::size_t overwrite = std::min(data_.size() - at, static_cast<std::size_t>(count));
  std::memcpy(data_.data() + at, bytes, overwrite);
  try {
    // What lies beyond the old end is appended, so the new bytes are written once and not zero-filled first.
    data_.append(bytes + overwrite, static_cast<std::size_t>(count) - overwrite);
  } catch (const std::bad_alloc&) {
    throw EStreamError("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
  position_ = end;
  return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Beginning:
      position_ = SeekTarget(0, offset);
      break;
    case SeekOrigin::Current:
      position_ = SeekTarget(position_, offset);
      break;
    case SeekOrigin::End:
      position_ = SeekTarget(Size(), offset);
      break;
  }
  return position_;
}

void MemoryStream::SetSize(std::int64_t new_size) {
  if (new_size < 0) throw EStreamError("Invalid stream size");
  if (new_size > Size()) {
    EnsureSize(new_size);
  } else {
    data_.resize(static_cast<std::size_t>(new_size));
  }
  // This applies to growing as well: with 10 bytes and the position at 20, a new size of 15 moves
  // the position to 15.
  if (position_ > new_size) position_ = new_size;
}

void MemoryStream::Clear() {
  data_.clear();
  // clear() alone keeps the capacity; this asks the string to give the memory back.
  data_.shrink_to_fit();
  position_ = 0;
}

void MemoryStream::LoadFromStream(Stream& source) {
  source.SetPosition(0);
  const std::int64_t size = source.Size();
  // The bytes are gathered in a local string and moved in at the end, so a source that fails while
  // being read leaves the old content and position intact.
  std::string bytes;
  if (size > kMaxSize) throw EStreamError("Out of memory while expanding memory stream");
  bytes.resize(static_cast<std::size_t>(size));
  source.ReadBuffer(bytes.data(), size);
  data_ = std::move(bytes);
  position_ = 0;
}

void MemoryStream::LoadFromFile(const std::string& path) {
  FileStream file(path, FileMode::OpenRead);
  LoadFromStream(file);
}

void MemoryStream::SaveToStream(Stream& target) const {
  target.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void MemoryStream::SaveToFile(const std::string& path) const {
  FileStream file(path, FileMode::Create);
  SaveToStream(file);
}

// ---- StringStream ---------------------------------------------------------------------------------------------

std::string StringStream::ReadString(std::int64_t count) {
  // ReadBytes takes a negative count as nothing to read, so "to the end" has to be passed as the
  // largest count, which it then limits to the bytes left.
  if (count < 0) count = std::numeric_limits<std::int64_t>::max();
  return ReadBytes(count);
}

// ---- FileStream -----------------------------------------------------------------------------------------------

FileStream::FileStream(std::string path, FileMode mode, mode_t permissions) : path_(std::move(path)) {
  // The switch adds the access mode to the close-on-exec flag. Only Create carries O_CREAT, so the
  // permissions have no effect in the other modes.
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case FileMode::OpenRead:
      flags |= O_RDONLY;
      break;
    case FileMode::OpenWrite:
      flags |= O_WRONLY;
      break;
    case FileMode::OpenReadWrite:
      flags |= O_RDWR;
      break;
  }
  do {
    fd_ = ::open(path_.c_str(), flags, permissions);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    // Fetched before the longer message is put together, since building strings may change errno.
    const std::string message = SystemErrorMessage(errno);
    if (mode == FileMode::Create) throw EFCreateError("Cannot create file \"" + path_ + "\". " + message);
    throw EFOpenError("Cannot open file \"" + path_ + "\". " + message);
  }
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t FileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // Keeps the request within what the signed return type can express. One call may still deliver
  // less than asked; ReadBuffer is the form that insists on the full count.
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, std::numeric_limits<ssize_t>::max()));
  ssize_t r;
  do {
    r = ::read(fd_, buffer, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    const int error = errno;
    throw EReadError("Stream read error: \"" + path_ + "\". " + SystemErrorMessage(error));
  }
  return r;
}

std::int64_t FileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count, std::numeric_limits<ssize_t>::max()));
  ssize_t r;
  do {
    // Only an interruption is retried here. A partial write is returned as it is, and WriteBuffer
    // carries on with the rest.
    r = ::write(fd_, buffer, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    const int error = errno;
    throw EWriteError("Stream write error: \"" + path_ + "\". " + SystemErrorMessage(error));
  }
  return r;
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case SeekOrigin::Beginning:
      whence = SEEK_SET;
      break;
    case SeekOrigin::Current:
      whence = SEEK_CUR;
      break;
    case SeekOrigin::End:
      whence = SEEK_END;
      break;
  }
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) {
    // lseek reports a negative target as EINVAL, which gets the same message as in a memory
    // stream. Other errors, such as a pipe that cannot seek, name the file.
    if (errno == EINVAL) RaiseInvalidPosition();
    throw EStreamError("Cannot seek in file \"" + path_ + "\". " + SystemErrorMessage(errno));
  }
  return r;
}

std::int64_t FileStream::Size() {
  // fstat leaves the file position alone, unlike the seeking default in the base class.
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw EStreamError("Cannot read the size of \"" + path_ + "\". " + SystemErrorMessage(errno));
  return st.st_size;
}

void FileStream::SetSize(std::int64_t new_size) {
  if (new_size < 0) throw EStreamError("Invalid stream size");
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(new_size));
  } while (r != 0 && errno == EINTR);
  if (r != 0) throw EStreamError("Cannot change the size of \"" + path_ + "\". " + SystemErrorMessage(errno));
  // ftruncate does not touch the file position, so it is pulled back here: cutting to 40 bytes
  // with the position at 100 leaves it at 40.
  if (Position() > new_size) Seek(new_size, SeekOrigin::Beginning);
}

void FileStream::Flush() {
  // Waits for the data and for the metadata needed to read it back, such as a changed size, but
  // not for timestamps.
  if (::fdatasync(fd_) != 0) {
    throw EWriteError("Cannot flush file \"" + path_ + "\". " + SystemErrorMessage(errno));
  }
}

}  // namespace orvelle::rtl
