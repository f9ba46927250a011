// The registries of files on disk and in memory.
#include "db/engine/files/file_registry.h"

#include <algorithm>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/memory_file.h"
#include "db/engine/files/physical_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/os/file_mask.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/os/path_routines.h"
#include "db/lib/os/posix_os.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

constexpr int32_t kTempNameCounters = 65536;  // The counter of a temporary name is 16-bit.

using FileList = std::vector<std::unique_ptr<TZODAVEFile>>;

// Binary search of `key` in a sorted list: true with its position, or false with the insertion position.
bool FindKey(const FileList& files, std::string_view key, int32_t& index_pos) {
  const auto at = std::lower_bound(files.begin(), files.end(), key, [](const auto& file, std::string_view k) {
    return CompareNames(file->FileName(), k) < 0;
  });
  // With "a" and "c" listed, "b" gives false and 1, and "d" gives false and 2, the list's size; an
  // insert there keeps the list sorted. The position holds only while the registry's lock is held,
  // since another thread's insert or erase shifts it.
  index_pos = static_cast<int32_t>(at - files.begin());
  return at != files.end() && CompareNames((*at)->FileName(), key) == 0;
}

// Called only once Open has succeeded, so a failed open leaves the caller with the values OpenFile
// reset at its start.
void FillOpened(TZODAVEFile* file, TZODAVEOpenedFile& opened) {
  opened.file = file;
  opened.marked_read_only = file->MarkedReadOnly();
  opened.read_only = file->ReadOnly();
}

// Replaces all five flags at once, so it is for a file nobody has open: a new object or an idle
// entry. An entry in use gets only its read_only flag changed, in OpenFile.
void SetFlags(TZODAVEFile& file, const TZODAVEFileOptions& options) {
  file.SetExclusive(options.exclusive);
  file.SetTemporary(options.temporary);
  file.SetHidden(options.hidden);
  file.SetNoFollow(options.no_follow);
  file.SetReadOnly(options.read_only);
}

// The folder part of a name, with its trailing "/" (empty without one).
std::string_view FolderOf(std::string_view name) {
  // "a/b.dat" gives "a/" and "b.dat" gives an empty view. The view points into `name` and must not
  // outlive it.
  const size_t slash = name.rfind(kPathDelimiter);
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

}  // namespace

// Every entry point passes names through here before a search or an insert. A name stored or
// sought in another form could miss its entry, and one file would get two objects.
std::string FileRegistryKey(std::string_view value, TZODAVEFileStore store) {
  const std::string trimmed = rtl::Trim(value);
  return store == TZODAVEFileStore::kDisk ? ResolvePathWithoutCase(trimmed) : NormalizePathDelimiters(trimmed);
}

TZODAVEFileRegistry::TZODAVEFileRegistry(TZODAVEEngineManager& owner) : owner_(owner) {}

TZODAVEFileRegistry::~TZODAVEFileRegistry() { Clear(); }

// The object has no name and is not registered yet: the caller names it, sets its flags and opens
// it, and lists it only when that worked.
std::unique_ptr<TZODAVEFile> TZODAVEFileRegistry::MakeFile(TZODAVEFileStore store) {
  if (store == TZODAVEFileStore::kMemory) return std::make_unique<TZODAVEMemoryFile>(owner_);
  return std::make_unique<TZODAVEPhysicalFile>(owner_);
}

// Takes no lock itself; FileExists holds the read lock around it.
bool TZODAVEFileRegistry::FindFile(std::string_view value, TZODAVEFileStore store, int32_t& index_pos) const {
  return FindKey(Of(store).files, FileRegistryKey(value, store), index_pos);
}

bool TZODAVEFileRegistry::FileExists(std::string_view value, TZODAVEFileStore store, bool /*is_hidden*/) {
  // The disk is asked rather than the registry, so a file that nobody has open through the
  // registry counts as well.
  if (store == TZODAVEFileStore::kDisk) return owner_.OSLayer().DiskFileExists(FileRegistryKey(value, store));
  TZODAVEReadGuard guard(memory_.section);
  int32_t index_pos = 0;
  return FindFile(value, store, index_pos);
}

int32_t TZODAVEFileRegistry::CreateFile(std::string_view value, TZODAVEFileStore store,
                                        const TZODAVEFileOptions& options, TZODAVEFile*& new_file) {
  const std::string key = FileRegistryKey(value, store);
  Registry& registry = Of(store);
  TZODAVEWriteGuard guard(registry.section);
  new_file = nullptr;
  int32_t index_pos = 0;
  TZODAVEFileOptions create = options;
  // Whatever the caller asked for, a new file starts exclusive and writable; the other three flags
  // are passed on as given.
  create.exclusive = true;
  create.read_only = false;
  if (FindKey(registry.files, key, index_pos)) {
    TZODAVEFile* file = registry.files[static_cast<size_t>(index_pos)].get();
    new_file = file;
    if (file->UseCount() > 0) return -ZODAVE_OSEACCES;
    SetFlags(*file, create);
    return file->CreateNew();
  }
  std::unique_ptr<TZODAVEFile> file = MakeFile(store);
  file->SetFileName(key);
  SetFlags(*file, create);
  const int32_t result = file->CreateNew();
  // Leaving before the insert destroys the object, so a failed create leaves no entry behind.
  if (result < 0) return result;
  // Taken before the move, which leaves `file` null. The list holds pointers, so later inserts
  // shift the entries but the file object stays where it is.
  new_file = file.get();
  registry.files.insert(registry.files.begin() + index_pos, std::move(file));
  return result;
}

// A registered name reuses its object, idle or in use. An unregistered one gets a new object on
// disk only, listed after Open succeeds. The write lock spans search and insert, so two threads
// opening one name cannot both add it.
int32_t TZODAVEFileRegistry::OpenFile(std::string_view value, TZODAVEFileStore store,
                                      const TZODAVEFileOptions& options, TZODAVEOpenedFile& opened) {
  const std::string key = FileRegistryKey(value, store);
  Registry& registry = Of(store);
  TZODAVEWriteGuard guard(registry.section);
  opened = {};
  int32_t index_pos = 0;
  if (FindKey(registry.files, key, index_pos)) {
    TZODAVEFile* file = registry.files[static_cast<size_t>(index_pos)].get();
    if (file->UseCount() > 0) {
      if (file->Exclusive() || options.exclusive) return -ZODAVE_OSEACCES;
      // The temporary, hidden and no_follow flags stay as set earlier: a second open that asks for
      // temporary does not make a shared file temporary.
      file->SetReadOnly(options.read_only);
    } else {
      SetFlags(*file, options);
    }
    const int32_t result = file->Open();
    if (result >= 0) FillOpened(file, opened);
    return result;
  }
  if (store == TZODAVEFileStore::kMemory) return -ZODAVE_OSENOENT;  // In-memory files exist once created.
  std::unique_ptr<TZODAVEFile> file = MakeFile(store);
  file->SetFileName(key);
  SetFlags(*file, options);
  const int32_t result = file->Open();
  if (result < 0) return result;
  FillOpened(file.get(), opened);
  registry.files.insert(registry.files.begin() + index_pos, std::move(file));
  return result;
}

// REQUIRES: a non-null existing_file is still alive, because its name is read to find the entry.
// The entry must then hold this very object, not just one of the same name.
int32_t TZODAVEFileRegistry::CloseFile(TZODAVEFile* existing_file, TZODAVEFileStore store, int32_t file_handle) {
  Registry& registry = Of(store);
  TZODAVEWriteGuard guard(registry.section);
  int32_t index_pos = 0;
  if (existing_file == nullptr || !FindKey(registry.files, existing_file->FileName(), index_pos) ||
      registry.files[static_cast<size_t>(index_pos)].get() != existing_file ||
      !existing_file->IsHandleOpen(file_handle)) {
    return -ZODAVE_OSENOENT;
  }
  existing_file->Close(file_handle);
  if (existing_file->UseCount() > 0) return 0;
  if (store == TZODAVEFileStore::kMemory && !existing_file->Temporary()) return 0;  // Kept for the next open.
  // Must come before the erase, which destroys the object.
  if (existing_file->Temporary()) existing_file->Delete();  // A failure leaves the file; nobody to tell.
  registry.files.erase(registry.files.begin() + index_pos);
  return 0;
}

int32_t TZODAVEFileRegistry::RenameFile(std::string_view value, TZODAVEFileStore store, std::string_view new_name) {
  const std::string key = FileRegistryKey(value, store);
  const std::string new_key = FileRegistryKey(new_name, store);
  Registry& registry = Of(store);
  TZODAVEWriteGuard guard(registry.section);
  int32_t index_pos = 0;
  // A new name that differs from the old one only in case finds the file's own entry in memory, so
  // that rename is refused too.
  if (FindKey(registry.files, new_key, index_pos)) return -ZODAVE_OSEACCES;
  if (!FindKey(registry.files, key, index_pos)) {
    if (store == TZODAVEFileStore::kMemory) return -ZODAVE_OSENOENT;
    return RenameUnregistered(key, new_key);
  }
  TZODAVEFile* file = registry.files[static_cast<size_t>(index_pos)].get();
  if (file->UseCount() > 0) return -ZODAVE_OSEACCES;
  const int32_t result = file->Rename(new_key);
  if (result != 0) return result;
  // The move leaves a null pointer in the slot, so the slot is erased before the next search,
  // whose comparison reads the name of each entry it visits. The search comes after the erase
  // because positions have shifted: renaming "a" to "d" among "a", "b", "c" leaves "b", "c" and
  // inserts at 2.
  std::unique_ptr<TZODAVEFile> moved = std::move(registry.files[static_cast<size_t>(index_pos)]);
  registry.files.erase(registry.files.begin() + index_pos);
  FindKey(registry.files, new_key, index_pos);
  registry.files.insert(registry.files.begin() + index_pos, std::move(moved));
  return 0;
}

int32_t TZODAVEFileRegistry::DeleteFile(std::string_view value, TZODAVEFileStore store) {
  const std::string key = FileRegistryKey(value, store);
  Registry& registry = Of(store);
  TZODAVEWriteGuard guard(registry.section);
  int32_t index_pos = 0;
  if (!FindKey(registry.files, key, index_pos)) {
    if (store == TZODAVEFileStore::kMemory) return -ZODAVE_OSENOENT;
    return DeleteUnregistered(key);
  }
  TZODAVEFile* file = registry.files[static_cast<size_t>(index_pos)].get();
  if (file->UseCount() > 0) return -ZODAVE_OSEACCES;
  const int32_t result = file->Delete();
  registry.files.erase(registry.files.begin() + index_pos);
  return result;
}

// Runs under the disk registry's write lock, held by RenameFile, so no thread can open either name
// through the registry meanwhile. The object is never listed and ends with the call.
int32_t TZODAVEFileRegistry::RenameUnregistered(const std::string& key, const std::string& new_key) {
  TZODAVEPhysicalFile transient(owner_);
  transient.SetFileName(key);
  return transient.Rename(new_key);
}

int32_t TZODAVEFileRegistry::DeleteUnregistered(const std::string& key) {
  TZODAVEPhysicalFile transient(owner_);
  transient.SetFileName(key);
  return transient.Delete();
}

void TZODAVEFileRegistry::GetFileNames(TZODAVEFileStore store, std::string_view dir_mask, bool include_path,
                                       bool include_extensions, rtl::StringList& list) {
  list.Clear();
  if (store == TZODAVEFileStore::kDisk) {
    owner_.OSLayer().ListFiles(list, dir_mask, include_extensions);
    return;
  }
  const std::string mask = NormalizePathDelimiters(rtl::Trim(dir_mask));
  TZODAVEReadGuard guard(memory_.section);
  for (const auto& file : memory_.files) {
    const std::string& name = file->FileName();
    // The mask is matched against the full name, folder included, even when the folder is not
    // shown.
    if (!MatchWildcardMask(name, mask, /*sql_mode=*/false, "", /*case_sensitive=*/false)) continue;
    const std::string_view folder = FolderOf(name);
    const std::string_view bare = std::string_view(name).substr(folder.size());
    const std::string shown = include_extensions ? std::string(bare) : RemoveFileExtension(bare, "");
    // "data/orders.dat" is listed as itself with both options, "orders.dat" with extensions only,
    // "data/orders" with the path only and "orders" with neither.
    list.Add(include_path ? std::string(folder) + shown : shown);
  }
}

std::string TempNamePrefix(uint32_t thread_id) { return std::to_string(thread_id) + "-"; }

std::string TZODAVEFileRegistry::GetTempFileName(std::string_view temp_directory, std::string_view extension,
                                                 TZODAVEFileStore store, bool is_hidden) {
  const std::string prefix = AddTrailingPathDelimiter(temp_directory) + TempNamePrefix(owner_.CallingThreadID());
  // Thread 12 with extension ".tmp" tries "12-0.tmp", then "12-1.tmp", up to "12-65535.tmp". The
  // name is not reserved: it stays free only until someone creates it, and the caller must handle
  // the empty result.
  for (int32_t n = 0; n < kTempNameCounters; ++n) {
    std::string candidate = prefix + std::to_string(n) + std::string(extension);
    if (!FileExists(candidate, store, is_hidden)) return candidate;
  }
  return {};
}

void TZODAVEFileRegistry::Clear() {
  // The two locks are taken one after the other, never together. File pointers handed out by
  // CreateFile and OpenFile are invalid afterwards.
  for (Registry* registry : {&disk_, &memory_}) {
    TZODAVEWriteGuard guard(registry->section);
    registry->files.clear();
  }
}

int32_t TZODAVEFileRegistry::FileCount(TZODAVEFileStore store) {
  Registry& registry = Of(store);
  TZODAVEReadGuard guard(registry.section);
  return static_cast<int32_t>(registry.files.size());
}

}  // namespace orvelle::db
