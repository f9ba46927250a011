// TZODAVEFieldSlotCopy: a field's value moved from one record buffer into another's field without reading it out
// and writing it back. Where both fields store a value alike (the same type, sub-type and size, no case mapping,
// no computed fields in the target), the target's slot takes the source slot's null indicator and value bytes,
// which is what the target cursor's WriteFieldValue stores for the value its ReadFieldValue hands out. A text is
// looked at per value: one whose bytes WriteFieldValue would change (trailing blanks, which it trims, or no
// terminator within the field, which it cuts) is left to the caller's full path.
//
// A count copies no value: its target, a 32-bit integer field, takes 1 for a source row (or for a source field
// that has a value), as WriteFieldValue stores the integer 1.
//
// A copy holds offsets only: it serves every record of the two layouts it was planned for.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "db/engine/cursor/record_slots.h"
#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

class TZODAVECursor;

// What a count's target takes for a source row.
enum class TZODAVESlotCount : uint8_t {
  kEveryRow,        // 1 for every row; the source is not read.
  kValueElseNull,   // 1 where the source field has a value, else null.
  kValueElseKeep,   // 1 where the source field has a value, else the target stays as it is.
};

class TZODAVEFieldSlotCopy {
 public:
  // The copy from field `from` of a source record to field `to` of `target`'s records, or nullopt where only the
  // full path stores the value as it must be: different types, sub-types or sizes, a BLOB, a Boolean (its value
  // is normalised), a hidden field, a computed target field, a text field that maps case, or a target with
  // computed fields (each write recomputes them).
  static std::optional<TZODAVEFieldSlotCopy> Plan(const TZODAVEFieldDefinition& from, const TZODAVEFieldDefinition& to,
                                                  const TZODAVECursor& target);
  // The count into field `to` of `target`'s records for field `from` of a source record (read only by the counts
  // that look at a value), or nullopt where `to` is no 32-bit integer field that WriteFieldValue stores as given,
  // or `from` is a hidden or BLOB field, or the target has computed fields.
  static std::optional<TZODAVEFieldSlotCopy> PlanCount(const TZODAVEFieldDefinition& from,
                                                       const TZODAVEFieldDefinition& to, const TZODAVECursor& target,
                                                       TZODAVESlotCount count);

  // Stores source_record's value of the field (or its count) in target_record's field, as ReadFieldValue on the
  // source and WriteFieldValue on the target would; false, with nothing written, for a text the full path must
  // store.
  bool Copy(const uint8_t* source_record, uint8_t* target_record) const {
    // A 32-bit or 64-bit number that has a value, the usual column, takes one load and one store in line.
    if (kind_ == Kind::kValue && (size_ == 4 || size_ == 8) && source_record[from_offset_] == kSlotHasValue) {
      const uint8_t* from = source_record + from_offset_;
      uint8_t* to = target_record + to_offset_;
      if (size_ == 4) {
        std::memcpy(to + 1, from + 1, 4);
      } else {
        std::memcpy(to + 1, from + 1, 8);
      }
      to[0] = kSlotHasValue;
      return true;
    }
    return CopyAny(source_record, target_record);
  }

 private:
  enum class Kind : uint8_t { kValue, kText, kCountEveryRow, kCountElseNull, kCountElseKeep };

  // Copy for every kind, width and null indicator.
  bool CopyAny(const uint8_t* source_record, uint8_t* target_record) const;

  TZODAVEFieldSlotCopy(Kind kind, uint16_t from_offset, uint16_t to_offset, uint32_t size)
      : kind_(kind), from_offset_(from_offset), to_offset_(to_offset), size_(size) {}

  Kind kind_;
  uint16_t from_offset_;  // The source slot's null indicator.
  uint16_t to_offset_;    // The target slot's null indicator.
  uint32_t size_;         // Value bytes after the indicator (both slots).
};

}  // namespace orvelle::db
