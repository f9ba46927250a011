// The catalogue of the checked-in schema data file, loaded once per test program.
#pragma once

#include "ebay/schema/schema_catalogue.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::ebay {

inline const SchemaCatalogue& TradingCatalogue() {
  static const SchemaCatalogue catalogue =
      SchemaCatalogue::LoadFromFile(test_support::TestDataPath("../trading_schema.txt"));
  return catalogue;
}

}  // namespace orvelle::ebay
