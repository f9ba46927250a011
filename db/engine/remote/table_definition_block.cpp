// The create and alter values and the definition items (layouts and limits in table_definition_block.h).
#include "db/engine/remote/table_definition_block.h"

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/shared_blocks.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/expr/expr_errors.h"

namespace orvelle::db {

namespace {

// Bytes of an item besides its contents: its length.
constexpr int64_t kTableDefinitionBlockItemOverhead = 4;

// As this cannot return, the checks below need no else branch: whatever follows them runs only
// with an accepted count.
[[noreturn]] void TableDefinitionBlockRaiseInvalid(TZODAVEEngineManager& engine) {
  engine.TZODAVEEngineManager::RaiseError(ZODAVE_REMOTEINVREQUEST);
}

// Refuses a count above limit or one whose items cannot fit in the bytes left.
void CheckItemCount(TZODAVEFrameReader& in, TZODAVEEngineManager& engine, int64_t count, int64_t limit) {
  // Each item takes at least its 4-byte length, so a count of 10 needs 40 bytes left. Zero passes
  // and gives an empty list.
  if (count < 0 || count > limit || count * kTableDefinitionBlockItemOverhead > in.Remaining()) TableDefinitionBlockRaiseInvalid(engine);
}

// A string item of at most kMaxSentNameBytes (longer: 15002).
std::string UnpackSentText(TZODAVEFrameReader& in) {
  std::string text(static_cast<size_t>(kMaxSentNameBytes), '\0');
  // The text has its full 1024 bytes while the reader fills it and is then cut to the length
  // received; an empty item gives an empty string.
  text.resize(static_cast<size_t>(in.Unpack(text.data(), text.size())));
  return text;
}

TZODAVEDefinitionRecord UnpackRecordItem(TZODAVEFrameReader& in) {
  // Zeroed first, so bytes that a shorter item does not supply have a defined value.
  TZODAVEDefinitionRecord record{};
  in.Unpack(record.data(), record.size());
  return record;
}

void PackRecordItem(TZODAVEFrameWriter& out, const TZODAVEDefinitionRecord& record) {
  out.Pack(record.data(), static_cast<int32_t>(record.size()));
}

}  // namespace

void PackNewTableValues(TZODAVEFrameWriter& out, const TZODAVENewTableValues& values) {
  // The nine values go out as separate items without names, so their order and widths must match
  // UnpackNewTableValues: the two version numbers are 16-bit, the page, block and auto-increment
  // values 32-bit.
  out.PackValue<int32_t>(values.locale_id);
  out.PackValue<uint16_t>(values.user_major_version);
  out.PackValue<uint16_t>(values.user_minor_version);
  out.PackValue<uint8_t>(values.encrypted ? 1 : 0);
  out.PackString(values.password);
  out.PackString(values.description);
  out.PackValue<int32_t>(values.index_page_size);
  out.PackValue<int32_t>(values.blob_block_size);
  out.PackValue<int32_t>(values.last_auto_inc_id);
}

// Takes no engine because there is no count to check; an oversized item is stopped by the frame
// reader. The numbers are handed back as received, without a range check here.
TZODAVENewTableValues UnpackNewTableValues(TZODAVEFrameReader& in) {
  TZODAVENewTableValues values;
  values.locale_id = in.UnpackValue<int32_t>();
  values.user_major_version = in.UnpackValue<uint16_t>();
  values.user_minor_version = in.UnpackValue<uint16_t>();
  values.encrypted = in.UnpackValue<uint8_t>() != 0;
  // Password and description are each held to the 1024-byte name limit.
  values.password = UnpackSentText(in);
  values.description = UnpackSentText(in);
  values.index_page_size = in.UnpackValue<int32_t>();
  values.blob_block_size = in.UnpackValue<int32_t>();
  values.last_auto_inc_id = in.UnpackValue<int32_t>();
  return values;
}

void PackIndexDefinitionItem(TZODAVEFrameWriter& out, const TZODAVEIndexDefinition& index) {
  PackRecordItem(out, PackIndexDefinition(index));
}

TZODAVEIndexDefinition UnpackIndexDefinitionItem(TZODAVEFrameReader& in) {
  const TZODAVEDefinitionRecord record = UnpackRecordItem(in);
  // The span has a fixed extent, so a record of another size would fail to compile rather than be
  // read past its end.
  return UnpackIndexDefinition(std::span<const uint8_t, kDefinitionRecordSize>(record));
}

void PackFieldDefinitionItem(TZODAVEFrameWriter& out, const TZODAVEFieldDefinition& field) {
  // The whole form must be named on both sides, here and in UnpackFieldDefinitionItem, or the
  // members would be read from a different layout. An expression tree does not travel with this
  // item.
  PackRecordItem(out, PackFieldDefinition(field, TDefinitionForm::kWhole));
}

TZODAVEFieldDefinition UnpackFieldDefinitionItem(TZODAVEFrameReader& in) {
  const TZODAVEDefinitionRecord record = UnpackRecordItem(in);
  return UnpackFieldDefinition(std::span<const uint8_t, kDefinitionRecordSize>(record), TDefinitionForm::kWhole);
}

void PackFieldDefinitionList(TZODAVEFrameWriter& out, std::span<const TZODAVEFieldDefinition> fields) {
  // Sent in 16 bits; a receiver refuses a list of more than kMaxSentFieldDefinitions.
  out.PackValue<uint16_t>(static_cast<uint16_t>(fields.size()));
  for (const TZODAVEFieldDefinition& field : fields) PackFieldDefinitionItem(out, field);
}

std::vector<TZODAVEFieldDefinition> UnpackFieldDefinitionList(TZODAVEFrameReader& in, TZODAVEEngineManager& engine) {
  const int64_t count = in.UnpackValue<uint16_t>();
  // The count must pass before the reserve, which would otherwise allocate for whatever number
  // arrived.
  CheckItemCount(in, engine, count, kMaxSentFieldDefinitions);
  std::vector<TZODAVEFieldDefinition> fields;
  fields.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) fields.push_back(UnpackFieldDefinitionItem(in));
  return fields;
}

void PackTableDefinition(TZODAVEFrameWriter& out, std::span<const TZODAVEFieldDefinition> fields,
                         uint8_t number_of_indexes,
                         const std::array<TZODAVEIndexDefinition, kIndexPositions>& indexes) {
  PackFieldDefinitionList(out, fields);
  out.PackValue<uint8_t>(number_of_indexes);
  // The bound is inclusive because position 0 is sent besides the counted indexes. A count of 0
  // still sends two definitions: position 0 and the text index.
  for (int32_t pos = 0; pos <= number_of_indexes; ++pos) PackIndexDefinitionItem(out, indexes[pos]);
  // The text index has a fixed position away from the others, so it is sent last and always,
  // whatever the count.
  PackIndexDefinitionItem(out, indexes[kTextIndexPos]);
}

TZODAVETableDefinition UnpackTableDefinition(TZODAVEFrameReader& in, TZODAVEEngineManager& engine) {
  TZODAVETableDefinition definition;
  definition.fields = UnpackFieldDefinitionList(in, engine);
  const int64_t number_of_indexes = in.UnpackValue<uint8_t>();
  // Positions 0 .. n, then 31.
  CheckItemCount(in, engine, number_of_indexes, kMaxSentSecondaryIndexes);
  // The check above allowed for number_of_indexes items only. With a count of 3, five definitions
  // follow and at least 20 bytes must be left.
  if ((number_of_indexes + 2) * kTableDefinitionBlockItemOverhead > in.Remaining()) TableDefinitionBlockRaiseInvalid(engine);
  definition.number_of_indexes = static_cast<uint8_t>(number_of_indexes);
  for (int64_t pos = 0; pos <= number_of_indexes; ++pos) {
    // The count is at most 30 by now, so this loop stays below the text index's position 31 and
    // inside the array.
    definition.indexes[static_cast<size_t>(pos)] = UnpackIndexDefinitionItem(in);
  }
  // Goes to its fixed position rather than behind the last index read. The positions between keep
  // the values they had when `definition` was created.
  definition.indexes[kTextIndexPos] = UnpackIndexDefinitionItem(in);
  return definition;
}

}  // namespace orvelle::db
