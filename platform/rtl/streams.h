// Byte streams: the abstract Stream and its memory, file and string forms.
//
// A stream is a sequence of bytes with a current position. Positions and sizes are int64 byte counts. Reading at or
// past the end reads nothing; writing past the end extends the stream (a gap reads as zero bytes in memory streams,
// as holes in files). A position is never negative: a seek that would go before the start raises EStreamError and
// leaves the position where it was.
//
// Thread safety: a stream object is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle::rtl {

enum class SeekOrigin {
  Beginning,  // offset from the start
  Current,    // offset from the current position
  End,        // offset from the end (usually 0 or negative)
};

class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  // Reads up to `count` bytes at the position into `buffer` and advances by the number read, which it returns
  // (0 at the end; less than count near the end). A count <= 0 reads nothing.
  // REQUIRES: buffer holds count bytes.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes `count` bytes at the position, advances past them and returns the number written (count unless the
  // medium fails or is full). A count <= 0 writes nothing.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position and returns the new one. Raises EStreamError when the target would be negative or the stream
  // cannot seek.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;

  // The number of bytes of the stream. The default seeks to the end and back.
  virtual std::int64_t Size();
  // Makes the stream `new_size` bytes long (cutting or extending with zero bytes); the position is kept, but moved
  // back to the new end when it lay beyond it. Raises EStreamError on failure; the base raises it always.
  virtual void SetSize(std::int64_t new_size);

  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Beginning); }

  // Reads exactly `count` bytes or raises EReadError ("Stream read error"); bytes read before the error are consumed.
  void ReadBuffer(void* buffer, std::int64_t count);
  // Writes exactly `count` bytes or raises EWriteError ("Stream write error").
  void WriteBuffer(const void* buffer, std::int64_t count);
  // WriteBuffer of the bytes of `bytes`.
  void WriteBytes(std::string_view bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
  // Reads up to `count` bytes at the position into a string: at most Size() - Position(), so a count taken from
  // a file never allocates more than the stream holds.
  std::string ReadBytes(std::int64_t count);

  // Copies `count` bytes from the current position of `source` to this stream (ReadBuffer/WriteBuffer in pieces,
  // so a short source raises EReadError). A count <= 0 copies the whole of `source` from its start. Returns the
  // number of bytes copied.
  std::int64_t CopyFrom(Stream& source, std::int64_t count);
};

// A stream held in memory. Memory() stays valid until the next call that changes the size.
class MemoryStream : public Stream {
 public:
  // The largest size a memory stream accepts; growing beyond raises EStreamError.
  static constexpr std::int64_t kMaxSize = std::int64_t{1} << 40;

  MemoryStream() = default;
  // A stream holding a copy of `bytes`, position 0.
  explicit MemoryStream(std::string_view bytes);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t new_size) override;

  // The bytes of the stream (Size() of them).
  char* Memory() { return data_.data(); }
  const char* Memory() const { return data_.data(); }
  std::string_view Bytes() const { return data_; }

  // Empties the stream: size and position 0.
  void Clear();
  // Replaces the content with the whole of `source` (from its start); position 0.
  void LoadFromStream(Stream& source);
  // Replaces the content with the file's bytes; position 0. Raises EFOpenError when the file cannot be opened.
  void LoadFromFile(const std::string& path);
  // Writes the whole content (from its start, whatever the position) to `target` at its position.
  void SaveToStream(Stream& target) const;
  // Creates (or truncates) the file and writes the whole content to it. Raises EFCreateError / EWriteError.
  void SaveToFile(const std::string& path) const;

 private:
  void EnsureSize(std::int64_t size);  // grows data_ to `size` bytes (zero-filled); raises EStreamError

  std::string data_;          // The bytes of the stream.
  std::int64_t position_ = 0; // May lie beyond the end; a Write there fills the gap with zero bytes.
};

// A memory stream over text: the same bytes, read and written as a string.
class StringStream : public MemoryStream {
 public:
  StringStream() = default;
  // A stream holding `text`, position 0.
  explicit StringStream(std::string_view text) : MemoryStream(text) {}

  // The whole content.
  std::string DataString() const { return std::string(Bytes()); }
  // Reads up to `count` bytes from the position as text (fewer near the end); a count < 0 reads to the end.
  std::string ReadString(std::int64_t count);
  // Writes `text` at the position.
  void WriteString(std::string_view text) { WriteBytes(text); }
};

// How FileStream opens its file.
enum class FileMode {
  Create,         // create the file, or truncate an existing one to 0 bytes; read-write
  OpenRead,       // open an existing file for reading
  OpenWrite,      // open an existing file for writing (not truncated)
  OpenReadWrite,  // open an existing file for reading and writing (not truncated)
};

// A stream over an operating-system file. The descriptor is opened with O_CLOEXEC and closed by the destructor.
class FileStream : public Stream {
 public:
  // Opens `path`. With FileMode::Create a new file gets `permissions` (less the umask); an existing file is
  // truncated and keeps its mode. Raises EFCreateError (Create) or EFOpenError (the open modes) with the path and
  // the system's message: "Cannot create file "<path>". <message>" / "Cannot open file "<path>". <message>".
  FileStream(std::string path, FileMode mode, mode_t permissions = 0666);
  ~FileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override;
  // ftruncate; raises EStreamError with the system's message on failure.
  void SetSize(std::int64_t new_size) override;

  // Flushes the file's data to the storage device (fdatasync); raises EWriteError on failure.
  void Flush();
  const std::string& FileName() const { return path_; }
  // The open descriptor, borrowed: it stays owned by the stream.
  int Handle() const { return fd_; }

 private:
  std::string path_;  // The path as given.
  int fd_ = -1;       // Owned descriptor.
};

}  // namespace orvelle::rtl
