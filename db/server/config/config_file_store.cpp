// Reading and replacing the configuration file through the operating-system layer.
#include "db/server/config/config_file_store.h"

#include <algorithm>
#include <cerrno>

#include "db/lib/os/error_mapping.h"
#include "db/lib/os/os_layer.h"
#include "db/lib/os/os_misc.h"
#include "db/lib/os/path_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kFileExtension = ".scf";
constexpr std::string_view kBackupExtension = ".scb";
constexpr int32_t kChunk = 1 << 20;

// Closes a handle of the layer when it goes out of scope.
class TScopedHandle {
 public:
  TScopedHandle(TZODAVEOSLayer& os, TZODAVEFileHandle handle) : os_(os), handle_(handle) {}
  ~TScopedHandle() { Close(); }
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;
  TZODAVEFileHandle get() const { return handle_; }
  bool Close() {
    if (handle_ == kInvalidFileHandle) return true;
    const bool ok = os_.CloseDiskFile(handle_);
    handle_ = kInvalidFileHandle;
    return ok;
  }

 private:
  TZODAVEOSLayer& os_;         // The layer that opened it (borrowed).
  TZODAVEFileHandle handle_;   // kInvalidFileHandle once closed.
};

bool EndsWithExtension(std::string_view name, std::string_view extension) {
  return name.size() >= extension.size() && rtl::SameText(name.substr(name.size() - extension.size()), extension);
}

}  // namespace

std::string TZODAVEConfigFileStore::BackupName() const {
  if (EndsWithExtension(file_name_, kFileExtension))
    return file_name_.substr(0, file_name_.size() - kFileExtension.size()) + std::string(kBackupExtension);
  return file_name_ + std::string(kBackupExtension);
}

std::string TZODAVEConfigFileStore::Folder() const {
  const size_t slash = file_name_.rfind(kPathDelimiter);
  return slash == std::string::npos ? std::string("./") : file_name_.substr(0, slash + 1);
}

void TZODAVEConfigFileStore::Fail(const std::string& what, const std::string& path) const {
  const int error = LastOSError();
  std::string message = what + " \"" + path + "\"";
  if (error != 0) message += ": " + SystemErrorMessage(error);
  throw EZODAVEConfigStoreError(message);
}

TZODAVEConfigSource TZODAVEConfigFileStore::ReadNewest(std::vector<uint8_t>& bytes, std::string& path,
                                                       int64_t max_size) {
  TZODAVEConfigSource source = TZODAVEConfigSource::kFile;
  path = file_name_;
  if (!os_layer_.DiskFileExists(path)) {
    path = BackupName();
    if (!os_layer_.DiskFileExists(path)) return TZODAVEConfigSource::kNone;
    source = TZODAVEConfigSource::kBackup;
  }
  TScopedHandle file(os_layer_, os_layer_.OpenDiskFile(path, /*read_only=*/true, /*exclusive=*/false,
                                                       /*temporary=*/false, /*hidden=*/false));
  if (file.get() == kInvalidFileHandle) Fail("Cannot open", path);
  const int64_t size = os_layer_.DiskFileSize(file.get());
  if (size < 0) Fail("Cannot read", path);
  if (size > max_size) {
    SetLastOSError(EFBIG);
    Fail("Cannot read", path);
  }
  bytes.assign(static_cast<size_t>(size), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const auto want = static_cast<int32_t>(std::min<size_t>(kChunk, bytes.size() - done));
    const int32_t got = os_layer_.ReadDiskFile(file.get(), bytes.data() + done, want);
    if (got < 0) Fail("Cannot read", path);
    if (got == 0) break;  // Shorter than its size said: what was read is what there is.
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return source;
}

void TZODAVEConfigFileStore::WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  TScopedHandle file(os_layer_, os_layer_.CreatePrivateDiskFile(path));
  if (file.get() == kInvalidFileHandle) Fail("Cannot create", path);
  size_t done = 0;
  while (done < bytes.size()) {
    const auto want = static_cast<int32_t>(std::min<size_t>(kChunk, bytes.size() - done));
    const int32_t wrote = os_layer_.WriteDiskFile(file.get(), bytes.data() + done, want);
    if (wrote <= 0) Fail("Cannot write", path);
    done += static_cast<size_t>(wrote);
  }
  if (!os_layer_.FlushDiskFile(file.get())) Fail("Cannot write", path);
  if (!file.Close()) Fail("Cannot write", path);
}

void TZODAVEConfigFileStore::PutInPlace(const std::string& temporary) {
  const std::string backup = BackupName();
  if (!os_layer_.DiskFileExists(file_name_)) {
    if (!os_layer_.RenameDiskFile(temporary, file_name_)) Fail("Cannot rename", temporary);
    return;
  }
  if (os_layer_.ExchangeDiskFiles(temporary, file_name_)) {
    // The temporary name now holds the old content: it becomes the backup.
    if (os_layer_.DiskFileExists(backup) && !os_layer_.DeleteDiskFile(backup)) Fail("Cannot delete", backup);
    if (!os_layer_.RenameDiskFile(temporary, backup)) Fail("Cannot rename", temporary);
    return;
  }
  const int error = LastOSError();
  if (error != EINVAL && error != ENOSYS) Fail("Cannot replace", file_name_);
  // No atomic exchange here: the old content moves to the backup's name first.
  if (os_layer_.DiskFileExists(backup) && !os_layer_.DeleteDiskFile(backup)) Fail("Cannot delete", backup);
  if (!os_layer_.RenameDiskFile(file_name_, backup)) Fail("Cannot rename", file_name_);
  if (!os_layer_.RenameDiskFile(temporary, file_name_)) Fail("Cannot rename", temporary);
}

void TZODAVEConfigFileStore::Replace(const std::vector<uint8_t>& bytes) {
  const std::string temporary = TemporaryName();
  if (os_layer_.DiskFileExists(temporary) && !os_layer_.DeleteDiskFile(temporary)) Fail("Cannot delete", temporary);
  try {
    WriteNewFile(temporary, bytes);
    PutInPlace(temporary);
    if (!os_layer_.FlushDirectory(Folder())) Fail("Cannot sync the folder", Folder());
  } catch (...) {
    if (os_layer_.DiskFileExists(temporary)) (void)os_layer_.DeleteDiskFile(temporary);
    throw;
  }
}

std::string TZODAVEConfigFileStore::KeepUnreadable(const std::string& path) {
  std::string kept = path + ".unreadable";
  for (int n = 1; os_layer_.DiskFileExists(kept) && n < 1000; ++n) kept = path + ".unreadable." + std::to_string(n);
  return os_layer_.RenameDiskFile(path, kept) ? kept : std::string();
}

}  // namespace orvelle::db
