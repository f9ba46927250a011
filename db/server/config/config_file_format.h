// The server's configuration file, byte for byte.
//
// All numbers little-endian.
//
//   offset  size  content
//   0       8     version: int64, the engine version x 10,000 (written: 45100, 4.51)
//   8       rest  body: the body below, deflated as one zlib stream at level 9, then enciphered in place with the
//                 engine's cipher keyed with the MD5 digest of the file password; the cipher takes whole 8-byte
//                 blocks, so the last 1 to 7 deflated bytes (when their count is not a multiple of 8) stay in clear
//
// Body (a string is an int32 length and that many bytes; a count is an int32):
//   count, authorized address patterns (strings)
//   count, blocked address patterns (strings)
//   DenyLogins (1 byte)
//   MaxConnections, Timeout, DeadSessionInterval, DeadSessionExpires, MaxDeadSessions (2 bytes each)
//   TemporaryDirectory (string)
//   count, users: name, FullName, Password, Description (strings), Administrator (1 byte),
//          MaxConnections (2 bytes; files from 4.09 on, older ones mean 100)
//   count, databases: name, Description (string; files from 4.22 on), Path (string, "/" written as "\"),
//          count, then pattern (string) and rights (4 bytes) per authorized user
//   count, procedures (files from 4.05 on): name, Description (string; files from 4.23 on),
//          count, then pattern (string) and rights (4 bytes)
//   count, events: name, Description (strings), RunType (1 byte), StartDate, EndDate, StartTime, EndTime
//          (8-byte doubles), Interval (4 bytes: the low 16 bits; the high 16 bits repeat the Sunday and Monday
//          flags, bytes 2 and 3, and are ignored on reading), Days (7 bytes, Sunday first), DayOfMonth (1 byte),
//          DayOfWeek (1 byte), Months (12 bytes, January first), LastRun (8-byte double)
//
// A file is always written in the current layout. Files below 4.00 used another, scrambled layout that this server
// cannot read. Reading never trusts the bytes: every count and length is checked against the bytes left before
// anything is taken, a body may not inflate beyond kMaxConfigBodySize, and a file longer than kMaxConfigFileSize is
// refused; a "\" read from a stored path becomes "/".
//
// Thread safety: pure functions over the engine's cipher and compressor (thread-safe) and a caller-owned cipher
// context (one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/server/config/config_content.h"
#include "platform/rtl/exceptions.h"

namespace orvelle::db {

class TZODAVEEngineManager;

inline constexpr int64_t kConfigFileVersion = 45100;
inline constexpr int64_t kOldestReadableConfigVersion = 40000;
// The largest body a configuration inflates to, and the largest file read.
inline constexpr uint32_t kMaxConfigBodySize = 64u << 20;
inline constexpr int64_t kMaxConfigFileSize = int64_t{kMaxConfigBodySize} + (1 << 20);

// A configuration file or body that cannot be read; the message says why.
class EZODAVEConfigFormatError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// The body of `content` in the current layout.
std::vector<uint8_t> WriteConfigBody(const TZODAVEConfigContent& content);
// Reads a body of a file of `version` (>= 4.00) into `content`, adding to what it holds. Raises
// EZODAVEConfigFormatError when the body ends early or holds a negative count or length; what was read before
// stays in `content`.
void ReadConfigBody(const uint8_t* body, size_t size, int64_t version, TZODAVEConfigContent& content);

// The whole file for `content`: version, deflated and enciphered body. `key` is the file password's context.
// Raises what the engine's compressor raises.
std::vector<uint8_t> EncodeConfigFile(TZODAVEEngineManager& engine, TZODAVECipherData& key,
                                      const TZODAVEConfigContent& content);
// Reads a whole file into `content` (adding to it, as ReadConfigBody). Raises EZODAVEConfigFormatError for a short
// file or a version below 4.00, and the engine error 15002 for a body that does not inflate (a wrong password, a
// damaged file) or inflates beyond kMaxConfigBodySize.
void DecodeConfigFile(TZODAVEEngineManager& engine, TZODAVECipherData& key, std::vector<uint8_t> file,
                      TZODAVEConfigContent& content);

}  // namespace orvelle::db
