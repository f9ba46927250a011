// Cost of reading a response page into schema objects.
//
// Reads a page of 200 entries of the test schema's deep class (2,001 objects each, as a transaction of the Trading
// schema has 2,218), each with 240 values set, into a new page object, and in the same run measures expat alone on
// the same bytes (a namespace-aware parser with empty handlers) and the construction of the same objects without
// XML (a replay of the list items and values the read produced). Prints MB/s of the read, the three times and the
// ratio read / (expat + construction), which should stay at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ebay/runtime/xml_expat.h"
#include "ebay/runtime/xwsdl_array.h"
#include "ebay/runtime/xwsdl_types.h"
#include "ebay/runtime/xwsdl_xml.h"
#include "ebay/runtime/tests/test_schema.h"
#include "platform/rtl/streams.h"

namespace {

using orvelle::ebay::TXWSDLArray;
using orvelle::ebay::TXWSDLClass;
using orvelle::ebay::TXWSDLType;

constexpr int kEntries = 200;
constexpr int kRounds = 10;

// The page: `count` entries, each with the values A, B, C, D, N and Price (with its currency) in the leaf groups
// L1 to L4 of the branches B01 to B10.
std::string Page(int count) {
  std::string page = R"(<?xml version="1.0" encoding="UTF-8"?><PageResponse xmlns="urn:ebay:apis:eBLBaseComponents">)";
  page += "<Ack>Success</Ack>";
  for (int e = 0; e < count; ++e) {
    page += "<Entries>";
    for (int b = 1; b <= 10; ++b) {
      const std::string branch = (b < 10 ? "B0" : "B") + std::to_string(b);
      page += "<" + branch + ">";
      for (int l = 1; l <= 4; ++l) {
        const std::string n = std::to_string(e * 1000 + b * 10 + l);
        page += "<L" + std::to_string(l) + "><A>Artikel " + n + "</A><B>Käufer &amp; Co " + n + "</B><C>" + n +
                "</C><D>2024-03-01T18:42:10.000Z</D><N>" + n + "</N><Price currencyID=\"EUR\">" + n +
                ".90</Price></L" + std::to_string(l) + ">";
      }
      page += "</" + branch + ">";
    }
    page += "</Entries>";
  }
  return page + "</PageResponse>";
}

// The construction of a tree as a program: descend into an element, append an item to a list element, set a value,
// go back up.
struct Step {
  enum class Kind { kDown, kItem, kSet, kUp } kind;
  std::size_t index = 0;
  std::string text;
};

bool HasValue(const TXWSDLClass& o) {
  if (const auto* list = dynamic_cast<const TXWSDLArray*>(&o)) return list->Count() > 0;
  if (const auto* v = dynamic_cast<const TXWSDLType*>(&o); v != nullptr && !v->IsNull()) return true;
  for (std::size_t i = 0; i < o.ElementCount(); ++i) {
    if (o.Element(i) != nullptr && HasValue(*o.Element(i))) return true;
  }
  return false;
}

void Record(const TXWSDLClass& o, std::vector<Step>& steps) {
  if (const auto* v = dynamic_cast<const TXWSDLType*>(&o); v != nullptr && !v->IsNull()) {
    steps.push_back({Step::Kind::kSet, 0, v->W3CStringValue()});
  }
  for (std::size_t i = 0; i < o.ElementCount(); ++i) {
    const TXWSDLClass* child = o.Element(i);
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

void Replay(TXWSDLClass& root, const std::vector<Step>& steps) {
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

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}

// The best time of `work` over the rounds.
double Best(double& best, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return best;
}

}  // namespace

int main() {
  orvelle::ebay::test::RegisterTestSchema();
  using Response = orvelle::ebay::test::TTestT_PageType;
  const std::string page = Page(kEntries);

  std::vector<Step> steps;
  {
    Response read;
    orvelle::rtl::MemoryStream in(page);
    orvelle::ebay::LoadFromStream(read, in);
    Record(read, steps);
    Response built;
    Replay(built, steps);
    if (orvelle::ebay::ToUnicodeString(read, "", false, false) != orvelle::ebay::ToUnicodeString(built, "", false, false)) {
      std::fprintf(stderr, "the replay does not build the objects the read built\n");
      return 1;
    }
  }

  double read = 1e300, expat = 1e300, construct = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    Best(read, [&] {
      auto response = std::make_unique<Response>();
      orvelle::rtl::MemoryStream in(page);
      orvelle::ebay::LoadFromStream(*response, in);
      benchmark::DoNotOptimize(response.get());
    });
    Best(expat, [&] {
      orvelle::ebay::ExpatParser parser = orvelle::ebay::CreateExpatParser(nullptr, /*namespaces=*/true);
      XML_SetElementHandler(parser.get(), &NoStart, &NoEnd);
      XML_SetCharacterDataHandler(parser.get(), &NoText);
      orvelle::rtl::MemoryStream in(page);
      benchmark::DoNotOptimize(orvelle::ebay::ParseXmlStream(parser.get(), in));
    });
    Best(construct, [&] {
      auto response = std::make_unique<Response>();
      Replay(*response, steps);
      benchmark::DoNotOptimize(response.get());
    });
  }
  const double mb = static_cast<double>(page.size()) / 1e6;
  std::printf("page of %d entries of 2,001 objects: %.2f MB\n", kEntries, mb);
  std::printf("  read into objects:     %8.2f ms  %7.1f MB/s\n", read * 1e3, mb / read);
  std::printf("  expat alone:           %8.2f ms  %7.1f MB/s\n", expat * 1e3, mb / expat);
  std::printf("  construction alone:    %8.2f ms\n", construct * 1e3);
  std::printf("  read / (expat + construction): %.2f (goal: at most 1.5)\n", read / (expat + construct));
  return 0;
}
