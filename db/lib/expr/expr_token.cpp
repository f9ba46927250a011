/*
 * Keeps the typed value of an expression node in one raw, resizable byte buffer and provides
 * copying, comparing and parameter hand-over on top of it. The writers set the type, size the
 * buffer through SetDataSize and then store little-endian bytes, which CompareValue, StringValue
 * and GetParamData read back by type and size. Copying a node duplicates the value but shares
 * operands and arguments, so two nodes may point at the same children. Record-number sets are
 * recycled through a thread-local spare: FreeBitmap can leave an emptied set there and CheckBitmap
 * takes it before making a new one.
 */
#include "db/lib/expr/expr_token.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>

#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/system_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace orvelle::db {
namespace {

// Equality of n bytes over their whole size (a 16-bit key comparison would wrap at 65,536).
bool SameBytes(const uint8_t* a, const uint8_t* b, int32_t n) {
  // The size test comes first so that memcmp never sees the null buffer of a node whose size is 0.
  return n <= 0 || std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
}

// Compares the converted amounts instead of the bytes, so two encodings that convert to the same
// amount count as equal.
bool SameBcd(const uint8_t* a, const uint8_t* b) {
  try {
    return BcdBytesToCurrency(a) == BcdBytesToCurrency(b);
  } catch (const rtl::Exception&) {
    return false;  // A value that cannot be read counts as changed.
  }
}

// The array is returned by value; callers pass its data() within the same full expression, while
// the temporary is still alive.
template <typename T>
std::array<uint8_t, sizeof(T)> LittleEndianBytes(T value) {
  std::array<uint8_t, sizeof(T)> bytes;
  PutLittleEndian(bytes.data(), value);
  return bytes;
}

// data_size counts the terminator: size 513 is 512 characters and stays a string, size 514 is 513
// characters and passes as a memo.
bool IsLongString(uint8_t data_type, int32_t data_size) {
  return data_type == kDataTypeString && data_size - 1 > kMaxParamStringLength;
}

// A term's record-number set freed by this thread, emptied, for the next term that needs one. A prepared statement
// renewed with new parameters frees its terms' sets and builds them again at every execution: the set taken again
// keeps its nodes (a set of the filters' kind keeps emptied nodes), where a new one makes its root and every node on
// the way to its members anew. Only a set over at most kMostSpareSlots slots (a term's set takes its table's slots)
// is kept, so that the thread keeps at most about 1,024 leaves and the few nodes above them (about 200 KB).
constexpr int32_t kMostSpareSlots = int32_t{1} << 18;

// Wraps the pointer so that its destructor can raise spare_set_closed; a bare unique_ptr would
// leave no sign that the thread's spare is gone.
class SpareSet {
 public:
  SpareSet() = default;
  SpareSet(const SpareSet&) = delete;
  SpareSet& operator=(const SpareSet&) = delete;
  ~SpareSet();
  std::unique_ptr<TZODAVESparseBitmap> set;
};

// Set when the thread's spare is gone (thread end, process exit): sets freed later are destroyed. Plain data, so
// that it can be read after the spare's destructor ran.
thread_local bool spare_set_closed = false;
thread_local SpareSet spare_set;

SpareSet::~SpareSet() { spare_set_closed = true; }

// A set as a new one is: no member, no range, the filters' kind.
std::unique_ptr<TZODAVESparseBitmap> TakeSpareSet() {
  // The flag is tested before spare_set is touched, because the object may already be destroyed
  // when a late token asks for a set.
  if (spare_set_closed || spare_set.set == nullptr) {
    return std::make_unique<TZODAVESparseBitmap>(/*minimal=*/false, /*owns_objects=*/false);
  }
  // Moving out leaves the slot empty, so the next set given back can fill it.
  return std::move(spare_set.set);
}

// Frees set, or empties it and keeps it as the thread's spare.
void GiveBackSet(std::unique_ptr<TZODAVESparseBitmap>& set) {
  if (set == nullptr) return;
  // The kind must match what TakeSpareSet would make anew, since a taker cannot tell a recycled
  // set from a new one. When the slot is already filled, the set is destroyed, so a thread holds
  // one spare at most.
  const bool keep = !spare_set_closed && spare_set.set == nullptr && !set->Minimal() && !set->OwnsObjects() &&
                    set->RootNode().Level() == 0 && set->BitCount() <= kMostSpareSlots;
  if (!keep) {
    set.reset();
    return;
  }
  set->ClearBits();
  set->SetBitCount(0);
  // The move also nulls the caller's pointer, so the token holds no set afterwards and a second
  // FreeBitmap does nothing.
  spare_set.set = std::move(set);
}

}  // namespace

// Sizes the buffer directly, not through SetDataSize, so DataSize() stays 0 although 1,024 bytes
// are allocated.
TZODAVEExprToken::TZODAVEExprToken() { SizeValueBuffer(kNewTokenDataSize); }

TZODAVEExprToken::~TZODAVEExprToken() {
  // A set still held here is destroyed, not offered as the spare; that happens in FreeBitmap.
  FBitmap.reset();
  FreeMemAndNil(FValue);
}

// Example: a request for 2,000 grows the buffer to 2,000, a following 1,500 matches no branch and
// leaves it at 2,000, and a following 10 cuts it to 1,024.
void TZODAVEExprToken::SizeValueBuffer(int32_t requested) {
  int64_t size = FValueBufferSize;
  if (requested <= 0) {
    ResizeBuffer(0, FValue, size, /*shrink=*/true);
  } else if (requested <= kMinValueBufferSize) {
    ResizeBuffer(kMinValueBufferSize, FValue, size, /*shrink=*/true);
  } else if (requested > FValueBufferSize) {
    ResizeBuffer(requested, FValue, size, /*shrink=*/false);
  }
  FValueBufferSize = static_cast<int32_t>(size);
}

void TZODAVEExprToken::CopyValueBuffer(const TZODAVEExprToken& source) {
  if (&source == this) return;
  int64_t size = FValueBufferSize;
  // Shrinking is allowed here, unlike for large requests in SizeValueBuffer, so that the size
  // recorded afterwards equals the source's and the whole buffer can be copied.
  ResizeBuffer(source.FValueBufferSize, FValue, size, /*shrink=*/true);
  FValueBufferSize = static_cast<int32_t>(size);
  if (FValueBufferSize > 0) std::memcpy(FValue, source.FValue, static_cast<std::size_t>(FValueBufferSize));
}

void TZODAVEExprToken::SetDataSize(int32_t value) {
  assert(value >= 0);
  // An unchanged size leaves the buffer and its old bytes alone; SetDataSize(0) on a new node
  // therefore keeps the 1,024 bytes.
  if (value == FDataSize) return;
  SizeValueBuffer(value);
  FDataSize = value;
}

// The children's UpperExpToken is not redirected to this node. While both nodes share links,
// freeing both as whole trees would free the children twice.
void TZODAVEExprToken::Copy(const TZODAVEExprToken& other) {
  if (&other == this) return;
  FTokenLiteral = other.FTokenLiteral;
  FTokenType = other.FTokenType;
  FTokenOperator = other.FTokenOperator;
  FOptimizeLevel = other.FOptimizeLevel;
  FOptimizeCount = other.FOptimizeCount;
  FOptimizeCost = other.FOptimizeCost;
  FLevel = other.FLevel;
  FFieldName = other.FFieldName;
  FFieldNumber = other.FFieldNumber;
  FSourceAlias = other.FSourceAlias;
  FDataSource = other.FDataSource;
  FSourceObject = other.FSourceObject;
  FIsParameter = other.FIsParameter;
  CopyValue(other);
  FPartialLength = other.FPartialLength;
  FCaseInsensitive = other.FCaseInsensitive;
  FDescending = other.FDescending;
  FUpperExpToken = other.FUpperExpToken;
  FLeftExpToken = other.FLeftExpToken;
  FRightExpToken = other.FRightExpToken;
  FArgumentExpTokens.Assign(other.FArgumentExpTokens);
}

void TZODAVEExprToken::CopyValue(const TZODAVEExprToken& other) {
  if (&other == this) return;
  CopyValueBuffer(other);
  FIsNull = other.FIsNull;
  FInvalidValue = other.FInvalidValue;
  FDataType = other.FDataType;
  FSubType = other.FSubType;
  // Assigned directly, because the buffer was already copied whole; going through SetDataSize
  // could resize it again.
  FDataSize = other.FDataSize;
  FDataDecimals = other.FDataDecimals;
}

void TZODAVEExprToken::CopyAttributes(const TZODAVEExprToken& other) {
  FIsNull = true;
  FInvalidValue = other.FInvalidValue;
  FDataType = other.FDataType;
  FSubType = other.FSubType;
  FDataDecimals = other.FDataDecimals;
  const bool text =
      FDataType == kDataTypeString || (FDataType == kDataTypeBlob && FSubType == kSubTypeMemo);
  // Size 1 for texts leaves room for the terminator alone, which the zeroing below writes.
  SetDataSize(text ? 1 : 0);
  // Clears the allocated size, not DataSize(), because SetDataSize may have kept a buffer with
  // bytes of the former value.
  if (FValueBufferSize > 0) std::memset(FValue, 0, static_cast<std::size_t>(FValueBufferSize));
}

void TZODAVEExprToken::SetArgumentExpToken(int32_t index, TZODAVEExprToken* value) {
  assert(index >= 0);
  // Storing at index 3 of a one-item list makes four slots, with 1 and 2 empty. A token replaced
  // at an existing index is not freed.
  if (index >= FArgumentExpTokens.Count()) FArgumentExpTokens.SetCount(index + 1);
  FArgumentExpTokens.SetObject(index, value);
}

void TZODAVEExprToken::AddArgumentExpToken(TZODAVEExprToken* value) { FArgumentExpTokens.Add(value); }

bool TZODAVEExprToken::CheckBitmap() {
  if (FBitmap) return false;
  FBitmap = TakeSpareSet();
  return true;
}

void TZODAVEExprToken::FreeBitmap() { GiveBackSet(FBitmap); }

bool TZODAVEExprToken::Compare(const TZODAVEExprToken& other) const {
  if (FTokenType != other.FTokenType || FTokenOperator != other.FTokenOperator) return false;
  if (!rtl::AnsiSameText(FFieldName, other.FFieldName) || !rtl::AnsiSameText(FSourceAlias, other.FSourceAlias)) {
    return false;
  }
  if (FPartialLength != other.FPartialLength || FCaseInsensitive != other.FCaseInsensitive ||
      FDescending != other.FDescending || FDataType != other.FDataType || FSubType != other.FSubType ||
      FDataSize != other.FDataSize || FDataDecimals != other.FDataDecimals) {
    return false;
  }
  if (FTokenType != TZODAVEExprTokenType::etCONST) return true;
  // The sizes were found equal above, so one length bounds both buffers.
  return FIsNull == other.FIsNull && SameBytes(FValue, other.FValue, FDataSize);
}

// The null flag is not consulted, so a caller to whom null matters must test it separately.
bool TZODAVEExprToken::CompareValue(const uint8_t* buffer, int32_t buffer_size) const {
  const uint8_t* v = FValue;
  const auto fits = [&](int32_t width) { return v != nullptr && FDataSize >= width && buffer_size >= width; };
  switch (FDataType) {
    case kDataTypeString:
    case kDataTypeBlob:
      return buffer_size == FDataSize && SameBytes(v, buffer, FDataSize);
    case kDataTypeDate:
    case kDataTypeInteger:
      return fits(4) && GetLittleEndian<int32_t>(v) == GetLittleEndian<int32_t>(buffer);
    case kDataTypeBoolean:
      // Any non-zero word is true, so 1 and 65,535 compare as equal.
      return fits(2) && (GetLittleEndian<uint16_t>(v) == 0) == (GetLittleEndian<uint16_t>(buffer) == 0);
    case kDataTypeSmallInt:
    case kDataTypeWord:
      return fits(2) && GetLittleEndian<uint16_t>(v) == GetLittleEndian<uint16_t>(buffer);
    case kDataTypeFloat:
    case kDataTypeTimeStamp:
      // Compared as numbers, not bits: 0.0 equals -0.0, and a NaN counts as changed even against
      // itself.
      return fits(8) && GetLittleEndianDouble(v) == GetLittleEndianDouble(buffer);
    case kDataTypeBcd:
      return fits(34) && SameBcd(v, buffer);
    case kDataTypeLargeInt:
      return fits(8) && GetLittleEndian<int64_t>(v) == GetLittleEndian<int64_t>(buffer);
    default:
      return false;
  }
}

uint8_t TZODAVEExprToken::GetParamDataType() const {
  return IsLongString(FDataType, FDataSize) ? kDataTypeBlob : FDataType;
}

uint8_t TZODAVEExprToken::GetParamSubType() const {
  return IsLongString(FDataType, FDataSize) ? kSubTypeMemo : FSubType;
}

// Must agree with the type and sub-type getters and with what GetParamData writes, hence the
// shared IsLongString test. A string of size 600 is reported as a memo BLOB of 8 bytes.
int32_t TZODAVEExprToken::GetParamDataSize() const {
  return IsLongString(FDataType, FDataSize) || FDataType == kDataTypeBlob ? kBlobReferenceSize : FDataSize;
}

void TZODAVEExprToken::GetParamData(uint8_t* dest, std::vector<std::string>& blobs) const {
  if (!IsLongString(FDataType, FDataSize) && FDataType != kDataTypeBlob) {
    if (FDataSize > 0) std::memcpy(dest, FValue, static_cast<std::size_t>(FDataSize));
    return;
  }
  std::string bytes;
  if (!FIsNull && FValue != nullptr) {
    // A memo's size includes its terminator, which is not handed over: size 600 gives 599 bytes.
    // Other BLOBs pass whole.
    const int32_t count = GetParamSubType() == kSubTypeMemo ? FDataSize - 1 : FDataSize;
    if (count > 0) bytes.assign(reinterpret_cast<const char*>(FValue), static_cast<std::size_t>(count));
  }
  PutLittleEndian(dest, static_cast<uint32_t>(bytes.size()));
  PutLittleEndian(dest + 4, uint32_t{0});
  // Pushed even when empty, so that references and entries stay paired by order; the reference
  // itself carries no pointer.
  blobs.push_back(std::move(bytes));
}

// Sub-type, decimals and the invalid flag keep their former values; a caller reusing a node for
// another type sets them itself.
void TZODAVEExprToken::StoreValue(uint8_t data_type, const void* bytes, int32_t size) {
  FDataType = data_type;
  SetDataSize(size);
  if (size > 0) std::memcpy(FValue, bytes, static_cast<std::size_t>(size));
  FIsNull = false;
}

// "abc" is stored with size 4 and an empty text with size 1. text must not view this node's own
// buffer, which the resizing may move.
void TZODAVEExprToken::SetStringValue(std::string_view text) {
  const auto size = static_cast<int32_t>(text.size() + 1);
  FDataType = kDataTypeString;
  SetDataSize(size);
  std::memcpy(FValue, text.data(), text.size());
  FValue[text.size()] = 0;
  FIsNull = false;
}

void TZODAVEExprToken::SetIntegerValue(int32_t value) {
  StoreValue(kDataTypeInteger, LittleEndianBytes(value).data(), 4);
}

void TZODAVEExprToken::SetLargeIntValue(int64_t value) {
  StoreValue(kDataTypeLargeInt, LittleEndianBytes(value).data(), 8);
}

void TZODAVEExprToken::SetFloatValue(double value) {
  StoreValue(kDataTypeFloat, LittleEndianBytes(std::bit_cast<uint64_t>(value)).data(), 8);
}

void TZODAVEExprToken::SetBooleanValue(bool value) {
  StoreValue(kDataTypeBoolean, LittleEndianBytes(static_cast<uint16_t>(value ? 1 : 0)).data(), 2);
}

std::string TZODAVEExprToken::StringValue() const {
  if (FValue == nullptr || FDataSize <= 0) return {};
  const auto* text = reinterpret_cast<const char*>(FValue);
  // The search is bounded by DataSize(), so a value without a terminator is returned whole instead
  // of being read past its end.
  const auto* end = static_cast<const char*>(std::memchr(text, 0, static_cast<std::size_t>(FDataSize)));
  return std::string(text, end == nullptr ? static_cast<std::size_t>(FDataSize) : static_cast<std::size_t>(end - text));
}

}  // namespace orvelle::db
