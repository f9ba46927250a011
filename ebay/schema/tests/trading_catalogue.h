// The catalogue of the checked-in schema data file, loaded once per test program (of this folder or another).
#pragma once

#include <cstdlib>
#include <string>

#include "ebay/schema/schema_catalogue.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::ebay {

// The data file below $ORVELLE_SOURCE_DIR (set by CTest), else beside this folder's test data.
inline std::string TradingSchemaPath() {
  const char* root = std::getenv("ORVELLE_SOURCE_DIR");
  if (root == nullptr) return test_support::TestDataPath("../trading_schema.txt");
  return std::string(root) + "/ebay/schema/trading_schema.txt";
}

inline const SchemaCatalogue& TradingCatalogue() {
  static const SchemaCatalogue catalogue = SchemaCatalogue::LoadFromFile(TradingSchemaPath());
  return catalogue;
}

}  // namespace orvelle::ebay
