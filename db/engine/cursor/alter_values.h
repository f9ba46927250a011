// The effective values of one alter-table operation: the checked and normalised new structure, with the "keep the
// present value" answers already resolved against the table. AlterTable fills it once; its three ways read it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "db/engine/definitions/index_definition.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/text/locale_strings.h"
#include "db/lib/text/string_routines.h"

namespace orvelle::db {

struct TZODAVEAlterValues {
  // Header values as given (page and block sizes rounded up to multiples of 8; last_auto_inc_id -1 resolved to the
  // table's LastAutoIncID): what the definition update stores and the full restructure creates the new table with.
  TZODAVETableHeaderValues header;
  // Full-text parameters: the given stop words (or the present ones when none were given), in the new locale; the
  // given character sets, or the present ones for an empty set.
  TZODAVELocaleStringList stop_words;
  TZODAVECharSet space_chars;
  TZODAVECharSet include_chars;
  // Whether these three differ from the table's present parameters (slot 31 is rebuilt then).
  bool text_params_changed = false;
  bool suppress_backups = false;
  bool send_progress = false;
  bool send_data_lost = false;
  // The new definitions after the structure check (borrowed from the caller for the operation). FieldNum of a field
  // names the stored field it takes over; key fields of the indexes name these FieldNum values. IndexChanged of each
  // index definition is an output of the index rebuild.
  std::span<TZODAVEFieldDefinition> field_definitions;
  uint8_t number_of_indexes = 0;
  // Slots 0 .. number_of_indexes and 31 (borrowed).
  std::array<TZODAVEIndexDefinition, kIndexPositions>* index_definitions = nullptr;
};

}  // namespace orvelle::db
