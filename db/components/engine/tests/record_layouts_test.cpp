// The byte forms of the server log record and the trace record, against Python's struct.
#include <charconv>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/components/engine/record_layouts.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using test_support::Hex;
using test_support::PythonOutput;

// Each reads one record per input line (its fields separated by blanks, texts as hex of their UTF-8 bytes) and
// prints the packed record's hex.
constexpr const char* kLogRecordScript = R"(
import struct, sys
for line in sys.stdin:
    a = line.split(' ')
    t = lambda i: bytes.fromhex(a[i])
    record = struct.pack('<dBB256pqq61p?31pH31pII', float(a[0]), int(a[1]), int(a[2]), t(3), int(a[4]),
                         int(a[5]), t(6), a[7] == '1', t(8), int(a[9]), t(10), int(a[11]), int(a[12]))
    assert len(record) == 416
    print(record.hex())
)";

// The leading '<' selects little-endian order without alignment padding, so the 4-byte integer
// after the event type starts at offset 9. Each 256p is one length byte plus up to 255 text bytes,
// zero-filled; the six of them take 1536 bytes and the other fields 31, which gives the asserted
// 1567.
constexpr const char* kTraceRecordScript = R"(
import struct, sys
for line in sys.stdin:
    a = line.split(' ')
    t = lambda i: bytes.fromhex(a[i])
    record = struct.pack('<dBI?B256p256pi256p256pH256pIH256pI', float(a[0]), int(a[1]), int(a[2]), a[3] == '1',
                         int(a[4]), t(5), t(6), int(a[7]), t(8), t(9), int(a[10]), t(11), int(a[12]),
                         int(a[13]), t(14), int(a[15]))
    assert len(record) == 1567
    print(record.hex())
)";

// The fields as one input line of the scripts above.
std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  // An empty field still gets its separator, and split(' ') in the scripts keeps it as an empty
  // string, so the later indexes do not shift. This needs a non-empty first field, which the
  // DateTime number provides.
  for (const std::string& f : fields) line += (line.empty() ? "" : " ") + f;
  return line + "\n";
}

// The output lines of a script.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each printed record ends with a newline, so two records give two entries; text after the last
  // newline is dropped.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string HexText(const std::string& text) {
  return Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The shortest text that reads back as `value`.
std::string DoubleText(double value) {
  char buffer[64];
  // to_chars writes no terminating zero, so the string is built from the returned end pointer. The
  // shortest form of a double takes at most 24 characters, which the buffer holds with room to
  // spare. Because the text reads back exactly, Python packs the same eight bytes.
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

TEST(LogRecordLayout, PacksAsPythonStructAndUnpacksToTheSameRecord) {
  // The first case stays at the defaults, the second has mixed values, and the third fills each
  // text slot to its limit: 255, 60, 30 and 30 bytes.
  std::vector<TLogRecord> cases(3);
  cases[1].DateTime = 45368.5;
  cases[1].Category = static_cast<uint8_t>(lcError);
  cases[1].EventType = static_cast<uint8_t>(leVersionMismatch);
  // In UTF-8 this is 25 characters but 27 bytes, and the length byte counts bytes.
  cases[1].Text = "Client 'x' refused: Größe";
  cases[1].ServerVersion = 451000;
  cases[1].ClientVersion = -1;
  cases[1].ClientAddress = "192.168.100.200";
  cases[1].ClientEncrypted = true;
  cases[1].ClientUser = "admin";
  cases[1].ClientRequest = 0xBEEF;
  cases[1].ClientRequestName = "REQUEST_OPENDATABASE";
  cases[1].ClientThread = 0xFFFFFFFFu;
  cases[1].ClientSession = 7;
  cases[2].DateTime = -693593.25;
  cases[2].Text = std::string(255, 'T');
  cases[2].ClientAddress = std::string(60, 'a');
  cases[2].ClientUser = std::string(30, 'u');
  cases[2].ClientRequestName = std::string(30, 'r');
  std::string input;
  for (const TLogRecord& r : cases) {
    // The order must follow the indexes a[0] to a[12] in the script. to_string promotes the
    // one-byte Category and EventType to int, so they arrive as numbers and not as characters.
    input += Line({
        DoubleText(r.DateTime), std::to_string(r.Category), std::to_string(r.EventType), HexText(r.Text),
        std::to_string(r.ServerVersion), std::to_string(r.ClientVersion), HexText(r.ClientAddress),
        r.ClientEncrypted ? "1" : "0", HexText(r.ClientUser), std::to_string(r.ClientRequest),
        HexText(r.ClientRequestName), std::to_string(r.ClientThread), std::to_string(r.ClientSession)});
  }
  const std::vector<std::string> expected = Lines(PythonOutput(kLogRecordScript, input));
  // Stops before expected[i] is indexed: a script that ends early, say on its length assertion,
  // prints fewer lines than there are cases.
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const TLogRecord& r = cases[i];
    const auto bytes = PackLogRecord(r);
    EXPECT_EQ(Hex(bytes.data(), bytes.size()), expected[i]);
    const TLogRecord back = UnpackLogRecord(bytes);
    EXPECT_EQ(back.DateTime, r.DateTime);
    EXPECT_EQ(back.Category, r.Category);
    EXPECT_EQ(back.EventType, r.EventType);
    EXPECT_EQ(back.Text, r.Text);
    EXPECT_EQ(back.ServerVersion, r.ServerVersion);
    EXPECT_EQ(back.ClientVersion, r.ClientVersion);
    EXPECT_EQ(back.ClientAddress, r.ClientAddress);
    EXPECT_EQ(back.ClientEncrypted, r.ClientEncrypted);
    EXPECT_EQ(back.ClientUser, r.ClientUser);
    EXPECT_EQ(back.ClientRequest, r.ClientRequest);
    EXPECT_EQ(back.ClientRequestName, r.ClientRequestName);
    EXPECT_EQ(back.ClientThread, r.ClientThread);
    EXPECT_EQ(back.ClientSession, r.ClientSession);
  }
}

TEST(LogRecordLayout, LongTextsAreCutAtACharacterBoundaryAndOverlongLengthsAreBounded) {
  TLogRecord r;
  r.ClientUser = std::string(29, 'u') + "ß";  // 31 bytes: the two-byte character does not fit in 30.
  r.Text = std::string(300, 'x');
  auto bytes = PackLogRecord(r);
  // The user's slot starts with its length byte at 8 + 1 + 1 + 256 + 8 + 8 + 61 + 1 = 344.
  // Python's p format would cut at 30 bytes and split the character, so the script cannot serve as
  // the reference here.
  EXPECT_EQ(bytes[344], 29);
  EXPECT_EQ(UnpackLogRecord(bytes).ClientUser, std::string(29, 'u'));
  EXPECT_EQ(bytes[10], 255);
  // A length byte beyond the field's width reads only the width.
  bytes[282] = 200;
  // Offset 282 is the length byte of the 61-byte address slot. Without the bound, 200 bytes from
  // offset 283 would run to 483, past the end of the 416-byte record.
  EXPECT_EQ(UnpackLogRecord(bytes).ClientAddress.size(), 60u);
}

TEST(TraceRecordLayout, PacksAsPythonStructAndUnpacksToTheSameRecord) {
  std::vector<TTraceRecord> cases(2);
  // The reference stays valid because the vector is not resized after this.
  TTraceRecord& t = cases[1];
  t.DateTime = 46000.125;
  t.EventType = teReply;
  t.ElapsedTime = 1234567;
  t.RemoteEncryption = true;
  t.RemoteCompression = 9;
  t.RemoteHost = "db.example";
  t.RemoteAddress = "127.0.0.1";
  t.RemotePort = -12005;
  t.RemoteService = "dbsrvr";
  t.RemoteUser = std::string(255, 'U');
  t.RemoteRequestID = 65535;
  t.RemoteRequestName = "REQUEST_LOGIN";
  t.RemoteRequestSize = 4000000000u;
  t.RemoteReplyResultID = 11280;
  t.RemoteReplyResultName = "ZODAVE_REMOTECONNECT";
  t.RemoteReplySize = 17;
  std::string input;
  for (const TTraceRecord& r : cases) {
    input += Line({
        DoubleText(r.DateTime), std::to_string(static_cast<int>(r.EventType)), std::to_string(r.ElapsedTime),
        r.RemoteEncryption ? "1" : "0", std::to_string(r.RemoteCompression), HexText(r.RemoteHost),
        HexText(r.RemoteAddress), std::to_string(r.RemotePort), HexText(r.RemoteService), HexText(r.RemoteUser),
        std::to_string(r.RemoteRequestID), HexText(r.RemoteRequestName), std::to_string(r.RemoteRequestSize),
        std::to_string(r.RemoteReplyResultID), HexText(r.RemoteReplyResultName), std::to_string(r.RemoteReplySize)});
  }
  const std::vector<std::string> expected = Lines(PythonOutput(kTraceRecordScript, input));
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const TTraceRecord& r = cases[i];
    const auto bytes = PackTraceRecord(r);
    EXPECT_EQ(Hex(bytes.data(), bytes.size()), expected[i]);
    const TTraceRecord back = UnpackTraceRecord(bytes);
    // `bytes` has already been matched with Python's, so equal repacked bytes show that unpacking
    // kept each field, including those without a check of their own below.
    EXPECT_EQ(Hex(PackTraceRecord(back).data(), kTraceRecordSize), Hex(bytes.data(), bytes.size()));
    EXPECT_EQ(back.RemoteUser, r.RemoteUser);
    EXPECT_EQ(back.EventType, r.EventType);
    EXPECT_EQ(back.RemotePort, r.RemotePort);
  }
}

TEST(TraceRecordLayout, AnUnknownEventTypeReadsAsConnect) {
  TTraceRecord r;
  r.EventType = teRequest;
  auto bytes = PackTraceRecord(r);
  // A known value must survive, or the fallback below would prove nothing.
  EXPECT_EQ(UnpackTraceRecord(bytes).EventType, teRequest);
  // Offset 8 is the event type, right after the 8-byte DateTime.
  bytes[8] = 200;
  EXPECT_EQ(UnpackTraceRecord(bytes).EventType, teConnect);
}

}  // namespace
}  // namespace orvelle::db
