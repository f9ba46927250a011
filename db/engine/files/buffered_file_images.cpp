// The block cache's old images (buffered_file.h): what a commit is about to overwrite, as it stood before the
// transaction, kept from the cache for the commit's journal.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "db/engine/files/buffered_file.h"
#include "db/engine/files/positioned_write.h"
#include "db/engine/files/spare_memory.h"

namespace orvelle::db {
namespace {

// The room of this many images is kept from one transaction to the next at most; more is freed.
constexpr size_t kMaxSpareImages = 64;
// Images of blocks left clean are pruned when the images outnumber this plus twice the blocks listed for writing.
constexpr size_t kImagesBeforePruning = 64;
// A file keeps old images for at most kMostImageBytes of blocks and disk forms for at most kMostFormBytes, each
// at least kLeastKeptBlocks blocks: a transaction that changes a tenth of a big table would otherwise copy every
// block it changes, and the commit of a big transaction (a bulk load lists every index page it filled) would leave
// a second form of each page it wrote beside the page for as long as the page stays cached. A block beyond the forms
// is encoded again for its write; a block beyond the images has its old bytes read from the file by the commit's
// journal, which the file still holds (nothing of a transaction reaches it before the commit). The journal reads
// such blocks in windows of many, so an image saves a big transaction little against what it costs when the block
// is first changed (a slot of fresh memory, an entry in a table that keeps growing): images are kept for the
// changes of a small transaction, which read nothing back, and for the first blocks of a big one.
constexpr size_t kMostImageBytes = size_t{512} << 10;
constexpr size_t kMostFormBytes = size_t{1} << 20;
constexpr size_t kLeastKeptBlocks = 64;

size_t MostKeptBlocks(size_t most_bytes, int32_t block_size) {
  return std::max(kLeastKeptBlocks, most_bytes / static_cast<size_t>(std::max(block_size, 1)));
}
size_t MostImages(int32_t block_size) { return MostKeptBlocks(kMostImageBytes, block_size); }
size_t MostForms(int32_t block_size) { return MostKeptBlocks(kMostFormBytes, block_size); }

// Gives a disk form without room a spare one of the process's (spare_memory.h) when one is kept: memory the process
// holds already, where a new form's room would be fresh memory.
void TakeFormRoom(std::vector<uint8_t>& bytes, size_t block_size) {
  if (bytes.capacity() >= block_size) return;
  std::vector<uint8_t> room = TakeSpareRoom(block_size, 2 * block_size - 1);
  if (room.capacity() >= block_size) bytes.swap(room);
  GiveSpareRoom(std::move(room));
}

}  // namespace

int32_t TZODAVEBufferedFile::Read(void* buffer, int32_t num_bytes, bool ignore_less_bytes) {
  const int64_t position = GetPos();
  const int32_t got = TZODAVEEngineFile::Read(buffer, num_bytes, ignore_less_bytes);
  if (position == 0 && got >= kHeaderImageSize) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    header_image_.assign(bytes, bytes + kHeaderImageSize);
    header_image_valid_ = true;
  }
  return got;
}

int32_t TZODAVEBufferedFile::ReadAt(int64_t position, void* buffer, int32_t num_bytes, bool ignore_less_bytes) {
  const int32_t got = TZODAVEEngineFile::ReadAt(position, buffer, num_bytes, ignore_less_bytes);
  if (position == 0 && got >= kHeaderImageSize) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    header_image_.assign(bytes, bytes + kHeaderImageSize);
    header_image_valid_ = true;
  }
  return got;
}

void TZODAVEBufferedFile::Write(const void* buffer, int32_t num_bytes) {
  const int64_t position = GetPos();
  cut_at_header_ = false;
  // Forgotten first: a write that fails part-way leaves the header unknown.
  if (position < kHeaderImageSize) header_image_valid_ = false;
  // A write over the blocks that is not the cache's own, and every cut, may change what a disk form shows.
  if (!writing_run_ && (num_bytes == 0 || position + num_bytes > GetHeaderSize())) {
    ++disk_form_stamp_;
    written_note_whole_ = false;
  }
  WriteAtKnownPosition(*this, position, buffer, num_bytes);
  if (position == 0 && num_bytes >= kHeaderImageSize) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    header_image_.assign(bytes, bytes + kHeaderImageSize);
    header_image_valid_ = true;
  }
}

void TZODAVEBufferedFile::SetKeepOldImages(bool keep) {
  keep_old_images_ = keep;
  if (!keep) DropOldImages();
}

bool TZODAVEBufferedFile::EncodeOldImage(int32_t number, uint8_t* disk_form) {
  const uint8_t* image = old_images_.Find(number);
  if (image == nullptr) return false;
  std::memcpy(disk_form, image, static_cast<size_t>(GetIOBlockSize()));
  return true;
}

void TZODAVEBufferedFile::KeepOldImage(TZODAVEBuffer* buffer) {
  // A dirty block's disk form is gone from the cache; blocks above the mark's end are new to the file. A block
  // whose disk form is known needs no image.
  if (!owner_.InTransaction() || buffer->IsDirty() || buffer->WriteFlag() || buffer->Number() > mark_.blocks_used ||
      HoldsDiskForm(*buffer) || old_images_.Size() >= MostImages(GetIOBlockSize())) {
    return;
  }
  uint8_t* image = old_images_.Add(buffer->Number(), static_cast<size_t>(GetIOBlockSize()));
  if (image == nullptr) return;
  // The whole block: a disk form may hold bytes past the memory form's Size (a BLOB block's whole capacity).
  try {
    buffer->EncodeTo(image);
  } catch (...) {  // NOLINT(bugprone-empty-catch): without an image the commit's journal reads the file's bytes.
    old_images_.Forget(buffer->Number());
  }
}

void TZODAVEBufferedFile::ForgetOldImage(int32_t number) { old_images_.Forget(number); }

void TZODAVEBufferedFile::DropOldImages() {
  // The room of a few images stays for the next transaction; a big one's is given back.
  old_images_.Clear(kMaxSpareImages);
}

void TZODAVEBufferedFile::PruneOldImages() {
  if (old_images_.Size() <= kImagesBeforePruning + 2 * write_buffers_.Size()) return;
  old_images_.ForgetUnless([&](int32_t number) {
    const TZODAVEBuffer* cached = FindCachedBuffer(number);
    return cached != nullptr && (cached->IsDirty() || cached->WriteFlag());
  });
}

TZODAVEBufferedFile::WriteForms TZODAVEBufferedFile::PrepareWrite(TZODAVEBuffer& buffer, uint8_t* scratch) {
  const auto block_size = static_cast<size_t>(GetIOBlockSize());
  WriteForms forms;
  const bool no_room = !buffer.has_disk_form_ && disk_forms_.size() >= MostForms(GetIOBlockSize());
  if (buffer.UseCount() > 0 || !KeepsDiskForms() || no_room) {
    // A lent block is refused by its write; the others' blocks cost little to encode again, and a block beyond the
    // forms kept is encoded again as well. A block whose old bytes are not known (new to the file: every record a
    // bulk load appended) is not encoded here at all: the journal reads its old bytes, if any, from the file and
    // needs no new form beside them.
    if (EncodeOldImage(buffer.Number(), scratch)) {
      forms.old_form = scratch;
      buffer.EncodeTo(scratch + block_size);
      forms.new_form = scratch + block_size;
    }
    return forms;
  }
  if (HoldsDiskForm(buffer)) {
    // The new form takes the block's room, the old one moves to the spare room.
    spare_form_.resize(block_size);
    buffer.EncodeTo(spare_form_.data());
    std::swap(spare_form_, DiskFormOf(buffer)->bytes);
    forms.old_form = spare_form_.data();
  } else {
    if (EncodeOldImage(buffer.Number(), scratch)) forms.old_form = scratch;
    ForgetDiskForm(buffer);  // Until the encode is through.
    DiskForm& form = MakeDiskForm(buffer);
    TakeFormRoom(form.bytes, block_size);
    form.bytes.resize(block_size);
    buffer.EncodeTo(form.bytes.data());
  }
  DiskForm& form = *DiskFormOf(buffer);
  form.stamp = disk_form_stamp_;
  buffer.disk_form_pending_ = true;
  forms.new_form = form.bytes.data();
  return forms;
}

const uint8_t* TZODAVEBufferedFile::NewForm(TZODAVEBuffer& buffer, uint8_t* room) {
  if (HoldsPreparedForm(buffer)) return DiskFormOf(buffer)->bytes.data();
  buffer.EncodeTo(room);
  return room;
}

void TZODAVEBufferedFile::NoteDiskForm(TZODAVEBuffer& buffer, const uint8_t* bytes) {
  if (!CapturesDiskForms() || (!buffer.has_disk_form_ && disk_forms_.size() >= MostForms(GetIOBlockSize()))) {
    ForgetDiskForm(buffer);
    return;
  }
  DiskForm& form = MakeDiskForm(buffer);
  TakeFormRoom(form.bytes, static_cast<size_t>(GetIOBlockSize()));
  form.bytes.assign(bytes, bytes + GetIOBlockSize());
  form.stamp = disk_form_stamp_;
  buffer.disk_form_pending_ = false;
}

int32_t TZODAVEBufferedFile::DiskFormCount(bool prepared) const {
  int32_t count = 0;
  table_.ForEach([&](const TZODAVEBuffer* buffer) {
    if (prepared ? HoldsPreparedForm(*buffer) : HoldsDiskForm(*buffer)) ++count;
    return true;
  });
  return count;
}

}  // namespace orvelle::db
