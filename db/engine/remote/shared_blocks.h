// The blocks of values that many requests and replies of the remote exchange share: the cursor state, the table
// structure, a result set's description and field mapping, BLOB contents and the list of open BLOB buffers, the
// full-text parameters and the statement parameter block. Each block has its writer (Pack...) and its reader
// (Unpack...), used by whichever end sends or receives it; the values live in plain structures, which the ends fill
// from and apply to their cursors.
//
// Every value is one parameter (an item: int32 length, then the bytes; message_header.h), in the order below.
//
//   block              items
//   cursor state       RecordNumber 4, PhysicalRecordNumber 4, RecordCount 4, PhysicalRecordsUsed 4,
//                      LastAutoIncID 4, LastUpdated 8 (double), TotalRecordCount 4, bookmark (BookmarkSize bytes),
//                      BOF 1, EOF 1
//   table structure    ReadOnly 1, MarkedReadOnly 1, data header 512, [from 4.16: password string],
//                      FieldCount x field definition 768 (FieldCount from the data header), index header 512,
//                      index definitions 768 at positions 0 .. IndexCount (IndexCount: byte 33 of the index header),
//                      then at position 31, BLOB header 512
//   result-set info    cursor handle 4, TableName string, Exclusive 1, Temporary 1, ResultSet 1, SourceTable 1
//   result-set fields  FieldCount 2, then per field its definition 768 and, for a computed field, the packed size of
//                      its expression tree 4 and the packed tree (expr_pack.h; legacy node numbers for peers before
//                      4.06)
//   BLOB contents      per open BLOB buffer in handle order: Size 4, and when Size is above 0 the Size bytes (no count:
//                      the receiver pairs them with its own open buffers in the same order)
//   BLOB buffer list   count 4, then per buffer: handle 4, EngineAllocated 1, Size 4, and when Size is above 0 its
//                      bytes
//   full-text params   stop-word count 4 (-1: no list), the words (strings), space characters (string), include
//                      characters (string); a character string lists its set's members 1 .. 255 in code order
//   parameter block    count 2, count x definition 768, then per parameter its slot (flag 1 + DataSize value bytes; a
//                      BLOB's slot: flag 1, length 4, 4 unused bytes) and for a BLOB one more item with its bytes
//
// Definitions travel in their whole form (field_definition_record.h: every member but the tree slot, which is 0;
// texts at their declared widths) and are read member by member into fresh definitions, so nothing of the sender's
// record reaches memory beyond those members.
//
// Reading is bounded: each item goes through the frame reader into a destination of known size (an item longer
// than its destination raises 15002), and every count is checked against its limit and against the bytes left
// (each item takes at least its 4 length bytes) before anything is allocated; such a count, a length that does not
// match its slot, and a received expression tree that does not unpack or validate raise 11308. Limits: 1,024 field
// definitions, 30 secondary indexes, 1,024 parameters, 1,024 BLOB values of a parameter block, 65,535 bytes of
// parameter slots (offsets are 16-bit), kMaxOpenBlobBuffers open BLOB buffers, a bookmark of at most the
// receiver's BookmarkSize, a table name of kMaxSentNameBytes (cut to 60 bytes at a character boundary).
//
// Thread safety: pure functions over the caller's reader or writer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/definitions/index_definition.h"
#include "db/engine/tables/data_header.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/text/string_routines.h"

namespace orvelle::db {

class TZODAVEEngineManager;
class TZODAVEFrameReader;
class TZODAVEFrameWriter;

inline constexpr int32_t kSharedHeaderBytes = 512;
inline constexpr int32_t kMaxSentFieldDefinitions = 1024;
inline constexpr int32_t kMaxSentSecondaryIndexes = 30;
inline constexpr int32_t kMaxSentParameters = 1024;
inline constexpr int32_t kMaxSentParameterBlobs = 1024;
inline constexpr int32_t kMaxParameterSlotBytes = 65535;
inline constexpr int32_t kMaxOpenBlobBuffers = 4096;
inline constexpr int32_t kMaxSentNameBytes = 1024;
inline constexpr int32_t kMaxSentStopWordBytes = 1024;
// Where the index header keeps IndexCount.
inline constexpr int32_t kIndexCountOffset = 33;

using TZODAVEHeaderBlock = std::array<uint8_t, kSharedHeaderBytes>;

// PackCursorInfo / UnpackCursorInfo.
struct TZODAVECursorState {
  int32_t record_number = 0;
  int32_t physical_record_number = 0;
  int32_t record_count = 0;
  int32_t physical_records_used = 0;
  int32_t last_auto_inc_id = 0;
  double last_updated = 0;
  int32_t total_record_count = 0;
  std::vector<uint8_t> bookmark;  // The cursor's BookmarkSize bytes.
  bool bof = false;
  bool eof = false;
  friend bool operator==(const TZODAVECursorState&, const TZODAVECursorState&) = default;
};
void PackCursorState(TZODAVEFrameWriter& out, const TZODAVECursorState& state);
// bookmark_size: the receiving cursor's BookmarkSize (1 .. kMaxKeySize); a shorter bookmark item is zero-filled.
TZODAVECursorState UnpackCursorState(TZODAVEFrameReader& in, int32_t bookmark_size);

// PackTableInfo / UnpackStaticTableInfo.
struct TZODAVETableStructure {
  bool read_only = false;
  bool marked_read_only = false;
  TZODAVEHeaderBlock data_header{};
  std::string password;  // Travels to and from peers of 4.16 and later.
  std::vector<TZODAVEFieldDefinition> fields;     // The data header's FieldCount definitions (no trees).
  TZODAVEHeaderBlock index_header{};
  std::vector<TZODAVEIndexDefinition> indexes;    // Positions 0 .. IndexCount, then position 31.
  TZODAVEHeaderBlock blob_header{};
};
// REQUIRES: fields.size() is the data header's FieldCount; indexes.size() is the index header's IndexCount + 2.
void PackTableStructure(TZODAVEFrameWriter& out, const TZODAVETableStructure& table, int64_t peer_version);
TZODAVETableStructure UnpackTableStructure(TZODAVEFrameReader& in, TZODAVEEngineManager& engine,
                                           int64_t peer_version);

// PackResultSetInfo / UnpackResultSetInfo.
struct TZODAVEResultSetInfo {
  int32_t cursor_handle = 0;
  std::string table_name;
  bool exclusive = false;
  bool temporary = false;
  bool result_set = false;
  bool source_table = false;
  friend bool operator==(const TZODAVEResultSetInfo&, const TZODAVEResultSetInfo&) = default;
};
void PackResultSetInfo(TZODAVEFrameWriter& out, const TZODAVEResultSetInfo& info);
// The table name is cut to 60 bytes at a character boundary.
TZODAVEResultSetInfo UnpackResultSetInfo(TZODAVEFrameReader& in);

// PackResultSetFields / UnpackResultSetFields. A computed field's definition points at its tree (ExpressionTokens);
// received trees are owned by `trees`, which must outlive the definitions' use of them.
struct TZODAVEResultSetFields {
  std::vector<TZODAVEFieldDefinition> fields;
  std::vector<std::unique_ptr<TZODAVEExprTreeHolder>> trees;  // Received trees, in field order.
};
// The sender's trees are not changed: for a peer before 4.06 a renumbered copy is packed.
void PackResultSetFields(TZODAVEFrameWriter& out, const std::vector<TZODAVEFieldDefinition>& fields,
                         int64_t peer_version);
// Each tree is unpacked, renumbered from legacy numbers for a peer before 4.06 and validated.
TZODAVEResultSetFields UnpackResultSetFields(TZODAVEFrameReader& in, TZODAVEEngineManager& engine,
                                             int64_t peer_version);

// PackBlobBuffers and the reader of its contents: one value per open buffer the receiver holds (count).
void PackBlobContents(TZODAVEFrameWriter& out, const std::vector<std::vector<uint8_t>>& contents);
std::vector<std::vector<uint8_t>> UnpackBlobContents(TZODAVEFrameReader& in, TZODAVEEngineManager& engine,
                                                     int32_t count);

// The BLOB buffer list sent before a record is written (UnpackBlobBuffers).
struct TZODAVESentBlobBuffer {
  int32_t handle = 0;
  bool engine_allocated = false;
  std::vector<uint8_t> contents;
  friend bool operator==(const TZODAVESentBlobBuffer&, const TZODAVESentBlobBuffer&) = default;
};
void PackBlobBufferList(TZODAVEFrameWriter& out, const std::vector<TZODAVESentBlobBuffer>& buffers);
std::vector<TZODAVESentBlobBuffer> UnpackBlobBufferList(TZODAVEFrameReader& in, TZODAVEEngineManager& engine);

// PackTextIndexParams / UnpackTextIndexParams. No stop-word list (count -1) reads as nullopt.
struct TZODAVETextIndexParams {
  std::optional<std::vector<std::string>> stop_words;
  TZODAVECharSet space_chars{};
  TZODAVECharSet include_chars{};
  friend bool operator==(const TZODAVETextIndexParams&, const TZODAVETextIndexParams&) = default;
};
// No list is sent as count -1 (a request that keeps the table's words); a cursor's own parameters always have one.
void PackTextIndexParams(TZODAVEFrameWriter& out, const TZODAVETextIndexParams& params);
TZODAVETextIndexParams UnpackTextIndexParams(TZODAVEFrameReader& in, TZODAVEEngineManager& engine);

// PackParameters / UnpackParameters.
struct TZODAVEParameterBlock {
  // On reading, each Offset is the running sum of (DataSize + 1) in parameter order, a BLOB's DataSize 8.
  std::vector<TZODAVEFieldDefinition> definitions;
  // The slots at the definitions' offsets: flag (1 a value, 0 NULL), then DataSize bytes; a BLOB's slot holds its
  // length at +1 and 4 unused bytes (0).
  std::vector<uint8_t> values;
  std::vector<std::vector<uint8_t>> blobs;  // The BLOB parameters' bytes, in parameter order.
};
// REQUIRES: values holds every definition's slot at its Offset; blobs one value per BLOB parameter.
void PackParameterBlock(TZODAVEFrameWriter& out, const TZODAVEParameterBlock& block);
TZODAVEParameterBlock UnpackParameterBlock(TZODAVEFrameReader& in, TZODAVEEngineManager& engine);

}  // namespace orvelle::db
