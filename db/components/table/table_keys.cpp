// TZODAVETable: key searches on the current index through the search key buffer (kiLookup).
//
//   SetKey / EditKey     dsSetKey on the search key, SetKey clearing it first; the fields take the key values
//   FindKey(values)      the key buffer filled from the values in one step, then GotoKey
//   GotoKey              the cursor's Find over the key buffer's leading fields; a record with that key becomes the
//                        active one (before- and after-scroll events); nothing found: False, no resync, no
//                        after-scroll
//   GotoNearest          the same search as a soft seek: the first record at or after the key; no before-scroll,
//                        always a resync and the after-scroll event
#include <exception>

#include "db/components/dataset/key_buffer.h"
#include "db/components/table/table.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_messages.h"

namespace orvelle::db {
namespace {

constexpr uint16_t kNoCurrentRecordCode = 8709;

// The engine key of the key buffer's record (cursor GetKeyValues).
TZODAVEKeyBuffer KeyOf(TZODAVECursor& cursor, const uint8_t* key_buffer) {
  TZODAVEKeyBuffer key{};
  cursor.GetKeyValues(KeyBufferRecord(key_buffer), key.data());
  return key;
}

}  // namespace

void TZODAVETable::SetKey() { SetKeyBuffer(kiLookup, /*clear=*/true); }

void TZODAVETable::EditKey() { SetKeyBuffer(kiLookup, /*clear=*/false); }

bool TZODAVETable::FindKey(std::span<const data::Variant> KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

void TZODAVETable::FindNearest(std::span<const data::Variant> KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  GotoNearest();
}

bool TZODAVETable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  TZODAVECursor& cursor = *Handle();
  const uint8_t* key_buffer = GetKeyBuffer(kiLookup);
  const TZODAVEKeyBuffer key = KeyOf(cursor, key_buffer);
  if (!cursor.Find(/*key_provided=*/true, key.data(), KeyBufferFieldCount(key_buffer), /*is_soft_seek=*/false,
                   /*partial_length=*/0, /*new_record_buffer=*/nullptr)) {
    return false;
  }
  bool found = true;
  try {
    Resync({data::rmExact, data::rmCenter});
  } catch (const std::exception& e) {
    if (ConvertExceptionToCode(e) != kNoCurrentRecordCode) throw;
    found = false;
  }
  DoAfterScroll();
  return found;
}

void TZODAVETable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  TZODAVECursor& cursor = *Handle();
  const uint8_t* key_buffer = GetKeyBuffer(kiLookup);
  const TZODAVEKeyBuffer key = KeyOf(cursor, key_buffer);
  cursor.Find(/*key_provided=*/true, key.data(), KeyBufferFieldCount(key_buffer), /*is_soft_seek=*/true,
              /*partial_length=*/0, /*new_record_buffer=*/nullptr);
  Resync({data::rmCenter});
  DoAfterScroll();
}

}  // namespace orvelle::db
