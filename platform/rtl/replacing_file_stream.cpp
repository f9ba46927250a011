/*
 * Gathers new content in a hidden file beside the target and puts it in the target's place with a
 * single rename. The constructor settles which file is meant, refuses unsuitable targets and opens
 * the temporary file; reading, writing and seeking then work on that descriptor alone. Write
 * reports trouble only by a short count, so a caller has to compare it before calling Commit.
 * Commit ends the writing, and the destructor uses the descriptor and the committed flag to decide
 * what is left to clear up.
 */
#include "platform/rtl/replacing_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/rtl/exceptions.h"

namespace orvelle::rtl {

namespace {

// "a.xml" gives "." and "/a.xml" gives "/", so the result can be opened as a folder in both cases.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ReplacingFileStream::ReplacingFileStream(std::string target) : target_(std::move(target)) {
  // A text ending in a slash, such as "out/", has an empty base name and is refused like an empty
  // one, before anything is created.
  if (target_.empty() || BaseOf(target_).empty()) {
    throw EFCreateError("Cannot create file \"" + target_ + "\". " + SystemErrorMessage(ENOENT));
  }
  mode_t mode = 0666;
  struct stat st {};
  if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link is written through, as an open for writing would: the file it names is the one replaced.
    if (char* resolved = ::realpath(target_.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
    }
  }
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      throw EFCreateError("Cannot create file \"" + target_ + "\". " + SystemErrorMessage(EISDIR));
    }
    // A file its owner made read-only (no write permission for anyone, or none for this process) is refused as
    // an open for writing would refuse it; the rename must not get round that.
    if ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) {
      throw EFCreateError("Cannot create file \"" + target_ + "\". " + SystemErrorMessage(EACCES));
    }
    mode = st.st_mode & 07777;
  }
  // The temporary file must share the target's folder because rename cannot cross file systems.
  const std::string folder = FolderOf(target_);
  std::random_device random;
  int error = 0;
  // O_EXCL makes open fail with EEXIST instead of reusing a file, and only that error is worth
  // another number. Anything else, such as a missing folder, ends the loop at once.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_name_ = folder + "/." + BaseOf(target_) + "." + std::to_string(random() % 1000000) + ".tmp";
    fd_ = ::open(temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    error = errno;
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) throw EFCreateError("Cannot create file \"" + target_ + "\". " + SystemErrorMessage(error));
}

ReplacingFileStream::~ReplacingFileStream() {
  if (fd_ >= 0) ::close(fd_);
  // Tested apart from fd_, because a Commit that failed in its rename has closed the descriptor
  // but left the temporary file behind.
  if (!committed_) ::unlink(temp_name_.c_str());
}

std::int64_t ReplacingFileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || fd_ < 0) return 0;
  const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(count));
  return n < 0 ? 0 : n;
}

std::int64_t ReplacingFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || fd_ < 0) return 0;
  const auto* p = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  // The system may take only part of a block, so the rest is offered again from where it stopped.
  // An interrupted call is repeated; other errors end the loop with the count so far.
  while (done < count) {
    const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t ReplacingFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                          : SEEK_END;
  const off_t pos = fd_ < 0 ? -1 : ::lseek(fd_, offset, whence);
  if (pos < 0) throw EStreamError("Stream seek error: \"" + target_ + "\". " + SystemErrorMessage(errno));
  return pos;
}

std::int64_t ReplacingFileStream::Size() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

void ReplacingFileStream::Commit() {
  if (committed_ || fd_ < 0) return;
  // The data must reach the device before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fdatasync(fd_) != 0) {
    throw EWriteError("Stream write error: \"" + target_ + "\". " + SystemErrorMessage(errno));
  }
  // Cleared before close, so that the destructor does not close the same number again when a later
  // step throws.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw EWriteError("Stream write error: \"" + target_ + "\". " + SystemErrorMessage(errno));
  if (::rename(temp_name_.c_str(), target_.c_str()) != 0) {
    throw EFCreateError("Cannot create file \"" + target_ + "\". " + SystemErrorMessage(errno));
  }
  committed_ = true;
  // Syncing the folder makes the rename itself durable. Its result is ignored, since the target
  // has already been replaced.
  const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace orvelle::rtl
