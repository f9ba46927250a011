// The values that create-table and alter-table requests carry besides the table's name and their own flags: the
// new header values, then (after the full-text parameters, shared_blocks.h) the table's field and index
// definitions. Each value is one item (message_header.h), in this order:
//
//   header values   NewLocaleID 4, NewUserMajorVersion 2, NewUserMinorVersion 2, NewEncrypted 1, NewPassword
//                   string, NewDescription string, NewIndexPageSize 4, NewBlobBlockSize 4, NewLastAutoIncID 4
//   definitions     NumberOfFields 2, that many field definitions of 768 bytes; NumberOfIndexes n 1, the index
//                   definitions of 768 bytes at positions 0 .. n, then the one at position 31 (the full-text slot)
//
// Definitions travel in their whole form with the tree slot 0 (field_definition_record.h) and are read member by
// member into fresh definitions. Reading is bounded: texts of at most kMaxSentNameBytes (15002 beyond), at most
// 1,024 field definitions and at most 30 secondary indexes, and each count checked against the bytes left, before
// anything is allocated (11308).
//
// Thread safety: pure functions over the caller's reader or writer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/engine/definitions/index_definition.h"
#include "db/lib/expr/engine_params.h"

namespace orvelle::db {

class TZODAVEEngineManager;
class TZODAVEFrameReader;
class TZODAVEFrameWriter;

// The new header values of a create or alter.
struct TZODAVENewTableValues {
  int32_t locale_id = 0;
  uint16_t user_major_version = 0;
  uint16_t user_minor_version = 0;
  bool encrypted = false;
  std::string password{};
  std::string description{};
  int32_t index_page_size = 0;
  int32_t blob_block_size = 0;
  int32_t last_auto_inc_id = 0;
  friend bool operator==(const TZODAVENewTableValues&, const TZODAVENewTableValues&) = default;
};
void PackNewTableValues(TZODAVEFrameWriter& out, const TZODAVENewTableValues& values);
TZODAVENewTableValues UnpackNewTableValues(TZODAVEFrameReader& in);

// A table's definitions as a create or alter passes them on: the fields, and the index slots 0 .. 31 of which
// 0 .. number_of_indexes and 31 came with the request (the others are default definitions).
struct TZODAVETableDefinition {
  std::vector<TZODAVEFieldDefinition> fields;
  uint8_t number_of_indexes = 0;
  std::array<TZODAVEIndexDefinition, kIndexPositions> indexes{};
};
// REQUIRES: fields.size() <= 1,024; number_of_indexes <= 30.
void PackTableDefinition(TZODAVEFrameWriter& out, std::span<const TZODAVEFieldDefinition> fields,
                         uint8_t number_of_indexes, const std::array<TZODAVEIndexDefinition, kIndexPositions>& indexes);
TZODAVETableDefinition UnpackTableDefinition(TZODAVEFrameReader& in, TZODAVEEngineManager& engine);

// One index definition item (the add-index requests).
void PackIndexDefinitionItem(TZODAVEFrameWriter& out, const TZODAVEIndexDefinition& index);
TZODAVEIndexDefinition UnpackIndexDefinitionItem(TZODAVEFrameReader& in);

// One field definition item as it is sent (the import and export requests; shared_blocks.h for the form).
void PackFieldDefinitionItem(TZODAVEFrameWriter& out, const TZODAVEFieldDefinition& field);
TZODAVEFieldDefinition UnpackFieldDefinitionItem(TZODAVEFrameReader& in);

// A count of field definition items (2 bytes) and the items: at most 1,024, checked against the bytes left before
// anything is allocated (11308).
void PackFieldDefinitionList(TZODAVEFrameWriter& out, std::span<const TZODAVEFieldDefinition> fields);
std::vector<TZODAVEFieldDefinition> UnpackFieldDefinitionList(TZODAVEFrameReader& in, TZODAVEEngineManager& engine);

}  // namespace orvelle::db
