// Field values moved slot to slot between record buffers of two layouts (the slot layout is drawn in
// record_slots.h: a null indicator, then DataSize value bytes).
#include "db/engine/cursor/field_slot_copy.h"

#include <cstring>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/record_slots.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {

namespace {

constexpr uint32_t kSlotCountSize = 4;

// Whether WriteFieldValue stores a value in `to` of `target` as given and recomputes nothing after it.
bool SlotStoresAsGiven(const TZODAVEFieldDefinition& to, const TZODAVECursor& target) {
  // DataSize must not be negative because the plan casts it to an unsigned byte count, where -1
  // would become 4294967295.
  return !target.HasExpressionFields() && !to.ExpressionField && !IsHiddenField(to) &&
         to.DataType != kDataTypeBlob && to.DataType != kDataTypeBoolean && to.DataSize >= 0;
}

// Clears the value bytes along with the indicator, so a reused record keeps no remains of an
// earlier value. The size excludes the indicator byte.
void WriteNullSlot(uint8_t* to, uint32_t size) {
  std::memset(to + 1, 0, size);
  to[0] = kSlotIsNull;
}

}  // namespace

std::optional<TZODAVEFieldSlotCopy> TZODAVEFieldSlotCopy::Plan(const TZODAVEFieldDefinition& from,
                                                               const TZODAVEFieldDefinition& to,
                                                               const TZODAVECursor& target) {
  if (!SlotStoresAsGiven(to, target) || IsHiddenField(from)) return std::nullopt;
  // Equal sizes let one size_ serve both slots; a copy between different sizes would read or write
  // past the shorter one.
  if (from.DataType != to.DataType || from.SubType != to.SubType || from.DataSize != to.DataSize) return std::nullopt;
  const bool text = to.DataType == kDataTypeString;
  if (text && to.CharCase != fcNoChange) return std::nullopt;
  return TZODAVEFieldSlotCopy(text ? Kind::kText : Kind::kValue, from.Offset, to.Offset,
                              static_cast<uint32_t>(to.DataSize));
}

std::optional<TZODAVEFieldSlotCopy> TZODAVEFieldSlotCopy::PlanCount(const TZODAVEFieldDefinition& from,
                                                                    const TZODAVEFieldDefinition& to,
                                                                    const TZODAVECursor& target,
                                                                    TZODAVESlotCount count) {
  if (!SlotStoresAsGiven(to, target) || to.DataType != kDataTypeInteger || to.DataSize != static_cast<int32_t>(kSlotCountSize)) {
    return std::nullopt;
  }
  // This kind returns before the checks on `from`, whose slot is not read; the source offset 0 is
  // therefore unused.
  if (count == TZODAVESlotCount::kEveryRow) return TZODAVEFieldSlotCopy(Kind::kCountEveryRow, 0, to.Offset, kSlotCountSize);
  if (IsHiddenField(from) || from.DataType == kDataTypeBlob) return std::nullopt;
  return TZODAVEFieldSlotCopy(count == TZODAVESlotCount::kValueElseNull ? Kind::kCountElseNull : Kind::kCountElseKeep,
                              from.Offset, to.Offset, kSlotCountSize);
}

bool TZODAVEFieldSlotCopy::CopyAny(const uint8_t* source_record, uint8_t* target_record) const {
  uint8_t* to = target_record + to_offset_;
  // Handled ahead of the indicator test, because a row counts even where the source field is null.
  if (kind_ == Kind::kCountEveryRow) {
    PutLittleEndian<int32_t>(to + 1, 1);
    to[0] = kSlotHasValue;
    return true;
  }
  const uint8_t* from = source_record + from_offset_;
  if (from[0] != kSlotHasValue) {
    // A null source makes a null target for values, texts and kCountElseNull. kCountElseKeep
    // leaves the slot alone, so a 1 stored by an earlier row survives a later null.
    if (kind_ != Kind::kCountElseKeep) WriteNullSlot(to, size_);
    return true;
  }
  switch (kind_) {
    case Kind::kValue:
      std::memcpy(to + 1, from + 1, size_);
      to[0] = kSlotHasValue;
      return true;
    case Kind::kText: {
      // The text up to its terminator; an empty one is stored as null.
      const std::size_t length = strnlen(reinterpret_cast<const char*>(from + 1), size_);
      // The text starts at from + 1, so from[length] is its last character: for "ab " the length
      // is 3 and from[3] is the blank, which sends it to the full path. Both refusals come before
      // the first write, as Copy promises nothing written on false.
      if (length >= size_ || (length > 0 && from[length] == ' ')) return false;
      std::memcpy(to + 1, from + 1, length);
      // Zeroes the rest of the field: "ab" in a 10-byte field copies 2 bytes and clears 8, which
      // also removes a longer text stored there before.
      std::memset(to + 1 + length, 0, size_ - length);
      to[0] = length == 0 ? kSlotIsNull : kSlotHasValue;
      return true;
    }
    // Reached by kCountElseNull and kCountElseKeep once the source is known to have a value; both
    // then store 1.
    default:
      PutLittleEndian<int32_t>(to + 1, 1);
      to[0] = kSlotHasValue;
      return true;
  }
}

}  // namespace orvelle::db
