/*
 * Answers questions about a field type from its ordinal alone: its name, its display name and
 * whether it belongs to the BLOB or the string group. The names come from a table indexed by
 * ordinal, the groups from switches in which an unlisted type counts as false.
 */
#include "platform/data/field_type.h"

#include <array>

namespace orvelle::data {
namespace {

// Entries must stand in the order of TFieldType, as the ordinal is the index; a swapped pair would
// give two types each other's name.
constexpr std::array<std::string_view, kFieldTypeCount> kNames = {
    "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD",
    "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
    "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
    "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
    "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar", "ftWideMemo",
    "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection",
    "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle",
};

}  // namespace

std::string_view FieldTypeName(TFieldType type) {
  auto i = static_cast<std::size_t>(type);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

std::string_view FieldTypeDisplayName(TFieldType type) {
  std::string_view n = FieldTypeName(type);
  // Cuts the "ft" prefix, so "ftString" becomes "String". The length test lets the empty name of
  // an unknown ordinal through, where substr(2) would throw.
  return n.size() > 2 ? n.substr(2) : n;
}

// The same ten types get TBlobField, TMemoField or TGraphicField in the field factory; a new BLOB
// type has to be entered in both places.
bool IsBlobType(TFieldType type) {
  switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
      return true;
    default:
      return false;
  }
}

bool IsStringType(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid:
      return true;
    default:
      return false;
  }
}

}  // namespace orvelle::data
