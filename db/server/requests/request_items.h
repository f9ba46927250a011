// The items cursor and record requests read, each through the bounded reader into a destination of known size:
// an item longer than its destination raises 15002 before anything runs (frame_reader.h), an item that must have
// one length and has another 11308.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvelle::db {

class TZODAVECursor;
class TZODAVEEngineManager;
class TZODAVEFrameReader;

// Raises 11308 (an invalid request).
[[noreturn]] void RaiseInvalidRequest(TZODAVEEngineManager& engine);
// A table, index or file name of at most 1,024 bytes.
std::string ReadName(TZODAVEFrameReader& in);
// The client position (bookmark of at most 4,106 bytes, WasBOF, WasEOF), applied to the cursor
// (VerifyBookmarkPosition: nothing while the cursor is synchronised).
void ApplyClientPosition(TZODAVEFrameReader& in, TZODAVECursor& cursor);
// A record: exactly the cursor's RecordSize bytes.
std::vector<uint8_t> ReadRecord(TZODAVEFrameReader& in, TZODAVEEngineManager& engine, TZODAVECursor& cursor);
// A key or bookmark into a zeroed buffer of 4,106 bytes.
std::vector<uint8_t> ReadKey(TZODAVEFrameReader& in);

}  // namespace orvelle::db
