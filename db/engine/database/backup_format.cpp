// The fields of a backup file (layout in backup_format.h).
#include "db/engine/database/backup_format.h"

#include <cstring>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/text/locale_compare.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// T fixes the width in the file, so a writer and its reader must name the same one; an int32_t of
// 5 is stored as the bytes 05 00 00 00.
template <typename T>
void WriteValue(TZODAVEEngineFile& file, T value) {
  uint8_t bytes[sizeof(T)];
  PutLittleEndian<T>(bytes, value);
  file.Write(bytes, sizeof(T));
}

template <typename T>
T ReadValue(TZODAVEEngineFile& file) {
  uint8_t bytes[sizeof(T)];
  file.Read(bytes, sizeof(T), /*ignore_less_bytes=*/false);
  return GetLittleEndian<T>(bytes);
}

void WriteText(TZODAVEEngineFile& file, std::string_view text) { file.WriteString(BackupString(text)); }

std::string ReadText(TZODAVEEngineFile& file) {
  std::string text;
  file.ReadString(text, /*ignore_less_bytes=*/false);
  return text;
}

// The error carries the backup's name in its table_name slot.
[[noreturn]] void RaiseNotABackup(TZODAVEEngineFile& file, std::string_view backup_name,
                                  std::string_view database_name) {
  file.Engine().TZODAVEEngineManager::RaiseError(ZODAVE_BADSIGNATURE,
                           {.database_name = std::string(database_name), .table_name = std::string(backup_name)});
}

// Zero and the maximum itself are accepted; a negative or larger size raises before the caller
// receives it.
int64_t ReadFileSize(TZODAVEEngineFile& file, int64_t maximum_file_size, std::string_view backup_name,
                     std::string_view database_name) {
  const int64_t size = ReadValue<int64_t>(file);
  if (size < 0 || size > maximum_file_size) RaiseNotABackup(file, backup_name, database_name);
  return size;
}

}  // namespace

// A longer text is shortened without an error, so a name read back can differ from the one that
// was written.
std::string BackupString(std::string_view text) { return rtl::CutAtCharBoundary(text, kMaxBackupStringBytes); }

// Splits the stored name by the length of the extension and compares both parts. For table orders
// and extension .dat, orders.dat passes, .dat alone fails for lack of a base name, and
// orders.dat.dat fails because its base is orders.dat.
bool IsStoredFileName(std::string_view stored, std::string_view table_name, std::string_view extension) {
  if (stored.empty() || stored.size() > kMaxBackupStringBytes || stored == "." || stored == "..") return false;
  // The explicit length of 3 keeps the null character in the set; a plain literal would end before
  // it.
  if (stored.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (extension.empty() || stored.size() <= extension.size()) return false;
  const std::string_view base = stored.substr(0, stored.size() - extension.size());
  return CompareNames(stored.substr(base.size()), extension) == 0 && CompareNames(base, table_name) == 0;
}

// The fields carry no tags, so their order is the format: ReadBackupSignature and
// ReadBackupHeaderAfterSignature read them back in this same sequence, and a change here needs the
// same change there.
void WriteBackupHeader(TZODAVEEngineFile& file, const TZODAVEBackupHeader& header) {
  file.Write(header.signature.data(), static_cast<int32_t>(header.signature.size()));
  WriteValue<int64_t>(file, header.engine_version);
  uint8_t time[8];
  PutLittleEndianDouble(time, header.backup_time);
  file.Write(time, sizeof(time));
  WriteText(file, header.description);
  WriteValue<int32_t>(file, static_cast<int32_t>(header.table_names.size()));
  for (const std::string& name : header.table_names) WriteText(file, name);
}

// ReadBackupSectionHead mirrors this order and these widths.
void WriteBackupSectionHead(TZODAVEEngineFile& file, const TZODAVEBackupSectionHead& head) {
  WriteText(file, head.data_file_name);
  WriteValue<int32_t>(file, head.blob_field_count);
  WriteValue<int64_t>(file, head.data_file_size);
}

void WriteBackupFileEntry(TZODAVEEngineFile& file, const TZODAVEBackupFileEntry& entry) {
  WriteText(file, entry.file_name);
  WriteValue<int64_t>(file, entry.file_size);
}

// Reading the signature separately lets a caller test it with IsBackupSignature before the bytes
// behind it are interpreted.
std::array<uint8_t, 16> ReadBackupSignature(TZODAVEEngineFile& file) {
  std::array<uint8_t, 16> signature{};
  file.Read(signature.data(), static_cast<int32_t>(signature.size()), /*ignore_less_bytes=*/false);
  return signature;
}

// The file must stand right behind the signature.
void ReadBackupHeaderAfterSignature(TZODAVEEngineFile& file, TZODAVEBackupHeader& header,
                                    std::string_view backup_name, std::string_view database_name) {
  header.engine_version = ReadValue<int64_t>(file);
  uint8_t time[8];
  file.Read(time, sizeof(time), /*ignore_less_bytes=*/false);
  header.backup_time = GetLittleEndianDouble(time);
  header.description = ReadText(file);
  const int32_t count = ReadValue<int32_t>(file);
  // The check comes before reserve, where a negative count would turn into a huge size_t.
  if (count < 0 || count > kMaxBackupTables) RaiseNotABackup(file, backup_name, database_name);
  header.table_names.clear();
  header.table_names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) header.table_names.push_back(ReadText(file));
}

TZODAVEBackupSectionHead ReadBackupSectionHead(TZODAVEEngineFile& file, int64_t maximum_file_size,
                                               std::string_view backup_name, std::string_view database_name) {
  TZODAVEBackupSectionHead head;
  head.data_file_name = ReadText(file);
  head.blob_field_count = ReadValue<int32_t>(file);
  if (head.blob_field_count < 0) RaiseNotABackup(file, backup_name, database_name);
  head.data_file_size = ReadFileSize(file, maximum_file_size, backup_name, database_name);
  return head;
}

// The name is returned as read; IsStoredFileName is the test that ties it to a table.
TZODAVEBackupFileEntry ReadBackupFileEntry(TZODAVEEngineFile& file, int64_t maximum_file_size,
                                           std::string_view backup_name, std::string_view database_name) {
  TZODAVEBackupFileEntry entry;
  entry.file_name = ReadText(file);
  entry.file_size = ReadFileSize(file, maximum_file_size, backup_name, database_name);
  return entry;
}

// Accepts the engine's own signature and also the default one, so a backup made under the default
// is recognised by an engine that uses another. The default digest is computed at the first call
// and kept.
bool IsBackupSignature(const std::array<uint8_t, 16>& signature, const TMD5Digest& engine_digest) {
  static const std::array<uint8_t, 16> default_signature = [] {
    TMD5Digest digest;
    MD5String(TZODAVEEngineManager::kDefaultSignature, digest);
    return MD5DigestBytes(digest);
  }();
  return signature == MD5DigestBytes(engine_digest) || signature == default_signature;
}

}  // namespace orvelle::db
