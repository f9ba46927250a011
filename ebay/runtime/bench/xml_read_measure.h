// The measurement of the XML reading benchmarks: a page read into objects, against expat alone on the same bytes
// (a namespace-aware parser with empty handlers), which is what a program that reads the XML by hand pays at the
// least. Prints MB/s of the read, its time beside expat's and the ratio read / expat alone (goal: at most 3), the
// peak C++ heap of one read (the objects, their values and the reader's state) against the size of the document
// (goal: at most 8 times), and, for the record, the construction of the same objects without XML (a replay of the
// list items and values the read produced).
//
// The program that includes this header replaces operator new (heap_peak.h): include it in one source only.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ebay/runtime/bench/heap_peak.h"
#include "ebay/runtime/xml_expat.h"
#include "ebay/runtime/xwsdl_array.h"
#include "ebay/runtime/xwsdl_types.h"
#include "ebay/runtime/xwsdl_xml.h"
#include "platform/rtl/streams.h"

namespace orvelle::ebay::bench {

inline constexpr int kRounds = 10;

// The construction of a tree as a program: descend into an element, append an item to a list element, set a value,
// go back up.
struct Step {
  enum class Kind { kDown, kItem, kSet, kUp } kind;
  std::size_t index = 0;
  std::string text;
};

inline bool HasValue(const TXWSDLClass& o) {
  if (const auto* list = dynamic_cast<const TXWSDLArray*>(&o)) return list->Count() > 0;
  if (const auto* v = dynamic_cast<const TXWSDLType*>(&o); v != nullptr && !v->IsNull()) return true;
  for (std::size_t i = 0; i < o.ElementCount(); ++i) {
    if (o.ElementIfMade(i) != nullptr && HasValue(*o.ElementIfMade(i))) return true;
  }
  return false;
}

inline void Record(const TXWSDLClass& o, std::vector<Step>& steps) {
  if (const auto* v = dynamic_cast<const TXWSDLType*>(&o); v != nullptr && !v->IsNull()) {
    steps.push_back({Step::Kind::kSet, 0, v->W3CStringValue()});
  }
  for (std::size_t i = 0; i < o.ElementCount(); ++i) {
    const TXWSDLClass* child = o.ElementIfMade(i);
    if (child == nullptr || !HasValue(*child)) continue;
    if (const auto* list = dynamic_cast<const TXWSDLArray*>(child)) {
      for (int j = 0; j < list->Count(); ++j) {
        steps.push_back({Step::Kind::kItem, i, {}});
        Record(*list->Get(j), steps);
        steps.push_back({Step::Kind::kUp, 0, {}});
      }
    } else {
      steps.push_back({Step::Kind::kDown, i, {}});
      Record(*child, steps);
      steps.push_back({Step::Kind::kUp, 0, {}});
    }
  }
}

inline void Replay(TXWSDLClass& root, const std::vector<Step>& steps) {
  std::vector<TXWSDLClass*> path;
  TXWSDLClass* current = &root;
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Kind::kDown:
        path.push_back(current);
        current = current->Element(s.index);
        break;
      case Step::Kind::kItem:
        path.push_back(current);
        current = static_cast<TXWSDLArray*>(current->Element(s.index))->New();
        break;
      case Step::Kind::kSet:
        static_cast<TXWSDLType*>(current)->SetW3CStringValue(s.text);
        break;
      case Step::Kind::kUp:
        current = path.back();
        path.pop_back();
        break;
    }
  }
}

inline void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
inline void XMLCALL NoEnd(void*, const XML_Char*) {}
inline void XMLCALL NoText(void*, const XML_Char*, int) {}

// The best time of `work` over the rounds.
inline double Best(double& best, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return best;
}

// Measures reading `page` into objects made by `make` and prints the figures under `title`. Returns the exit code
// of the program: 1 when the replay does not build what the read built.
inline int MeasureRead(const std::string& title, const std::function<std::unique_ptr<TXWSDLClass>()>& make,
                       const std::string& page) {
  std::vector<Step> steps;
  {
    std::unique_ptr<TXWSDLClass> read = make();
    rtl::MemoryStream in(page);
    LoadFromStream(*read, in);
    Record(*read, steps);
    std::unique_ptr<TXWSDLClass> built = make();
    Replay(*built, steps);
    if (ToUnicodeString(*read, "", false, false) != ToUnicodeString(*built, "", false, false)) {
      std::fprintf(stderr, "the replay does not build the objects the read built\n");
      return 1;
    }
  }
  std::size_t peak = 0;
  {
    const std::size_t before = orvelle::bench::HeapNow();
    orvelle::bench::ResetHeapPeak();
    {
      std::unique_ptr<TXWSDLClass> object = make();
      rtl::MemoryStream in(page);
      LoadFromStream(*object, in);
      benchmark::DoNotOptimize(object.get());
    }
    // The stream copies the page: that copy is the document, not the read.
    peak = orvelle::bench::HeapPeak() - before - std::min(orvelle::bench::HeapPeak() - before, page.size());
  }
  double read = 1e300, expat = 1e300, construct = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    Best(read, [&] {
      std::unique_ptr<TXWSDLClass> object = make();
      rtl::MemoryStream in(page);
      LoadFromStream(*object, in);
      benchmark::DoNotOptimize(object.get());
    });
    Best(expat, [&] {
      ExpatParser parser = CreateExpatParser(nullptr, /*namespaces=*/true);
      XML_SetElementHandler(parser.get(), &NoStart, &NoEnd);
      XML_SetCharacterDataHandler(parser.get(), &NoText);
      rtl::MemoryStream in(page);
      benchmark::DoNotOptimize(ParseXmlStream(parser.get(), in));
    });
    Best(construct, [&] {
      std::unique_ptr<TXWSDLClass> object = make();
      Replay(*object, steps);
      benchmark::DoNotOptimize(object.get());
    });
  }
  const double mb = static_cast<double>(page.size()) / 1e6;
  std::printf("%s: %.2f MB\n", title.c_str(), mb);
  std::printf("  read into objects:     %8.2f ms  %7.1f MB/s\n", read * 1e3, mb / read);
  std::printf("  expat alone:           %8.2f ms  %7.1f MB/s\n", expat * 1e3, mb / expat);
  std::printf("  read / expat alone: %.2f (goal: at most 3)\n", read / expat);
  std::printf("  peak heap of one read: %.1f MiB = %.2f x the document (goal: at most 8)\n",
              static_cast<double>(peak) / (1024.0 * 1024.0), static_cast<double>(peak) / static_cast<double>(page.size()));
  std::printf("  construction alone:    %8.2f ms (read / (expat + construction): %.2f)\n", construct * 1e3,
              read / (expat + construct));
  return 0;
}

}  // namespace orvelle::ebay::bench
