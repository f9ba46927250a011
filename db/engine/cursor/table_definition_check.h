// The checks a table's structure passes before its files are created or altered, and the index page size the SQL
// engine picks for a new table. The cursor's CreateTable, AlterTable and SetFieldMapping run them; they live here
// as plain functions over the definition records so that they read as one contract.
//
// Every check changes the caller's records in place: trimmed and cut names and texts, lengths, decimals, data
// sizes, offsets, key sizes and key-field counts, the normalised primary index (slot 0) and full-text index
// (slot 31). The callers hand exactly these records on to the file layer or the server.
//
// Names: field and secondary index names lose leading and trailing ASCII blanks and control bytes and keep at most
// 60 bytes, cut at a character boundary; a name that is not valid UTF-8 is refused; an identifier-start byte of
// 128 .. 254 is the lead byte of a character; names compare without case through CompareNames. Description,
// Default, Minimum and Maximum keep at most 100 bytes. A password keeps at most 128 bytes after trimming.
//
// Index array: always 32 slots whatever the count; slot 0 the primary index, 1 .. number_of_indexes the secondary
// ones, 31 the full-text index; the slots between are not read. Key field lists end at their first 0; 65535 is the
// RecordID (5 key bytes with its null flag), 65534 the RecordHash (17).
//
// Errors are raised through the engine manager with the names of TDefinitionCheckNames (plus the field or index
// name where it applies): 9487 index page size or index count, 9492 field count, 9498 BLOB block size, 9477 a
// record longer than 65,535 bytes, 10000 invalid field definition, 10006 invalid default, minimum or maximum,
// 10015 invalid password, 10022 invalid secondary index name, 10023 invalid field number in an index, 10026
// invalid key size, 10027 duplicate secondary index name, 10038 invalid or duplicate field name, 12292 unsuitable
// field in an index, 15878 locale not installed. The first violation raises; records before it may already be
// normalised.
//
// Thread safety: pure functions over the caller's records (the engine manager raises).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/engine/definitions/index_definition.h"
#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

class TZODAVEEngineManager;

inline constexpr std::size_t kMaxPasswordBytes = 128;
inline constexpr std::string_view kPrimaryIndexErrorName = "Primary";

// The names every raised error carries: database and table of the cursor, and the table name the index checks
// report (the cursor's own TableName).
struct TDefinitionCheckNames {
  std::string database_name{};
  std::string table_name{};
  std::string index_table_name{};
};

using TFieldDefinitions = std::span<TZODAVEFieldDefinition>;
using TIndexDefinitions = std::span<TZODAVEIndexDefinition, kIndexPositions>;

// A size rounded up to the next multiple of 8, in 64 bits (no overflow for any 32-bit size).
constexpr int64_t RoundUpToEight(int64_t size) { return (size + 7) / 8 * 8; }

// Table parameters in this order: password (when encrypted), locale, field count, index page size, index count,
// BLOB block size; then CheckFieldDefinitions (offsets assigned) and CheckIndexDefinitions. The page and block
// sizes are taken as given (CreateTable rounds them first).
void CheckTableDefinition(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, uint32_t locale_id,
                          bool encrypted, std::string_view password, int64_t index_page_size,
                          int64_t blob_block_size, TFieldDefinitions fields, int32_t number_of_indexes,
                          TIndexDefinitions indexes, bool allow_expression_fields);

// Checks and normalises every field definition in array order. With assign_offsets the stored fields get their
// record offsets from 25 on (1 null-flag byte + DataSize each); expression fields take no room in the record.
void CheckFieldDefinitions(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, bool assign_offsets,
                           TFieldDefinitions fields, bool allow_expression_fields);

// Checks and normalises slots 0 .. number_of_indexes and slot 31 against the (already checked) fields.
void CheckIndexDefinitions(TZODAVEEngineManager& engine, const TDefinitionCheckNames& names, int64_t index_page_size,
                           TFieldDefinitions fields, int32_t number_of_indexes, TIndexDefinitions indexes);

// The index page size that holds the largest key of slots 0 .. number_of_indexes: 4096 up to 256 bytes, 8192 up to
// 512, else 16384. Normalises slot 0 like CheckIndexDefinitions and computes the DataSize of each key field on the
// way; checks nothing else and never raises.
int32_t GetMaxPageSize(TFieldDefinitions fields, int32_t number_of_indexes, TIndexDefinitions indexes);

}  // namespace orvelle::db
