// Cost of reading a response page into schema objects, on the test schema.
//
// Reads a page of 200 entries of the test schema's deep class (2,001 objects each, as a transaction of the Trading
// schema has 2,218), each with 240 values set, as xml_read_measure.h describes.
#include <string>

#include "ebay/runtime/bench/xml_read_measure.h"
#include "ebay/runtime/tests/test_schema.h"

namespace {

constexpr int kEntries = 200;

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

}  // namespace

int main() {
  orvelle::ebay::test::RegisterTestSchema();
  return orvelle::ebay::bench::MeasureRead(
      "page of " + std::to_string(kEntries) + " entries of 2,001 objects",
      [] { return std::make_unique<orvelle::ebay::test::TTestT_PageType>(); }, Page(kEntries));
}
