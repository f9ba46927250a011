// An AND of equalities that fix the leading fields of one index, such as ItemId = ? AND TransactionId = ? over an
// index on (ItemId, TransactionId): the records are the keys that begin with both values, one range of that
// index found in one walk, instead of the first field's range whose records are then read and judged for the
// second. Only the build changes: the terms keep the levels, counts and costs their rating gave them.
//
// The shortcut takes only what gives the evaluator's answer by the key bytes alone; anything else is left to the
// term-by-term build:
//   - every term of the AND chain is field = constant (no UPPER/LOWER, no text search), the constant present and
//     valid, each field named once, at least two fields;
//   - the fields are texts (not empty: a NULL text reads as the empty one), integers, small integers, words, large
//     integers, dates or times, and each constant is held exactly by its field's type (a text no longer than the
//     field);
//   - an index of the table begins with exactly those fields, in any order, and compares its texts as the terms do
//     (not case-insensitive). Of several such indexes the one with the shortest keys is taken.
#pragma once

#include <cstdint>

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEExprToken;
class TZODAVESparseBitmap;

// When the AND chain under `token` (the ANDs and their operands down to the first term that is no AND) is of the
// form above: bitmap := the records whose keys in that index begin with the constants' values (emptied first,
// BitCount set to bit_count), and true. Otherwise false, with bitmap untouched. The cursor's active index is the
// same afterwards. REQUIRES: token is an AND; inside the cursor's read access.
bool BuildKeyEqualitiesBitmap(TZODAVECursor& cursor, const TZODAVEExprToken& token, TZODAVESparseBitmap& bitmap,
                              int32_t bit_count);

// Whether the AND chain under `token` has the form above on the cursor's indexes as far as it shows without key
// bytes: the terms, their fields' types, an index beginning with exactly their fields, each constant present and
// valid, of its field's type and, for a text, neither empty nor longer than its field. BuildKeyEqualitiesBitmap
// then answers the chain by the index alone, whatever levels the terms were rated with (it declines only where a
// constant's key bytes hold it inexactly, and the term-by-term build is then as right as ever). Reads no page; the
// cursor's active index is untouched.
bool FitsKeyEqualities(TZODAVECursor& cursor, const TZODAVEExprToken& token);

// While a scope lives, the terms and the index FitsKeyEqualities found for a chain on this thread are kept for the
// next BuildKeyEqualitiesBitmap of the same cursor and token, which then takes them instead of collecting the terms
// and choosing among the indexes again (it checks that the index still begins with the terms' fields). For a caller
// that checks a chain and builds it at once (a kept filter renewed with new constants): between the two, nothing
// may change the chain's tree or constants. A build takes a finding once; a scope's end, and a nested scope's start
// and end, forget it (the build then collects the terms itself).
class KeyEqualitiesScope {
 public:
  KeyEqualitiesScope();
  ~KeyEqualitiesScope();
  KeyEqualitiesScope(const KeyEqualitiesScope&) = delete;
  KeyEqualitiesScope& operator=(const KeyEqualitiesScope&) = delete;
};

}  // namespace orvelle::db
