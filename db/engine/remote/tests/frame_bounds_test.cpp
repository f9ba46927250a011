// What a receiver refuses: prefixes that cannot frame a message, parameter sizes outside the message, compression
// bytes without meaning, bodies that do not inflate or inflate past the largest message; and the bounded reading
// of parameters (past the end, negative, longer or shorter than the destination).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/message_header.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvelle::db {
namespace {

// The engine error code that `call` raises, or 0 when it raises none.
uint16_t RaisedCode(const std::function<void()>& call) {
  // Only engine errors are turned into a code; an exception of another type leaves this helper and
  // reaches the test itself. As 0 means that nothing was raised, a case must expect a code other
  // than 0 to prove a refusal.
  try {
    call();
  } catch (const EZODAVEEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// Lays out only the start of a message: the signature at offset 0 and the little-endian total at
// offset 16. The total is written as given, so a row can pass negative or impossible sizes.
std::vector<uint8_t> Prefix(const TZODAVESignatureBytes& signature, int32_t total) {
  std::vector<uint8_t> bytes(kFramePrefixSize);
  std::copy(signature.begin(), signature.end(), bytes.begin());
  PutLittleEndian<int32_t>(bytes.data() + 16, total);
  return bytes;
}

TEST(FrameBounds, PrefixChecks) {
  TZODAVEEngineManager engine;
  engine.SetSignature("ORVELLE_TEST");
  const TZODAVESignatureBytes own = SignatureBytesOf(engine);
  // Differs from the accepted signature by one bit in the last byte, so a comparison that stopped
  // before byte 15 would let it through.
  TZODAVESignatureBytes foreign = own;
  foreign[15] ^= 1;
  struct Row {
    const char* name;
    TZODAVESignatureBytes signature;
    int32_t total;
    TZODAVEFrameFault fault;
  };
  // The rows fix the order of the checks as well as the limits. 26 and -8 are reported as too
  // short, although 26 is no multiple of 8 either; 2^31 - 1 leaves 7 when divided by 8 and is
  // reported for that, not for its size. 4104 is the first multiple of 8 above the limit of 4096,
  // so only the size check can refuse it.
  const Row rows[] = {
      {"own signature", own, 32, TZODAVEFrameFault::kNone},
      {"default signature", DefaultSignatureBytes(), 1024, TZODAVEFrameFault::kNone},
      {"foreign signature", foreign, 32, TZODAVEFrameFault::kForeignSignature},
      {"total 0", own, 0, TZODAVEFrameFault::kShorterThanHeader},
      {"total 20", own, 20, TZODAVEFrameFault::kShorterThanHeader},
      {"total 26", own, 26, TZODAVEFrameFault::kShorterThanHeader},
      {"total 24: a multiple of 8 below the header", own, 24, TZODAVEFrameFault::kShorterThanHeader},
      {"total 28: room for the header, not a multiple of 8", own, 28, TZODAVEFrameFault::kNotMultipleOf8},
      {"negative total", own, -8, TZODAVEFrameFault::kShorterThanHeader},
      {"total 30", own, 30, TZODAVEFrameFault::kNotMultipleOf8},
      {"total 2^31 - 1", own, 2147483647, TZODAVEFrameFault::kNotMultipleOf8},
      {"largest message", own, 4096, TZODAVEFrameFault::kNone},
      {"past the largest message", own, 4104, TZODAVEFrameFault::kTooLarge},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No row has a total of -1, so finding it afterwards shows that a refused prefix leaves the
    // output untouched.
    int32_t total = -1;
    EXPECT_EQ(CheckFramePrefix(Prefix(row.signature, row.total).data(), own, 4096, total), row.fault);
    EXPECT_EQ(total, row.fault == TZODAVEFrameFault::kNone ? row.total : -1);
  }
}

// A message with the given header fields and parameter bytes, padded.
std::vector<uint8_t> Message(uint8_t compression, int32_t param_size, const std::vector<uint8_t>& params,
                             int32_t total = 0) {
  // A total of 0 stands for the padded size of the parameters really given. A caller that passes
  // its own total must leave room for the header and all of params, or the copy below writes past
  // the vector.
  if (total == 0) total = PaddedMessageSize(static_cast<int32_t>(params.size()));
  std::vector<uint8_t> message(static_cast<size_t>(total));
  // The parameter size goes into the header as claimed and is not checked against params, which is
  // how the rows build headers that contradict their message.
  PackRequestHeader({.RequestSignature = DefaultSignatureBytes(),
                     .TotalRequestSize = total,
                     .RequestCompression = compression,
                     .RequestCode = 20,
                     .RequestParamSize = param_size},
                    message.data());
  std::copy(params.begin(), params.end(), message.begin() + kMessageHeaderSize);
  return message;
}

TEST(FrameBounds, OpeningRefusesWhatCannotBeRead) {
  TZODAVEEngineManager engine;
  std::vector<uint8_t> zeros(200000, 0);
  // 200000 equal bytes shrink to a body that fits in a small message, yet inflate to far more than
  // the 65536 bytes allowed below. The refusal therefore has to come from the inflated size.
  const std::vector<uint8_t> bomb = engine.Compress(zeros.data(), static_cast<uint32_t>(zeros.size()), 9);
  const std::vector<uint8_t> small = engine.Compress(zeros.data(), 1000, 7);
  const std::vector<uint8_t> garbage(40, 0x5A);
  struct Row {
    const char* name;
    std::vector<uint8_t> message;
    TZODAVEFrameFault fault;
  };
  // With no parameters the message is 32 bytes long: 27 of header and 5 of padding. A claimed size
  // of 5 still ends inside it, while 6 ends one byte past it.
  const std::vector<Row> rows = {
      {"parameter size past the message", Message(0, 6, {}), TZODAVEFrameFault::kParamSizeOutside},
      {"negative parameter size", Message(0, -1, {}), TZODAVEFrameFault::kParamSizeOutside},
      {"parameter size up to the padding", Message(0, 5, {}), TZODAVEFrameFault::kNone},
      {"compression byte 100", Message(100, 0, {}), TZODAVEFrameFault::kBadCompressionByte},
      {"compression byte 255", Message(255, 0, {}), TZODAVEFrameFault::kBadCompressionByte},
      {"7 with a body that does not inflate", Message(7, 40, garbage), TZODAVEFrameFault::kBodyDoesNotInflate},
      {"7 with a body that inflates", Message(7, static_cast<int32_t>(small.size()), small),
       TZODAVEFrameFault::kNone},
      {"a body inflating past the largest message", Message(9, static_cast<int32_t>(bomb.size()), bomb),
       TZODAVEFrameFault::kBodyDoesNotInflate},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // OpenFrame works on the buffer it is given, so each row is opened on a copy and the table
    // stays const.
    std::vector<uint8_t> message = row.message;
    TZODAVEOpenedFrame opened;
    EXPECT_EQ(OpenFrame(engine, message, static_cast<int32_t>(row.message.size()), nullptr, 65536, opened),
              row.fault);
  }
}

TEST(FrameBounds, ReaderStaysInsideTheParametersAndTheDestination) {
  TZODAVEEngineManager engine;
  TZODAVEFrameWriter writer;
  // Three parameters, each a 4-byte length and its bytes: 4 + 2, 4 + 5 and 4 + 2, which makes 21
  // bytes in the parameter area. The offsets and cut-off sizes used below rest on this layout.
  writer.BeginPack();
  writer.PackValue<uint16_t>(0xBEEF);
  writer.PackString("Kunde");
  writer.Pack("\x01\x02", 2);
  writer.EndReply(engine, {.signature = SignatureBytesOf(engine)});
  const std::vector<uint8_t> message(writer.Data(), writer.Data() + writer.TotalSize());
  const uint8_t* params = message.data() + kMessageHeaderSize;
  const int32_t size = UnpackReplyHeader(message.data()).ResultSize;
  TZODAVEFrameReader reader(engine);

  reader.Reset(params, size);
  EXPECT_EQ(reader.UnpackValue<uint16_t>(), 0xBEEF);
  std::string text;
  EXPECT_EQ(reader.UnpackString(text), 5);
  EXPECT_EQ(text, "Kunde");
  // The bytes 01 02 land in the low half of the value and the upper two stay zero, giving 0x0201.
  EXPECT_EQ(reader.UnpackValue<int32_t>(), 0x0201) << "a shorter parameter fills the start of a zeroed value";
  EXPECT_EQ(reader.Remaining(), 0);
  EXPECT_EQ(RaisedCode([&] { reader.SkipUnpack(); }), ZODAVE_UNCOMPRESS) << "past the end";

  // Back to the first parameter, whose 2 bytes do not fit into a room of 1.
  reader.Reset(params, size);
  uint8_t narrow[1] = {0x77};
  EXPECT_EQ(RaisedCode([&] { reader.Unpack(narrow, sizeof narrow); }), ZODAVE_UNCOMPRESS) << "longer than its room";
  EXPECT_EQ(narrow[0], 0x77) << "the destination is left alone";
  // The length has been consumed but its bytes have not, so after such a refusal the next read
  // would take parameter bytes for a length. The reader is usable again only after a Reset.
  EXPECT_EQ(reader.Position(), 4) << "the read position stays after the length";

  // Three bytes cannot hold the 4-byte length. With five, the length 2 can be read but only one of
  // its bytes is left.
  reader.Reset(params, 3);
  EXPECT_EQ(RaisedCode([&] { reader.SkipUnpack(); }), ZODAVE_UNCOMPRESS) << "no room for the length";
  reader.Reset(params, 5);
  EXPECT_EQ(RaisedCode([&] { reader.SkipUnpack(); }), ZODAVE_UNCOMPRESS) << "the bytes run past the end";

  // Eight bytes leave room behind the length, so a shortage cannot explain the refusal. Added
  // unchecked, -4 would move the position from 4 back to 0.
  uint8_t negative[8];
  PutLittleEndian<int32_t>(negative, -4);
  reader.Reset(negative, sizeof negative);
  EXPECT_EQ(RaisedCode([&] { reader.SkipUnpack(); }), ZODAVE_UNCOMPRESS) << "a negative length";
}

// A parameter read into a destination that held other bytes: its bytes first, zeros in the rest of the room, and
// nothing written past the room.
TEST(FrameBounds, ReaderZeroesTheRoomTheParameterLeaves) {
  TZODAVEEngineManager engine;
  struct FrameRoomRow {
    const char* name;
    size_t length;
    size_t room;
  };
  // No row has a length above its room; the copy into the expected bytes relies on that.
  const FrameRoomRow rows[] = {
      {"empty parameter", 0, 16},    {"one byte", 1, 16},     {"three bytes", 3, 16},
      {"fills the room", 16, 16},    {"empty, no room", 0, 0}, {"a key's room", 9, 4106},
      {"whole key", 4106, 4106},
  };
  // Bytes behind the room that must keep their fill value, to show a write past the end.
  constexpr size_t kGuard = 8;
  for (const FrameRoomRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> parameter(row.length);
    // The values run from 0x31 to 0xF8 and are never 0, so a parameter byte cannot pass for a
    // zeroed one.
    for (size_t i = 0; i < row.length; ++i) parameter[i] = static_cast<uint8_t>(0x31 + i % 200);
    TZODAVEFrameWriter writer;
    writer.BeginPack();
    writer.Pack(parameter.data(), static_cast<int32_t>(parameter.size()));
    // A marker behind the tested parameter, read at the end to check where the reader stopped.
    writer.PackValue<uint8_t>(0x5A);
    writer.EndReply(engine, {.signature = SignatureBytesOf(engine)});
    const std::vector<uint8_t> message(writer.Data(), writer.Data() + writer.TotalSize());
    TZODAVEFrameReader reader(engine);
    reader.Reset(message.data() + kMessageHeaderSize, UnpackReplyHeader(message.data()).ResultSize);

    std::vector<uint8_t> dest(row.room + kGuard, 0xEE);
    // The result is the parameter's own length, not the room: 9 for the key's room of 4106.
    EXPECT_EQ(reader.Unpack(dest.data(), row.room), static_cast<int32_t>(row.length));
    // Built in layers: fill value everywhere, zeros over the room, then the parameter. For a
    // length of 9 in a room of 4106 that gives 9 parameter bytes, 4097 zeros and 8 untouched guard
    // bytes.
    std::vector<uint8_t> expected(row.room + kGuard, 0xEE);
    std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(row.room), 0);
    std::copy(parameter.begin(), parameter.end(), expected.begin());
    EXPECT_EQ(dest, expected);
    // Holds only if the position moved on by the parameter's length and not by the larger room.
    EXPECT_EQ(reader.UnpackValue<uint8_t>(), 0x5A) << "the next parameter follows";
  }
}

}  // namespace
}  // namespace orvelle::db
