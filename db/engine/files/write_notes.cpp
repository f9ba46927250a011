#include "db/engine/files/write_notes.h"

#include <algorithm>

namespace orvelle::db {

void TZODAVEWriteNotes::Note(const TZODAVETableState& before, const TZODAVETableState& after,
                             const TZODAVETableBlocks& blocks) {
  size_t total = 0;
  for (const std::vector<int32_t>& numbers : blocks) total += numbers.size();
  // Not noted: the counts this flush moved break every chain through it.
  if (total > kMaxNoteBlocks || after == before) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (notes_.size() == kMaxNotes) notes_.pop_front();
  notes_.push_back({before, after, blocks});
}

bool TZODAVEWriteNotes::Collect(const TZODAVETableState& from, const TZODAVETableState& to,
                                TZODAVETableBlocks& blocks) const {
  for (std::vector<int32_t>& numbers : blocks) numbers.clear();
  std::lock_guard<std::mutex> guard(mutex_);
  // The counts only grow, and every note moved one of them, so a chain runs forwards through the list.
  TZODAVETableState at = from;
  size_t steps = 0;
  for (const Entry& entry : notes_) {
    if (at == to) break;
    if (!(entry.before == at)) continue;
    for (size_t kind = 0; kind < kTableFileKinds; ++kind) {
      blocks[kind].insert(blocks[kind].end(), entry.blocks[kind].begin(), entry.blocks[kind].end());
    }
    at = entry.after;
    ++steps;
  }
  if (steps == 0 || !(at == to)) return false;
  for (std::vector<int32_t>& numbers : blocks) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  }
  return true;
}

size_t TZODAVEWriteNotes::Count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return notes_.size();
}

}  // namespace orvelle::db
