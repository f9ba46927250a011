#include "db/engine/database/commit_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <utility>

#include "db/engine/database/changed_runs.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/crc32c.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kMagic = "ORVJRNL2";
// Journals of an earlier version: no commit number, zlib's CRC-32, cut back to nothing at their commit point.
constexpr std::string_view kMagicZlibCrc = "ORVJRNL1";
// The head: the magic and the commit's number.
constexpr size_t kHeadBytes = 16;
// What the commit point writes over the head.
constexpr uint8_t kClearedHead[kHeadBytes] = {};
constexpr std::string_view kJournalExtension = ".jnl";
constexpr char kFileRecord = 'F';
constexpr char kImageRecord = 'I';
constexpr size_t kMaxNameBytes = 255;
// The old bytes of one image record at most; a longer range takes several.
constexpr int64_t kMaxImageBytes = int64_t{1} << 20;
constexpr size_t kCrcBytes = 4;
// An image record's fields before its bytes: kind, file, offset, length.
constexpr size_t kImageHeadBytes = 1 + 2 + 8 + 4;
// A file record at its longest: kind, name length, name, old length.
constexpr size_t kMaxFileRecordBytes = 1 + 2 + kMaxNameBytes + 8;
// The most room a commit leaves to the next one: a commit of a few records reuses it, while the room of a big one
// (megabytes of old images after a change of many rows) goes back instead of staying held between commits.
constexpr size_t kMaxKeptJournalBytes = size_t{1} << 20;
// The journal's bytes a commit holds in memory at most before it writes them out (unsynced) and reuses their room: a
// commit of a big transaction, megabytes of old images, would otherwise fill fresh memory with all of them at once.
// The first big commit of a process faults in every page of this room (tens of microseconds a page here), where a
// write more of this size into the journal's pages costs a few: 64 KiB, not more. A record longer than this (up to
// kMaxImageBytes) is held whole.
constexpr size_t kMostHeldJournalBytes = size_t{64} << 10;
constexpr size_t kMaxKeptRangeNodes = 4096;
constexpr size_t kMaxKeptBlockFormBytes = size_t{1} << 20;
constexpr size_t kMaxKeptBlockPositions = size_t{64} << 10;
// ProtectBlocksFromFile reads at most kMostBlockWindowBytes at a time, and reads the bytes between two blocks with
// them when they are at most kMostSkippedBytes: one read of a window costs less than a read of each block in it (a
// system call each), and a change of a tenth of a table's scattered records leaves short gaps between them. The
// window is memory the first big commit of a process faults in page by page (tens of microseconds a page here,
// where a read more costs a few): 64 KiB, not more. A rollback reads the journal back kReadWindowBytes at a time.
constexpr int64_t kMostBlockWindowBytes = int64_t{64} << 10;
constexpr int64_t kReadWindowBytes = int64_t{256} << 10;
constexpr int64_t kMostSkippedBytes = int64_t{16} << 10;
// The read window grows by multiples of this.
constexpr size_t kWindowStepBytes = size_t{16} << 10;

size_t RoundUp(size_t bytes, size_t step) { return (bytes + step - 1) / step * step; }

// Gives back what a room holds beyond the limits above.
void TrimRoom(TZODAVECommitJournalRoom& room) {
  if (room.journal.capacity() > kMaxKeptJournalBytes) std::string().swap(room.journal);
  if (room.spare_ranges.size() > kMaxKeptRangeNodes) {
    room.spare_ranges.resize(kMaxKeptRangeNodes);
    room.spare_ranges.shrink_to_fit();
  }
  if (room.block_forms.capacity() > kMaxKeptBlockFormBytes) std::vector<uint8_t>().swap(room.block_forms);
  if (room.block_positions.capacity() > kMaxKeptBlockPositions) std::vector<int64_t>().swap(room.block_positions);
  if (room.read_window.capacity() > static_cast<size_t>(kReadWindowBytes)) {
    std::vector<uint8_t>().swap(room.read_window);
  }
}

template <typename T>
void Append(std::string& out, T value) {
  uint8_t bytes[sizeof(T)];
  PutLittleEndian<T>(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// Appends the CRC-32C of out[record_start, end) continued from `seed` (the CRC-32C of the commit's number).
void AppendCrc(std::string& out, size_t record_start, uint32_t seed) {
  Append<uint32_t>(out, Crc32c(seed, out.data() + record_start, out.size() - record_start));
}

// Whether a journal's first bytes are the head of records to play back.
bool LiveHead(std::string_view first) {
  const std::string_view magic = first.substr(0, kMagic.size());
  return magic == kMagic || magic == kMagicZlibCrc;
}

// Whether the journal open as `handle` starts with a live head (false when it cannot be read).
bool HeadOf(TZODAVEOSLayer& os, TZODAVEFileHandle handle) {
  char first[kMagic.size()] = {};
  constexpr auto kFirstBytes = static_cast<int32_t>(sizeof first);
  return os.ReadDiskFileAt(handle, first, kFirstBytes, 0) == kFirstBytes &&
         LiveHead(std::string_view(first, sizeof first));
}

uint32_t ZlibCrc(uint32_t crc, const void* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// A cursor over the journal's bytes; every read is bounded.
class Reader {
 public:
  using Checksum = uint32_t (*)(uint32_t, const void*, size_t);
  Reader(std::string_view bytes, Checksum checksum, uint32_t seed) : bytes_(bytes), checksum_(checksum), seed_(seed) {}
  bool Has(size_t n) const { return bytes_.size() - at_ >= n; }
  size_t At() const { return at_; }
  template <typename T>
  T Take() {
    const T value = GetLittleEndian<T>(reinterpret_cast<const uint8_t*>(bytes_.data() + at_));
    at_ += sizeof(T);
    return value;
  }
  std::string_view TakeBytes(size_t n) {
    const std::string_view taken = bytes_.substr(at_, n);
    at_ += n;
    return taken;
  }
  // Whether the CRC after the bytes since `start` matches them (and takes it).
  bool TakeCrc(size_t start) {
    if (!Has(kCrcBytes)) return false;
    const uint32_t computed = checksum_(seed_, bytes_.data() + start, at_ - start);
    return Take<uint32_t>() == computed;
  }

 private:
  std::string_view bytes_;
  Checksum checksum_;
  uint32_t seed_;
  size_t at_ = 0;
};

struct JournalFile {
  std::string name;
  int64_t old_size = 0;
};
struct JournalImage {
  uint16_t file = 0;
  int64_t offset = 0;
  std::string_view bytes;
};

// Walks the whole records from `in` on, up to the first one cut short or damaged, calling on_file(file) and
// on_image(image) for each; `files` file records came before `in` (an image names one of them or a later one).
// Returns where the walk stopped: the end of the last whole record.
template <typename OnFile, typename OnImage>
size_t WalkRecords(Reader in, size_t files, OnFile on_file, OnImage on_image) {
  size_t walked = in.At();
  while (in.Has(1)) {
    const size_t start = in.At();
    const auto kind = static_cast<char>(in.Take<uint8_t>());
    if (kind == kFileRecord) {
      if (!in.Has(2)) break;
      const uint16_t length = in.Take<uint16_t>();
      if (length == 0 || length > kMaxNameBytes || !in.Has(length + 8u)) break;
      JournalFile file{.name = std::string(in.TakeBytes(length))};
      file.old_size = in.Take<int64_t>();
      if (!in.TakeCrc(start) || file.old_size < 0 || file.name.find('/') != std::string::npos) break;
      ++files;
      on_file(std::move(file));
    } else if (kind == kImageRecord) {
      if (!in.Has(2 + 8 + 4)) break;
      JournalImage image;
      image.file = in.Take<uint16_t>();
      image.offset = in.Take<int64_t>();
      const int32_t length = in.Take<int32_t>();
      if (length <= 0 || length > kMaxImageBytes || image.offset < 0 || image.file >= files ||
          !in.Has(static_cast<size_t>(length))) {
        break;
      }
      image.bytes = in.TakeBytes(static_cast<size_t>(length));
      if (!in.TakeCrc(start)) break;
      on_image(image);
    } else {
      break;
    }
    walked = in.At();
  }
  return walked;
}

// The whole records from `in` on, up to the first one cut short or damaged.
void ParseRecords(Reader in, std::vector<JournalFile>& files, std::vector<JournalImage>& images) {
  WalkRecords(
      in, 0, [&](JournalFile file) { files.push_back(std::move(file)); },
      [&](const JournalImage& image) { images.push_back(image); });
}

// How a journal's records are read after its head: where they start, the checksum and its seed. False when
// `head` (the journal's first kHeadBytes bytes, or fewer) is no live head.
struct RecordForm {
  size_t start = 0;
  Reader::Checksum checksum = nullptr;
  uint32_t seed = 0;
};
bool RecordFormOf(std::string_view head, RecordForm& form) {
  const std::string_view magic = head.substr(0, kMagic.size());
  if (magic == kMagicZlibCrc) {
    form = {.start = kMagic.size(), .checksum = &ZlibCrc, .seed = 0};
    return true;
  }
  if (magic != kMagic || head.size() < kHeadBytes) return false;
  // Records of earlier commits may follow this one's: their checks, made from other numbers, fail.
  form = {.start = kHeadBytes,
          .checksum = &Crc32c,
          .seed = Crc32c(0, head.data() + kMagic.size(), kHeadBytes - kMagic.size())};
  return true;
}

// The whole records of a journal's bytes, up to the first one cut short or damaged.
void ParseJournal(std::string_view bytes, std::vector<JournalFile>& files, std::vector<JournalImage>& images) {
  RecordForm form;
  if (!RecordFormOf(bytes.substr(0, kHeadBytes), form) || bytes.size() < form.start) return;
  ParseRecords(Reader(bytes.substr(form.start), form.checksum, form.seed), files, images);
}

// The most file records a commit writes (their numbers are 16-bit).
constexpr size_t kMaxJournalFiles = size_t{1} << 16;
// The bytes read at a time when the records of a live journal are walked (more for a longer record).
constexpr int32_t kWalkPieceBytes = 64 << 10;

// Reads up to `count` bytes at `offset` of the journal open as `handle`: the bytes read, or -1.
int32_t ReadJournalAt(TZODAVEOSLayer& os, TZODAVEFileHandle handle, int64_t offset, void* bytes, int32_t count) {
  if (os.SeekDiskFile(handle, TZODAVESeekOrigin::soBeginning, offset) != offset) return -1;
  return os.ReadDiskFile(handle, bytes, count);
}

[[noreturn]] void RaiseWriteError(TZODAVEEngineManager& engine, const std::string& name) {
  engine.TZODAVEEngineManager::RaiseError(ZODAVE_WRITEERR, {.table_name = name});
}

void FlushFolder(TZODAVEEngineManager& engine, const std::string& directory) {
  if (!engine.OSLayer().FlushDirectory(directory)) {
    engine.OSError();
    RaiseWriteError(engine, directory);
  }
}

}  // namespace

std::string TZODAVECommitJournal::JournalName(const TZODAVEEngineManager& engine, std::string_view directory) {
  const std::string& lock_name = engine.LockFileName();
  const size_t dot = lock_name.find_last_of('.');
  return std::string(directory) + rtl::AnsiLowerCase(lock_name.substr(0, dot)) + std::string(kJournalExtension);
}

bool TZODAVECommitJournal::Pending(TZODAVEEngineManager& engine, std::string_view directory) {
  TZODAVEOSLayer& os = engine.OSLayer();
  const std::string name = JournalName(engine, directory);
  if (os.SpelledFileSize(name) < static_cast<int64_t>(kMagic.size())) return false;
  const TZODAVEFileHandle handle = os.OpenDiskFile(name, /*read_only=*/true, /*exclusive=*/false, false, false);
  if (handle == kInvalidFileHandle) return false;
  const bool live = HeadOf(os, handle);
  (void)os.CloseDiskFile(handle);
  return live;
}

void TZODAVECommitJournal::PlayBack(TZODAVEEngineManager& engine, std::string_view directory) {
  const std::string journal_name = JournalName(engine, directory);
  if (!Pending(engine, directory)) return;
  TZODAVEEngineFile journal(engine);
  journal.SetFileName(journal_name);
  journal.OpenFile();
  std::string bytes(static_cast<size_t>(std::max<int64_t>(journal.GetSize(), 0)), '\0');
  {
    TZODAVEFileSectionGuard section(journal);
    journal.Seek(0, kSeekFromBeginning);
    const int32_t got = journal.Read(bytes.data(), static_cast<int32_t>(bytes.size()), /*ignore_less_bytes=*/true);
    bytes.resize(static_cast<size_t>(std::max(got, 0)));
  }
  journal.CloseFile();
  std::vector<JournalFile> files;
  std::vector<JournalImage> images;
  ParseJournal(bytes, files, images);

  std::vector<std::unique_ptr<TZODAVEEngineFile>> opened(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    auto file = std::make_unique<TZODAVEEngineFile>(engine);
    file->SetFileName(std::string(directory) + files[i].name);
    // A table file deleted since (by a repair that found the journal gone too late) has nothing to restore.
    if (!file->Exists()) continue;
    file->OpenFile();
    opened[i] = std::move(file);
  }
  for (const JournalImage& image : images) {
    TZODAVEEngineFile* file = opened[image.file].get();
    if (file == nullptr) continue;
    TZODAVEFileSectionGuard section(*file);
    file->Seek(image.offset, kSeekFromBeginning);
    file->Write(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    TZODAVEEngineFile* file = opened[i].get();
    if (file == nullptr) continue;
    if (file->GetSize() > files[i].old_size) {
      TZODAVEFileSectionGuard section(*file);
      file->Seek(files[i].old_size, kSeekFromBeginning);
      file->Write(nullptr, 0);
    }
    file->Flush();
    file->CloseFile();
  }
  // Emptied and synced first: a crash from here on finds nothing to play back. Another user holding the journal
  // open (a database that keeps it between its commits) keeps it from being deleted, which is as good.
  journal.OpenFile();
  {
    TZODAVEFileSectionGuard section(journal);
    journal.Seek(0, kSeekFromBeginning);
    journal.Write(nullptr, 0);
  }
  journal.Flush();
  journal.CloseFile();
  if (engine.OSLayer().DeleteDiskFile(journal_name)) FlushFolder(engine, std::string(directory));
}

TZODAVECommitJournalFile::TZODAVECommitJournalFile(TZODAVEEngineManager& engine, std::string directory)
    : engine_(engine),
      name_(TZODAVECommitJournal::JournalName(engine, directory)),
      directory_(std::move(directory)),
      numbers_(std::random_device{}()) {}

TZODAVECommitJournalFile::~TZODAVECommitJournalFile() {
  if (IsOpen()) (void)engine_.OSLayer().CloseDiskFile(handle_);
}

void TZODAVECommitJournalFile::RaiseWriteError() {
  engine_.OSError();
  engine_.TZODAVEEngineManager::RaiseError(ZODAVE_WRITEERR, {.table_name = name_});
}

void TZODAVECommitJournalFile::WriteAt(int64_t offset, const void* bytes, int32_t count) {
  TZODAVEOSLayer& os = engine_.OSLayer();
  if (!IsOpen()) {
    // Shared, so that the other users of the folder keep theirs open too and none of them deletes it meanwhile.
    handle_ = os.OpenDiskFile(name_, /*read_only=*/false, /*exclusive=*/false, false, false);
    if (handle_ == kInvalidFileHandle) {
      // Made new: the create holds it exclusively, so it is opened again as the others open it. A reader whose
      // lock check found the name the moment the create made it may hold it open already, which refuses the
      // create's exclusive hold: the journal is there then, and the shared open below takes it as it is.
      const TZODAVEFileHandle made = os.CreateDiskFile(name_, /*temporary=*/false, /*hidden=*/false);
      if (made != kInvalidFileHandle) (void)os.CloseDiskFile(made);
      handle_ = os.OpenDiskFile(name_, /*read_only=*/false, /*exclusive=*/false, false, false);
      if (handle_ == kInvalidFileHandle) RaiseWriteError();
    }
    folder_synced_ = false;
  }
  if (os.SeekDiskFile(handle_, TZODAVESeekOrigin::soBeginning, offset) != offset ||
      os.WriteDiskFile(handle_, bytes, count) != count) {
    RaiseWriteError();
  }
}

bool TZODAVECommitJournalFile::OpenExisting() noexcept {
  if (IsOpen()) return true;
  handle_ = engine_.OSLayer().OpenDiskFile(name_, /*read_only=*/false, /*exclusive=*/false, false, false);
  folder_synced_ = false;
  return IsOpen();
}

bool TZODAVECommitJournalFile::Live() const noexcept { return IsOpen() && HeadOf(engine_.OSLayer(), handle_); }

bool TZODAVECommitJournalFile::LiveRecordsName(const std::function<bool(std::string_view)>& names) {
  if (!IsOpen()) return false;
  TZODAVEOSLayer& os = engine_.OSLayer();
  char head[kHeadBytes] = {};
  const int32_t got_head = ReadJournalAt(os, handle_, 0, head, static_cast<int32_t>(kHeadBytes));
  RecordForm form;
  const std::string_view head_read(head, static_cast<size_t>(std::max(got_head, 0)));
  if (!RecordFormOf(head_read, form)) {
    walked_head_.clear();
    walked_names_.clear();
    return false;
  }
  if (walked_head_ != head_read) {
    walked_head_.assign(head_read);
    walked_names_.clear();
    walked_to_ = static_cast<int64_t>(form.start);
  }
  int32_t piece = kWalkPieceBytes;
  while (walked_names_.size() <= kMaxJournalFiles) {
    if (walk_piece_.size() < static_cast<size_t>(piece)) walk_piece_.resize(static_cast<size_t>(piece));
    const int32_t got = ReadJournalAt(os, handle_, walked_to_, walk_piece_.data(), piece);
    if (got <= 0) break;
    const size_t walked = WalkRecords(
        Reader(std::string_view(walk_piece_.data(), static_cast<size_t>(got)), form.checksum, form.seed),
        walked_names_.size(), [&](JournalFile file) { walked_names_.push_back(std::move(file.name)); },
        [](const JournalImage&) {});
    walked_to_ += static_cast<int64_t>(walked);
    if (got < piece) break;  // The journal's end: the rest is cut short, damaged or still being written.
    // A record longer than the piece is read again whole; one longer than any record is damaged.
    if (walked == 0) {
      if (piece > kMaxImageBytes) break;
      piece *= 4;
    }
  }
  if (walked_names_.size() > kMaxJournalFiles) return true;
  return std::any_of(walked_names_.begin(), walked_names_.end(),
                     [&](const std::string& name) { return names(name); });
}

void TZODAVECommitJournalFile::ReadAt(int64_t offset, void* bytes, int32_t count) {
  if (!IsOpen() || ReadJournalAt(engine_.OSLayer(), handle_, offset, bytes, count) != count) RaiseWriteError();
}

void TZODAVECommitJournalFile::Close() noexcept {
  if (!IsOpen()) return;
  (void)engine_.OSLayer().CloseDiskFile(handle_);
  handle_ = kInvalidFileHandle;
}

void TZODAVECommitJournalFile::ClearHead() { WriteAt(0, kClearedHead, static_cast<int32_t>(kHeadBytes)); }

uint64_t TZODAVECommitJournalFile::NextCommitNumber() {
  uint64_t number = 0;
  while (number == 0 || number == last_number_) number = numbers_();
  last_number_ = number;
  return number;
}

void TZODAVECommitJournalFile::Empty() {
  if (!IsOpen()) return;
  TZODAVEOSLayer& os = engine_.OSLayer();
  if (os.SeekDiskFile(handle_, TZODAVESeekOrigin::soBeginning, 0) != 0 || !os.TruncateDiskFile(handle_)) {
    RaiseWriteError();
  }
}

void TZODAVECommitJournalFile::Sync() {
  if (!IsOpen()) return;
  if (!engine_.OSLayer().FlushDiskFile(handle_)) RaiseWriteError();
  if (!folder_synced_) {
    FlushFolder(engine_, directory_);
    folder_synced_ = true;
  }
}

void TZODAVECommitJournalFile::Remove() noexcept {
  if (!IsOpen()) return;
  const bool live = Live();
  Close();
  // A journal with records to play back stays; one another user holds open stays for that user.
  if (!live) (void)engine_.OSLayer().DeleteDiskFile(name_);
}

TZODAVECommitJournal::TZODAVECommitJournal(TZODAVEEngineManager& engine, TZODAVECommitJournalFile& file,
                                           bool force_flush)
    : engine_(engine),
      file_(file),
      force_flush_(force_flush),
      room_(file.TakeRoom()),
      journal_(room_.journal) {
  journal_.assign(kMagic);
  room_.unsynced.clear();
  room_.file_count = 0;
  // The commit's number: the records' checks start from it, so that those an earlier commit left behind in the
  // journal's blocks fail theirs. Never 0, what a cleared head holds.
  const uint64_t number = file.NextCommitNumber();
  Append<uint64_t>(journal_, number);
  seed_ = Crc32c(0, journal_.data() + kMagic.size(), sizeof number);
}

TZODAVECommitJournal::~TZODAVECommitJournal() {
  TrimRoom(room_);
  file_.ReturnRoom(std::move(room_));
}

TZODAVECommitJournal::TrackedFile& TZODAVECommitJournal::Track(TZODAVEEngineFile& file, int64_t old_size) {
  // A commit writes a few files: a search is as quick as a look-up, and needs no allocation.
  for (size_t i = 0; i < room_.file_count; ++i) {
    if (room_.files[i].file == &file) return room_.files[i];
  }
  std::string_view name = file.FileName();
  if (const size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (room_.file_count == room_.files.size()) room_.files.emplace_back();
  TrackedFile& tracked = room_.files[room_.file_count];
  // An entry of an earlier commit: its range nodes go to the spare ones.
  auto& ranges = tracked.protected_ranges;
  while (!ranges.empty()) room_.spare_ranges.push_back(ranges.extract(ranges.begin()));
  tracked.number = static_cast<uint16_t>(room_.file_count++);
  // Asking the file costs a seek to its end (a system call) and the file's section.
  tracked.old_size = old_size >= 0 ? old_size : file.GetSize();
  tracked.file = &file;
  const size_t start = journal_.size();
  journal_.push_back(kFileRecord);
  Append<uint16_t>(journal_, static_cast<uint16_t>(name.size()));
  journal_ += name;
  Append<int64_t>(journal_, tracked.old_size);
  AppendCrc(journal_, start, seed_);
  return tracked;
}

const std::vector<std::pair<int64_t, int64_t>>& TZODAVECommitJournal::Unprotected(TrackedFile& tracked,
                                                                                 int64_t from, int64_t to) {
  std::vector<std::pair<int64_t, int64_t>>& gaps = room_.gaps;
  gaps.clear();
  if (from >= to) return gaps;
  auto& ranges = tracked.protected_ranges;
  // The gaps of [from, to) between the ranges noted before.
  auto next = ranges.upper_bound(from);
  int64_t cursor = from;
  if (next != ranges.begin()) {
    const auto before = std::prev(next);
    // Within one range noted before (a block the commit protected ahead, written now): nothing to note or merge.
    if (before->second >= to) return gaps;
    // Reaching on from the end of a range noted before, and short of the next (blocks protected in ascending
    // order): that range grows in place.
    if (before->second >= from && (next == ranges.end() || next->first > to)) {
      gaps.emplace_back(before->second, to);
      before->second = to;
      return gaps;
    }
    cursor = std::max(cursor, before->second);
  }
  auto& spare = room_.spare_ranges;
  // Takes a range node from the spare ones (a commit allocates none once its room has grown).
  const auto node_for = [&](int64_t start, int64_t end) {
    if (spare.empty()) {
      TZODAVECommitJournalRoom::Ranges scratch;
      scratch.emplace(start, end);
      return scratch.extract(scratch.begin());
    }
    auto node = std::move(spare.back());
    spare.pop_back();
    node.key() = start;
    node.mapped() = end;
    return node;
  };
  if (next == ranges.end()) {
    // Past every range noted, touching none (a block beyond those protected before): a new last range.
    gaps.emplace_back(from, to);
    ranges.insert(ranges.end(), node_for(from, to));
    return gaps;
  }
  for (auto it = next; cursor < to; ++it) {
    const int64_t gap_end = it == ranges.end() ? to : std::min(it->first, to);
    if (gap_end > cursor) gaps.emplace_back(cursor, gap_end);
    if (it == ranges.end()) break;
    cursor = std::max(cursor, it->second);
  }
  // [from, to) joins the ranges, merged with those it touches.
  int64_t merged_from = from;
  int64_t merged_to = to;
  auto first = ranges.upper_bound(from);
  if (first != ranges.begin() && std::prev(first)->second >= from) first = std::prev(first);
  auto last = first;
  for (; last != ranges.end() && last->first <= to; ++last) {
    merged_from = std::min(merged_from, last->first);
    merged_to = std::max(merged_to, last->second);
  }
  // The nodes taken out are kept for reuse.
  while (first != last) {
    const auto next = std::next(first);
    spare.push_back(ranges.extract(first));
    first = next;
  }
  ranges.insert(node_for(merged_from, merged_to));
  return gaps;
}

void TZODAVECommitJournal::Protect(TZODAVEEngineFile& file, int64_t offset, int64_t length) {
  TrackedFile& tracked = Track(file);
  const int64_t from = std::max<int64_t>(offset, 0);
  // Only what the file held before the commit has an old image (length may reach INT64_MAX: no sum is formed).
  const int64_t to = length >= tracked.old_size - from ? tracked.old_size : from + length;
  for (const auto& [gap_from, gap_to] : Unprotected(tracked, from, to)) NoteImage(file, tracked, gap_from, gap_to);
}

void TZODAVECommitJournal::ProtectImage(TZODAVEEngineFile& file, int64_t offset, const uint8_t* old_bytes,
                                        int32_t length) {
  TrackedFile& tracked = Track(file);
  const int64_t to = std::min(offset + length, tracked.old_size);
  for (const auto& [gap_from, gap_to] : Unprotected(tracked, offset, to)) {
    NoteImageBytes(tracked, gap_from, old_bytes + (gap_from - offset), static_cast<int32_t>(gap_to - gap_from));
  }
}

void TZODAVECommitJournal::ProtectChanges(TZODAVEEngineFile& file, int64_t offset, const uint8_t* old_bytes,
                                          const uint8_t* new_bytes, int32_t length) {
  TrackedFile& tracked = Track(file);
  const int64_t to = std::min(offset + length, tracked.old_size);
  for (const auto& [gap_from, gap_to] : Unprotected(tracked, offset, to)) {
    ChangedRuns(old_bytes, new_bytes, gap_from - offset, gap_to - offset, room_.runs);
    for (const auto& [from, until] : room_.runs) {
      NoteImageBytes(tracked, offset + from, old_bytes + from, static_cast<int32_t>(until - from));
    }
  }
}

void TZODAVECommitJournal::NoteImage(TZODAVEEngineFile& file, TrackedFile& tracked, int64_t from, int64_t to) {
  TZODAVEFileSectionGuard section(file);
  const int64_t position = file.GetPos();
  std::string bytes;
  for (int64_t at = from; at < to;) {
    const auto length = static_cast<int32_t>(std::min(to - at, kMaxImageBytes));
    bytes.resize(static_cast<size_t>(length));
    file.Seek(at, kSeekFromBeginning);
    file.Read(bytes.data(), length, /*ignore_less_bytes=*/false);
    NoteImageBytes(tracked, at, reinterpret_cast<const uint8_t*>(bytes.data()), length);
    at += length;
  }
  file.Seek(position, kSeekFromBeginning);
}

void TZODAVECommitJournal::NoteImageBytes(const TrackedFile& tracked, int64_t at, const uint8_t* bytes,
                                          int32_t length) {
  for (int32_t done = 0; done < length;) {
    const auto part = static_cast<int32_t>(std::min<int64_t>(length - done, kMaxImageBytes));
    if (journal_.size() + kImageHeadBytes + static_cast<size_t>(part) + kCrcBytes > kMostHeldJournalBytes) Spill();
    const size_t start = journal_.size();
    // The record's fields in one append: a commit notes a few dozen images.
    uint8_t head[kImageHeadBytes];
    head[0] = static_cast<uint8_t>(kImageRecord);
    PutLittleEndian<uint16_t>(head + 1, tracked.number);
    PutLittleEndian<int64_t>(head + 3, at + done);
    PutLittleEndian<int32_t>(head + 11, part);
    journal_.append(reinterpret_cast<const char*>(head), sizeof head);
    journal_.append(reinterpret_cast<const char*>(bytes + done), static_cast<size_t>(part));
    AppendCrc(journal_, start, seed_);
    image_bytes_ += part;
    done += part;
  }
}

TZODAVECommitJournal::ImageRoom TZODAVECommitJournal::RoomForBlocks(int64_t blocks, int32_t block_size) {
  if (blocks <= 0 || block_size <= 0) return {};
  // ChangedRuns leaves at least two equal chunks between two runs: a block of c chunks gives at most (c + 2) / 3
  // runs, each a record of its own (a block is far below kMaxImageBytes).
  const int64_t chunks = (block_size + kChangedRunChunk - 1) / kChangedRunChunk;
  const int64_t records = blocks * ((chunks + 2) / 3);
  return {.bytes = blocks * block_size + records * static_cast<int64_t>(kImageHeadBytes + kCrcBytes),
          .records = records};
}

TZODAVECommitJournal::ImageRoom TZODAVECommitJournal::RoomForFiles(int32_t files) {
  return {.bytes = std::max(files, 0) * static_cast<int64_t>(kMaxFileRecordBytes + kCrcBytes), .records = 0};
}

void TZODAVECommitJournal::ReserveRoom(const ImageRoom& room) {
  if (room.bytes <= 0) return;
  // The bytes are held up to kMostHeldJournalBytes at a time (Spill).
  const size_t wanted = journal_.size() + std::min(static_cast<size_t>(room.bytes), kMostHeldJournalBytes);
  if (journal_.capacity() < wanted) {
    std::string grown;
    grown.reserve(wanted);
    grown.append(journal_);
    journal_.swap(grown);
  }
}

uint8_t* TZODAVECommitJournal::BlockForms(int32_t block_size) {
  const size_t size = 2 * static_cast<size_t>(std::max(block_size, 0));
  if (room_.block_forms.size() < size) room_.block_forms.resize(size);
  return room_.block_forms.data();
}

std::vector<int64_t>& TZODAVECommitJournal::BlockPositions() {
  room_.block_positions.clear();
  return room_.block_positions;
}

void TZODAVECommitJournal::ProtectBlocksFromFile(TZODAVEEngineFile& file, int32_t block_size,
                                                 std::vector<int64_t>& positions, const NewFormOf& new_form_of) {
  if (positions.empty() || block_size <= 0) return;
  const int64_t old_size = Track(file).old_size;
  // Gathered in listing order, which a change of many records usually lists ascending already: a sort of them cost
  // a big commit dozens of instructions a block.
  if (!std::is_sorted(positions.begin(), positions.end())) std::sort(positions.begin(), positions.end());
  const int64_t most = std::max<int64_t>(kMostBlockWindowBytes, block_size);
  // The new forms are encoded in the second half of the block forms' room (the first is the caller's scratch).
  uint8_t* const new_room = BlockForms(block_size) + block_size;
  std::vector<uint8_t>& window_room = room_.read_window;
  for (size_t first = 0; first < positions.size() && positions[first] < old_size;) {
    const int64_t from = positions[first];
    // The window: the blocks from `first` on that start before the old length, end within `most` bytes of `from`
    // and lie at most kMostSkippedBytes after the one before; only what the file held is read.
    int64_t to = std::min(from + block_size, old_size);
    size_t last = first + 1;
    for (; last < positions.size(); ++last) {
      const int64_t next = positions[last];
      if (next >= old_size || next + block_size - from > most || next - to > kMostSkippedBytes) break;
      to = std::max(to, std::min(next + block_size, old_size));
    }
    const auto need = static_cast<size_t>(to - from);
    if (window_room.size() < need) {
      // Only as big as the reads need (the first big commit of a process faults in every page of it, tens of
      // microseconds a page here; a change of a few stretches of records reads far less than `most` at a time), in
      // steps of a quarter at least, so that windows growing a little at a time do not move it each time. Its old
      // bytes are not kept.
      const size_t grown = std::max(window_room.size() + window_room.size() / 4, RoundUp(need, kWindowStepBytes));
      window_room.clear();
      window_room.resize(std::min(grown, static_cast<size_t>(most)));
    }
    uint8_t* const window = window_room.data();
    {
      TZODAVEFileSectionGuard section(file);
      const int64_t position = file.GetPos();
      file.Seek(from, kSeekFromBeginning);
      file.Read(window, static_cast<int32_t>(to - from), /*ignore_less_bytes=*/false);
      file.Seek(position, kSeekFromBeginning);
    }
    // Only [block, old length) of a block is compared and noted: the window holds no more of one reaching past it.
    for (size_t i = first; i < last; ++i) {
      ProtectChanges(file, positions[i], window + (positions[i] - from), new_form_of(positions[i], new_room),
                     block_size);
    }
    first = last;
  }
}

void TZODAVECommitJournal::Seal() {
  const auto end = static_cast<int64_t>(journal_base_ + journal_.size());
  if (end > std::max<int64_t>(journal_end_, static_cast<int64_t>(kHeadBytes))) Spill();
  if (journal_end_ <= sealed_end_) return;  // Nothing new noted.
  sealed_end_ = journal_end_;
  if (force_flush_) file_.Sync();
}

void TZODAVECommitJournal::Spill() {
  const auto end = static_cast<int64_t>(journal_base_ + journal_.size());
  if (end <= journal_end_) return;
  // The first write takes the head with the first records.
  const size_t from = static_cast<size_t>(journal_end_) - journal_base_;
  file_.WriteAt(journal_end_, journal_.data() + from, static_cast<int32_t>(end - journal_end_));
  journal_end_ = end;
  journal_base_ = static_cast<size_t>(end);
  journal_.clear();
}

void TZODAVECommitJournal::BeforeWrite(TZODAVEEngineFile& file, int64_t position, int32_t num_bytes) {
  // A write of no bytes cuts the file at `position`: everything after it is overwritten.
  Protect(file, position, num_bytes == 0 ? INT64_MAX : num_bytes);
  Seal();
}

void TZODAVECommitJournal::SyncBeforeCommit(TZODAVEEngineFile& file) {
  std::vector<TZODAVEEngineFile*>& unsynced = room_.unsynced;
  if (std::find(unsynced.begin(), unsynced.end(), &file) == unsynced.end()) unsynced.push_back(&file);
}

std::vector<uint8_t> TZODAVECommitJournal::LendWriteRoom() { return std::move(room_.read_window); }

void TZODAVECommitJournal::ReturnWriteRoom(std::vector<uint8_t>&& room) {
  // The larger one stays (a flush may have grown it); TrimRoom bounds what the file keeps.
  if (room.capacity() > room_.read_window.capacity()) room_.read_window.swap(room);
  std::vector<uint8_t>().swap(room);
}

void TZODAVECommitJournal::Commit() {
  // What the tables wrote reaches the disk before the cleared head can (the files are no longer guarded: these
  // syncs are done, not noted again).
  for (TZODAVEEngineFile* file : room_.unsynced) file->Flush();
  room_.unsynced.clear();
  if (journal_end_ == 0) return;  // Nothing was written to the journal, nor to a table file.
  // The head cleared in place: the journal keeps its blocks for the next commit, which writes over them.
  file_.ClearHead();
  if (force_flush_) file_.Sync();
}

void TZODAVECommitJournal::PutBackSealedImages() {
  // Every record up to the last seal's end is in the journal: the rollback reads them back a piece at a time rather
  // than the commit keeping a list of its images (one entry per record, megabytes of fresh memory for a big one).
  std::vector<uint8_t>& piece = room_.read_window;
  int64_t at = static_cast<int64_t>(kHeadBytes);
  size_t files = 0;  // The file records walked.
  int64_t most = kReadWindowBytes;
  while (at < sealed_end_) {
    const auto count = static_cast<int32_t>(std::min(sealed_end_ - at, most));
    if (piece.size() < static_cast<size_t>(count)) piece.resize(static_cast<size_t>(count));
    file_.ReadAt(at, piece.data(), count);
    const size_t walked = WalkRecords(
        Reader(std::string_view(reinterpret_cast<const char*>(piece.data()), static_cast<size_t>(count)), &Crc32c,
               seed_),
        files, [&](const JournalFile&) { ++files; },
        [&](const JournalImage& image) {
          TZODAVEEngineFile& file = *room_.files[image.file].file;
          TZODAVEFileSectionGuard section(file);
          file.Seek(image.offset, kSeekFromBeginning);
          file.Write(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
        });
    at += static_cast<int64_t>(walked);
    if (walked > 0) continue;
    // A record longer than the piece is read again whole; the commit's own records end where it sealed them, so a
    // record that does not read whole cannot be put back: the journal stays for the playback.
    if (count < most || most > kMaxImageBytes) RaiseWriteError(engine_, file_.Name());
    most = kMaxImageBytes + static_cast<int64_t>(kImageHeadBytes + kCrcBytes);
  }
}

void TZODAVECommitJournal::RollBack() {
  room_.unsynced.clear();  // Every file written is synced below.
  // What was noted after the last seal was not written either.
  PutBackSealedImages();
  if (journal_end_ > 0) {
    for (size_t i = 0; i < room_.file_count; ++i) {
      const TrackedFile& tracked = room_.files[i];
      TZODAVEEngineFile& file = *tracked.file;
      if (file.GetSize() > tracked.old_size) {
        TZODAVEFileSectionGuard section(file);
        file.Seek(tracked.old_size, kSeekFromBeginning);
        file.Write(nullptr, 0);
      }
      file.Flush();
    }
  }
  // Also a journal whose first write failed part-way is cut back: nothing of the tables was written after it.
  file_.Empty();
  if (journal_end_ > 0) file_.Sync();
}

}  // namespace orvelle::db
