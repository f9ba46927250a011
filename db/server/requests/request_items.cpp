/*
 * Turns the next items of a request into names, keys, records and a cursor position. Each function
 * advances the shared reader, so callers must call them in the order the items were packed.
 */
#include "db/server/requests/request_items.h"

#include "db/engine/cursor/cursor.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/expr/expr_errors.h"

namespace orvelle::db {

namespace {

constexpr size_t kMaxNameBytes = 1024;

}  // namespace

void RaiseInvalidRequest(TZODAVEEngineManager& engine) {
  engine.TZODAVEEngineManager::RaiseError(ZODAVE_REMOTEINVREQUEST);
}

std::string ReadName(TZODAVEFrameReader& in) {
  std::string name(kMaxNameBytes, '\0');
  // Cut to the count Unpack returns: a 10-byte name gives a string of length 10, not 1,024.
  name.resize(static_cast<size_t>(in.Unpack(name.data(), name.size())));
  return name;
}

void ApplyClientPosition(TZODAVEFrameReader& in, TZODAVECursor& cursor) {
  const std::vector<uint8_t> bookmark = ReadKey(in);
  const bool was_bof = in.UnpackValue<uint8_t>() != 0;
  const bool was_eof = in.UnpackValue<uint8_t>() != 0;
  cursor.VerifyBookmarkPosition(bookmark.data(), was_bof, was_eof);
}

std::vector<uint8_t> ReadRecord(TZODAVEFrameReader& in, TZODAVEEngineManager& engine, TZODAVECursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  // A shorter item is refused here, so callers can pass the buffer on as a whole record.
  if (in.Unpack(record.data(), record.size()) != cursor.RecordSize()) RaiseInvalidRequest(engine);
  return record;
}

std::vector<uint8_t> ReadKey(TZODAVEFrameReader& in) {
  // The zero fill defines the tail of a short item: a 10-byte key leaves 4,096 zero bytes. The
  // received length is not returned.
  std::vector<uint8_t> key(static_cast<size_t>(kMaxKeySize), 0);
  in.Unpack(key.data(), key.size());
  return key;
}

}  // namespace orvelle::db
