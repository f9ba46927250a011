#include "ebay/runtime/gzip_body.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "transport_python.h"

namespace orvelle::ebay {
namespace {

using testing::PythonBytes;

struct InflateCase {
  const char* name;
  const char* compressed;  // Python expression of the input bytes.
  const char* expected;    // Python expression of the output bytes, or nullptr when inflating must fail.
  const char* message;     // Expected exception message when failing.
  std::size_t max_bytes;
};

// Inputs made by Python's gzip and zlib modules; outputs compared with Python's own data.
TEST(GzipBody, InflatesWhatPythonCompressed) {
  const InflateCase cases[] = {
      {"gzip text", "gzip.compress(\"<Ack>Success</Ack> äöü\".encode())", "\"<Ack>Success</Ack> äöü\".encode()",
       nullptr, kMaxResponseBodyBytes},
      {"zlib header", "zlib.compress(b\"zlib framed\")", "b\"zlib framed\"", nullptr, kMaxResponseBodyBytes},
      {"many pieces", "gzip.compress(bytes((i * 7919) % 251 for i in range(300000)), 9)",
       "bytes((i * 7919) % 251 for i in range(300000))", nullptr, kMaxResponseBodyBytes},
      {"empty stream", "gzip.compress(b\"\")", "b\"\"", nullptr, kMaxResponseBodyBytes},
      {"no bytes at all", "b\"\"", "b\"\"", nullptr, kMaxResponseBodyBytes},
      {"trailing bytes ignored", "gzip.compress(b\"one\") + b\"junk\"", "b\"one\"", nullptr, kMaxResponseBodyBytes},
      {"exactly the limit", "gzip.compress(b\"x\" * 1000)", "b\"x\" * 1000", nullptr, 1000},
      {"plain text", "b\"<?xml version=1.0?>\"", nullptr, "incorrect header check", kMaxResponseBodyBytes},
      {"truncated", "gzip.compress(b\"abcdefgh\" * 100)[:-12]", nullptr, "buffer error", kMaxResponseBodyBytes},
      {"bad checksum", "gzip.compress(b\"payload\")[:-8] + b\"\\0\\0\\0\\0\" + gzip.compress(b\"payload\")[-4:]",
       nullptr, "incorrect data check", kMaxResponseBodyBytes},
      {"over the limit", "gzip.compress(b\"x\" * 1001)", nullptr, "Inflated response body exceeds 1000 bytes", 1000},
  };
  std::vector<std::string> expressions;
  for (const InflateCase& c : cases) {
    expressions.push_back(c.compressed);
    expressions.push_back(c.expected != nullptr ? c.expected : "b\"\"");
  }
  const std::vector<std::string> data = testing::PythonBytesList(expressions);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const InflateCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string& input = data[2 * i];
    if (c.expected != nullptr) {
      EXPECT_EQ(InflateGzipBody(input, c.max_bytes), data[2 * i + 1]);
    } else {
      try {
        InflateGzipBody(input, c.max_bytes);
        ADD_FAILURE() << "inflated without error";
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
  }
}

// A small input that would inflate to far more than the limit stops at the limit.
TEST(GzipBody, BombStopsAtTheLimit) {
  const std::string bomb = PythonBytes("gzip.compress(bytes(64 * 1024 * 1024), 9)");
  EXPECT_LT(bomb.size(), 100u * 1024);
  EXPECT_THROW(InflateGzipBody(bomb, 1024 * 1024), rtl::Exception);
}

}  // namespace
}  // namespace orvelle::ebay
