// The block cache's write mark (buffered_file.h): what a record write changed in the cache is put back when the
// write fails before its flush.
#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

#include "db/engine/files/buffered_file.h"

namespace orvelle::db {

void TZODAVEBufferedFile::BeginWriteMark() {
  // A mark is cleared when it ends: only an active one has notes to forget.
  assert(mark_.active || (mark_.images.empty() && mark_.kept_changes.empty()));
  if (mark_.active) ClearWriteMark();
  mark_.active = true;
  mark_.defers = DefersMarkCopies();
  mark_.blocks_used = GetIOBlocksUsed();
  mark_.listed = write_buffers_.Size();
  SaveHeaderImage();
}

void TZODAVEBufferedFile::EndWriteMark() {
  if (mark_.active) {
#ifndef NDEBUG
    if (!mark_.cache_dropped) CheckMarkImages();
#endif
    ClearWriteMark();
  }
  if (!old_images_.Empty()) PruneOldImages();
}

int32_t TZODAVEBufferedFile::WriteMarkCopies() const {
  return static_cast<int32_t>(std::count_if(mark_.images.begin(), mark_.images.end(),
                                            [](const MarkedBlock& marked) { return marked.copy != nullptr; }));
}

std::unique_ptr<TZODAVEBuffer> TZODAVEBufferedFile::MarkCopyObject() {
  if (mark_.spare.empty()) return CreateOwnBuffer();
  std::unique_ptr<TZODAVEBuffer> copy = std::move(mark_.spare.back());
  mark_.spare.pop_back();
  return copy;
}

void TZODAVEBufferedFile::NoteMarkedBufferFully(TZODAVEBuffer* buffer, bool held_changes) {
  const int32_t number = buffer->Number();
  // Unwritten changes of earlier writes: only a copy can bring them back. A block that announces its changes is
  // copied on its first one; until then it is its own image. A copy that cannot be made leaves nothing noted.
  std::unique_ptr<TZODAVEBuffer> copy;
  if (held_changes && !mark_.defers) {
    copy = MarkCopyObject();
    copy->Copy(*buffer);
    ++mark_copies_taken_;
  }
  // The note is made in its place in the list: most blocks a write lends are noted, one after the other.
  MarkedBlock& marked = AppendMarkNote(buffer, held_changes);
  if (copy != nullptr) marked.copy = std::move(copy);
  // Past the walked length the set holds every noted number, and the map the places of the due copies.
  const std::size_t noted = mark_.images.size();
  if (noted == kMarkWalkedBlocks + 1) {
    for (std::size_t i = 0; i < noted; ++i) {
      mark_.many.Insert(mark_.images[i].number);
      if (mark_.images[i].copy_due) mark_.due_at.emplace(mark_.images[i].number, static_cast<uint32_t>(i));
    }
  } else if (noted > kMarkWalkedBlocks + 1) {
    mark_.many.Insert(number);
    if (marked.copy_due) mark_.due_at.emplace(number, static_cast<uint32_t>(noted - 1));
  }
}

TZODAVEBufferedFile::MarkedBlock* TZODAVEBufferedFile::DueMarkedBlock(int32_t number) {
  if (!mark_.active) return nullptr;
  MarkedBlock* marked = nullptr;
  if (mark_.images.size() > kMarkWalkedBlocks) {
    if (const auto at = mark_.due_at.find(number); at != mark_.due_at.end()) marked = &mark_.images[at->second];
  } else {
    for (auto it = mark_.images.rbegin(); it != mark_.images.rend(); ++it) {
      if (it->number == number) {
        marked = &*it;
        break;
      }
    }
  }
  return marked != nullptr && marked->copy_due ? marked : nullptr;
}

void TZODAVEBufferedFile::TakeDueMarkCopy(TZODAVEBuffer& buffer) {
  MarkedBlock* marked = DueMarkedBlock(buffer.Number());
  if (marked == nullptr) {
    buffer.mark_copy_due_ = false;
    return;
  }
  // The copy first: when it cannot be made, the block stays unchanged and still owes it.
  std::unique_ptr<TZODAVEBuffer> copy = MarkCopyObject();
  copy->Copy(buffer);
  marked->copy = std::move(copy);
  marked->copy_due = false;
  marked->due = nullptr;
  if (!mark_.due_at.empty()) mark_.due_at.erase(buffer.Number());
  buffer.mark_copy_due_ = false;
  ++mark_copies_taken_;
}

void TZODAVEBufferedFile::TakeBackKeptChanges() noexcept {
  for (auto it = mark_.kept_changes.rbegin(); it != mark_.kept_changes.rend(); ++it) {
    // A block with kept changes held changes when lent: it is still cached.
    if (TZODAVEBuffer* buffer = FindCachedBuffer(it->number)) buffer->TakeBackChange(*it);
  }
}

#ifndef NDEBUG
void TZODAVEBufferedFile::CheckMarkImages() {
  for (const MarkedBlock& marked : mark_.images) {
    if (marked.check == nullptr) continue;
    const TZODAVEBuffer* buffer = FindCachedBuffer(marked.number);
    if (buffer == nullptr) continue;
    // A block still owing its copy changed only by its kept changes.
    assert(marked.copy != nullptr || buffer->mark_copy_due_);
    std::unique_ptr<TZODAVEBuffer> restored = MarkCopyObject();
    restored->Copy(marked.copy != nullptr ? *marked.copy : *buffer);
    for (auto it = mark_.kept_changes.rbegin(); it != mark_.kept_changes.rend(); ++it) {
      if (it->number == marked.number) restored->TakeBackChange(*it);
    }
    assert(restored->SameMemoryForm(*marked.check));
    mark_.spare.push_back(std::move(restored));
  }
}
#endif

void TZODAVEBufferedFile::SettleDueCopy(MarkedBlock& marked) {
  if (!marked.copy_due) return;
  marked.copy_due = false;
  assert(marked.due == FindCachedBuffer(marked.number));
  marked.due->mark_copy_due_ = false;
}

void TZODAVEBufferedFile::SettleDueCopies() {
  for (MarkedBlock& marked : mark_.images) SettleDueCopy(marked);
  // A clear of an empty map still wipes its buckets.
  if (!mark_.due_at.empty()) mark_.due_at.clear();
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
#ifndef NDEBUG
  CheckMarkImages();
#endif
  // A block whose copy is still due changed only by the changes kept for it.
  SettleDueCopies();
  for (MarkedBlock& marked : mark_.images) {
    TZODAVEBuffer* buffer = FindCachedBuffer(marked.number);
    // Not cached any more: it was clean when lent (a changed block is never reused), so the disk holds it.
    if (buffer == nullptr) continue;
    if (buffer->disk_form_pending_) ForgetDiskForm(*buffer);
    if (!marked.held_changes) {
      if (buffer->IsDirty() || buffer->WriteFlag()) DiscardBuffer(buffer);
      continue;
    }
    if (marked.copy != nullptr) {
      buffer->Copy(*marked.copy);
    } else {
      buffer->SetIsDirty(marked.was_dirty);
    }
    buffer->SetWriteFlag(marked.write_flag);
  }
  TakeBackKeptChanges();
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
  // One walk settles the due copies and keeps the copies' objects.
  for (MarkedBlock& marked : mark_.images) {
    SettleDueCopy(marked);
    if (marked.copy != nullptr) mark_.spare.push_back(std::move(marked.copy));
#ifndef NDEBUG
    if (marked.check != nullptr) mark_.spare.push_back(std::move(marked.check));
#endif
  }
  if (!mark_.due_at.empty()) mark_.due_at.clear();
  if (mark_.images.size() > kMarkWalkedBlocks) mark_.many.Clear();
  mark_.images.clear();
  mark_.kept_changes.clear();
  mark_.saved_bytes.clear();
  mark_.listed = 0;
  mark_.active = false;
  mark_.cache_dropped = false;
  mark_.blocks_used = 0;
}

}  // namespace orvelle::db
