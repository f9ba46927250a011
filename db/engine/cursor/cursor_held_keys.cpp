// Keys of appended records held back and inserted in key order at the end (held_keys.h).
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/held_key_order.h"
#include "db/engine/cursor/index_keys.h"

namespace orvelle::db {

namespace {

// The most room of held keys kept between holds (the keys of a result of about 40,000 rows of one index).
constexpr std::size_t kKeptHeldKeyBytes = std::size_t{1} << 20;

// Clears the ordered-insert flag on every way out.
class InOrderScope {
 public:
  explicit InOrderScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~InOrderScope() { flag_ = false; }
  InOrderScope(const InOrderScope&) = delete;
  InOrderScope& operator=(const InOrderScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

bool TZODAVECursor::HoldAppendedKeys() {
  if (held_keys_ != nullptr) return true;
  if (IsRemote() || !exclusive_ || InTransaction() || TotalRecordCount() != 0) return false;
  held_keys_ = idle_held_keys_ != nullptr ? std::move(idle_held_keys_) : std::make_unique<TZODAVEHeldKeys>();
  held_index_pos_ = index_pos_;
  if (index_pos_ != 0) InternalSetIndexPos(0);
  return true;
}

std::size_t TZODAVECursor::HeldKeyRows() const { return held_keys_ != nullptr ? held_keys_->Rows() : 0; }

void TZODAVECursor::DropHeldKeysFrom(std::size_t rows) {
  if (held_keys_ != nullptr) held_keys_->Truncate(rows);
}

void TZODAVECursor::InsertHeldKeys() {
  if (held_keys_ == nullptr) return;
  // The keys' object, emptied, is kept for the next hold on every way out while its room stays within bounds.
  struct KeepRoom {
    std::unique_ptr<TZODAVEHeldKeys>& idle;
    std::unique_ptr<TZODAVEHeldKeys> held;
    ~KeepRoom() {
      held->Clear();
      if (held->RoomBytes() <= kKeptHeldKeyBytes) idle = std::move(held);
    }
  } keep{idle_held_keys_, std::move(held_keys_)};
  TZODAVEHeldKeys* const held = keep.held.get();
  const uint8_t index_pos = held_index_pos_;
  struct RestoreIndex {
    TZODAVECursor& cursor;
    uint8_t pos;
    ~RestoreIndex() {
      if (cursor.index_pos_ != pos) cursor.InternalSetIndexPos(pos);
    }
  } restore{*this, index_pos};
  const std::vector<uint8_t> positions = held->IndexPositions();
  // The keys of one index in key order, where they are sorted as words.
  std::vector<TZODAVEHeldKeys::Entry> packed_sorted;
  for (const uint8_t pos : positions) {
    if (pos != index_pos_) InternalSetIndexPos(pos);
    const TZODAVEIndexKeyLayout layout = KeyLayout();
    // Keys whose fields all compare by their bytes (descending ones too) are compared with memcmp per run of
    // fields of one direction; others field by field. The order is worked out at the first comparison: a single
    // key (a look-up's one result row) needs none.
    std::optional<TZODAVEKeyByteOrder> byte_order;
    bool byte_order_known = false;
    const auto bytes = [&]() -> const std::optional<TZODAVEKeyByteOrder>& {
      if (!byte_order_known) {
        byte_order = TZODAVEKeyByteOrder::Of(layout);
        byte_order_known = true;
      }
      return byte_order;
    };
    const uint16_t size = key_size_;
    if (held->Rows() > 1 && bytes().has_value()) {
      // Keys that compare as their bytes and fit a few words are sorted as those words: they come from the held
      // keys as they were appended (an order that finds every two keys equal leaves them so).
      const std::vector<TZODAVEHeldKeys::Entry>& appended =
          held->Sort(pos, [](const uint8_t* /*a*/, const uint8_t* /*b*/) { return 0; });
      bool equal_neighbours = false;
      if (const auto in_key_order = bytes()->SortPacked(appended, size, packed_sorted, equal_neighbours)) {
        if (key_unique_ && equal_neighbours) RaiseKeyViolation();
        const InOrderScope in_order(inserting_in_order_);
        InsertKeysInOrder(*in_key_order);
        continue;
      }
    }
    // Keys that came in order cost Sorted one comparison per neighbour pair and no more; when none of those found
    // two keys equal, the keys rise strictly and a unique index has no neighbours to compare again.
    std::size_t compared = 0;
    bool equal_seen = false;
    const std::vector<TZODAVEHeldKeys::Entry>& entries = held->Sort(pos, [&](const uint8_t* a, const uint8_t* b) {
      ++compared;
      int order = 0;
      if (bytes().has_value()) {
        order = bytes()->Compare(a, b);
      } else {
        CountHeldKeysComparedByLayout();
        order = CompareIndexKeys(layout, a, b, size);
      }
      equal_seen = equal_seen || order == 0;
      return order;
    });
    const bool rising = entries.size() < 2 || (compared + 1 == entries.size() && !equal_seen);
    if (key_unique_ && !rising) {
      // Neighbours in key order that compare equal: through the byte order where the keys have one.
      for (std::size_t i = 1; i < entries.size(); ++i) {
        const uint8_t* a = entries[i - 1].key;
        const uint8_t* b = entries[i].key;
        if ((bytes().has_value() ? bytes()->Compare(a, b) : CompareKeys(a, b, key_size_)) == 0) RaiseKeyViolation();
      }
    }
    const InOrderScope in_order(inserting_in_order_);
    InsertKeysInOrder(entries);
  }
  if (!positions.empty()) FlushRecordWrite(/*force_index_header=*/true, /*force_blob_header=*/false);
}

}  // namespace orvelle::db
