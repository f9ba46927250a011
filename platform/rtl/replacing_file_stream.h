// ReplacingFileStream: writes a new version of a file so that the old one is never harmed by a failed write.
//
// The bytes go to a temporary file created exclusively in the target's folder (".<name>.<random>.tmp", mode of an
// existing target, else 0666 less the umask). Commit() syncs it and renames it over the target in one step; a
// stream destroyed without Commit() removes the temporary file, so a failed write leaves no partial file and an
// existing target byte for byte as it was. Documents the program rewrites whole (export files, saved XML) are
// written this way.
//
// As an open for writing would, the stream refuses a target that is read-only (no write permission bits, or none
// for this process) and writes through a symbolic link: the file the link names is replaced, the link stays.
//
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace orvelle::rtl {

class ReplacingFileStream : public Stream {
 public:
  // Creates the temporary file for `target`. Raises EFCreateError ("Cannot create file "<target>". <reason>"),
  // also for a read-only target or a target that is a folder.
  // REQUIRES: the target's folder exists.
  explicit ReplacingFileStream(std::string target);
  // Removes the temporary file unless Commit() succeeded.
  ~ReplacingFileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Returns the number of bytes written (fewer when the file system fails or is full).
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override;

  // Syncs and closes the temporary file and renames it over the target. Raises EWriteError / EFCreateError; the
  // target is unchanged then. REQUIRES: not committed yet.
  void Commit();

  const std::string& Target() const { return target_; }
  const std::string& TemporaryName() const { return temp_name_; }

 private:
  std::string target_;     // The file to replace.
  std::string temp_name_;  // The temporary file in the same folder.
  int fd_ = -1;            // Owned descriptor of the temporary file; -1 after Commit.
  bool committed_ = false;
};

}  // namespace orvelle::rtl
