// Speed of the digests and the cipher on table-block-sized buffers (every encrypted block read or written runs
// them), and of the commonest value conversions of imports.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "db/lib/crypto/blowfish.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/crypto/md5_lanes.h"
#include "db/lib/text/value_conversion.h"

namespace orvelle::db {
namespace {

void BM_MD5Buffer(benchmark::State& state) {
  const std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
  TMD5Digest digest;
  for (auto _ : state) {
    MD5Buffer(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  // The rate counts message bytes only. MD5 also hashes its padding, at least nine bytes, so 64
  // bytes take two 64-byte blocks and 4096 take 65; the short case therefore shows a much lower
  // rate for the same work per block.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5Buffer)->Arg(64)->Arg(4096);

// Sixteen records' hashes side by side (a canned result's rows), on each vector unit this processor has: argument 0
// the units (0 portable, 1 AVX2, 2 AVX-512), argument 1 the bytes of each record. Items are records.
void BM_MD5EqualLengthBuffers(benchmark::State& state) {
  const auto units = static_cast<MD5LaneUnits>(state.range(0));
  // The comparison relies on the enumerators rising with the width of the unit. The return comes
  // before the timing loop, so units the processor lacks are never run.
  if (units > MD5WidestLaneUnits()) {
    state.SkipWithError("this processor lacks the units");
    return;
  }
  const auto length = static_cast<std::size_t>(state.range(1));
  std::vector<uint8_t> data(length * kMD5Lanes);
  // The cast keeps the low eight bits, so the bytes run 7, 138, 13 and so on.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  std::vector<const uint8_t*> buffers;
  // The records lie back to back in one buffer: at 40 bytes each, lane 3 starts at byte 120.
  for (std::size_t lane = 0; lane < kMD5Lanes; ++lane) buffers.push_back(data.data() + lane * length);
  std::vector<TMD5Digest> digests(kMD5Lanes);
  for (auto _ : state) {
    MD5EqualLengthBuffersOn(units, buffers.data(), kMD5Lanes, length, digests.data());
    benchmark::DoNotOptimize(digests.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMD5Lanes));
}
// With padding, 40 bytes fit a single MD5 block while 200 need four.
BENCHMARK(BM_MD5EqualLengthBuffers)->ArgsProduct({{0, 1, 2}, {40, 200}});

void BM_BlowfishEncryptBlockBuffer(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TBlowfishContext context;
  BlowfishInitKey(context, key, sizeof(key));
  for (auto _ : state) {
    // Encrypts in place, so each pass takes the previous pass's ciphertext as its input. The bound
    // stops before a tail shorter than one block, and 4096 bytes make 512 blocks of eight.
    for (std::size_t at = 0; at + kBlowfishBlockSize <= data.size(); at += kBlowfishBlockSize) {
      BlowfishEncryptCBC(context, data.data() + at, data.data() + at);
    }
    // CBC chains each block to the one before through the context; the reset starts the next pass
    // on a new chain.
    BlowfishResetIV(context);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishEncryptBlockBuffer)->Arg(4096);

// Blowfish derives its subkeys and S-boxes through 521 successive block encryptions, so one key
// set-up costs about as much as encrypting 4 KB.
void BM_BlowfishInitKey(benchmark::State& state) {
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TBlowfishContext context;
  for (auto _ : state) {
    BlowfishInitKey(context, key, sizeof(key));
    benchmark::DoNotOptimize(context.p_array[0]);
  }
}
BENCHMARK(BM_BlowfishInitKey);

void BM_ConvertTextToInteger(benchmark::State& state) {
  uint8_t buffer[16];
  for (auto _ : state) {
    // Eight bytes are the seven digits and the terminating zero. The conversion gets this one
    // buffer for its data, so the text is written afresh before each call.
    std::memcpy(buffer, "1234567", 8);
    benchmark::DoNotOptimize(
        ConvertFieldValue(kDataTypeString, 16, 0, kDataTypeInteger, 4, 0, buffer));
  }
}
BENCHMARK(BM_ConvertTextToInteger);

void BM_ConvertTextToDate(benchmark::State& state) {
  uint8_t buffer[16];
  for (auto _ : state) {
    // Ten characters and the terminating zero, renewed on each pass as in the integer case.
    std::memcpy(buffer, "2023-12-31", 11);
    benchmark::DoNotOptimize(ConvertFieldValue(kDataTypeString, 16, 0, kDataTypeDate, 4, 0, buffer));
  }
}
BENCHMARK(BM_ConvertTextToDate);

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
