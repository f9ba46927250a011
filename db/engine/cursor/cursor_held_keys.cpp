// Keys of appended records held back and inserted in key order at the end (held_keys.h).
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_keys.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db {

namespace {

// Whether keys of the layout sort as their unsigned bytes: no descending field and no string field compared by a
// table locale (index_keys.h's order).
bool KeysSortAsBytes(const TZODAVEIndexKeyLayout& layout) {
  if (layout.index_pos >= kTextIndexPos) return false;
  for (std::size_t i = 0; i < layout.key_fields.size(); ++i) {
    if (i < layout.descending_fields.size() && layout.descending_fields[i]) return false;
    if (layout.locale != 0 && layout.key_fields[i]->DataType == kDataTypeString) return false;
  }
  return true;
}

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
  held_keys_ = std::make_unique<TZODAVEHeldKeys>();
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
  const std::unique_ptr<TZODAVEHeldKeys> held = std::move(held_keys_);
  const uint8_t index_pos = held_index_pos_;
  struct RestoreIndex {
    TZODAVECursor& cursor;
    uint8_t pos;
    ~RestoreIndex() {
      if (cursor.index_pos_ != pos) cursor.InternalSetIndexPos(pos);
    }
  } restore{*this, index_pos};
  const std::vector<uint8_t> positions = held->IndexPositions();
  for (const uint8_t pos : positions) {
    if (pos != index_pos_) InternalSetIndexPos(pos);
    const TZODAVEIndexKeyLayout layout = KeyLayout();
    const bool as_bytes = KeysSortAsBytes(layout);
    const uint16_t size = key_size_;
    const std::vector<TZODAVEHeldKeys::Entry> entries =
        held->Sorted(pos, [&](const uint8_t* a, const uint8_t* b) {
          if (as_bytes) return std::memcmp(a, b, size);
          return CompareIndexKeys(layout, a, b, size);
        });
    if (key_unique_) {
      for (std::size_t i = 1; i < entries.size(); ++i) {
        if (CompareKeys(entries[i - 1].key, entries[i].key, key_size_) == 0) RaiseKeyViolation();
      }
    }
    const InOrderScope in_order(inserting_in_order_);
    InsertKeysInOrder(entries);
  }
  if (!positions.empty()) FlushRecordWrite(/*force_index_header=*/true, /*force_blob_header=*/false);
}

}  // namespace orvelle::db
