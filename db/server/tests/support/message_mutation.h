// Mutations of recorded messages for the server's mutation loop: one change to one whole message, drawn from a
// seeded generator, so that a run is repeated exactly by its seed and number.
//
// The changes aim at what a receiver trusts (header fields, item lengths, 4-byte values that are handles, counts or
// N) and at the stream itself (a message cut short, dropped, sent twice, bytes inserted), besides flipped bits:
//   flip       1 to 4 bytes anywhere XORed with a random value
//   length     an item's length set to -1, -2^31, 2^31 - 1, 1 MiB, 0 or one more or less than its bytes
//   value      a 4-byte item set to 0, -1, 2^31 - 1, -2^31, 4,096 or 65,535
//   content    an item's bytes replaced by random bytes
//   code       the request code set to a code of another place (the handshake's, 770, 780, an administration
//              code, 9999, 65,535 or any)
//   size       the parameter size set to -1, 0, the total, 2^31 - 1 or any
//   compress   the compression byte set to a level the body is not deflated with, 10, 61, 99, 100 or 255
//   total      the total size set to 0, 20, 31, 8 more or less, 2^31 - 1 or 2^31 - 8
//   cut        the message ends at a random byte
//   drop       the message is not sent
//   twice      the message is sent twice
//   insert     1 to 64 random bytes inserted anywhere
// Items are found in plain messages (compression byte 0) only; `length`, `value` and `content` on a message without
// a suitable item fall back to `flip`.
//
// Pure functions; the generator belongs to the caller.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvelle::db::message_mutation {

// Changes `bytes` (one whole message, header first) by one mutation drawn from `random`; returns a short
// description of it ("length of item 3 = -1", "drop", ...) for the report of a failing run.
std::string Mutate(std::vector<uint8_t>& bytes, std::mt19937_64& random);

// The offsets of the items' length fields in a plain message (after the 27-byte header, as long as they stay within
// the parameter area the header announces).
std::vector<size_t> ItemOffsets(const std::vector<uint8_t>& bytes);

}  // namespace orvelle::db::message_mutation
