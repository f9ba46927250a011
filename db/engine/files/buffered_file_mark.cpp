// The block cache's write mark (buffered_file.h): what a record write changed in the cache is put back when the
// write fails before its flush.
#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

#include "db/engine/files/buffered_file.h"

namespace orvelle::db {

void TZODAVEBufferedFile::BeginWriteMark() {
  ClearWriteMark();
  mark_.active = true;
  mark_.blocks_used = GetIOBlocksUsed();
  mark_.listed = write_buffers_.Size();
  SaveHeaderImage();
}

void TZODAVEBufferedFile::EndWriteMark() {
  ClearWriteMark();
  if (!old_images_.empty()) PruneOldImages();
}

int32_t TZODAVEBufferedFile::WriteMarkCopies() const {
  return static_cast<int32_t>(std::count_if(mark_.images.begin(), mark_.images.end(),
                                            [](const MarkedBlock& marked) { return marked.copy != nullptr; }));
}

bool TZODAVEBufferedFile::MarkNoted(int32_t number) const {
  if (mark_.images.size() > kMarkWalkedBlocks) return mark_.many.Contains(number);
  return std::any_of(mark_.images.begin(), mark_.images.end(),
                     [number](const MarkedBlock& marked) { return marked.number == number; });
}

void TZODAVEBufferedFile::NoteMarkedBuffer(TZODAVEBuffer* buffer) {
  // Blocks above the mark's end are the write's own: a rollback drops them whole.
  if (buffer->Number() > mark_.blocks_used || MarkNoted(buffer->Number())) return;
  MarkedBlock marked;
  marked.number = buffer->Number();
  if (buffer->IsDirty() || buffer->WriteFlag()) {
    // Unwritten changes of earlier writes: only a copy can bring them back.
    if (mark_.spare.empty()) {
      marked.copy = CreateOwnBuffer();
    } else {
      marked.copy = std::move(mark_.spare.back());
      mark_.spare.pop_back();
    }
    marked.copy->Copy(*buffer);
    ++mark_copies_taken_;
    marked.write_flag = buffer->WriteFlag();
  }
  mark_.images.push_back(std::move(marked));
  // Past the walked length the set holds every noted number.
  if (mark_.images.size() == kMarkWalkedBlocks + 1) {
    for (const MarkedBlock& noted : mark_.images) mark_.many.Insert(noted.number);
  } else if (mark_.images.size() > kMarkWalkedBlocks + 1) {
    mark_.many.Insert(mark_.images.back().number);
  }
}

void TZODAVEBufferedFile::RollbackWriteMark() noexcept {
  if (!mark_.active) return;
  if (mark_.cache_dropped) {
    // Nothing of the cache at the mark is left to restore; the disk holds what there is.
    try {
      ReadHeader();
    } catch (...) {
      // The failure the caller reports is the write's own; the next use of the file reports this one.
    }
    ClearWriteMark();
    return;
  }
  // The blocks the write appended, from the highest down.
  for (int32_t number = numbers_.Highest(); number > mark_.blocks_used;
       number = numbers_.PriorBelow(number)) {
    DiscardBuffer(FindCachedBuffer(number));
  }
  for (MarkedBlock& marked : mark_.images) {
    TZODAVEBuffer* buffer = FindCachedBuffer(marked.number);
    // Not cached any more: it was clean when lent (a changed block is never reused), so the disk holds it.
    if (buffer == nullptr) continue;
    if (buffer->disk_form_pending_) ForgetDiskForm(*buffer);
    if (marked.copy == nullptr) {
      if (buffer->IsDirty() || buffer->WriteFlag()) DiscardBuffer(buffer);
      continue;
    }
    buffer->Copy(*marked.copy);
    buffer->SetWriteFlag(marked.write_flag);
  }
  // Every buffer listed at the mark held changes then, so it is still cached (restored or untouched) and still
  // among the first entries: the discards above took out only buffers listed during the write.
  // Restored buffers may be clean again: the next search for a reusable one walks the whole list.
  ForgetBusyTail();
  assert(write_buffers_.Size() >= mark_.listed);
  write_buffers_.Truncate(mark_.listed);
  RestoreHeaderImage();
  ClearWriteMark();
}

void TZODAVEBufferedFile::DiscardBuffer(TZODAVEBuffer* buffer) {
  if (buffer->WriteFlag()) {
    write_buffers_.Erase(buffer->Number());
    buffer->SetWriteFlag(false);
  }
  if (!Caches(buffer)) return;
  Unlink(buffer);
  std::unique_ptr<TZODAVEBuffer> discarded = ReleaseBuffer(buffer);
  if (discarded != nullptr && discarded->UseCount() > 0) dropped_.push_back(std::move(discarded));
}

void TZODAVEBufferedFile::ClearWriteMark() {
  for (MarkedBlock& marked : mark_.images) {
    if (marked.copy != nullptr) mark_.spare.push_back(std::move(marked.copy));
  }
  mark_.images.clear();
  mark_.many.Clear();
  mark_.listed = 0;
  mark_.active = false;
  mark_.cache_dropped = false;
  mark_.blocks_used = 0;
}

}  // namespace orvelle::db
