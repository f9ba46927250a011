/*
 * Gives the word that opens a record of each schema family in the data file; the file's reader
 * compares a line's first field with these same words, so they have to stay distinct.
 */
#include "ebay/schema/schema_class.h"

namespace orvelle::ebay {

std::string_view SchemaFamilyKeyword(SchemaFamily family) {
  switch (family) {
    case SchemaFamily::kBuiltin:
      return "builtin";
    case SchemaFamily::kAbstractBase:
      return "abstract";
    case SchemaFamily::kEnumeration:
      return "enum";
    case SchemaFamily::kSimpleType:
      return "simple";
    case SchemaFamily::kComplexType:
      return "complex";
    case SchemaFamily::kRequestType:
      return "request";
    case SchemaFamily::kResponseType:
      return "response";
    case SchemaFamily::kRootElement:
      return "root";
    case SchemaFamily::kHeaderElement:
      return "header";
    case SchemaFamily::kList:
      return "list";
  }
  // Reached for a value that matches no enumerator, such as a cast integer.
  return "";
}

}  // namespace orvelle::ebay
