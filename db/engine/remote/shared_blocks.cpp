// The shared blocks' writers and bounded readers (layouts and limits in shared_blocks.h).
#include "db/engine/remote/shared_blocks.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "db/engine/definitions/field_definition_record.h"
#include "db/engine/remote/frame_reader.h"
#include "db/engine/remote/frame_writer.h"
#include "db/engine/remote/version_gates.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/expr/expr_errors.h"
#include "db/lib/expr/expr_pack.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Bytes of an item besides its contents: its length.
constexpr int64_t kItemOverhead = 4;
// The widest table name a cursor keeps.
constexpr size_t kTableNameBytes = 60;
// A BLOB parameter's slot: flag, length, 4 unused bytes.
constexpr int32_t kBlobSlotDataSize = 8;

// Callers carry on after this call as if it cannot return, so a failed check must leave by
// RaiseError throwing. The qualified name picks the manager's own RaiseError, not an override in a
// derived class.
[[noreturn]] void RaiseInvalid(TZODAVEEngineManager& engine) {
  engine.TZODAVEEngineManager::RaiseError(ZODAVE_REMOTEINVREQUEST);
}

// Refuses a count below 0, above limit, or one whose items (each at least items_each length prefixes) cannot fit in
// the bytes left.
void CheckCount(TZODAVEFrameReader& in, TZODAVEEngineManager& engine, int64_t count, int64_t limit,
                int64_t items_each) {
  // The products are 64-bit, so a large 32-bit count cannot wrap past the test. With items_each 3,
  // a count of 10 needs at least 10 * 3 * 4 = 120 bytes left; 119 is refused. This is only a lower
  // bound, since the contents of the items are not counted, but it keeps a short frame from
  // causing a large allocation.
  if (count < 0 || count > limit || count * items_each * kItemOverhead > in.Remaining()) RaiseInvalid(engine);
}

// Any nonzero byte reads as true, while the writer only ever sends 0 or 1.
bool UnpackFlag(TZODAVEFrameReader& in) { return in.UnpackValue<uint8_t>() != 0; }
void PackFlag(TZODAVEFrameWriter& out, bool value) { out.PackValue<uint8_t>(value ? 1 : 0); }

// A string item of at most max_bytes (longer: 15002).
std::string UnpackBoundedString(TZODAVEFrameReader& in, size_t max_bytes) {
  // The string is first made as long as the limit, so that the reader has a destination of known
  // size, then cut to the length that arrived. For a limit of 1024 and a 5-byte item it ends with
  // size 5.
  std::string text(max_bytes, '\0');
  const int32_t length = in.Unpack(text.data(), text.size());
  text.resize(static_cast<size_t>(length));
  return text;
}

void PackHeader(TZODAVEFrameWriter& out, const TZODAVEHeaderBlock& header) {
  out.Pack(header.data(), static_cast<int32_t>(header.size()));
}
TZODAVEHeaderBlock UnpackHeader(TZODAVEFrameReader& in) {
  // The block starts zeroed and the returned length is not compared with 512, so an item shorter
  // than the block is not refused here.
  TZODAVEHeaderBlock header{};
  in.Unpack(header.data(), header.size());
  return header;
}

void PackDefinitionRecord(TZODAVEFrameWriter& out, const TZODAVEDefinitionRecord& record) {
  out.Pack(record.data(), static_cast<int32_t>(record.size()));
}
TZODAVEDefinitionRecord UnpackDefinitionRecord(TZODAVEFrameReader& in) {
  TZODAVEDefinitionRecord record{};
  in.Unpack(record.data(), record.size());
  return record;
}

// A definition as it is sent: every member, the tree slot 0.
void PackSentField(TZODAVEFrameWriter& out, const TZODAVEFieldDefinition& field) {
  PackDefinitionRecord(out, PackFieldDefinition(field, TDefinitionForm::kWhole));
}
// A received definition, read member by member; it holds no tree.
TZODAVEFieldDefinition UnpackSentField(TZODAVEFrameReader& in) {
  // The record is only a local staging copy: the returned definition is built from its members,
  // and the raw bytes are dropped on return.
  const TZODAVEDefinitionRecord record = UnpackDefinitionRecord(in);
  return UnpackFieldDefinition(std::span<const uint8_t, kDefinitionRecordSize>(record), TDefinitionForm::kWhole);
}

// The bytes of a value item that must be exactly `length` long (length checked against the bytes left first).
std::vector<uint8_t> UnpackExactBytes(TZODAVEFrameReader& in, TZODAVEEngineManager& engine, int64_t length) {
  // The item's own length prefix counts too: a length of 100 needs 104 bytes left. Testing this
  // before the vector is made means a false length cannot cause a huge allocation.
  if (length < 0 || length + kItemOverhead > in.Remaining()) RaiseInvalid(engine);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // The destination is exactly `length` bytes, so the reader itself stops a longer item with
  // 15002. This comparison catches the shorter one, which would otherwise leave zeros at the end
  // that look like data.
  if (in.Unpack(bytes.data(), bytes.size()) != length) RaiseInvalid(engine);
  return bytes;
}

}  // namespace

// ----- Cursor state -----

void PackCursorState(TZODAVEFrameWriter& out, const TZODAVECursorState& state) {
  // Items carry no name or type, only a length, so the sequence of calls is the format. A value
  // added or moved here must be added or moved at the same place in UnpackCursorState.
  out.PackValue<int32_t>(state.record_number);
  out.PackValue<int32_t>(state.physical_record_number);
  out.PackValue<int32_t>(state.record_count);
  out.PackValue<int32_t>(state.physical_records_used);
  out.PackValue<int32_t>(state.last_auto_inc_id);
  out.PackDouble(state.last_updated);
  out.PackValue<int32_t>(state.total_record_count);
  // The whole bookmark is sent at its current size. A receiver whose cursor has a smaller
  // BookmarkSize fails with 15002, so both ends must agree on the size.
  out.Pack(state.bookmark.data(), static_cast<int32_t>(state.bookmark.size()));
  PackFlag(out, state.bof);
  PackFlag(out, state.eof);
}

TZODAVECursorState UnpackCursorState(TZODAVEFrameReader& in, int32_t bookmark_size) {
  TZODAVECursorState state;
  state.record_number = in.UnpackValue<int32_t>();
  state.physical_record_number = in.UnpackValue<int32_t>();
  state.record_count = in.UnpackValue<int32_t>();
  state.physical_records_used = in.UnpackValue<int32_t>();
  state.last_auto_inc_id = in.UnpackValue<int32_t>();
  state.last_updated = in.UnpackDouble();
  state.total_record_count = in.UnpackValue<int32_t>();
  // The vector must have its full size before the read, because that size is the limit given to
  // the reader. A negative bookmark_size becomes 0 and one above kMaxKeySize is lowered to it, so
  // the cast to size_t never sees a negative number.
  state.bookmark.assign(static_cast<size_t>(std::clamp(bookmark_size, 0, kMaxKeySize)), 0);
  in.Unpack(state.bookmark.data(), state.bookmark.size());
  state.bof = UnpackFlag(in);
  state.eof = UnpackFlag(in);
  return state;
}

// ----- Table structure -----

void PackTableStructure(TZODAVEFrameWriter& out, const TZODAVETableStructure& table, int64_t peer_version) {
  PackFlag(out, table.read_only);
  PackFlag(out, table.marked_read_only);
  PackHeader(out, table.data_header);
  // Both ends must reach the same answer from the version. If only one of them counted the
  // password item, the reader would take the first field definition for the password, or the
  // reverse, and every later item would be off by one.
  if (GateOpen(TZODAVEVersionGate::kTablePassword, peer_version)) out.PackString(table.password);
  // No field count is sent as an item. The receiver takes it from the data header just written, so
  // that header has to go out before the definitions and agree with fields.size().
  for (const TZODAVEFieldDefinition& field : table.fields) PackSentField(out, field);
  PackHeader(out, table.index_header);
  // The position 31 definition is simply the last element of the vector, not element 31. The
  // receiver works out how many to expect from the index header sent just before.
  for (const TZODAVEIndexDefinition& index : table.indexes) PackDefinitionRecord(out, PackIndexDefinition(index));
  PackHeader(out, table.blob_header);
}

TZODAVETableStructure UnpackTableStructure(TZODAVEFrameReader& in, TZODAVEEngineManager& engine,
                                           int64_t peer_version) {
  TZODAVETableStructure table;
  table.read_only = UnpackFlag(in);
  table.marked_read_only = UnpackFlag(in);
  // A table marked read-only is treated as read-only whatever the first flag says: received flags
  // 0 and 1 give true for both members.
  table.read_only = table.read_only || table.marked_read_only;
  table.data_header = UnpackHeader(in);
  if (GateOpen(TZODAVEVersionGate::kTablePassword, peer_version)) {
    table.password = UnpackBoundedString(in, kMaxSentNameBytes);
  }
  // The count lies inside the header block, so the header must be unpacked before the number of
  // definitions is known. It is as untested as any received count until CheckCount has passed it.
  const int64_t field_count = UnpackDataHeader(table.data_header).FieldCount;
  CheckCount(in, engine, field_count, kMaxSentFieldDefinitions, 1);
  table.fields.reserve(static_cast<size_t>(field_count));
  for (int64_t i = 0; i < field_count; ++i) table.fields.push_back(UnpackSentField(in));
  table.index_header = UnpackHeader(in);
  // The count is a single byte, so it can be 0 to 255 here; the check below lowers that to 30
  // before it sizes anything.
  const int64_t index_count = table.index_header[kIndexCountOffset];
  // Positions 0 .. IndexCount and 31.
  CheckCount(in, engine, index_count, kMaxSentSecondaryIndexes, 1);
  // CheckCount covered only index_count items, yet two more follow: position 0 and position 31.
  // With an index_count of 3, five definitions are read, so at least 5 * 4 = 20 bytes must be
  // left.
  if ((index_count + 2) * kItemOverhead > in.Remaining()) RaiseInvalid(engine);
  table.indexes.reserve(static_cast<size_t>(index_count + 2));
  // Definitions are appended in arrival order. With an index_count of 3, elements 0 to 3 are
  // positions 0 to 3 and element 4 is position 31, so code that looks for position 31 must use the
  // last element.
  for (int64_t i = 0; i < index_count + 2; ++i) {
    const TZODAVEDefinitionRecord record = UnpackDefinitionRecord(in);
    table.indexes.push_back(UnpackIndexDefinition(std::span<const uint8_t, kDefinitionRecordSize>(record)));
  }
  table.blob_header = UnpackHeader(in);
  return table;
}

// ----- Result sets -----

void PackResultSetInfo(TZODAVEFrameWriter& out, const TZODAVEResultSetInfo& info) {
  out.PackValue<int32_t>(info.cursor_handle);
  out.PackString(info.table_name);
  PackFlag(out, info.exclusive);
  PackFlag(out, info.temporary);
  PackFlag(out, info.result_set);
  PackFlag(out, info.source_table);
}

TZODAVEResultSetInfo UnpackResultSetInfo(TZODAVEFrameReader& in) {
  TZODAVEResultSetInfo info;
  info.cursor_handle = in.UnpackValue<int32_t>();
  // A name of up to 1024 bytes is accepted and then shortened, so a long name is not an error. If
  // byte 60 falls inside a two-byte character that begins after 59 bytes, the result is 59 bytes
  // long.
  info.table_name = rtl::CutAtCharBoundary(UnpackBoundedString(in, kMaxSentNameBytes), kTableNameBytes);
  info.exclusive = UnpackFlag(in);
  info.temporary = UnpackFlag(in);
  info.result_set = UnpackFlag(in);
  info.source_table = UnpackFlag(in);
  return info;
}

void PackResultSetFields(TZODAVEFrameWriter& out, const std::vector<TZODAVEFieldDefinition>& fields,
                         int64_t peer_version) {
  // The count is sent in 16 bits, and the reader refuses more than kMaxSentFieldDefinitions, so
  // the list must stay within that limit.
  out.PackValue<uint16_t>(static_cast<uint16_t>(fields.size()));
  std::vector<uint8_t> packed;
  for (const TZODAVEFieldDefinition& field : fields) {
    PackSentField(out, field);
    // The flag inside the definition tells the receiver whether a size and a tree follow, so a
    // plain field must send nothing more.
    if (!field.ExpressionField) continue;
    int32_t size = 0;
    if (GateOpen(TZODAVEVersionGate::kCurrentTokenTypes, peer_version)) {
      // The packing buffer is shared by all computed fields of the loop to save allocations. The
      // returned size, not packed.size(), decides how many bytes are sent.
      size = PackExpressionTree(field.ExpressionTokens, packed);
    } else {
      // An old peer reads legacy node numbers: a copy is renumbered, the sender's own tree stays as it is.
      TZODAVEExprTreeHolder copy(CopyExpressionTree(field.ExpressionTokens));
      ToLegacyTokenTypes(copy.get());
      // The copy is only needed until its bytes are in `packed`; its holder ends with this branch,
      // before the bytes are sent.
      size = PackExpressionTree(copy.get(), packed);
    }
    out.PackValue<int32_t>(size);
    out.Pack(packed.data(), size);
  }
}

TZODAVEResultSetFields UnpackResultSetFields(TZODAVEFrameReader& in, TZODAVEEngineManager& engine,
                                             int64_t peer_version) {
  TZODAVEResultSetFields result;
  const int64_t count = in.UnpackValue<uint16_t>();
  // One item per field is the least that can follow. A computed field has three, but which fields
  // are computed is known only once their definitions are read.
  CheckCount(in, engine, count, kMaxSentFieldDefinitions, 1);
  result.fields.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    TZODAVEFieldDefinition field = UnpackSentField(in);
    if (field.ExpressionField) {
      const int64_t size = in.UnpackValue<int32_t>();
      // The size arrives twice, as its own item and as the length of the tree item, and the two
      // must match. A negative size is refused inside this call.
      const std::vector<uint8_t> packed = UnpackExactBytes(in, engine, size);
      auto tree = std::make_unique<TZODAVEExprTreeHolder>(ReceiveExpressionTree(
          packed.data(), static_cast<int32_t>(packed.size()), static_cast<int32_t>(peer_version)));
      // An empty holder means that the bytes did not give a usable tree. Refusing it here ensures
      // that a field marked as computed is never returned without its tree.
      if (tree->get() == nullptr) RaiseInvalid(engine);
      // The definition gets a plain pointer and the holder in `trees` keeps ownership. Because
      // each holder sits in its own heap object, growth of the vector moves only the unique_ptr
      // and the pointer stays good. Copying `fields` alone does not extend the life of the trees.
      field.ExpressionTokens = tree->get();
      result.trees.push_back(std::move(tree));
    }
    result.fields.push_back(std::move(field));
  }
  return result;
}

// ----- BLOB contents and buffers -----

void PackBlobContents(TZODAVEFrameWriter& out, const std::vector<std::vector<uint8_t>>& contents) {
  for (const std::vector<uint8_t>& value : contents) {
    out.PackValue<int32_t>(static_cast<int32_t>(value.size()));
    // An empty value sends its size 0 and no contents item. The reader skips the item on the same
    // condition, so the two tests must stay alike or the following sizes would be misread.
    if (!value.empty()) out.Pack(value.data(), static_cast<int32_t>(value.size()));
  }
}

std::vector<std::vector<uint8_t>> UnpackBlobContents(TZODAVEFrameReader& in, TZODAVEEngineManager& engine,
                                                     int32_t count) {
  // The count comes from the caller, not from the frame, and is held to the same limits before the
  // reserve. Zero is allowed and gives an empty list.
  CheckCount(in, engine, count, kMaxOpenBlobBuffers, 1);
  std::vector<std::vector<uint8_t>> contents;
  contents.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int64_t size = in.UnpackValue<int32_t>();
    if (size < 0) RaiseInvalid(engine);
    // Empty buffers keep their place as empty vectors, so element i still belongs to the
    // receiver's i-th open buffer.
    contents.push_back(size > 0 ? UnpackExactBytes(in, engine, size) : std::vector<uint8_t>());
  }
  return contents;
}

void PackBlobBufferList(TZODAVEFrameWriter& out, const std::vector<TZODAVESentBlobBuffer>& buffers) {
  out.PackValue<int32_t>(static_cast<int32_t>(buffers.size()));
  for (const TZODAVESentBlobBuffer& buffer : buffers) {
    out.PackValue<int32_t>(buffer.handle);
    PackFlag(out, buffer.engine_allocated);
    out.PackValue<int32_t>(static_cast<int32_t>(buffer.contents.size()));
    if (!buffer.contents.empty()) out.Pack(buffer.contents.data(), static_cast<int32_t>(buffer.contents.size()));
  }
}

std::vector<TZODAVESentBlobBuffer> UnpackBlobBufferList(TZODAVEFrameReader& in, TZODAVEEngineManager& engine) {
  const int64_t count = in.UnpackValue<int32_t>();
  // Each buffer takes at least three items: handle, flag and size. Ten buffers therefore need at
  // least 120 bytes left before the vector is made.
  CheckCount(in, engine, count, kMaxOpenBlobBuffers, 3);
  std::vector<TZODAVESentBlobBuffer> buffers(static_cast<size_t>(count));
  for (TZODAVESentBlobBuffer& buffer : buffers) {
    buffer.handle = in.UnpackValue<int32_t>();
    buffer.engine_allocated = UnpackFlag(in);
    const int64_t size = in.UnpackValue<int32_t>();
    if (size < 0) RaiseInvalid(engine);
    // With size 0 no contents item was sent, and the contents stay the empty vector they were
    // created as.
    if (size > 0) buffer.contents = UnpackExactBytes(in, engine, size);
  }
  return buffers;
}

// ----- Full-text parameters -----

void PackTextIndexParams(TZODAVEFrameWriter& out, const TZODAVETextIndexParams& params) {
  // A missing list and an empty one are different messages: the first sends -1, the second sends 0
  // with no words after it.
  if (!params.stop_words) {
    out.PackValue<int32_t>(-1);
  } else {
    out.PackValue<int32_t>(static_cast<int32_t>(params.stop_words->size()));
    for (const std::string& word : *params.stop_words) out.PackString(word);
  }
  out.PackString(CharSetToString(params.space_chars));
  out.PackString(CharSetToString(params.include_chars));
}

TZODAVETextIndexParams UnpackTextIndexParams(TZODAVEFrameReader& in, TZODAVEEngineManager& engine) {
  TZODAVETextIndexParams params;
  const int64_t count = in.UnpackValue<int32_t>();
  // Only -1 stands for a missing list; other negative counts go on to CheckCount and are refused
  // there.
  if (count != -1) {
    // The two character strings follow the words.
    CheckCount(in, engine, count, int64_t{0x7FFFFFFF}, 1);
    // With 5 words, 7 items are still to come, so at least 28 bytes must be left. As the limit
    // above is just the largest int32, the bytes left are what really bounds the reserve below.
    if ((count + 2) * kItemOverhead > in.Remaining()) RaiseInvalid(engine);
    params.stop_words.emplace();
    params.stop_words->reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) params.stop_words->push_back(UnpackBoundedString(in, kMaxSentStopWordBytes));
  }
  // A set has at most 255 members besides byte 0.
  params.space_chars = StringToCharSet(UnpackBoundedString(in, 256));
  params.include_chars = StringToCharSet(UnpackBoundedString(in, 256));
  return params;
}

// ----- Parameter block -----

void PackParameterBlock(TZODAVEFrameWriter& out, const TZODAVEParameterBlock& block) {
  out.PackValue<uint16_t>(static_cast<uint16_t>(block.definitions.size()));
  // All definitions go out before the first slot, so that the receiver knows the size of every
  // slot, and can lay out one buffer for them, before any value arrives.
  for (const TZODAVEFieldDefinition& definition : block.definitions) PackSentField(out, definition);
  // This index moves on only at a BLOB parameter. For the parameters integer, BLOB, string, BLOB,
  // the second uses blobs[0] and the fourth blobs[1].
  size_t blob = 0;
  for (const TZODAVEFieldDefinition& definition : block.definitions) {
    const bool is_blob = definition.DataType == kDataTypeBlob;
    const int32_t data_size = is_blob ? kBlobSlotDataSize : definition.DataSize;
    // The extra byte is the flag in front of the value: a 4-byte integer sends 5 bytes, a BLOB's
    // slot 9. The receiver takes a BLOB's length from its slot, so the length stored there must
    // equal the size of its entry in `blobs`.
    out.Pack(block.values.data() + definition.Offset, data_size + 1);
    if (is_blob) {
      const std::vector<uint8_t>& bytes = block.blobs[blob++];
      // Unlike the BLOB buffers above, an empty BLOB still sends its item with length 0, and the
      // reader expects one for each BLOB parameter.
      out.Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
  }
}

TZODAVEParameterBlock UnpackParameterBlock(TZODAVEFrameReader& in, TZODAVEEngineManager& engine) {
  TZODAVEParameterBlock block;
  const int64_t count = in.UnpackValue<uint16_t>();
  // A definition and a slot each.
  CheckCount(in, engine, count, kMaxSentParameters, 2);
  block.definitions.reserve(static_cast<size_t>(count));
  int64_t total = 0;
  int64_t blob_count = 0;
  for (int64_t i = 0; i < count; ++i) {
    TZODAVEFieldDefinition definition = UnpackSentField(in);
    if (definition.DataType == kDataTypeBlob) {
      // The slot layout is fixed for BLOBs, so the DataSize that was sent is replaced before it
      // can affect any offset.
      definition.DataSize = kBlobSlotDataSize;
      ++blob_count;
    }
    // The slots' offsets are 16-bit: the whole value buffer stays within them.
    if (total + definition.DataSize + 1 > kMaxParameterSlotBytes) RaiseInvalid(engine);
    // Slots lie one after another without gaps. DataSizes 4, BLOB and 20 give offsets 0, 5 and 14
    // and a total of 35 bytes.
    definition.Offset = static_cast<uint16_t>(total);
    total += definition.DataSize + 1;
    block.definitions.push_back(std::move(definition));
  }
  if (blob_count > kMaxSentParameterBlobs) RaiseInvalid(engine);
  // The definitions are already read, so what remains is one slot per parameter and one more item
  // per BLOB. Three parameters with one BLOB need at least 4 * 4 = 16 bytes.
  if ((count + blob_count) * kItemOverhead > in.Remaining()) RaiseInvalid(engine);
  // The buffer is sized once and never grows after this, which keeps the slot pointers below
  // valid. Zero filling gives defined contents to bytes that a short slot item does not cover.
  block.values.assign(static_cast<size_t>(total), 0);
  block.blobs.reserve(static_cast<size_t>(blob_count));
  for (const TZODAVEFieldDefinition& definition : block.definitions) {
    uint8_t* slot = block.values.data() + definition.Offset;
    // The slot's own size is the limit given to the reader, so an item that is too long raises
    // 15002 instead of running into the next slot.
    in.Unpack(slot, static_cast<size_t>(definition.DataSize) + 1);
    if (definition.DataType != kDataTypeBlob) continue;
    // The length follows the flag byte. The flag is not consulted, so a NULL BLOB must also carry
    // a length that matches its item, such as 0 with an empty item.
    const int64_t length = GetLittleEndian<int32_t>(slot + 1);
    block.blobs.push_back(UnpackExactBytes(in, engine, length));
    // The unused bytes of the slot stay 0: no reference of the sender's reaches the receiver.
    std::memset(slot + 5, 0, 4);
  }
  return block;
}

}  // namespace orvelle::db
