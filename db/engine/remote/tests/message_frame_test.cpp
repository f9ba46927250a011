// The frame codec against Python's struct and zlib (message_reference.py) both ways, and against openssl's
// Blowfish-CBC for the enciphered range: header layout, padding, parameters, the compression byte and the adaptive
// levels, encryption from byte 20 with the last 4 bytes plain, and the request names.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/engine/codec/cipher.h"
#include "db/engine/remote/compression_byte.h"
#include "db/engine/remote/frame_opening.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/message_header.h"
#include "db/engine/remote/request_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/crypto/md5.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvelle::db {
namespace {

// Checks the frame writer and the frame opening against independent programs instead of against
// each other, so an error shared by both sides still shows. The tests collect one line of text per
// case, run the reference once over the whole batch and match its answer lines to the cases by
// index. Hex carries the bytes in both directions, and the small helpers here convert it. The
// enciphering test writes each message twice, plain and enciphered, and uses the plain copy as the
// reference's input and as the expected result. The last two tests check the compression byte
// rules and the request name table directly, without a reference.
std::string HexOf(const uint8_t* bytes, size_t size) { return test_support::Hex(bytes, size); }
std::string HexOf(const std::vector<uint8_t>& bytes) { return HexOf(bytes.data(), bytes.size()); }

// Takes two digits per byte, so an odd last digit is dropped. std::stoi throws on a pair that does
// not start with a hex digit, which ends the test with an exception.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Counts a line when its newline is found: "a\nb\n" gives two lines, and text after the last
// newline is dropped. An empty line is kept as an empty string, so indexes stay in step with the
// cases.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// A failed run is recorded with EXPECT because a fatal gtest check cannot be used in a function
// that returns a value. The callers therefore compare the line count with ASSERT before they index
// the result.
std::vector<std::string> RunReference(const std::string& mode, const std::string& input) {
  const test_support::PythonResult result = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("message_reference.py")),
       .args = {mode},
       .input = input});
  EXPECT_TRUE(test_support::PythonSucceeded(result));
  return Lines(result.out);
}

// Repeats a 15-character phrase, so index i % 15 never reaches the terminating zero. The
// repetition makes longer values compress well.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>("Rechnung 4711; "[i % 15]);
  return bytes;
}

// A request as a session sends it: level and server version pick the body level; the writer finishes it.
struct Request {
  std::string name;
  uint16_t code = 0;
  std::vector<std::vector<uint8_t>> params{};
  uint8_t session_level = 0;
  int64_t server_version = 45100;
  // What Python must read.
  int32_t total = 0;        // 0: not checked.
  uint8_t compression = 0;  // The compression byte.
};

// "-" stands for no parameters at all, while an empty parameter leaves nothing between its commas:
// {{1, 2, 3}, {}} becomes "010203,". The same form is used for what Python prints and for what it
// is given.
std::string ParamsHex(const std::vector<std::vector<uint8_t>>& params) {
  if (params.empty()) return "-";
  std::string hex;
  for (size_t i = 0; i < params.size(); ++i) hex += (i == 0 ? "" : ",") + HexOf(params[i]);
  return hex;
}

// Requests we write are what Python reads: total, padding, compression byte, code, parameters, signature.
TEST(MessageFrame, PythonReadsOurRequests) {
  // The parameters start at byte 27 and each has a 4-byte length before it. No parameters give 27,
  // padded to 32; one byte gives 27 + 4 + 1 = 32 with no padding; the three values give 27 + 9 + 4
  // + 8 = 48. The sizes in the level cases include the length too, so Text(6) counts as 10 bytes.
  const std::vector<Request> requests = {
      {.name = "no parameters", .code = REQUEST_PING, .total = 32},
      {.name = "5 parameter bytes", .code = REQUEST_LOGIN, .params = {{0x41}}, .total = 32},
      {.name = "strings and values",
       .code = REQUEST_OPENCURSOR,
       .params = {{'K', 'u', 'n', 'd', 'e'}, {}, {0x2A, 0, 0, 0}},
       .total = 48},
      {.name = "level 6, 10 bytes: plain, 60", .params = {Text(6)}, .session_level = 6, .compression = 60},
      {.name = "level 6, 500 bytes: level 1, 61", .params = {Text(496)}, .session_level = 6, .compression = 61},
      {.name = "level 6, 5000 bytes: level 6", .params = {Text(4996)}, .session_level = 6, .compression = 6},
      {.name = "server 4.10: always its own level",
       .params = {Text(6)},
       .session_level = 6,
       .server_version = 41000,
       .compression = 6},
      {.name = "level 1, 5000 bytes", .params = {Text(4996)}, .session_level = 1, .compression = 1},
  };
  TZODAVEEngineManager engine;
  TZODAVEFrameWriter writer;
  std::string input;
  std::vector<TZODAVERequestHeader> headers;
  for (const Request& request : requests) {
    // One writer serves all cases, so each must begin a new pack, and its bytes must be turned
    // into hex before the next one begins.
    writer.BeginPack();
    for (const auto& param : request.params) writer.Pack(param.data(), static_cast<int32_t>(param.size()));
    // The level depends on the packed size, so it is chosen after the last Pack and before
    // EndRequest finishes the frame.
    const uint8_t level = ChooseBodyLevel(request.server_version, request.session_level, writer.ParamSize());
    headers.push_back(writer.EndRequest(engine, {.signature = SignatureBytesOf(engine),
                                                 .code = request.code,
                                                 .body_level = level,
                                                 .deflate_level = level,
                                                 .sender_level = request.session_level}));
    input += HexOf(writer.Data(), static_cast<size_t>(writer.TotalSize())) + "\n";
  }
  const std::vector<std::string> lines = RunReference("read", input);
  // Stops here on a short answer, since the loop below indexes lines by case.
  ASSERT_EQ(lines.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& request = requests[i];
    SCOPED_TRACE(request.name);
    const TZODAVERequestHeader& header = headers[i];
    if (request.total != 0) {
      EXPECT_EQ(header.TotalRequestSize, request.total);
    }
    EXPECT_EQ(header.TotalRequestSize % 8, 0);
    EXPECT_EQ(header.RequestCompression, request.compression);
    // The answer line holds total size, compression byte, code, parameter size, signature and
    // parameters, in this order. "default" is what Python prints for the signature of a newly made
    // engine manager.
    EXPECT_EQ(lines[i], std::to_string(header.TotalRequestSize) + " " + std::to_string(request.compression) + " " +
                            std::to_string(request.code) + " " + std::to_string(header.RequestParamSize) +
                            " default " + ParamsHex(request.params));
  }
}

// Messages Python writes open to their parameters, plain and compressed (the body level from either byte form).
TEST(MessageFrame, WeOpenPythonsMessages) {
  struct Row {
    const char* name;
    uint16_t code;
    uint8_t compression;
    // The level Python really deflates with, given apart from the compression byte because the two
    // can differ: byte 61 goes with level 1 and byte 60 with no compression. It is also the body
    // level the opened frame must report.
    uint8_t zlib_level;
    std::vector<std::vector<uint8_t>> params;
  };
  const std::vector<Row> rows = {
      {"plain, none", 20, 0, 0, {}},
      {"plain, two", 1251, 0, 0, {{1, 2, 3}, Text(40)}},
      {"level 6", 150, 6, 6, {Text(3000), {7}}},
      {"61: level 1 of a level-6 sender", 150, 61, 1, {Text(700)}},
      {"60: plain of a level-6 sender", 150, 60, 0, {Text(9)}},
      {"9 with an empty parameter", 840, 9, 9, {{}, Text(100)}},
  };
  std::string input;
  for (const Row& row : rows) {
    input += std::to_string(row.code) + " " + std::to_string(row.compression) + " " + std::to_string(row.zlib_level) +
             " " + ParamsHex(row.params) + "\n";
  }
  const std::vector<std::string> lines = RunReference("write", input);
  ASSERT_EQ(lines.size(), rows.size());
  TZODAVEEngineManager engine;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> message = FromHex(lines[i]);
    // Taken before OpenFrame, which works on the message in place: afterwards the opened
    // parameters are read from the same vector.
    const auto total = static_cast<int32_t>(message.size());
    int32_t checked_total = 0;
    ASSERT_EQ(CheckFramePrefix(message.data(), SignatureBytesOf(engine), kDefaultMaxMessageSize, checked_total),
              TZODAVEFrameFault::kNone);
    EXPECT_EQ(checked_total, total);
    TZODAVEOpenedFrame opened;
    ASSERT_EQ(OpenFrame(engine, message, total, nullptr, kDefaultMaxMessageSize, opened), TZODAVEFrameFault::kNone);
    EXPECT_EQ(opened.code, row.code);
    EXPECT_EQ(opened.compression_byte, row.compression);
    EXPECT_EQ(opened.levels.body, row.zlib_level);
    // Below 10 the byte is itself the sender's level; from 10 on the tens digit is, so 61 / 10
    // gives 6.
    EXPECT_EQ(opened.levels.sender, row.compression < 10 ? row.compression : row.compression / 10);
    // Unpacked after the opening, when the header must state the opened sizes. For the level 6 row
    // that is 4 + 3000 + 4 + 1 = 3009 parameter bytes plus the header, not the compressed size
    // that arrived.
    const TZODAVERequestHeader header = UnpackRequestHeader(message.data());
    EXPECT_EQ(header.RequestParamSize, opened.param_size);
    EXPECT_EQ(header.TotalRequestSize, kMessageHeaderSize + opened.param_size);
    std::vector<uint8_t> expected;
    // Rebuilds the opened parameter area: a 4-byte little-endian length, then the value. {1, 2, 3}
    // becomes 03 00 00 00 01 02 03, and an empty parameter leaves four zero bytes.
    for (const auto& param : row.params) {
      uint8_t length[4];
      PutLittleEndian<int32_t>(length, static_cast<int32_t>(param.size()));
      expected.insert(expected.end(), length, length + 4);
      expected.insert(expected.end(), param.begin(), param.end());
    }
    EXPECT_EQ(HexOf(message.data() + kMessageHeaderSize, static_cast<size_t>(opened.param_size)), HexOf(expected));
  }
}

// The key is the 16 raw digest bytes, not their hex text. The reference is handed the password
// instead, so it does not depend on the digest computed here.
TZODAVECipherData KeyOf(const TZODAVEEngineManager& engine, const std::string& password) {
  TMD5Digest digest;
  MD5String(password, digest);
  const std::array<uint8_t, 16> key = MD5DigestBytes(digest);
  return engine.CryptoInit(key.data(), static_cast<uint32_t>(key.size()));
}

// An enciphered message: bytes 0-19 plain, from byte 20 whole blocks as openssl's Blowfish-CBC (zero chain, key
// the MD5 digest of the password) enciphers them, the last 4 bytes plain; deciphering restores the message.
TEST(MessageFrame, EnciphersFromByte20AndLeavesTheLastFourBytesPlain) {
  struct Row {
    const char* name;
    std::vector<uint8_t> param;
  };
  const std::vector<Row> rows = {{"5 parameter bytes: 32 in all", {0x41}}, {"a longer message", Text(300)}};
  const std::string password = "geheim";
  TZODAVEEngineManager engine;
  // One cipher serves both rows, for writing and for opening. Each message must therefore start
  // from the same chain value; state left over from the first would make the second differ from
  // the reference.
  TZODAVECipherData cipher = KeyOf(engine, password);
  TZODAVEFrameWriter writer;
  std::string input;
  std::vector<std::vector<uint8_t>> plain, enciphered;
  for (const Row& row : rows) {
    const TZODAVEFrameSeal seal{.signature = SignatureBytesOf(engine), .code = REQUEST_LOGIN};
    writer.BeginPack();
    writer.Pack(row.param.data(), static_cast<int32_t>(row.param.size()));
    writer.EndRequest(engine, seal);
    // Copied out because the enciphered pass below packs into the same writer again.
    plain.emplace_back(writer.Data(), writer.Data() + writer.TotalSize());
    TZODAVEFrameSeal enciphering = seal;
    enciphering.cipher = &cipher;
    writer.BeginPack();
    writer.Pack(row.param.data(), static_cast<int32_t>(row.param.size()));
    writer.EndRequest(engine, enciphering);
    enciphered.emplace_back(writer.Data(), writer.Data() + writer.TotalSize());
    const std::vector<uint8_t>& bytes = plain.back();
    // Leaves out 20 bytes in front and 4 at the end. As the total is a multiple of 8, whole blocks
    // remain: 32 - 24 = 8 is one block, and Text(300) gives 27 + 304 = 331, padded to 336, so 312
    // bytes or 39 blocks.
    input += HexOf(reinterpret_cast<const uint8_t*>(password.data()), password.size()) + " " +
             HexOf(bytes.data() + 20, bytes.size() - 24) + "\n";
  }
  const char* source_dir = std::getenv("ORVELLE_SOURCE_DIR");
  // Must be fatal, since a std::string cannot be built from a null pointer.
  ASSERT_NE(source_dir, nullptr);
  const test_support::PythonResult result = test_support::RunPython(
      {.script = test_support::PythonScriptFile(std::string(source_dir) +
                                                "/db/engine/codec/tests/blowfish_cbc_reference.py"),
       .input = input});
  ASSERT_TRUE(test_support::PythonSucceeded(result));
  // Comes before the line count, which a skip message would fail. Skipping leaves the whole test,
  // so the deciphering check below does not run either.
  if (result.out.starts_with("SKIP ")) GTEST_SKIP() << result.out;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::vector<uint8_t>& ours = enciphered[i];
    const size_t total = ours.size();
    EXPECT_EQ(HexOf(ours.data(), 20), HexOf(plain[i].data(), 20));
    EXPECT_EQ(HexOf(ours.data() + 20, total - 24), lines[i]);
    EXPECT_NE(HexOf(ours.data() + 20, 8), HexOf(plain[i].data() + 20, 8));
    EXPECT_EQ(HexOf(ours.data() + total - 4, 4), HexOf(plain[i].data() + total - 4, 4));
    // A copy, because OpenFrame deciphers in place and the enciphered bytes are const here.
    std::vector<uint8_t> message = ours;
    TZODAVEOpenedFrame opened;
    ASSERT_EQ(OpenFrame(engine, message, static_cast<int32_t>(total), &cipher, kDefaultMaxMessageSize, opened),
              TZODAVEFrameFault::kNone);
    // Compares from byte 27, where the parameters start, for param_size bytes, so padding after
    // them is not compared.
    EXPECT_EQ(HexOf(message.data() + 27, static_cast<size_t>(opened.param_size)),
              HexOf(plain[i].data() + 27, static_cast<size_t>(opened.param_size)));
  }
}

TEST(MessageFrame, CompressionByteNamesBodyAndSenderLevels) {
  struct Row {
    uint8_t byte;
    bool valid;
    uint8_t body;
    uint8_t sender;
  };
  // Below 10 both levels equal the byte; from 10 to 99 the tens digit is the sender's level and
  // the ones digit the body's; from 100 on there is no result. 9 and 99 thus read the same. The
  // levels in the invalid rows are placeholders that are not compared.
  const Row rows[] = {{0, true, 0, 0},  {6, true, 6, 6},   {9, true, 9, 9},    {10, true, 0, 1},
                      {60, true, 0, 6}, {61, true, 1, 6},  {99, true, 9, 9},   {100, false, 0, 0},
                      {255, false, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.byte));
    const std::optional<TZODAVECompressionLevels> levels = ReadCompressionByte(row.byte);
    // Fatal, so that a missing result is not dereferenced below.
    ASSERT_EQ(levels.has_value(), row.valid);
    if (!row.valid) continue;
    EXPECT_EQ(levels->body, row.body);
    EXPECT_EQ(levels->sender, row.sender);
  }
  // The arguments are body, then sender. Equal levels give the short form, 6 and not 66.
  EXPECT_EQ(MakeCompressionByte(0, 6), 60);
  EXPECT_EQ(MakeCompressionByte(1, 6), 61);
  EXPECT_EQ(MakeCompressionByte(6, 6), 6);
  EXPECT_EQ(MakeCompressionByte(0, 0), 0);
  struct Choice {
    int64_t version;
    uint8_t sender;
    int64_t size;
    uint8_t body;
  };
  // The size limits are tested on both sides: up to 16 bytes stay plain, 17 to 1024 take level 1,
  // and from 1025 the sender's level applies. Version 41100 follows these limits, while 41000 and
  // 40900 take the sender's level at any size tested. A sender at level 0 stays plain even at 5000
  // bytes.
  const Choice choices[] = {{45100, 6, 0, 0},    {45100, 6, 16, 0},   {45100, 6, 17, 1}, {45100, 6, 1024, 1},
                            {45100, 6, 1025, 6}, {41100, 6, 10, 0},   {41000, 6, 10, 6}, {45100, 0, 5000, 0},
                            {40900, 3, 2000, 3}};
  for (const Choice& choice : choices) {
    // The cast makes the level print as a number, since a uint8_t is streamed as a character.
    EXPECT_EQ(ChooseBodyLevel(choice.version, choice.sender, choice.size), choice.body)
        << choice.version << " " << int{choice.sender} << " " << choice.size;
  }
}

TEST(MessageFrame, RequestNamesOfTheTable) {
  struct Row {
    uint16_t code;
    const char* name;
  };
  // A code the table does not name gives an empty string instead of an error. 840 is such a code
  // although a constant for it exists, as the last check shows.
  const Row rows[] = {{0, "REQUEST_CONNECTPARAMS"},    {1, "REQUEST_PING"},
                      {10, "REQUEST_RECONNECT"},        {780, "REQUEST_CALLBACKRESPONSE"},
                      {1171, "REQUEST_GETMAINTHREADCACHESIZE"}, {1251, "REQUEST_PROCEDURE"},
                      {1360, "REQUEST_DELETERECORDBLOCK"},      {770, "REQUEST_GETFILTEROPTIMIZELEVEL"},
                      {840, ""},                                {2, ""},
                      {65535, ""}};
  for (const Row& row : rows) EXPECT_EQ(TranslateRequestConstant(row.code), row.name) << row.code;
  EXPECT_EQ(REQUEST_CALLBACKRESPONSE, 780);
  EXPECT_EQ(kRequestChangeOwnPassword, 840);
}

}  // namespace
}  // namespace orvelle::db
