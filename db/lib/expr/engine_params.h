// The engine parameter format: how "?" parameter values, custom-function arguments and server-procedure
// parameters travel between the statement handle, the components, the custom-function hook and the server.
//
// A set has three parts:
//   definitions  one per parameter (at most 1,024): FieldNum, FieldName (at most 60 bytes), DataType, SubType,
//                DataSize, DataDecimals and the 16-bit Offset of the parameter's slot in the value buffer; the
//                rest of the 768-byte field definition record is zero wherever it is written out as bytes
//   values       one buffer of slots, one per parameter in order: [flag byte: 1 value, 0 null][DataSize bytes];
//                at most 65,535 bytes
//   blobs        one entry per BLOB reference, in parameter order; a null reference has an empty entry
// A string longer than 512 bytes and every BLOB is passed by reference: its slot holds 8 bytes, the 32-bit byte
// count and 0 where a pointer was once stored (little-endian); its bytes are the matching entry of `blobs`.
//
// Sets built here are well-formed; a set built elsewhere (received from a peer or a component) is read only
// through TZODAVEParamReader, which checks it first.
// Not thread-safe: a set belongs to one call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/base/engine_services.h"
#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

inline constexpr int32_t kMaxEngineParams = 1024;
inline constexpr int32_t kMaxParamValuesSize = 65535;
inline constexpr int32_t kMaxParamNameLength = 60;

// The engine's field definition: one column of a table, a result set or a parameter set. Its 768-byte record
// form (offsets, stored and whole forms) is drawn in db/engine/definitions/field_definition_record.h, which packs
// and unpacks it; this struct is the in-memory form. A parameter set uses FieldNum, FieldName, DataType, SubType,
// DataSize, DataDecimals and Offset; wherever its definitions are written out as bytes, every other field is zero.
struct TZODAVEFieldDefinition {
  uint16_t FieldNum = 0;              // 1-based field (parameter) number; 65535 RecordID, 65534 RecordHash.
  std::string FieldName{};            // UTF-8, at most 60 bytes in the record (kMaxParamNameLength).
  std::string Description{};          // UTF-8, at most 100 bytes in the record.
  uint8_t DataType = 0;               // Engine data type code (data_type_codes.h).
  uint8_t SubType = 0;                // Engine sub-type code.
  uint16_t Length = 0;                // Declared length of string, bytes and varbytes fields; 0 for the others.
  uint8_t Decimals = 0;               // Declared decimal places of a BCD field; 0 for the others.
  int32_t DataSize = 0;               // Bytes of the value in its slot (kBlobReferenceSize for a reference);
                                      // 0 .. 65,535, 16-bit in the record.
  uint8_t DataDecimals = 0;           // Decimals or scale of the stored value.
  uint16_t Offset = 0;                // Position of the slot's null-indicator (flag) byte; the value follows.
  bool Required = false;              // A value must be given.
  uint8_t CharCase = 0;               // 0 no change, 1 lower case, 2 upper case.
  std::string Minimum{};              // Lowest allowed value as text (at most 100 bytes), empty for none.
  std::string Maximum{};              // Highest allowed value as text (at most 100 bytes), empty for none.
  std::string Default{};              // Default value as text (at most 100 bytes), empty for none.
  uint8_t Compression = 0;            // Compression level of a BLOB field's data, 0 none.
  bool ExpressionField = false;       // Computed from an expression; takes no room in the stored record. Not
                                      // kept by a table's data file.
  TZODAVEExprToken* ExpressionTokens = nullptr;  // In memory only: the parsed expression tree of a computed field
                                                 // (borrowed: the cursor or statement that parsed it owns it). Its
                                                 // 4-byte slot in the record is always 0.
  bool Hidden = false;                // Left out of the reported fields and of the record hash.
  // Not kept by a table's data file (in memory, and in definition copies passed between layers):
  std::string FieldOrigin{};          // "table.field" of the column's source, at most 100 bytes.
  uint16_t OriginFieldNum = 0;        // The field number in the origin table.
  uint16_t FieldPos = 0;              // 1-based position in the owner's list, refreshed by look-ups.
  std::string FieldDatabaseOrigin{};  // The database of the origin, at most 100 bytes.
  // Never in the record:
  uint8_t OverlongTexts = 0;          // Set by unpacking: bits (field_definition_record.h) of the texts whose
                                      // stored length byte exceeded their width; they were read at their width.

  bool operator==(const TZODAVEFieldDefinition&) const = default;
};

struct TZODAVEParamSet {
  std::vector<TZODAVEFieldDefinition> definitions;  // One per parameter.
  std::vector<uint8_t> values;                      // The slots.
  std::vector<std::string> blobs;                   // Bytes of the BLOB references, in parameter order.
};

// True when a slot of this definition holds a BLOB reference rather than the value.
bool IsBlobReference(const TZODAVEFieldDefinition& definition);

// Appends a parameter with the token's parameter view (GetParamDataType ... GetParamData) and the name cut to 60
// bytes at a character boundary. Raises EZODAVEEngineError when the set would exceed 1,024 parameters or 65,535
// value bytes (the set is then unchanged).
void AppendTokenParam(TZODAVEParamSet& set, const TZODAVEExprToken& token, std::string_view name);

// Checked read access to a set built elsewhere. The constructor raises EZODAVEEngineError unless: the count is at
// most 1,024, every name at most 60 bytes, the value buffer at most 65,535 bytes, every slot (flag byte and
// DataSize bytes, DataSize not negative) inside it, every flag 0 or 1, every non-null string terminated inside its
// DataSize, every reference slot exactly 8 bytes with one BLOB entry of its count (0 when null), and no BLOB entry
// left over. Afterwards the accessors need no further checks. The reader borrows the set, which must outlive it.
class TZODAVEParamReader {
 public:
  explicit TZODAVEParamReader(const TZODAVEParamSet& set);

  int32_t Count() const { return static_cast<int32_t>(set_.definitions.size()); }
  // REQUIRES for the accessors: 0 <= index < Count().
  const TZODAVEFieldDefinition& Definition(int32_t index) const { return set_.definitions[index]; }
  bool IsNull(int32_t index) const;
  // The slot's DataSize value bytes (the reference itself for a BLOB reference).
  const uint8_t* Data(int32_t index) const;
  // The string of a string parameter, up to its terminator.
  std::string_view String(int32_t index) const;
  // The bytes of a BLOB reference parameter (empty when null). REQUIRES: IsBlobReference(Definition(index)).
  std::string_view Blob(int32_t index) const;

 private:
  const TZODAVEParamSet& set_;     // The set read (borrowed).
  // Per parameter: index of its BLOB entry, -1 when it holds none; empty when the set has no BLOB entries.
  std::vector<int32_t> blob_of_;
};

}  // namespace orvelle::db
