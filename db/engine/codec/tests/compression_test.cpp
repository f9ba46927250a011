// The engine's compressor against Python's zlib in both directions, and its failures: truncated streams, bytes
// after the stream, output beyond the caller's bound, levels zlib refuses and raising events all become the
// engine's compression errors.
#include "db/engine/codec/compression.h"
#include "db/engine/codec/compression_streams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

// Checks compression by exchanging streams with Python's zlib through files, then checks how
// failures surface as engine errors. SampleText and Noise supply compressible and hardly
// compressible sources; each stream is written next to its source and level under a common name,
// and a single script run checks or makes the whole set. Streams kept by TZODAVECompressionStreams
// are compared with those of the stateless engine calls. RaisedCode turns an expected failure into
// a number, so failing and succeeding cases can stand in one table. Handlers set on the engine's
// compression object stay in force for later calls on that engine.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The engine error code that `call` raises, or 0 when it raises none.
uint16_t RaisedCode(const std::function<void()>& call) {
  // Only engine errors are caught. Anything else escapes and fails the test, so a returned code
  // also proves that a foreign exception was converted.
  try {
    call();
  } catch (const EZODAVEEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

std::string ZlibScript() { return test_support::PythonScriptFile(test_support::TestDataPath("zlib_reference.py")); }

std::vector<uint8_t> SampleText(size_t size) {
  std::string text;
  // The numbers vary but the words repeat, so the text compresses well: entry 269 is 9953 and
  // entry 270 wraps to 17. The last entry is cut to reach the exact size.
  for (int i = 0; text.size() < size; ++i) text += "Rechnung " + std::to_string(i * 37 % 9973) + "; ";
  text.resize(size);
  return Bytes(text);
}

std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  // A fixed non-zero start gives the same bytes on every run; from zero, the shifts and
  // exclusive-ors below would yield zeros for ever.
  uint32_t state = 2463534242u;
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return bytes;
}

// Our streams at every level inflate in Python to the source, and (same zlib) equal Python's own stream deflated
// with window 15, memory level 8 and the default strategy.
TEST(Compression, PythonReadsOurStreams) {
  struct Source {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Source> sources = {{"empty", {}}, {"byte", {0x41}}, {"text", SampleText(100000)},
                                       {"noise", Noise(70000)}};
  TZODAVEEngineManager engine;
  test_support::TempDir dir("orvelle-compression");
  for (const Source& source : sources) {
    for (uint8_t level = 0; level <= 9; ++level) {
      const std::string name = std::string(source.name) + "-" + std::to_string(level);
      const std::vector<uint8_t> stream =
          engine.Compress(source.bytes.data(), static_cast<uint32_t>(source.bytes.size()), level);
      test_support::WriteFileBytes(dir / (name + ".src"), Text(source.bytes));
      test_support::WriteFileBytes(dir / (name + ".z"), Text(stream));
      test_support::WriteFileBytes(dir / (name + ".level"), std::to_string(level));
    }
  }
  // The zlib version goes along because identical compressed bytes can be expected only from the
  // same zlib; inflating to the source has to work in any case.
  const test_support::PythonResult result =
      test_support::RunPython({.script = ZlibScript(), .args = {"check", dir.path(), zlibVersion()}});
  ASSERT_TRUE(test_support::PythonSucceeded(result));
  size_t checked = 0;
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = result.out.substr(start, end - start);
    EXPECT_TRUE(line.ends_with(" ok")) << line;
    ++checked;
  }
  // Four sources at ten levels make 40 lines. Without this count, a script that printed nothing
  // would pass the loop above.
  EXPECT_EQ(checked, sources.size() * 10);
}

// Python's streams of every level, of smaller windows and of every strategy inflate to their sources.
TEST(Compression, DecompressReadsPythonsStreams) {
  TZODAVEEngineManager engine;
  test_support::TempDir dir("orvelle-decompression");
  const test_support::PythonResult result =
      test_support::RunPython({.script = ZlibScript(), .args = {"make", dir.path()}});
  ASSERT_TRUE(test_support::PythonSucceeded(result));
  size_t checked = 0;
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string name = result.out.substr(start, end - start);
    SCOPED_TRACE(name);
    const std::string source = test_support::ReadFileBytes(dir / (name + ".src"));
    const std::vector<uint8_t> stream = Bytes(test_support::ReadFileBytes(dir / (name + ".z")));
    // Reads a stream whose window and strategy the engine was not told about; a zlib stream
    // carries what inflating needs.
    EXPECT_EQ(Text(engine.Decompress(stream.data(), static_cast<uint32_t>(stream.size()))), source);
    ++checked;
  }
  EXPECT_EQ(checked, 5u * 16u);
}

// Streams kept between calls (one connection's) write the very bytes fresh streams write, whatever came before:
// other sources, other levels, a failed inflation; Python inflates them and (same zlib) deflates the same bytes.
// They read back what they wrote, refuse what the stateless Decompress refuses, and leave events in charge.
TEST(Compression, KeptStreamsWriteAndReadWhatFreshStreamsDo) {
  struct Source {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Short, empty, incompressible and long sources alternate, so each kept stream follows one of a
  // different size and kind.
  const std::vector<Source> sources = {{"text", SampleText(5000)}, {"empty", {}}, {"noise", Noise(3000)},
                                       {"long", SampleText(100000)}};
  // The level goes down, up and back to 6, so a kept stream has to take on a new level and return
  // to an earlier one without traces in its output.
  const uint8_t levels[] = {6, 1, 6, 9, 0, 6};
  TZODAVEEngineManager engine;
  TZODAVECompressionStreams kept;
  test_support::TempDir dir("orvelle-kept-streams");
  std::vector<uint8_t> damaged = engine.Compress(sources[0].bytes.data(), 5000, 6);
  // One changed byte in the middle leaves the length as it was, so the failure comes from the
  // content and not from truncation.
  damaged[damaged.size() / 2] ^= 0x55;
  size_t written = 0;
  for (int round = 0; round < 2; ++round) {
    for (const uint8_t level : levels) {
      for (const Source& source : sources) {
        const std::string name = "kept-" + std::to_string(written++) + "-" + source.name;
        SCOPED_TRACE(name + " at level " + std::to_string(level));
        const auto size = static_cast<uint32_t>(source.bytes.size());
        const std::vector<uint8_t> stream = kept.Compress(engine, source.bytes.data(), size, level);
        EXPECT_EQ(stream, engine.Compress(source.bytes.data(), size, level)) << "as a fresh stream";
        EXPECT_EQ(kept.Decompress(engine, stream.data(), static_cast<uint32_t>(stream.size()), size), source.bytes);
        // The bound of 100,000 is far above the 5,000 source bytes, so only the damage can cause
        // the error. The failure also leaves the kept inflater in mid-stream just before its next
        // use.
        EXPECT_EQ(RaisedCode([&] { kept.Decompress(engine, damaged.data(), static_cast<uint32_t>(damaged.size()),
                                                   100000); }),
                  ZODAVE_UNCOMPRESS);
        // For an empty source, size - 1 would wrap to 4,294,967,295 and set no real bound.
        if (size > 0) {
          EXPECT_EQ(RaisedCode([&] {
                      kept.Decompress(engine, stream.data(), static_cast<uint32_t>(stream.size()), size - 1);
                    }),
                    ZODAVE_UNCOMPRESS)
              << "the caller's bound";
        }
        test_support::WriteFileBytes(dir / (name + ".src"), Text(source.bytes));
        test_support::WriteFileBytes(dir / (name + ".z"), Text(stream));
        test_support::WriteFileBytes(dir / (name + ".level"), std::to_string(level));
      }
    }
    kept.Release();  // The second round makes the streams anew.
  }
  // Level 10 is above zlib's highest level, 9. The next line shows that the refusal does not spoil
  // the kept streams for a valid level.
  EXPECT_EQ(RaisedCode([&] { kept.Compress(engine, damaged.data(), 4, 10); }), ZODAVE_COMPRESS);
  EXPECT_EQ(kept.Compress(engine, damaged.data(), 4, 6), engine.Compress(damaged.data(), 4, 6)) << "after a refusal";

  const test_support::PythonResult result =
      test_support::RunPython({.script = ZlibScript(), .args = {"check", dir.path(), zlibVersion()}});
  ASSERT_TRUE(test_support::PythonSucceeded(result));
  size_t checked = 0;
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = result.out.substr(start, end - start);
    EXPECT_TRUE(line.ends_with(" ok")) << line;
    ++checked;
  }
  // Two rounds of six levels and four sources make 48 streams.
  EXPECT_EQ(checked, written);

  // The handler returns just the level, a result zlib could not give, so the comparison below
  // tells which of the two ran.
  engine.Compression().OnCompress = [](const uint8_t*, uint32_t, uint8_t level) {
    return std::vector<uint8_t>{level};
  };
  engine.Compression().OnDecompress = [](const uint8_t*, uint32_t, uint32_t) { return Bytes("event"); };
  EXPECT_EQ(kept.Compress(engine, damaged.data(), 4, 6), std::vector<uint8_t>{6}) << "the event, not zlib";
  EXPECT_EQ(Text(kept.Decompress(engine, damaged.data(), 4, 100)), "event");
}

// What Decompress refuses, each raised as 15002 and recorded as the engine's last error.
TEST(Compression, DecompressFailsOnDamageTruncationTrailingBytesAndBound) {
  TZODAVEEngineManager engine;
  const std::vector<uint8_t> source = SampleText(200000);
  const std::vector<uint8_t> stream = engine.Compress(source.data(), static_cast<uint32_t>(source.size()), 6);
  // A null pointer is passed with length 0; the result is still a complete stream with header and
  // checksum, which the trailing-stream row and the last check rely on.
  const std::vector<uint8_t> empty_stream = engine.Compress(nullptr, 0, 6);
  const auto cut = [&](size_t size) { return std::vector<uint8_t>(stream.begin(), stream.begin() + size); };
  const auto with = [&](std::vector<uint8_t> bytes, const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
  };
  std::vector<uint8_t> damaged = stream;
  damaged[damaged.size() / 2] ^= 0x55;
  std::vector<uint8_t> bad_checksum = stream;
  // The last byte belongs to the Adler-32 checksum at the end of a zlib stream, so all the data
  // inflates correctly before the mismatch shows.
  bad_checksum.back() ^= 0x01;
  struct Row {
    const char* name;
    std::vector<uint8_t> input;
    uint32_t max_out;
    uint16_t expected;  // 0: succeeds with the source.
  };
  // The source has 200,000 bytes, so that bound is met exactly and 199,999 is one too few. The two
  // bytes of cut(2) are the whole zlib header, and cutting one byte off the end leaves all the
  // data but an incomplete checksum.
  const std::vector<Row> rows = {
      {"whole", stream, 200000, 0},
      {"bound exactly met", stream, static_cast<uint32_t>(source.size()), 0},
      {"one byte over the bound", stream, static_cast<uint32_t>(source.size() - 1), ZODAVE_UNCOMPRESS},
      {"far over a block's bound", stream, 65536, ZODAVE_UNCOMPRESS},
      {"no bytes", {}, 200000, ZODAVE_UNCOMPRESS},
      {"header only", cut(2), 200000, ZODAVE_UNCOMPRESS},
      {"cut in the middle", cut(stream.size() / 2), 200000, ZODAVE_UNCOMPRESS},
      {"checksum cut short", cut(stream.size() - 1), 200000, ZODAVE_UNCOMPRESS},
      {"one trailing byte", with(stream, {0}), 200000, ZODAVE_UNCOMPRESS},
      {"a second stream after it", with(stream, empty_stream), 200000, ZODAVE_UNCOMPRESS},
      {"damaged data", damaged, 200000, ZODAVE_UNCOMPRESS},
      {"wrong checksum", bad_checksum, 200000, ZODAVE_UNCOMPRESS},
      {"not a zlib stream", Bytes("plain text, not compressed"), 200000, ZODAVE_UNCOMPRESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared outside the lambda so that the output can be compared after RaisedCode returns.
    std::vector<uint8_t> out;
    const uint16_t code = RaisedCode(
        [&] { out = engine.Decompress(row.input.data(), static_cast<uint32_t>(row.input.size()), row.max_out); });
    EXPECT_EQ(code, row.expected);
    if (row.expected == 0) {
      EXPECT_EQ(out, source);
    } else {
      EXPECT_EQ(engine.LastErrorNumber(), row.expected);
    }
  }
  // A bound of 0 is enough here, since the stream yields no bytes.
  EXPECT_TRUE(engine.Decompress(empty_stream.data(), static_cast<uint32_t>(empty_stream.size()), 0).empty());
}

// Events replace the built-in operations; whatever they raise, and a level zlib refuses, become 15001 / 15002,
// and an event's output beyond the caller's bound is refused.
TEST(Compression, EventsAndTheirFailuresBecomeCompressionErrors) {
  TZODAVEEngineManager engine;
  TZODAVECompression& compression = engine.Compression();
  const std::vector<uint8_t> input = Bytes("abcdef");
  // Both lambdas refer to the engine, so each call runs whatever handler is set at that moment.
  // The decompress bound of 4 is below the 6 input bytes.
  const auto compress = [&] { return engine.Compress(input.data(), 6, 6); };
  const auto decompress = [&] { return engine.Decompress(input.data(), 6, 4); };

  // Runs before any handler is set, so it is zlib itself that refuses the level.
  EXPECT_EQ(RaisedCode([&] { engine.Compress(input.data(), 6, 10); }), ZODAVE_COMPRESS);

  compression.OnCompress = [](const uint8_t* in, uint32_t in_bytes, uint8_t level) {
    std::vector<uint8_t> out(in, in + in_bytes);
    out.push_back(level);
    return out;
  };
  compression.OnDecompress = [](const uint8_t* in, uint32_t in_bytes, uint32_t max_out) {
    return std::vector<uint8_t>(in, in + std::min(in_bytes, max_out));
  };
  EXPECT_EQ(Text(compress()), "abcdef\x06");
  // This handler respects the bound it is given: min(6, 4) leaves "abcd".
  EXPECT_EQ(Text(decompress()), "abcd");

  // Ignores the bound and returns 6 bytes where 4 are allowed, so the check has to come after the
  // handler, on its result.
  compression.OnDecompress = [](const uint8_t* in, uint32_t in_bytes, uint32_t) {
    return std::vector<uint8_t>(in, in + in_bytes);
  };
  EXPECT_EQ(RaisedCode([&] { decompress(); }), ZODAVE_UNCOMPRESS);

  struct Row {
    const char* name;
    std::function<void()> raise;
  };
  // The engine error carries a different code, which must be replaced and not passed on, and the
  // thrown int is no std::exception, so a handler for that class alone would miss it.
  const std::vector<Row> raisers = {
      {"runtime error", [] { throw std::runtime_error("event failed"); }},
      {"out of memory", [] { throw std::bad_alloc(); }},
      {"engine error", [&] { engine.RaiseError(ZODAVE_READERR); }},
      {"not an exception class", [] { throw 42; }},
  };
  for (const Row& row : raisers) {
    SCOPED_TRACE(row.name);
    // Captures row by reference, which holds because the handlers are replaced in each pass before
    // they are called again.
    compression.OnCompress = [&](const uint8_t*, uint32_t, uint8_t) -> std::vector<uint8_t> {
      row.raise();
      return {};
    };
    compression.OnDecompress = [&](const uint8_t*, uint32_t, uint32_t) -> std::vector<uint8_t> {
      row.raise();
      return {};
    };
    EXPECT_EQ(RaisedCode([&] { compress(); }), ZODAVE_COMPRESS);
    EXPECT_EQ(RaisedCode([&] { decompress(); }), ZODAVE_UNCOMPRESS);
  }
}

}  // namespace
}  // namespace orvelle::db
