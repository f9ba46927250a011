// TZODAVEExprToken: one node of an expression tree (a table filter, a WHERE or HAVING condition, a select-list
// expression, a computed column, a statement parameter, a column definition).
//
// Node shapes by token type:
//   etUNARY      operand in LeftExpToken (NOT, unary minus and plus)
//   etBINARY     LeftExpToken and RightExpToken (arithmetic, AND, OR, the six comparisons; IS [NOT] NULL is EQ/NE
//                against a null constant on the right)
//   etCOMPARE    the same shape, made by the index rewriting for string comparisons with options
//   etEXTBINARY  operands in the argument list, the tested value first (BETWEEN, LIKE, IN, IN (SELECT ...))
//   etFUNC       arguments in the argument list (functions, aggregates, custom functions, CASE and its two parts)
//   etFIELD      a column, or for IN (SELECT ...) the sub-select
//   etCONST      a constant or "?" parameter, value in the value buffer
//   etNULL, etTUPLE  never made here; a tuple arrives only from an old peer.
//
// Ownership: a tree owns its nodes through the left, right and argument links, but a node never frees its
// operands or arguments: only FreeExpressionTree (expr_tree.h) frees a whole tree. UpperExpToken, DataSource,
// SourceObject, ParamExpToken and FunctionDefinition are borrowed references.
//
// Value buffer: the node owns it. Sizing rule (SetDataSize and the pack reader): a size of 0 frees it; 1..1024
// makes it exactly 1,024 bytes (growing or shrinking); a larger size grows it to that size and never shrinks it.
// Growth keeps the old bytes and zero-fills the rest. Invariant: ValueBufferSize() >= DataSize() whenever DataSize
// was set through SetDataSize (every operation of this library keeps it).
//
// Not thread-safe: a tree belongs to one filter or statement, which serialises access.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/base/base_object.h"
#include "db/lib/expr/function_definition.h"
#include "db/lib/base/object_list.h"
#include "db/lib/base/sparse_bitmap.h"
#include "db/lib/text/sql_wording.h"

namespace orvelle::db {

enum class TZODAVEExprTokenType : uint8_t {
  etNULL, etUNARY, etBINARY, etCOMPARE, etEXTBINARY, etFIELD, etCONST, etTUPLE, etFUNC
};
inline constexpr int kExprTokenTypeCount = 9;

// A set of token types, bit n for the type numbered n.
class TZODAVEExprTokenTypeSet {
 public:
  constexpr TZODAVEExprTokenTypeSet() = default;
  constexpr TZODAVEExprTokenTypeSet(std::initializer_list<TZODAVEExprTokenType> types) {
    for (const auto type : types) bits_ = static_cast<uint16_t>(bits_ | Bit(type));
  }
  constexpr bool Contains(TZODAVEExprTokenType type) const { return (bits_ & Bit(type)) != 0; }

 private:
  static constexpr uint16_t Bit(TZODAVEExprTokenType type) {
    return static_cast<uint16_t>(1u << static_cast<unsigned>(type));
  }
  uint16_t bits_ = 0;  // Bit n set: the type numbered n is a member.
};

// Operators and built-in functions; the numbers travel in the pack format and never change.
enum class TZODAVEExprOperator : uint8_t {
  eoNOTDEFINED, eoISBLANK, eoNOTBLANK, eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE, eoNOT,
  eoAND, eoOR, eoTUPLE, eoFIELD, eoCONST, eoMINUS, eoPLUS, eoADD, eoSUB, eoMUL,
  eoDIV, eoSUM, eoRUNSUM, eoCOUNT, eoMIN, eoMAX, eoAVG, eoSTDDEV, eoLIKE, eoIN,
  eoSUBIN, eoUPPER, eoLOWER, eoBETWEEN, eoNOTBETWEEN, eoNOTLIKE, eoNOTIN, eoNOTSUBIN, eoSUBSTRING, eoREPLACE,
  eoPOS, eoOCCURS, eoTRIMLEADING, eoTRIMTRAILING, eoTRIMBOTH, eoLENGTH, eoLEFT, eoRIGHT, eoREPEAT, eoCONCAT,
  eoCAST, eoEXTRACTYEAR, eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY, eoEXTRACTDAYOFWEEK, eoEXTRACTDAYOFYEAR,
  eoEXTRACTHOUR, eoEXTRACTMINUTE, eoEXTRACTSECOND,
  eoEXTRACTMSECOND, eoMSECSYEARS, eoMSECSDAYS, eoMSECSHOURS, eoMSECSMINS, eoMSECSSECS, eoMSECSMSECS, eoIF,
  eoCOALESCE, eoIFNULL,
  eoABS, eoROUND, eoMOD, eoACOS, eoASIN, eoATAN, eoATAN2, eoCEILING, eoCOS, eoCOT,
  eoDEGREES, eoEXP, eoFLOOR, eoLOG, eoLOG10, eoPI, eoPOWER, eoRADIANS, eoRAND, eoSIGN,
  eoSIN, eoSQRT, eoTAN, eoTRUNCATE, eoTEXTSEARCH, eoTEXTOCCURS, eoLASTAUTOINC, eoIDENTCURRENT, eoCUSTOMFUNC,
  eoCURDATE,
  eoCURTIME, eoCURTIMESTAMP, eoCURGUID, eoSUBEXISTS, eoNOTSUBEXISTS, eoNULLIF, eoCASE, eoCASEOPTION, eoCASERESULT,
  eoLIST
};
inline constexpr int kExprOperatorCount = 110;
static_assert(static_cast<int>(TZODAVEExprOperator::eoLIST) == kExprOperatorCount - 1);

// Size a new node asks for, and the smallest value buffer a node with a value keeps.
inline constexpr int32_t kNewTokenDataSize = 513;
inline constexpr int32_t kMinValueBufferSize = 1024;
// A string parameter longer than this (DataSize - 1 bytes) is handed over as a memo BLOB.
inline constexpr int32_t kMaxParamStringLength = 512;
// Bytes of a BLOB reference in a parameter slot: the 32-bit byte count and a 32-bit pointer slot written as 0.
inline constexpr int32_t kBlobReferenceSize = 8;

class TZODAVEExprToken : public TZODAVEBaseObject {
 public:
  // An empty node: a 1,024-byte zeroed value buffer, an empty argument list, OptimizeNumber -1, all else zero.
  TZODAVEExprToken();
  // Frees the record-number set and the value buffer; leaves operands and arguments alone.
  ~TZODAVEExprToken() override;

  // Takes over the other node's fields and links (shared, not duplicated); not the optimize number, line, column,
  // parameter link, pack positions, function definition or record-number set.
  void Copy(const TZODAVEExprToken& other);
  // Takes over the value buffer, null and invalid flags, data type, sub-type, size and decimals.
  void CopyValue(const TZODAVEExprToken& other);
  // Makes this node a null value of the other's type (size 1 for strings and memos, else 0; buffer zeroed).
  void CopyAttributes(const TZODAVEExprToken& other);

  // The argument at index, or nullptr when index is not below ArgumentCount() (or negative).
  TZODAVEExprToken* GetArgumentExpToken(int32_t index) const {
    if (index < 0 || index >= FArgumentExpTokens.Count()) return nullptr;
    return static_cast<TZODAVEExprToken*>(FArgumentExpTokens.GetObject(index));
  }
  // Stores value at index, growing the list with empty slots as needed. REQUIRES: index >= 0.
  void SetArgumentExpToken(int32_t index, TZODAVEExprToken* value);
  // Appends value as a new last argument.
  void AddArgumentExpToken(TZODAVEExprToken* value);
  int32_t ArgumentCount() const { return FArgumentExpTokens.Count(); }
  // Sets the number of argument slots; new slots are empty, cut-off tokens are not freed.
  void SetArgumentCount(int32_t count) { FArgumentExpTokens.SetCount(count); }
  const TZODAVEObjectList& ArgumentExpTokens() const { return FArgumentExpTokens; }

  // Creates the record-number set when there is none; true when it was made now.
  bool CheckBitmap();
  void FreeBitmap();
  TZODAVESparseBitmap* Bitmap() const { return FBitmap.get(); }

  // Equal type, operator, names (without case), partial length, flags, data type, sub-type, size and decimals,
  // and for constants the same null flag and value bytes. Links and arguments are not compared.
  bool Compare(const TZODAVEExprToken& other) const;
  // True when the node's value equals a value of its own data type held in buffer (buffer_size bytes). Time,
  // bytes and other types count as changed (false).
  bool CompareValue(const uint8_t* buffer, int32_t buffer_size) const;

  // The parameter view: a string longer than kMaxParamStringLength bytes passes as a memo BLOB reference.
  uint8_t GetParamDataType() const;
  uint8_t GetParamSubType() const;
  int32_t GetParamDataSize() const;
  // Writes GetParamDataSize() bytes at dest: the value, or for long strings and BLOBs the 8-byte reference (count,
  // then 0 for the pointer) whose bytes are appended to blobs (an empty entry when null).
  void GetParamData(uint8_t* dest, std::vector<std::string>& blobs) const;

  // The pack format (expr_pack.h). The size of this node's record.
  int32_t GetTotalPackSize() const;
  // Writes this node's record at dest_pos, growing dest as needed; returns the position after it.
  int32_t CopyToBuffer(std::vector<uint8_t>& dest, int32_t dest_pos) const;
  // Reads a record at source_pos of a buffer of source_size bytes into this node (the argument list becomes that
  // many empty slots); returns the position after it. Raises EZODAVEEngineError when the record is truncated or
  // an item's length does not fit its field or the buffer (the node is then partly overwritten).
  int32_t CopyFromBuffer(const uint8_t* source, int32_t source_size, int32_t source_pos);

  // The value buffer. REQUIRES for reads of DataSize() bytes: DataSize() was set through SetDataSize.
  uint8_t* Value() const { return FValue; }
  int32_t ValueBufferSize() const { return FValueBufferSize; }
  int32_t DataSize() const { return FDataSize; }
  // Re-sizes the value buffer by the sizing rule when value differs from DataSize(). REQUIRES: value >= 0.
  void SetDataSize(int32_t value);
  // Convenience writers: set data type and size, the value, and clear the null flag.
  void SetStringValue(std::string_view text);
  void SetIntegerValue(int32_t value);
  void SetLargeIntValue(int64_t value);
  void SetFloatValue(double value);
  void SetBooleanValue(bool value);
  // The string value up to its terminator (or DataSize bytes), for string and memo constants.
  std::string StringValue() const;

  const std::string& TokenLiteral() const { return FTokenLiteral; }
  void SetTokenLiteral(std::string value) { FTokenLiteral = std::move(value); }
  TZODAVEExprTokenType TokenType() const { return FTokenType; }
  void SetTokenType(TZODAVEExprTokenType value) { FTokenType = value; }
  TZODAVEExprOperator TokenOperator() const { return FTokenOperator; }
  void SetTokenOperator(TZODAVEExprOperator value) { FTokenOperator = value; }
  TZODAVEOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  void SetOptimizeLevel(TZODAVEOptimizeLevel value) { FOptimizeLevel = value; }
  int32_t OptimizeNumber() const { return FOptimizeNumber; }
  void SetOptimizeNumber(int32_t value) { FOptimizeNumber = value; }
  int32_t OptimizeCount() const { return FOptimizeCount; }
  void SetOptimizeCount(int32_t value) { FOptimizeCount = value; }
  int64_t OptimizeCost() const { return FOptimizeCost; }
  void SetOptimizeCost(int64_t value) { FOptimizeCost = value; }
  int32_t Level() const { return FLevel; }
  void SetLevel(int32_t value) { FLevel = value; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string value) { FFieldName = std::move(value); }
  uint16_t FieldNumber() const { return FFieldNumber; }
  void SetFieldNumber(uint16_t value) { FFieldNumber = value; }
  const std::string& SourceAlias() const { return FSourceAlias; }
  void SetSourceAlias(std::string value) { FSourceAlias = std::move(value); }
  TZODAVEBaseObject* DataSource() const { return FDataSource; }
  void SetDataSource(TZODAVEBaseObject* value) { FDataSource = value; }
  TZODAVEBaseObject* SourceObject() const { return FSourceObject; }
  void SetSourceObject(TZODAVEBaseObject* value) { FSourceObject = value; }
  bool IsParameter() const { return FIsParameter; }
  void SetIsParameter(bool value) { FIsParameter = value; }
  bool IsNull() const { return FIsNull; }
  void SetIsNull(bool value) { FIsNull = value; }
  bool InvalidValue() const { return FInvalidValue; }
  void SetInvalidValue(bool value) { FInvalidValue = value; }
  int32_t PartialLength() const { return FPartialLength; }
  void SetPartialLength(int32_t value) { FPartialLength = value; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  bool Descending() const { return FDescending; }
  void SetDescending(bool value) { FDescending = value; }
  uint8_t DataType() const { return FDataType; }
  void SetDataType(uint8_t value) { FDataType = value; }
  uint8_t SubType() const { return FSubType; }
  void SetSubType(uint8_t value) { FSubType = value; }
  uint8_t DataDecimals() const { return FDataDecimals; }
  void SetDataDecimals(uint8_t value) { FDataDecimals = value; }
  int32_t Line() const { return FLine; }
  void SetLine(int32_t value) { FLine = value; }
  int32_t Column() const { return FColumn; }
  void SetColumn(int32_t value) { FColumn = value; }
  TZODAVEExprToken* UpperExpToken() const { return FUpperExpToken; }
  void SetUpperExpToken(TZODAVEExprToken* value) { FUpperExpToken = value; }
  TZODAVEExprToken* LeftExpToken() const { return FLeftExpToken; }
  void SetLeftExpToken(TZODAVEExprToken* value) { FLeftExpToken = value; }
  TZODAVEExprToken* RightExpToken() const { return FRightExpToken; }
  void SetRightExpToken(TZODAVEExprToken* value) { FRightExpToken = value; }
  TZODAVEExprToken* ParamExpToken() const { return FParamExpToken; }
  void SetParamExpToken(TZODAVEExprToken* value) { FParamExpToken = value; }
  pZODAVEFunctionDefinition FunctionDefinition() const { return FFunctionDefinition; }
  void SetFunctionDefinition(pZODAVEFunctionDefinition value) { FFunctionDefinition = value; }
  int32_t LeftPackOffset() const { return FLeftPackOffset; }
  void SetLeftPackOffset(int32_t value) { FLeftPackOffset = value; }
  int32_t RightPackOffset() const { return FRightPackOffset; }
  void SetRightPackOffset(int32_t value) { FRightPackOffset = value; }
  int32_t ExtraPackOffset() const { return FExtraPackOffset; }
  void SetExtraPackOffset(int32_t value) { FExtraPackOffset = value; }
  int32_t ArgumentsPackOffset() const { return FArgumentsPackOffset; }
  void SetArgumentsPackOffset(int32_t value) { FArgumentsPackOffset = value; }
  int32_t PackPos() const { return FPackPos; }
  void SetPackPos(int32_t value) { FPackPos = value; }
  int32_t UnpackPos() const { return FUnpackPos; }
  void SetUnpackPos(int32_t value) { FUnpackPos = value; }

 private:
  // Applies the sizing rule to the value buffer for a requested size.
  void SizeValueBuffer(int32_t requested);
  // Makes the buffer exactly `size` bytes (0 frees it) and copies that many bytes of source into it.
  void CopyValueBuffer(const TZODAVEExprToken& source);
  // SetDataSize(size), the bytes copied in, the null flag cleared.
  void StoreValue(uint8_t data_type, const void* bytes, int32_t size);

  int32_t FValueBufferSize = 0;                      // Allocated bytes of FValue.
  std::string FTokenLiteral;                         // Source text of the node as written.
  TZODAVEExprTokenType FTokenType = TZODAVEExprTokenType::etNULL;        // Node kind.
  TZODAVEExprOperator FTokenOperator = TZODAVEExprOperator::eoNOTDEFINED;  // Operator or function.
  TZODAVEOptimizeLevel FOptimizeLevel = TZODAVEOptimizeLevel::olNone;     // Set by the index rewriting.
  int32_t FOptimizeNumber = -1;                      // Index used by the filter for this node, -1 none.
  int32_t FOptimizeCount = 0;                        // Optimizer figure for plan texts.
  int64_t FOptimizeCost = 0;                         // Optimizer cost for plan texts.
  int32_t FLevel = 0;                                // Kept and copied only.
  std::string FFieldName;                            // Column name ("*" for all columns).
  uint16_t FFieldNumber = 0;                         // Column number once resolved.
  std::string FSourceAlias;                          // Table qualifier of a column.
  TZODAVEBaseObject* FDataSource = nullptr;          // What a column reads from (borrowed).
  TZODAVEBaseObject* FSourceObject = nullptr;        // Parser's object context; a sub-select's query manager.
  bool FIsParameter = false;                         // A "?" parameter.
  uint8_t* FValue = nullptr;                         // Value buffer of FValueBufferSize bytes (owned).
  bool FIsNull = false;                              // The value is null.
  bool FInvalidValue = false;                        // The value failed conversion.
  int32_t FPartialLength = 0;                        // Partial-match length of a string comparison.
  bool FCaseInsensitive = false;                     // String comparison ignores case.
  bool FDescending = false;                          // Descending order when matching index keys.
  uint8_t FDataType = 0;                             // Engine data type code.
  uint8_t FSubType = 0;                              // Engine sub-type code.
  int32_t FDataSize = 0;                             // Bytes of the value (strings: length + 1).
  uint8_t FDataDecimals = 0;                         // Decimals or scale.
  int32_t FLine = 0;                                 // Line of the node's first character.
  int32_t FColumn = 0;                               // Column (byte) of the node's first character.
  TZODAVEExprToken* FUpperExpToken = nullptr;        // Parent, set by the rewriting (borrowed).
  TZODAVEExprToken* FLeftExpToken = nullptr;         // Left operand (part of the tree).
  TZODAVEExprToken* FRightExpToken = nullptr;        // Right operand (part of the tree).
  TZODAVEExprToken* FParamExpToken = nullptr;        // Expression a join constant stands for (borrowed).
  TZODAVEObjectList FArgumentExpTokens{false};       // Arguments in order; slots may be empty.
  int32_t FLeftPackOffset = 0;                       // Pack position of the left operand's record.
  int32_t FRightPackOffset = 0;                      // Pack position of the right operand's record.
  int32_t FExtraPackOffset = 0;                      // Reserved; never written by the pack format.
  int32_t FArgumentsPackOffset = 0;                  // Pack position of the first argument's record.
  int32_t FPackPos = 0;                              // Running position while packing.
  int32_t FUnpackPos = 0;                            // Running position while unpacking.
  pZODAVEFunctionDefinition FFunctionDefinition = nullptr;  // Custom function definition (borrowed).
  std::unique_ptr<TZODAVESparseBitmap> FBitmap;      // Record-number set during optimized filtering.
};

}  // namespace orvelle::db
