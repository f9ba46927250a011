// The index file's header check and repair: the free pointer, every index's name, key fields (against the data
// file's fields), counted key size and root pointers, and the full-text slot. The check raises 8961 at the first
// failed rule; the repair logs every finding and puts what it can right. A key field of a BLOB in an ordinary
// index is removed by the repair, so that a repaired header always passes the check.
#include <algorithm>
#include <cstdint>
#include <string>

#include "db/engine/definitions/field_types.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/index_file.h"
#include "db/engine/tables/repair_log.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/sql_wording.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

constexpr size_t kMaxIndexNameBytes = kIndexNameWidth;

// Whether a field may be a key field at the position: strings and memos in the full-text index, anything but
// BLOBs elsewhere.
bool KeyFieldTypeFits(const TZODAVEFieldDefinition& field, bool text_index) {
  if (text_index) {
    return field.DataType == kDataTypeString || (field.DataType == kDataTypeBlob && field.SubType == kSubTypeMemo);
  }
  return field.DataType != kDataTypeBlob;
}

// There are two signs of an overlong name: what IndexNameTooLong finds on the definition, and the
// trimmed text's length, counted in bytes rather than characters. Either one is enough.
bool NameTooLong(const TZODAVEIndexDefinition& definition, const std::string& trimmed) {
  return IndexNameTooLong(definition) || trimmed.size() > kMaxIndexNameBytes;
}

// A blank name counts as a bad first character, so CheckHeader needs no blank test of its own;
// RepairHeader tests for blank first because it mends that case differently.
bool BadFirstChar(const std::string& trimmed) { return trimmed.empty() || !IsIdentStartChar(trimmed[0]); }

// A 0 at `i` followed by a field that is not 0: a gap in the list.
bool GapAt(const TZODAVEIndexDefinition& definition, size_t i) {
  // With key fields 3, 0, 5 the gap is at position 1; with 3, 0, 0 that same 0 is simply the end
  // of the list. The size test keeps the look ahead inside the array when `i` is its last entry.
  return definition.KeyFields[i] == 0 && i + 1 < definition.KeyFields.size() && definition.KeyFields[i + 1] != 0;
}

// Removes key entry i: the later entries move up, the last becomes 0.
void RemoveKeyField(TZODAVEIndexDefinition& definition, size_t i) {
  // The ranges overlap, which std::copy allows here because the destination begins before the
  // source.
  std::copy(definition.KeyFields.begin() + static_cast<std::ptrdiff_t>(i) + 1, definition.KeyFields.end(),
            definition.KeyFields.begin() + static_cast<std::ptrdiff_t>(i));
  definition.KeyFields.back() = 0;
  // The descending flags run parallel to the key fields and must move with them, or each later
  // field would take its neighbour's sort direction.
  std::copy(definition.KeyDescendingFields.begin() + static_cast<std::ptrdiff_t>(i) + 1,
            definition.KeyDescendingFields.end(), definition.KeyDescendingFields.begin() + static_cast<std::ptrdiff_t>(i));
  definition.KeyDescendingFields.back() = false;
}

}  // namespace

void TZODAVEIndexFile::CheckHeader() {
  // The code behind each call relies on this not returning: counted_size, for one, dereferences
  // the field pointer right after the null test.
  const auto fail = [this] { RaiseTableError(ZODAVE_HEADERCORRUPT); };
  if (!ValidPageNumber(header_.NextFreePage)) fail();
  // The limit leaves a page room for more than one entry. A buffer of 3000 bytes gives at most
  // 1000, and an upper page with counts, at 8 more bytes an entry, then still holds 3000 / 1008 =
  // 2.
  const int32_t size_limit = std::min<int32_t>(kMaxKeySize, GetBufferSize() / 3);
  // The key size the fields of a definition add up to; raises on a gap or an unfit field.
  const auto counted_size = [&](const TZODAVEIndexDefinition& definition, bool text_index) {
    int32_t size = 0;
    for (size_t i = 0; i < definition.KeyFields.size(); ++i) {
      // The gap test has to come before the end test, which would otherwise take the 0 of a gap
      // for the end of the list.
      if (GapAt(definition, i)) fail();
      if (definition.KeyFields[i] == 0) break;
      const TZODAVEFieldDefinition* field = data_file_.GetFieldDefinitionByNumber(definition.KeyFields[i]);
      if (field == nullptr || !KeyFieldTypeFits(*field, text_index)) fail();
      // Each field takes one byte beyond its own key size: fields of 4 and 20 bytes add up to 5 +
      // 21 = 26.
      size += GetFieldKeySize(*field) + 1;
    }
    return size;
  };
  // The count comes from the header, so it is capped before it serves as a bound for the
  // definitions and the root page arrays. The loop includes `last`, as position 0 is the primary
  // index.
  const int32_t last = std::min<int32_t>(header_.IndexCount, kMaxSecondaryIndexes);
  for (int32_t s = 0; s <= last; ++s) {
    const TZODAVEIndexDefinition& definition = definitions_[static_cast<size_t>(s)];
    if (s == kPrimaryIndexPos) {
      if (!definition.IndexName.empty() || !definition.KeyUnique || definition.KeyFields[0] == 0) fail();
    } else {
      const std::string trimmed = rtl::Trim(definition.IndexName);
      if (BadFirstChar(trimmed) || NameTooLong(definition, trimmed)) fail();
      // The search starts at 1 because the primary index has no name to clash with. Names are
      // compared trimmed, so blanks around a name do not make it a different one.
      for (int32_t other = 1; other <= last; ++other) {
        if (other != s && rtl::SameText(rtl::Trim(definitions_[static_cast<size_t>(other)].IndexName), trimmed)) {
          fail();
        }
      }
    }
    // Only the range of the stored count is tested here; the repair compares it with the number of
    // fields it finds.
    if (definition.KeyFieldCount < 1 || definition.KeyFieldCount > kMaxKeyFields) fail();
    const int32_t size = counted_size(definition, false);
    if (size < 1 || size > size_limit) fail();
    if (!ValidPageNumber(header_.RootPages[static_cast<size_t>(s)]) ||
        !ValidPageNumber(header_.DataRootPages[static_cast<size_t>(s)])) {
      fail();
    }
  }
  const TZODAVEIndexDefinition& text = definitions_[kTextIndexPos];
  if (text.KeyFieldCount > kMaxKeyFields || text.IndexName != kTextIndexName || text.KeySize != kTextIndexKeySize ||
      text.KeyCompressionType != icFull || !text.NoKeyStatistics) {
    fail();
  }
  // Called only for the errors it raises on a gap or an unfit field. The sum is dropped, since the
  // full-text index has a fixed key size, compared above.
  counted_size(text, true);
  if (!ValidPageNumber(header_.RootPages[kTextIndexPos]) || !ValidPageNumber(header_.DataRootPages[kTextIndexPos])) {
    fail();
  }
}

bool TZODAVEIndexFile::RepairHeader(TZODAVEBufferCursor* cursor, bool verify_only) {
  TZODAVERepairLog log(cursor, verify_only);
  if (!ValidPageNumber(header_.NextFreePage)) {
    log.Line("Invalid free index page pointer");
    if (log.Repair()) header_.NextFreePage = 0;
  }
  const int32_t size_limit = std::min<int32_t>(kMaxKeySize, GetBufferSize() / 3);
  // Walks the key fields (repair step 2.3): logs and, when repairing, removes every bad entry. Gives the counted
  // key size and the number of fields found.
  const auto walk_key_fields = [&](TZODAVEIndexDefinition& definition, bool text_index, int32_t& size,
                                   int32_t& found) {
    // Both results cover sound entries only, so a verify run arrives at the same size and count as
    // a repair that removes the bad ones.
    size = found = 0;
    const std::string removed = ", error fixed and field removed from index";
    size_t i = 0;
    while (i < definition.KeyFields.size()) {
      const uint16_t number = definition.KeyFields[i];
      std::string finding;
      const TZODAVEFieldDefinition* field = nullptr;
      if (number == 0) {
        if (!GapAt(definition, i)) break;
        finding = "Invalid field number 0 in index " + definition.IndexName;
      } else if ((field = data_file_.GetFieldDefinitionByNumber(number)) == nullptr) {
        finding = "Invalid field number " + std::to_string(number) + " in index " + definition.IndexName;
      } else if (!KeyFieldTypeFits(*field, text_index)) {
        finding = "Invalid field type " +
                  DataTypeToSQLText(field->DataType, field->SubType, field->DataSize, field->Decimals) +
                  " in index " + definition.IndexName;
      }
      // No finding means the number was not 0 and its lookup succeeded, so `field` is not null
      // here.
      if (finding.empty()) {
        size += GetFieldKeySize(*field) + 1;
        ++found;
        ++i;
        continue;
      }
      log.Line(finding, removed);
      if (log.Repair()) {
        // `i` stays, as the next entry has moved into its place: 3, 0, 5 becomes 3, 5, 0 and the 5
        // is looked at next. The loop still ends, because each removal brings a 0 in at the back.
        RemoveKeyField(definition, i);  // Entry i is examined again.
      } else {
        ++i;
      }
    }
  };
  // Repair steps 2.6 and 2.7.
  const auto check_count_and_roots = [&](int32_t s, TZODAVEIndexDefinition& definition, int32_t found) {
    if (definition.KeyFieldCount != found) {
      log.Line("Invalid key field count of " + std::to_string(definition.KeyFieldCount) + " for index " +
               definition.IndexName);
      if (log.Repair()) definition.KeyFieldCount = static_cast<uint8_t>(found);
    }
    // Bad root pointers are logged and not changed at this point; they still count as findings in
    // the result.
    if (!ValidPageNumber(header_.RootPages[static_cast<size_t>(s)])) {
      log.Line("Invalid root page pointer for index " + definition.IndexName);
    }
    if (!ValidPageNumber(header_.DataRootPages[static_cast<size_t>(s)])) {
      log.Line("Invalid data root page pointer for index " + definition.IndexName);
    }
  };

  // In verify mode the definitions are walked on a copy, so that nothing of the header changes.
  std::array<TZODAVEIndexDefinition, kIndexPositions> scratch = definitions_;
  // Both operands are lvalues of the same type, so the reference binds to the member array itself
  // in a repair and the changes below reach the header.
  auto& definitions = log.Repair() ? definitions_ : scratch;
  const int32_t last = std::min<int32_t>(header_.IndexCount, kMaxSecondaryIndexes);
  for (int32_t s = 0; s <= last; ++s) {
    TZODAVEIndexDefinition& definition = definitions[static_cast<size_t>(s)];
    if (s > kPrimaryIndexPos) {
      // Taken once, before any renaming: the tests below that use `upper` judge the name as it was
      // found.
      const std::string upper = rtl::UpperCaseAscii(rtl::Trim(definition.IndexName));
      if (upper.empty()) {
        log.Line("Invalid index name (blank) for index " + definition.IndexName);
        if (log.Repair()) definition.IndexName = "Repaired_Index" + std::to_string(s);
      } else if (BadFirstChar(upper)) {
        log.Line("Invalid index name for index " + definition.IndexName);
        if (log.Repair()) definition.IndexName = rtl::CutAtCharBoundary("_" + definition.IndexName, kMaxIndexNameBytes);
      }
      if (NameTooLong(definition, upper)) {
        log.Line("Invalid index name (too long) for index " + definition.IndexName);
        if (log.Repair()) {
          definition.IndexName = rtl::CutAtCharBoundary(definition.IndexName, kMaxIndexNameBytes);
          definition.OverlongTexts &= static_cast<uint8_t>(~kOverlongIndexName);
        }
      }
      for (int32_t other = 1; other <= last; ++other) {
        // Blank names were logged above and are not reported again as duplicates of one another.
        if (other == s || upper.empty() ||
            !rtl::SameText(rtl::Trim(definitions[static_cast<size_t>(other)].IndexName),
                           rtl::Trim(definition.IndexName))) {
          continue;
        }
        log.Line("Duplicate index name for index " + definition.IndexName);
        // The index reached first gives way: if 1 and 2 share a name, 1 gets the underscore and 2
        // then finds no clash. A verify run renames nothing and so logs both.
        if (log.Repair()) definition.IndexName = rtl::CutAtCharBoundary("_" + definition.IndexName, kMaxIndexNameBytes);
      }
    } else if (!definition.IndexName.empty() || !definition.KeyUnique || definition.KeyFields[0] == 0) {
      log.Line("Invalid primary index definition");
      if (log.Repair()) {
        // A list that starts with 0 is replaced as a whole, even if fields follow. This happens
        // before the walk, so the new definition is measured like the others.
        if (definition.KeyFields[0] == 0) {
          definition = AutomaticPrimaryIndex();
        } else {
          definition.IndexName.clear();
          definition.KeyUnique = true;
        }
      }
    }
    int32_t size = 0;
    int32_t found = 0;
    walk_key_fields(definition, false, size, found);
    // The size is 0 when no key field was left. The index is only marked here; the deletion waits
    // until all positions have been examined.
    if (size > kMaxKeySize || size == 0 || size > size_limit) {
      log.Line("Invalid key size of " + std::to_string(size) + " for index " + definition.IndexName,
               ", error fixed and index removed");
      if (log.Repair()) definition.RemoveIndex = true;
    } else {
      // The key of a non-unique index ends in 4 identity bytes, which the pages store apart from
      // the compressed part. The 26 bytes of the example in CheckHeader become a KeySize of 30.
      if (!definition.KeyUnique) size += 4;
      if (definition.KeySize != size) {
        log.Line("Invalid key size of " + std::to_string(definition.KeySize) + " for index " + definition.IndexName);
        if (log.Repair()) definition.KeySize = static_cast<uint16_t>(size);
      }
    }
    check_count_and_roots(s, definition, found);
  }

  TZODAVEIndexDefinition& text = definitions[kTextIndexPos];
  if (text.IndexName != kTextIndexName || text.KeySize != kTextIndexKeySize || text.KeyCompressionType != icFull ||
      !text.NoKeyStatistics) {
    log.Line("Invalid index definition for index " + text.IndexName);
    if (log.Repair()) {
      text.IndexName = std::string(kTextIndexName);
      text.KeySize = kTextIndexKeySize;
      text.KeyCompressionType = icFull;
      text.NoKeyStatistics = true;
    }
  }
  int32_t text_size = 0;
  int32_t text_found = 0;
  walk_key_fields(text, true, text_size, text_found);
  check_count_and_roots(kTextIndexPos, text, text_found);

  if (log.Repair()) {
    // Runs from the last position down, so that a deletion which moves later definitions up cannot
    // shift one still to be visited.
    for (int32_t s = last; s >= 0; --s) {
      if (definitions_[static_cast<size_t>(s)].RemoveIndex) DeleteIndex(s, true);
    }
    // Depends on the repair mode alone: the header is stamped and marked for writing even if no
    // rule failed.
    header_.Prefix.VersionNum = kTableFileVersion;
    header_.IsDirty = true;
    indexes_are_dirty_ = true;
  }
  // A finding that was put right still counts, so true means the header had nothing to report in
  // this run.
  return !log.Found();
}

}  // namespace orvelle::db
