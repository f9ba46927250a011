// Speed of the expression language's one-pass paths: parsing a filter text, packing a tree and receiving it
// (unpack, renumbering, validation), each over a typical filter and a long IN list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "db/lib/expr/expr_pack.h"
#include "db/lib/expr/expr_parser.h"
#include "db/lib/expr/expr_tree.h"

namespace orvelle::db {
namespace {

// Builds a filter whose IN list holds multiples of seven: 3 values give "Id IN (0, 7, 14)". Only
// the list grows with the argument; the terms before it stay the same.
std::string FilterText(int64_t in_values) {
  std::string text = "(Name LIKE 'M%' OR UPPER(City) = 'BERLIN') AND Amount BETWEEN 10 AND 2500.5 AND Id IN (";
  for (int64_t i = 0; i < in_values; ++i) text += (i > 0 ? ", " : "") + std::to_string(i * 7);
  return text + ")";
}

void BM_ParseFilter(benchmark::State& state) {
  const std::string text = FilterText(state.range(0));
  TZODAVEExprParser parser(nullptr);
  for (auto _ : state) {
    // The holder ends with each pass, so releasing the tree is part of the measured time. The
    // parser is set up once and reused.
    TZODAVEExprTreeHolder tree(parser.ParseFilter(text, "Sales"));
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseFilter)->Arg(3)->Arg(1000);

void BM_PackTree(benchmark::State& state) {
  TZODAVEExprParser parser(nullptr);
  TZODAVEExprTreeHolder tree(parser.ParseFilter(FilterText(state.range(0)), "Sales"));
  std::vector<uint8_t> buffer;
  for (auto _ : state) benchmark::DoNotOptimize(PackExpressionTree(tree.get(), buffer));
  // The size is read after the loop because the buffer is empty until the first pass has packed
  // the tree.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_PackTree)->Arg(3)->Arg(1000);

void BM_ReceiveTree(benchmark::State& state) {
  TZODAVEExprParser parser(nullptr);
  TZODAVEExprTreeHolder tree(parser.ParseFilter(FilterText(state.range(0)), "Sales"));
  std::vector<uint8_t> buffer;
  // Packing happens once, before the timing, so the loop measures receiving and releasing the tree
  // alone. The returned size is both the length handed to the receiver and the basis of the byte
  // rate.
  const int32_t size = PackExpressionTree(tree.get(), buffer);
  for (auto _ : state) {
    TZODAVEExprTreeHolder back(ReceiveExpressionTree(buffer.data(), size, 40600));
    benchmark::DoNotOptimize(back.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_ReceiveTree)->Arg(3)->Arg(1000);

}  // namespace
}  // namespace orvelle::db

BENCHMARK_MAIN();
