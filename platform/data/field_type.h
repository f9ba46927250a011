// The dataset framework's enumerations: field types, field kinds, dataset states, data events, record-fetch modes and
// results, bookmark flags and the option sets of fields, indexes, filters and Locate.
//
// The ordinals of TFieldType are fixed: the database components index their type-mapping tables by them and store
// them in files, so values are never inserted or reordered.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/data/enum_set.h"

namespace orvelle::data {

enum class TFieldType : std::uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
  ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
  ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
  ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
  ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection, ftParams,
  ftStream, ftTimeStampOffset, ftObject, ftSingle,
};
inline constexpr int kFieldTypeCount = 52;
using enum TFieldType;

// The name of the value ("ftString"); "" for an out-of-range ordinal.
std::string_view FieldTypeName(TFieldType type);
// Readable type names of the framework ("String", "Integer", ...), used in conversion error texts.
std::string_view FieldTypeDisplayName(TFieldType type);

// Types whose values live outside the record buffer (BLOB kinds).
bool IsBlobType(TFieldType type);
// Types with a fixed buffer width that needs no size (everything except strings, bytes and BLOBs).
bool IsStringType(TFieldType type);

enum class TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
using enum TFieldKind;

enum class TDataSetState : std::uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue, dsCurValue,
  dsBlockRead, dsInternalCalc, dsOpening,
};
using enum TDataSetState;

// What a dataset tells its data sources and links.
enum class TDataEvent : std::uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord, deUpdateState,
  deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl, deParentScroll, deConnectChange,
  deReconcileError, deDisabledStateChange,
};
using enum TDataEvent;

enum class TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
using enum TGetMode;
enum class TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
using enum TGetResult;

// Where a record buffer stands: on a record, before the first, after the last, or a new record not yet posted.
enum class TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
using enum TBookmarkFlag;

enum class TResyncModeValue : std::uint8_t { rmExact, rmCenter };
using enum TResyncModeValue;
using TResyncMode = EnumSet<TResyncModeValue>;

enum class TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
using enum TLocateOption;
using TLocateOptions = EnumSet<TLocateOption>;

enum class TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };
using enum TFilterOption;
using TFilterOptions = EnumSet<TFilterOption>;

enum class TFieldAttribute : std::uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using enum TFieldAttribute;
using TFieldAttributes = EnumSet<TFieldAttribute>;

enum class TIndexOption : std::uint8_t {
  ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained,
};
using enum TIndexOption;
using TIndexOptions = EnumSet<TIndexOption>;

enum class TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };
using enum TBlobStreamMode;

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
using enum TAlignment;

}  // namespace orvelle::data
