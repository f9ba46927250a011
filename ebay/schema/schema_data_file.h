// Reading the schema data file (trading_schema.txt) into class records.
//
// The layout of the file is documented at the top of the file itself. This reader checks each record on
// its own (keywords, field counts, names, element syntax, value counts); the rules that join records
// (bases, element classes, TypeIds, registration order) are SchemaCatalogue's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ebay/schema/schema_class.h"

namespace orvelle::ebay {

// The records of one data file, in file order.
struct SchemaDataFile {
  std::string source_name;           // name used in error messages
  std::string version;               // the "schema" record's version text
  std::vector<SchemaClass> classes;  // one per class record, lists included; type_id,
                                     // base_type_id, registration_index and object_count not yet set
};

// Upper bound of a data file's size in bytes; a larger file is refused before it is read.
inline constexpr std::size_t kMaxSchemaDataFileSize = 16u << 20;

// Parses `text`. Each class record yields a SchemaClass with its family, names, written base
// (base_class_name), own elements, value table or list item type and its line.
// Raises ESchemaDataError "<source_name>:<line>: <problem>" at the first malformed record, and
// "<source_name>: <problem>" when the "schema" record is missing.
SchemaDataFile ParseSchemaDataFile(std::string_view text, std::string_view source_name);

// Reads the file at `path` (at most kMaxSchemaDataFileSize bytes) and parses it; the file name
// without its folder names the source. Raises ESchemaDataError when the file cannot be read.
SchemaDataFile ReadSchemaDataFile(const std::string& path);

}  // namespace orvelle::ebay
