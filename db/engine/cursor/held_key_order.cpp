#include "db/engine/cursor/held_key_order.h"

#include <algorithm>
#include <cstring>

#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db {

namespace {

thread_local int64_t held_keys_compared_by_layout = 0;

}  // namespace

std::optional<TZODAVEKeyByteOrder> TZODAVEKeyByteOrder::Of(const TZODAVEIndexKeyLayout& layout) {
  if (layout.index_pos >= kTextIndexPos) return std::nullopt;
  TZODAVEKeyByteOrder order;
  const auto add = [&order](int32_t begin, int32_t end, bool descending) {
    if (begin >= end) return;
    if (!order.segments_.empty() && order.segments_.back().descending == descending) {
      order.segments_.back().end = static_cast<uint16_t>(end);
      return;
    }
    order.segments_.push_back({static_cast<uint16_t>(begin), static_cast<uint16_t>(end), descending});
  };
  int32_t start = 0;
  for (std::size_t i = 0; i < layout.key_fields.size() && start < layout.key_size; ++i) {
    const TZODAVEFieldDefinition& field = *layout.key_fields[i];
    if (layout.locale != 0 && field.DataType == kDataTypeString) return std::nullopt;
    const int32_t end = std::min<int32_t>(start + GetFieldKeySize(field) + 1, layout.key_size);
    add(start, end, i < layout.descending_fields.size() && layout.descending_fields[i]);
    start = end;
  }
  // The RecordID suffix (and whatever else follows the fields) sorts ascending.
  add(start, layout.key_size, false);
  return order;
}

int TZODAVEKeyByteOrder::Compare(const uint8_t* a, const uint8_t* b) const {
  for (const Segment& segment : segments_) {
    const int r = std::memcmp(a + segment.begin, b + segment.begin, segment.end - segment.begin);
    if (r != 0) return (r < 0) != segment.descending ? -1 : 1;
  }
  return 0;
}

int64_t HeldKeysComparedByLayoutByThread() { return held_keys_compared_by_layout; }

void CountHeldKeysComparedByLayout() { ++held_keys_compared_by_layout; }

}  // namespace orvelle::db
