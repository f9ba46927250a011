// Plain and compressed copies of whole files (layout in compressed_copy.h).
#include "db/engine/codec/compressed_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db {
namespace {

constexpr int32_t kTransferBytes = 65536;     // Source bytes per block or plain step.
constexpr int32_t kReadBufferBytes = 131072;  // The largest stored block a reader accepts.
constexpr int32_t kSignatureBytes = 16;
constexpr int32_t kHeaderBytes = kSignatureBytes + 1;  // Signature and level byte.
constexpr int32_t kLengthBytes = 4;

// Holds a file's section for a scope.
class FileSection {
 public:
  explicit FileSection(TZODAVEFile& file) : file_(file) { file_.LockFileSection(); }
  ~FileSection() { file_.UnlockFileSection(); }
  FileSection(const FileSection&) = delete;
  FileSection& operator=(const FileSection&) = delete;

 private:
  TZODAVEFile& file_;  // The file (borrowed).
};

// Closes a handle that a copy created or opened through the registry, at the end of its scope.
class RegistryHandle {
 public:
  RegistryHandle(TZODAVEEngineManager& engine, TZODAVEFile& file, TZODAVEFileStore store, int32_t handle)
      : engine_(engine), file_(file), store_(store), handle_(handle) {}
  ~RegistryHandle() { engine_.CloseFile(&file_, store_, handle_); }
  RegistryHandle(const RegistryHandle&) = delete;
  RegistryHandle& operator=(const RegistryHandle&) = delete;

 private:
  TZODAVEEngineManager& engine_;  // Owns the registry (borrowed).
  TZODAVEFile& file_;             // The registered file (borrowed).
  TZODAVEFileStore store_;        // Its registry.
  int32_t handle_;                // The handle to close.
};

// The progress reports of one copy.
class CopyProgress {
 public:
  CopyProgress(const TZODAVECopyFileEvent& on_copy_file, const std::string& file_name, uint16_t progress_percent)
      : on_copy_file_(on_copy_file), file_name_(file_name), progress_percent_(progress_percent) {}

  void Start() { Report(0); }
  void Step(int64_t done, int64_t total) {
    if (!on_copy_file_ || total <= 0) return;
    const int64_t percent = static_cast<int64_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    if (percent >= last_ + progress_percent_) {
      last_ = percent;
      Report(static_cast<uint16_t>(std::min<int64_t>(percent, UINT16_MAX)));
    }
  }
  void Finish() { Report(100); }

 private:
  void Report(uint16_t percent) const {
    if (on_copy_file_) on_copy_file_(file_name_, percent);
  }

  const TZODAVECopyFileEvent& on_copy_file_;  // The handler, possibly unassigned (borrowed).
  const std::string& file_name_;              // The name reported (borrowed).
  int64_t progress_percent_;                  // Points between two reports.
  int64_t last_ = 0;                          // The last value reported.
};

bool WriteAll(TZODAVEFile& file, int32_t handle, const uint8_t* bytes, int32_t count) {
  return count == 0 || file.Write(handle, bytes, count) == count;
}

// Writes the copy of the whole source at the target's position (the source's and target's sections are held).
int32_t WriteCopy(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle, TZODAVEFile& to_file,
                  int32_t to_handle, uint8_t compression, CopyProgress& progress) {
  progress.Start();
  if (compression > 0) {
    uint8_t header[kHeaderBytes];
    std::memcpy(header, CompressedCopySignature().data(), kSignatureBytes);
    header[kSignatureBytes] = compression;
    if (!WriteAll(to_file, to_handle, header, kHeaderBytes)) return -ZODAVE_WRITEERR;
  }
  const int64_t total = from_file.Seek(from_handle, 0, kSeekFromEnd);
  from_file.Seek(from_handle, 0, kSeekFromBeginning);
  std::vector<uint8_t> buffer(kTransferBytes);
  int64_t done = 0;
  for (;;) {
    const int32_t count = from_file.Read(from_handle, buffer.data(), kTransferBytes);
    if (count < 0) return -ZODAVE_READERR;
    if (count > 0) {
      if (compression > 0) {
        const std::vector<uint8_t> block = engine.Compress(buffer.data(), static_cast<uint32_t>(count), compression);
        // A block no reader would accept is never written.
        if (block.size() > static_cast<size_t>(kReadBufferBytes)) engine.RaiseError(ZODAVE_COMPRESS);
        uint8_t length[kLengthBytes];
        PutLittleEndian<int32_t>(length, static_cast<int32_t>(block.size()));
        if (!WriteAll(to_file, to_handle, length, kLengthBytes) ||
            !WriteAll(to_file, to_handle, block.data(), static_cast<int32_t>(block.size()))) {
          return -ZODAVE_WRITEERR;
        }
      } else if (!WriteAll(to_file, to_handle, buffer.data(), count)) {
        return -ZODAVE_WRITEERR;
      }
      done += count;
      progress.Step(done, total);
    }
    if (count < kTransferBytes) break;
  }
  progress.Finish();
  return 0;
}

// Reads the copy's header at the source's position: the level, 0 for a plain copy (the position then back where
// it was), or -1 when the signature is not followed by its level byte.
int32_t ReadCopyLevel(TZODAVEFile& from_file, int32_t from_handle) {
  const int64_t position = from_file.Seek(from_handle, 0, kSeekFromCurrent);
  uint8_t signature[kSignatureBytes];
  const int32_t count = from_file.Read(from_handle, signature, kSignatureBytes);
  if (count != kSignatureBytes ||
      std::memcmp(signature, CompressedCopySignature().data(), kSignatureBytes) != 0) {
    from_file.Seek(from_handle, position, kSeekFromBeginning);
    return 0;
  }
  uint8_t level = 0;
  return from_file.Read(from_handle, &level, 1) == 1 ? level : -1;
}

// Reads one stored block into `buffer` and inflates it: 0 with the bytes in `block`, or a negated error code.
// A clean end (nothing left to read, or a stored length of 0) gives 0 with `at_end` set.
int32_t ReadBlock(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle,
                  std::vector<uint8_t>& buffer, std::vector<uint8_t>& block, bool& at_end) {
  at_end = false;
  uint8_t length_bytes[kLengthBytes];
  const int32_t count = from_file.Read(from_handle, length_bytes, kLengthBytes);
  if (count < 0) return -ZODAVE_READERR;
  if (count == 0) {
    at_end = true;
    return 0;
  }
  if (count != kLengthBytes) return -ZODAVE_UNCOMPRESS;
  const int32_t length = GetLittleEndian<int32_t>(length_bytes);
  if (length == 0) {
    at_end = true;
    return 0;
  }
  if (length < 0 || length > kReadBufferBytes) return -ZODAVE_UNCOMPRESS;
  const int32_t got = from_file.Read(from_handle, buffer.data(), length);
  if (got < 0) return -ZODAVE_READERR;
  if (got != length) return -ZODAVE_UNCOMPRESS;
  block = engine.Decompress(buffer.data(), static_cast<uint32_t>(length), kTransferBytes);
  return 0;
}

// Reads a copy of `total` source bytes at the source's position and writes them over the target from its start
// (no target: only reads). The sections are held by the caller.
int32_t ReadSizedCopy(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle,
                      TZODAVEFile* to_file, int32_t to_handle, int64_t total, CopyProgress* progress) {
  const int32_t level = ReadCopyLevel(from_file, from_handle);
  if (level < 0) return -ZODAVE_UNCOMPRESS;
  if (to_file != nullptr) to_file->Seek(to_handle, 0, kSeekFromBeginning);
  std::vector<uint8_t> buffer(kReadBufferBytes);
  std::vector<uint8_t> block;
  int64_t done = 0;
  while (done < total) {
    const uint8_t* bytes = buffer.data();
    int32_t count = 0;
    if (level > 0) {
      bool at_end = false;
      const int32_t result = ReadBlock(engine, from_file, from_handle, buffer, block, at_end);
      if (result < 0) return result;
      if (at_end || static_cast<int64_t>(block.size()) > total - done) return -ZODAVE_UNCOMPRESS;
      bytes = block.data();
      count = static_cast<int32_t>(block.size());
    } else {
      const auto want = static_cast<int32_t>(std::min<int64_t>(total - done, kTransferBytes));
      count = from_file.Read(from_handle, buffer.data(), want);
      if (count < 1) return -ZODAVE_READERR;
    }
    if (to_file != nullptr && !WriteAll(*to_file, to_handle, bytes, count)) return -ZODAVE_WRITEERR;
    done += count;
    if (progress != nullptr) progress->Step(done, total);
  }
  return 0;
}

// Reads a copy that is a file of its own (the sections are held by the caller).
int32_t ReadWholeCopy(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle,
                      TZODAVEFile& to_file, int32_t to_handle, CopyProgress& progress) {
  int64_t total = from_file.GetFileSize();
  from_file.Seek(from_handle, 0, kSeekFromBeginning);
  const int32_t level = ReadCopyLevel(from_file, from_handle);
  if (level < 0) return -ZODAVE_UNCOMPRESS;
  if (from_file.Seek(from_handle, 0, kSeekFromCurrent) == kHeaderBytes) total -= kHeaderBytes;
  to_file.Seek(to_handle, 0, kSeekFromBeginning);
  std::vector<uint8_t> buffer(kReadBufferBytes);
  std::vector<uint8_t> block;
  int64_t done = 0;
  for (;;) {
    if (level > 0) {
      bool at_end = false;
      const int32_t result = ReadBlock(engine, from_file, from_handle, buffer, block, at_end);
      if (result < 0) return result;
      if (at_end) break;
      if (!WriteAll(to_file, to_handle, block.data(), static_cast<int32_t>(block.size()))) return -ZODAVE_WRITEERR;
      done = from_file.Seek(from_handle, 0, kSeekFromCurrent) - kHeaderBytes;
    } else {
      const int32_t count = from_file.Read(from_handle, buffer.data(), kTransferBytes);
      if (count < 0) return -ZODAVE_READERR;
      if (!WriteAll(to_file, to_handle, buffer.data(), count)) return -ZODAVE_WRITEERR;
      done += count;
      if (count < kTransferBytes) break;
    }
    progress.Step(done, total);
  }
  return 0;
}

}  // namespace

const std::array<uint8_t, 16>& CompressedCopySignature() {
  static const std::array<uint8_t, 16> signature = [] {
    TMD5Digest digest;
    MD5String("ZODAVE_COMP", digest);
    return MD5DigestBytes(digest);
  }();
  return signature;
}

int32_t CopyToFile(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle,
                   TZODAVEFileStore to_store, std::string_view to_name, uint8_t compression,
                   const TZODAVECopyFileEvent& on_copy_file, uint16_t progress_percent) {
  TZODAVEFile* to_file = nullptr;
  const int32_t to_handle = engine.CreateFile(to_name, to_store, {}, to_file);
  if (to_handle < 0) return to_handle;
  const RegistryHandle close_target(engine, *to_file, to_store, to_handle);
  const FileSection source_section(from_file);
  const FileSection target_section(*to_file);
  CopyProgress progress(on_copy_file, from_file.FileName(), progress_percent);
  return WriteCopy(engine, from_file, from_handle, *to_file, to_handle, compression, progress);
}

int32_t CopyToHandle(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle, TZODAVEFile& to_file,
                     int32_t to_handle, uint8_t compression, const TZODAVECopyFileEvent& on_copy_file,
                     uint16_t progress_percent) {
  const FileSection source_section(from_file);
  const FileSection target_section(to_file);
  CopyProgress progress(on_copy_file, from_file.FileName(), progress_percent);
  return WriteCopy(engine, from_file, from_handle, to_file, to_handle, compression, progress);
}

int32_t CopyFromFile(TZODAVEEngineManager& engine, TZODAVEFile& to_file, int32_t to_handle,
                     TZODAVEFileStore from_store, std::string_view from_name,
                     const TZODAVECopyFileEvent& on_copy_file, uint16_t progress_percent) {
  TZODAVEOpenedFile opened;
  const int32_t from_handle =
      engine.OpenFile(from_name, from_store, {.exclusive = true, .read_only = true}, opened);
  if (from_handle < 0) return from_handle;
  const RegistryHandle close_source(engine, *opened.file, from_store, from_handle);
  const FileSection target_section(to_file);
  const FileSection source_section(*opened.file);
  CopyProgress progress(on_copy_file, to_file.FileName(), progress_percent);
  progress.Start();
  const int32_t result = ReadWholeCopy(engine, *opened.file, from_handle, to_file, to_handle, progress);
  if (result == 0) progress.Finish();
  return result;
}

int32_t CopyFromHandle(TZODAVEEngineManager& engine, TZODAVEFile& to_file, int32_t to_handle, TZODAVEFile& from_file,
                       int32_t from_handle, int64_t total_bytes, const TZODAVECopyFileEvent& on_copy_file,
                       uint16_t progress_percent) {
  const FileSection target_section(to_file);
  const FileSection source_section(from_file);
  CopyProgress progress(on_copy_file, to_file.FileName(), progress_percent);
  progress.Start();
  const int32_t result =
      ReadSizedCopy(engine, from_file, from_handle, &to_file, to_handle, total_bytes, &progress);
  if (result == 0) progress.Finish();
  return result;
}

int32_t SkipFromHandle(TZODAVEEngineManager& engine, TZODAVEFile& from_file, int32_t from_handle,
                       int64_t total_bytes) {
  const FileSection source_section(from_file);
  return ReadSizedCopy(engine, from_file, from_handle, nullptr, 0, total_bytes, nullptr);
}

}  // namespace orvelle::db
