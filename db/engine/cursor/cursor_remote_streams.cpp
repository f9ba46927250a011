// A remote cursor's table streams: the server saves the records of its cursor into a stream and sends it, or loads
// the stream the client sends into its table. The stream's format is the engine's own (cursor_streams.cpp).
//
//   code  request          parameters after the RemoteID                                 reply
//   590   SAVETOSTREAM     P, [servers from 4.17: Mode 1], SendProgress 1                  size 4, the stream
//                                                                                         (size bytes), S
//   580   LOADFROMSTREAM   P, size 4, the stream (size bytes), [from 4.17: Mode 1],        S
//                          SendProgress 1, [from 4.17: SendErrors 1]
//
// SendProgress asks for the server's progress callbacks (type 2, OnProgress here); SendErrors asks, for mode 2, for
// each failing record as the cache-error callback (type 8), answered by this cursor's CacheError (OnCacheError).
// A server before 4.17 knows mode 0 only and is sent no mode. A stream is bounded by the reply that carries it.
#include <cmath>
#include <cstdint>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/cursor_remote.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/remote/version_gates.h"

namespace orvelle::db {

namespace {

bool SendsStreamMode(const TZODAVECursor& cursor) {
  return GateOpen(TZODAVEVersionGate::kStreamMode, std::llround(cursor.RemoteEngineVersion() * 10000.0));
}

}  // namespace

void TZODAVECursor::RemoteSaveToStream(std::vector<uint8_t>& dest_buffer, uint8_t mode, bool send_progress) {
  TZODAVECursorRequest request(*this, REQUEST_SAVETOSTREAM);
  request.PackPosition();
  if (SendsStreamMode(*this)) request.Params().PackValue<uint8_t>(mode);
  request.Params().PackValue<uint8_t>(send_progress ? 1 : 0);
  request.SendReceive();
  TZODAVEFrameReader& reply = request.Reply();
  const int32_t size = reply.UnpackValue<int32_t>();
  // Nothing is allocated for a size the reply cannot hold.
  if (size < 0 || size > reply.Remaining()) RaiseCursorError(ZODAVE_UNCOMPRESS);
  dest_buffer.resize(static_cast<size_t>(size));
  if (reply.Unpack(dest_buffer.data(), dest_buffer.size()) != size) RaiseCursorError(ZODAVE_UNCOMPRESS);
  request.UnpackCursorInfo();
}

void TZODAVECursor::RemoteLoadFromStream(const uint8_t* source_buffer, int32_t source_buffer_size, uint8_t mode,
                                         bool send_progress, bool send_errors) {
  TZODAVECursorRequest request(*this, REQUEST_LOADFROMSTREAM);
  request.PackPosition();
  request.Params().PackValue<int32_t>(source_buffer_size);
  request.Params().Pack(source_buffer, source_buffer_size);
  const bool sends_mode = SendsStreamMode(*this);
  if (sends_mode) request.Params().PackValue<uint8_t>(mode);
  request.Params().PackValue<uint8_t>(send_progress ? 1 : 0);
  if (sends_mode) request.Params().PackValue<uint8_t>(send_errors ? 1 : 0);
  request.SendReceive();
  request.UnpackCursorInfo();
}

}  // namespace orvelle::db
