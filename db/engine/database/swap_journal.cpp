// The journal of a replacement of a table's files (life cycle and layout in swap_journal.h).
#include "db/engine/database/swap_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <set>
#include <utility>

#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/locks/table_lock_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/os/error_mapping.h"
#include "db/lib/os/path_routines.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kSwapJournalMagic = "ORVSWAP1";
constexpr std::string_view kSwapJournalJournalExtension = ".swp";
constexpr char kWorkBlock = 'W';
constexpr char kPlanBlock = 'P';
constexpr char kMoveStep = 'M';
constexpr char kExchangeStep = 'X';
constexpr uint32_t kMaxPayloadBytes = uint32_t{1} << 20;
constexpr size_t kSwapJournalMaxNameBytes = 4096;
constexpr size_t kBlockHeadBytes = 1 + 4;
constexpr size_t kSwapJournalCrcBytes = 4;

template <typename T>
void SwapJournalAppend(std::string& out, T value) {
  uint8_t bytes[sizeof(T)];
  PutLittleEndian<T>(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

void AppendName(std::string& out, std::string_view name) {
  SwapJournalAppend<uint16_t>(out, static_cast<uint16_t>(name.size()));
  out += name;
}

uint32_t Crc(std::string_view bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A bounded reader over one block's payload.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
  bool Count(uint16_t& count) {
    if (bytes_.size() - at_ < 2) return false;
    count = GetLittleEndian<uint16_t>(reinterpret_cast<const uint8_t*>(bytes_.data() + at_));
    at_ += 2;
    return true;
  }
  bool Kind(char& kind) {
    if (at_ >= bytes_.size()) return false;
    kind = bytes_[at_++];
    return true;
  }
  template <typename T>
  bool Value(T& value) {
    if (bytes_.size() - at_ < sizeof(T)) return false;
    value = GetLittleEndian<T>(reinterpret_cast<const uint8_t*>(bytes_.data() + at_));
    at_ += sizeof(T);
    return true;
  }
  bool Name(std::string& name) {
    uint16_t length = 0;
    if (!Count(length) || length == 0 || length > kSwapJournalMaxNameBytes || bytes_.size() - at_ < length) return false;
    name.assign(bytes_.substr(at_, length));
    at_ += length;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// One step of a plan as read back.
struct PlanStep {
  char kind = 'M';
  std::string from, to, aside;  // As in TZODAVESwapJournal::Step.
  int64_t size = 0;
  uint32_t crc = 0;
};

// What a journal's whole blocks say.
struct JournalContent {
  std::vector<std::string> work;
  std::vector<PlanStep> steps;
  std::vector<std::string> deletes;
  bool planned = false;
};

bool ParseWork(std::string_view payload, JournalContent& content) {
  PayloadReader in(payload);
  uint16_t count = 0;
  if (!in.Count(count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    std::string name;
    if (!in.Name(name)) return false;
    content.work.push_back(std::move(name));
  }
  return true;
}

bool ParsePlan(std::string_view payload, JournalContent& content) {
  PayloadReader in(payload);
  uint16_t count = 0;
  if (!in.Count(count)) return false;
  std::vector<PlanStep> steps(count);
  for (PlanStep& step : steps) {
    if (!in.Kind(step.kind) || !in.Name(step.from) || !in.Name(step.to)) return false;
    if (step.kind == kExchangeStep) {
      if (!in.Name(step.aside) || !in.Value(step.size) || !in.Value(step.crc) || step.size < 0) return false;
    } else if (step.kind != kMoveStep) {
      return false;
    }
  }
  if (!in.Count(count)) return false;
  std::vector<std::string> deletes(count);
  for (std::string& name : deletes) {
    if (!in.Name(name)) return false;
  }
  content.steps = std::move(steps);
  content.deletes = std::move(deletes);
  content.planned = true;
  return true;
}

// The whole blocks of a journal's bytes, up to the first one cut short or damaged, and nothing after a plan.
JournalContent ParseJournal(std::string_view bytes) {
  JournalContent content;
  if (bytes.substr(0, kSwapJournalMagic.size()) != kSwapJournalMagic) return content;
  size_t at = kSwapJournalMagic.size();
  while (!content.planned && bytes.size() - at >= kBlockHeadBytes + kSwapJournalCrcBytes) {
    const char kind = bytes[at];
    const uint32_t length = GetLittleEndian<uint32_t>(reinterpret_cast<const uint8_t*>(bytes.data() + at + 1));
    if (length > kMaxPayloadBytes || bytes.size() - at - kBlockHeadBytes - kSwapJournalCrcBytes < length) break;
    const std::string_view block = bytes.substr(at, kBlockHeadBytes + length);
    const uint32_t stored =
        GetLittleEndian<uint32_t>(reinterpret_cast<const uint8_t*>(bytes.data() + at + block.size()));
    if (stored != Crc(block)) break;
    const std::string_view payload = block.substr(kBlockHeadBytes);
    const bool parsed = kind == kWorkBlock ? ParseWork(payload, content)
                        : kind == kPlanBlock ? ParsePlan(payload, content)
                                             : false;
    if (!parsed) break;
    at += block.size() + kSwapJournalCrcBytes;
  }
  return content;
}

// The folder part of a full name ("." for a bare name).
std::string FolderOf(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(name.substr(0, slash + 1));
}

// The whole content of an open journal.
bool ReadWhole(TZODAVEOSLayer& os, TZODAVEFileHandle handle, std::string& bytes) {
  const int64_t size = os.DiskFileSize(handle);
  if (size < 0 || os.SeekDiskFile(handle, TZODAVESeekOrigin::soBeginning, 0) != 0) return false;
  // A journal is small; one far beyond its largest form is damaged past its plan and read no further.
  bytes.assign(static_cast<size_t>(std::min<int64_t>(size, int64_t{64} << 20)), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const int32_t n = os.ReadDiskFile(handle, bytes.data() + done,
                                      static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 20)));
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

TZODAVETableSwapLock::TZODAVETableSwapLock(TZODAVEDatabaseLockManager* lock_manager, std::string_view table_name) {
  if (lock_manager == nullptr) return;
  TZODAVETableLockManager& table = lock_manager->AddTable(table_name);
  if (table.LockStates().Contains(TZODAVELockState::lsWriteLocked)) return;  // Held by this process already.
  table.WriteLock(/*trans_lock=*/false);
  table_ = &table;
}

TZODAVETableSwapLock::~TZODAVETableSwapLock() {
  if (table_ == nullptr) return;
  try {
    table_->WriteUnlock(/*trans_unlock=*/false);
  } catch (...) {
    // A region that cannot be released goes with the process; the replacement's own outcome is what counts.
  }
}

void TZODAVESwapJournal::RecoverUnderLock(TZODAVEEngineManager& engine, TZODAVEDatabaseLockManager* lock_manager,
                                          std::string_view directory, std::string_view table_name,
                                          std::string_view database_name) {
  if (!engine.OSLayer().DiskFileExists(JournalName(engine, directory, table_name))) return;
  const TZODAVETableSwapLock lock(lock_manager, table_name);
  Recover(engine, directory, table_name, database_name);
}

std::string TZODAVESwapJournal::JournalName(const TZODAVEEngineManager& engine, std::string_view directory,
                                            std::string_view table_name) {
  const std::string extension = engine.DataExtension();
  // "~" first: no name of the table's own files, and no table's data file, looks like it.
  return std::string(directory) + "~" +
         ForceFileExtension(ExtractFileBaseName(table_name, extension), extension, kSwapJournalJournalExtension);
}

void TZODAVESwapJournal::Recover(TZODAVEEngineManager& engine, std::string_view directory,
                                 std::string_view table_name, std::string_view database_name) {
  TZODAVEOSLayer& os = engine.OSLayer();
  const std::string name = JournalName(engine, directory, table_name);
  if (!os.DiskFileExists(name)) return;
  const auto raise = [&](uint16_t code) {
    engine.TZODAVEEngineManager::RaiseError(
        code, {.database_name = std::string(database_name), .table_name = std::string(table_name)});
  };
  const TZODAVEFileHandle handle =
      os.OpenDiskFile(name, /*read_only=*/false, /*exclusive=*/true, /*temporary=*/false, /*hidden=*/false);
  if (handle == kInvalidFileHandle) {
    // Held: the replacement is alive, and the table's own sharing and locks keep its user out meanwhile. Gone:
    // settled by another process.
    if (LastOSError() == EBUSY || LastOSError() == ENOENT) return;
    raise(OSErrorToEngineCode());
  }
  std::string bytes;
  const bool read = ReadWhole(os, handle, bytes);
  const int read_error = LastOSError();
  if (!read) {
    (void)os.CloseDiskFile(handle);
    SetLastOSError(read_error);
    raise(OSErrorToEngineCode());
  }
  const JournalContent content = ParseJournal(bytes);
  std::set<std::string> folders{FolderOf(name)};
  const auto fail = [&] {
    const int error = LastOSError();
    (void)os.CloseDiskFile(handle);
    SetLastOSError(error);
    raise(OSErrorToEngineCode());
  };
  const auto rename = [&](const std::string& from, const std::string& to) {
    if (!os.RenameDiskFile(from, to)) fail();
    folders.insert(FolderOf(from));
    folders.insert(FolderOf(to));
  };
  // Whether the file `name` holds the exchange's new content.
  const auto holds_new = [&](const PlanStep& step, const std::string& name) {
    int64_t size = 0;
    uint32_t crc = 0;
    if (!os.DiskFileExists(name)) return false;
    if (!Fingerprint(os, name, size, crc)) fail();
    return size == step.size && crc == step.crc;
  };
  // The steps are carried out in order, and each leaves a mark that lasts: a move's source is gone (a later step
  // may bring a file back under that name, never an earlier one), an exchange's new content is in place (and not
  // also still under its fresh name) or its fresh name gone. The last marked step shows how far the replacement
  // came: it and every step before it are done. An exchange whose new content equals the old one (a restored index
  // the same as the live one) leaves no mark either way: it tells nothing, and doing it again changes nothing.
  const auto marked = [&](const PlanStep& step) {
    if (!os.DiskFileExists(step.from)) return true;
    return step.kind == kExchangeStep && holds_new(step, step.to) && !holds_new(step, step.from);
  };
  std::size_t done = 0;  // The steps done; none: the plan has changed nothing of the table yet.
  for (std::size_t k = content.steps.size(); content.planned && k > 0; --k) {
    if (marked(content.steps[k - 1])) {
      done = k;
      break;
    }
  }
  if (done > 0) {
    for (std::size_t k = 0; k < content.steps.size(); ++k) {
      const PlanStep& step = content.steps[k];
      if (k < done) {
        if (step.kind == kExchangeStep) {
          // The old content, if it is still there, under either name.
          if (os.DeleteDiskFile(step.from)) folders.insert(FolderOf(step.from));
          if (os.DeleteDiskFile(step.aside)) folders.insert(FolderOf(step.aside));
        }
        continue;
      }
      if (step.kind == kMoveStep) {
        rename(step.from, step.to);
      } else {
        if (os.DiskFileExists(step.to)) rename(step.to, step.aside);
        rename(step.from, step.to);
        if (os.DeleteDiskFile(step.aside)) folders.insert(FolderOf(step.aside));
      }
    }
    for (const std::string& folder : folders) {
      if (!os.FlushDirectory(folder)) fail();
    }
    for (const std::string& gone : content.deletes) (void)os.DeleteDiskFile(gone);
  } else {
    for (const std::string& work : content.work) {
      if (os.DeleteDiskFile(work)) folders.insert(FolderOf(work));
    }
  }
  (void)os.CloseDiskFile(handle);
  (void)os.DeleteDiskFile(name);
  // A deletion that does not last comes back as a journal whose work is done: settled again, harmlessly.
  (void)os.FlushDirectory(FolderOf(name));
}

TZODAVESwapJournal::TZODAVESwapJournal(TZODAVEEngineManager& engine, std::string directory, std::string table_name,
                                       std::string database_name)
    : engine_(engine),
      directory_(std::move(directory)),
      table_name_(std::move(table_name)),
      database_name_(std::move(database_name)),
      name_(JournalName(engine_, directory_, table_name_)) {}

TZODAVESwapJournal::~TZODAVESwapJournal() {
  if (handle_ == kInvalidFileHandle) return;
  if (committed_ && !finished_) {
    (void)engine_.OSLayer().CloseDiskFile(handle_);  // The next open of the table finishes the replacement.
    return;
  }
  Remove();
}

void TZODAVESwapJournal::AddWorkFiles(std::span<const std::string> names) {
  std::string payload;
  SwapJournalAppend<uint16_t>(payload, static_cast<uint16_t>(names.size()));
  for (const std::string& name : names) AppendName(payload, name);
  Create();
  AppendBlock(kWorkBlock, payload);
}

void TZODAVESwapJournal::PlanMove(std::string from, std::string to) {
  Step step;
  step.kind = kMoveStep;
  step.from = std::move(from);
  step.to = std::move(to);
  steps_.push_back(std::move(step));
}

void TZODAVESwapJournal::PlanExchange(std::string live, std::string fresh, std::string aside) {
  Step step;
  step.kind = kExchangeStep;
  step.from = std::move(fresh);
  step.to = std::move(live);
  step.aside = std::move(aside);
  if (!Fingerprint(engine_.OSLayer(), step.from, step.size, step.crc)) RaiseOSError();
  steps_.push_back(std::move(step));
}

void TZODAVESwapJournal::PlanDelete(std::string name) { deletes_.push_back(std::move(name)); }

bool TZODAVESwapJournal::Fingerprint(TZODAVEOSLayer& os, std::string_view name, int64_t& size, uint32_t& crc) {
  const TZODAVEFileHandle handle = os.OpenDiskFile(name, /*read_only=*/true, /*exclusive=*/false,
                                                   /*temporary=*/false, /*hidden=*/false);
  if (handle == kInvalidFileHandle) return false;
  std::vector<char> chunk(size_t{1} << 20);
  uLong sum = crc32(0, nullptr, 0);
  int64_t total = 0;
  bool ok = os.SeekDiskFile(handle, TZODAVESeekOrigin::soBeginning, 0) == 0;
  while (ok) {
    const int32_t n = os.ReadDiskFile(handle, chunk.data(), static_cast<int32_t>(chunk.size()));
    if (n < 0) ok = false;
    if (n <= 0) break;
    sum = crc32(sum, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(n));
    total += n;
  }
  const int error = LastOSError();
  (void)os.CloseDiskFile(handle);
  SetLastOSError(error);
  size = total;
  crc = static_cast<uint32_t>(sum);
  return ok;
}

void TZODAVESwapJournal::Commit() {
  std::string payload;
  SwapJournalAppend<uint16_t>(payload, static_cast<uint16_t>(steps_.size()));
  for (const Step& step : steps_) {
    payload.push_back(step.kind);
    AppendName(payload, step.from);
    AppendName(payload, step.to);
    if (step.kind == kExchangeStep) {
      AppendName(payload, step.aside);
      SwapJournalAppend<int64_t>(payload, step.size);
      SwapJournalAppend<uint32_t>(payload, step.crc);
    }
  }
  SwapJournalAppend<uint16_t>(payload, static_cast<uint16_t>(deletes_.size()));
  for (const std::string& name : deletes_) AppendName(payload, name);
  Create();
  AppendBlock(kPlanBlock, payload);
  committed_ = true;
}

void TZODAVESwapJournal::Finish() {
  finished_ = true;
  Remove();
}

void TZODAVESwapJournal::Abandon() noexcept {
  finished_ = true;
  Remove();
}

void TZODAVESwapJournal::Create() {
  if (handle_ != kInvalidFileHandle) return;
  Recover(engine_, directory_, table_name_, database_name_);
  TZODAVEOSLayer& os = engine_.OSLayer();
  handle_ = os.CreateDiskFile(name_, /*temporary=*/false, /*hidden=*/false);
  if (handle_ == kInvalidFileHandle) RaiseOSError();
  end_ = 0;
  // The journal's entry in its folder lasts before anything it protects is done (its head comes with its first
  // block, synced with it).
  if (!os.FlushDirectory(FolderOf(name_))) RaiseOSError();
}

void TZODAVESwapJournal::AppendBlock(char kind, const std::string& payload) {
  std::string block;
  if (end_ == 0) {
    block = std::string(kSwapJournalMagic);  // The head, written with the first block.
  }
  {
    const size_t start = block.size();
    block.push_back(kind);
    SwapJournalAppend<uint32_t>(block, static_cast<uint32_t>(payload.size()));
    block += payload;
    SwapJournalAppend<uint32_t>(block, Crc(std::string_view(block).substr(start)));
  }
  TZODAVEOSLayer& os = engine_.OSLayer();
  if (os.SeekDiskFile(handle_, TZODAVESeekOrigin::soBeginning, end_) != end_) RaiseOSError();
  for (size_t done = 0; done < block.size();) {
    const int32_t n = os.WriteDiskFile(handle_, block.data() + done, static_cast<int32_t>(block.size() - done));
    if (n <= 0) RaiseOSError();
    done += static_cast<size_t>(n);
  }
  end_ += static_cast<int64_t>(block.size());
  if (!os.FlushDiskFile(handle_)) RaiseOSError();
}

void TZODAVESwapJournal::Remove() noexcept {
  if (handle_ == kInvalidFileHandle) return;
  TZODAVEOSLayer& os = engine_.OSLayer();
  (void)os.CloseDiskFile(handle_);
  handle_ = kInvalidFileHandle;
  (void)os.DeleteDiskFile(name_);
}

void TZODAVESwapJournal::RaiseOSError() {
  const uint16_t code = OSErrorToEngineCode();
  engine_.TZODAVEEngineManager::RaiseError(code != 0 ? code : ZODAVE_WRITEERR,
                                           {.database_name = database_name_, .table_name = table_name_});
}

}  // namespace orvelle::db
