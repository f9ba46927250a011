// The ordinals of TFieldType are a stored contract: the type-mapping tables of the database components index by
// them. This table is the platform's order.
#include <gtest/gtest.h>

#include "platform/data/field_type.h"

namespace orvelle::data {
namespace {

// The position of a name in the array is the expected ordinal, so a type inserted in the middle
// would shift the names after it and fail here.
TEST(FieldTypeTest, OrdinalsAndNames) {
  const char* const names[] = {
      "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD",
      "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
      "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
      "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
      "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar", "ftWideMemo",
      "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection",
      "ftParams", "ftStream", "ftTimeStampOffset", "ftObject", "ftSingle",
  };
  // The loop below indexes the array up to kFieldTypeCount, so a missing name must stop the build
  // rather than read past the end.
  static_assert(std::size(names) == kFieldTypeCount);
  for (int i = 0; i < kFieldTypeCount; ++i) {
    EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(i)), names[i]);
  }
  // The loop compares one list of names with another. These pairs tie the enumerators themselves
  // to numbers, so reordering the enum without its names is noticed too, for example if ftBCD were
  // no longer 8.
  const std::pair<TFieldType, int> spot_checks[] = {
      {ftString, 1}, {ftBCD, 8}, {ftAutoInc, 14}, {ftFixedChar, 23}, {ftLargeint, 25},
      {ftGuid, 35},  {ftTimeStamp, 36}, {ftFMTBcd, 37}, {ftLongWord, 42}, {ftSingle, 51},
  };
  for (const auto& [type, ordinal] : spot_checks) EXPECT_EQ(static_cast<int>(type), ordinal);
  // 52 is one past ftSingle, the last ordinal at 51. An ordinal out of range yields an empty name.
  EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(52)), "");
}

// Memo types hold text but count as BLOBs, not as strings, while ftGuid counts as a string because
// it is kept as text.
TEST(FieldTypeTest, BlobAndStringKinds) {
  for (TFieldType t : {ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftOraBlob,
                       ftOraClob, ftWideMemo}) {
    EXPECT_TRUE(IsBlobType(t)) << FieldTypeName(t);
  }
  for (TFieldType t : {ftString, ftBytes, ftInteger, ftGuid}) EXPECT_FALSE(IsBlobType(t)) << FieldTypeName(t);
  for (TFieldType t : {ftString, ftFixedChar, ftWideString, ftFixedWideChar, ftGuid}) EXPECT_TRUE(IsStringType(t));
  EXPECT_FALSE(IsStringType(ftMemo));
}

}  // namespace
}  // namespace orvelle::data
