// UNION, INTERSECT and EXCEPT: the merge checks of preparation, the hidden intersect mark column, and the merge of
// every merged query's result into the statement's result after its own rows.
//
// Whole rows are compared by their record hash (MD5 of the columns that are neither hidden nor BLOBs; rows start
// zero-filled, so equal values give equal bytes). During one merge step the result table carries a temporary
// secondary index "Merge" on the hash: unique for UNION, INTERSECT and EXCEPT, whose build drops the rows that
// repeat an earlier one, not unique for their ALL forms. UNION ALL only appends and needs no index. INTERSECT marks
// the rows it finds in the hidden Boolean column "Sys__Intersect__Mark"n (the result's last column) and then
// deletes the rows left unmarked.
//
// Repeats a merge without ALL would remove are not written in the first place: when no merge of the statement has
// ALL, its own plain row walk leaves out a row whose hash it already holds in memory (held_row_hashes.h), and so
// does a merged query's walk when its own merge has no ALL; the rows kept, their order and their RecordIDs are the
// same (a row left out still counts up the RecordID). A UNION step over a result whose row hashes are all held
// looks its rows up in memory and builds no "Merge" index, unless the memory runs full during the step.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/expr_token.h"
#include "db/lib/crypto/md5.h"
#include "db/sql/aggregate/held_row_hashes.h"
#include "db/lib/text/value_conversion.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/execute/query_result_blobs.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

namespace {

using Merge = TZODAVEMergeType;

constexpr std::string_view kMergeIndexName = "Merge";
constexpr std::string_view kMarkColumnName = "Sys__Intersect__Mark";
constexpr std::string_view kTypeMismatch =
    "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation";
// The columns a result table holds, visible and hidden (the table format's field limit).
constexpr int32_t kMaxResultTableColumns = 1023;
constexpr uint8_t kPrimaryIndex = 0;
constexpr uint16_t kMarkSet = 1;
// Room for any fixed-size value and the largest string or bytes column with its terminator.
constexpr int32_t kMinValueRoom = 64;

bool Intersects(Merge kind) { return kind == Merge::mtIntersect || kind == Merge::mtIntersectAll; }

bool KeepsDuplicates(Merge kind) {
  return kind == Merge::mtUnionAll || kind == Merge::mtIntersectAll || kind == Merge::mtExceptAll;
}

std::vector<const TZODAVEResultField*> VisibleColumns(const TZODAVEQueryManager& query) {
  std::vector<const TZODAVEResultField*> columns;
  for (int32_t i = 0; i < query.ResultFields().Count(); ++i) {
    const auto& field = ListItem<TZODAVEResultField>(query.ResultFields(), i);
    if (!field.FIsHidden) columns.push_back(&field);
  }
  return columns;
}

TZODAVEExprToken& ColumnToken(const TZODAVEResultField& column) { return *column.FExpressionTokens.get(); }

// Drops the "Merge" index again on every way out of a merge step, so that the next execution finds the result
// table as preparation made it.
class MergeIndexScope {
 public:
  MergeIndexScope(TZODAVECursor& result, bool unique) : result_(result) {
    TZODAVEIndexDefinition merge;
    merge.IndexName = std::string(kMergeIndexName);
    merge.KeyUnique = unique;
    merge.KeyCompressionType = icDuplicateByte;
    merge.NoKeyStatistics = true;
    merge.KeyFieldCount = 1;
    merge.KeyFields[0] = kRecordHashFieldNum;
    result_.AddSecondaryIndex(merge, /*suppress_key_violation=*/true, /*send_progress=*/false,
                              /*send_data_lost=*/false);
    result_.SetIndexName(kMergeIndexName);
  }
  ~MergeIndexScope() {
    try {
      result_.DeleteIndex(kMergeIndexName);
    } catch (...) {
      // The error that ended the step passes on; the next preparation makes the table again.
    }
    result_.SetIndexPos(kPrimaryIndex);
  }
  MergeIndexScope(const MergeIndexScope&) = delete;
  MergeIndexScope& operator=(const MergeIndexScope&) = delete;

 private:
  TZODAVECursor& result_;
};

// Gives back the BLOB handles a row holds when the scope ends.
class RowBlobsScope {
 public:
  RowBlobsScope(TZODAVECursor& cursor, uint8_t* row) : cursor_(cursor), row_(row) {}
  ~RowBlobsScope() {
    if (cursor_.BlobFieldCount() > 0) ReleaseBlobHandles(cursor_, row_);
  }
  RowBlobsScope(const RowBlobsScope&) = delete;
  RowBlobsScope& operator=(const RowBlobsScope&) = delete;

 private:
  TZODAVECursor& cursor_;
  uint8_t* row_;
};

bool MarkIsSet(TZODAVECursor& result, uint16_t mark, const uint8_t* record) {
  bool is_blank = false;
  uint8_t value[4] = {};
  result.GetField(mark, record, is_blank, value);
  return !is_blank;
}

}  // namespace

// ----- Preparation -----------------------------------------------------------------------------------------------

void TZODAVEQueryManager::PrepareMergeColumns() {
  if (FMergeQueries.Count() == 0) return;
  TZODAVEExprVerifier& verifier = Verifier();
  const std::vector<const TZODAVEResultField*> first = VisibleColumns(*this);
  bool intersects = false;
  for (int32_t i = 0; i < FMergeQueries.Count(); ++i) {
    const auto& merged = ListItem<TZODAVEQueryManager>(FMergeQueries, i);
    const std::vector<const TZODAVEResultField*> other = VisibleColumns(merged);
    if (other.size() != first.size()) {
      // At the first column one of the two has beyond the other's count.
      const TZODAVEResultField& surplus = other.size() > first.size() ? *other[first.size()] : *first[other.size()];
      verifier.GeneralError(ColumnToken(surplus).Line(), ColumnToken(surplus).Column(),
                            "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
                            "must match");
    }
    if (!KeepsDuplicates(merged.MergeType())) {
      for (const TZODAVEResultField* column : first) {
        if (column->FResultDataType != kDataTypeBlob) continue;
        verifier.GeneralError(ColumnToken(*column).Line(), ColumnToken(*column).Column(),
                              "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
                              "queries containing BLOB columns");
      }
    }
    for (std::size_t c = 0; c < first.size(); ++c) {
      verifier.CheckArgumentTypes(ColumnToken(*first[c]), ColumnToken(*other[c]), /*allow_unknown_types=*/true,
                                  /*setup_parameters=*/false);
    }
    intersects = intersects || Intersects(merged.MergeType());
  }
  if (!intersects) return;
  // One hidden Boolean column, always the last: the rows an INTERSECT found.
  const int32_t number = FResultFields.Count() + 1;
  if (number > kMaxResultTableColumns) {
    const TZODAVEExprToken& at = ColumnToken(*first.back());
    verifier.GeneralError(at.Line(), at.Column(), "Maximum number of columns (1023) exceeded");
  }
  auto mark = std::make_unique<TZODAVEResultField>(*this);
  mark->FIsHidden = true;
  mark->FResultNum = static_cast<uint16_t>(number);
  mark->FResultName = std::string(kMarkColumnName) + std::to_string(number);
  mark->FDataType = kDataTypeBoolean;
  mark->FResultDataType = kDataTypeBoolean;
  mark->FDataSize = sizeof(uint16_t);
  mark->FResultDataSize = sizeof(uint16_t);
  FHiddenResultFields.Add(mark.get());
  FResultFields.Add(mark.release());
}

// ----- Execution -------------------------------------------------------------------------------------------------

namespace {

// One value of a merged query's current row (source, record in) stored into this result's row: a NULL stays NULL,
// a BLOB is copied whole, any other value converted to the result column's type when the types differ.
class MergedValueCopier {
 public:
  MergedValueCopier(TZODAVEStatementManager& statement, TZODAVECursor& source, bool source_live,
                    TZODAVECursor& result)
      : statement_(statement), source_(source), source_live_(source_live), result_(result) {}

  void Copy(const TZODAVEResultField& from, const uint8_t* in, uint16_t to_num, uint8_t* row) {
    const TZODAVEFieldDefinition& from_def = source_.GetFieldDefinition(from.FResultNum);
    const TZODAVEFieldDefinition& to_def = result_.GetFieldDefinition(to_num);
    if (from_def.DataType == kDataTypeBlob) {
      CopyBlob(from, from_def, in, to_num, to_def, row);
      return;
    }
    value_.assign(static_cast<std::size_t>(std::max({from_def.DataSize, to_def.DataSize, kMinValueRoom})) + 1, 0);
    bool is_blank = false;
    source_.GetField(from.FResultNum, in, is_blank, value_.data());
    if (is_blank) {
      result_.PutField(to_num, row, nullptr);
      return;
    }
    if (to_def.DataType == kDataTypeBlob) {
      TZODAVEExprToken text;
      text.SetDataType(from_def.DataType);
      text.SetDataSize(from_def.DataSize);
      std::copy_n(value_.data(), from_def.DataSize, text.Value());
      WriteWholeBlob(result_, to_num, row, BlobValueBytes(text));
      return;
    }
    Convert(from_def.DataType, static_cast<uint16_t>(from_def.DataSize), from_def.DataDecimals, to_def);
    result_.PutField(to_num, row, value_.data());
  }

 private:
  void CopyBlob(const TZODAVEResultField& from, const TZODAVEFieldDefinition& from_def, const uint8_t* in,
                uint16_t to_num, const TZODAVEFieldDefinition& to_def, uint8_t* row) {
    // A live result maps the source table's own field; a canned one is its own table.
    TZODAVEExprToken whole;
    whole.SetFieldNumber(source_live_ ? from.FFieldNum : from.FResultNum);
    source_.EvaluateFieldValue(in, whole);
    if (whole.IsNull()) {
      result_.PutField(to_num, row, nullptr);
      return;
    }
    const bool is_memo = from_def.SubType == kSubTypeMemo;
    const std::string_view bytes(reinterpret_cast<const char*>(whole.Value()),
                                 static_cast<std::size_t>(std::max(whole.DataSize() - (is_memo ? 1 : 0), 0)));
    if (to_def.DataType == kDataTypeBlob) {
      WriteWholeBlob(result_, to_num, row, bytes);
      return;
    }
    // A memo's text shown in a string column.
    value_.assign(std::max<std::size_t>(bytes.size(), static_cast<std::size_t>(to_def.DataSize)) + 1 + kMinValueRoom,
                  0);
    std::copy(bytes.begin(), bytes.end(), value_.begin());
    Convert(kDataTypeString, static_cast<uint16_t>(bytes.size() + 1), 0, to_def);
    result_.PutField(to_num, row, value_.data());
  }

  void Convert(uint8_t from_type, uint16_t from_size, uint8_t from_decimals, const TZODAVEFieldDefinition& to_def) {
    if (from_type == to_def.DataType) {
      // BCD values carry their own scale: brought to the column's decimals, equal values hash alike.
      if (from_type == kDataTypeBcd && from_decimals != to_def.DataDecimals) {
        CurrencyToBcdBytes(BcdBytesToCurrency(value_.data()), value_.data(), to_def.DataDecimals);
      }
      return;
    }
    if (!ConvertFieldValue(from_type, from_size, from_decimals, to_def.DataType,
                           static_cast<uint16_t>(to_def.DataSize), to_def.DataDecimals, value_.data())) {
      statement_.ExecuteError(std::string(kTypeMismatch));
    }
  }

  TZODAVEStatementManager& statement_;
  TZODAVECursor& source_;      // The merged query's result cursor.
  bool source_live_;           // That cursor is the merged query's source table seen through a field mapping.
  TZODAVECursor& result_;      // This query's result table.
  std::vector<uint8_t> value_;  // One value between reading and writing.
};

}  // namespace

bool TZODAVEQueryManager::RepeatsLeftOut() const {
  const TZODAVECursor* result = FResultCursor;
  if (result == nullptr || result->BlobFieldCount() > 0 || result->HasAutoIncFields()) return false;
  if (FParentQuery != nullptr && FMergeType != Merge::mtNone) return !KeepsDuplicates(FMergeType);
  if (FMergeQueries.Count() == 0) return false;
  // Any merge with ALL keeps repeats, and which of two equal rows an ALL step takes depends on where they lie in
  // the table: the rows then all go in as they come.
  for (int32_t i = 0; i < FMergeQueries.Count(); ++i) {
    if (KeepsDuplicates(ListItem<TZODAVEQueryManager>(FMergeQueries, i).MergeType())) return false;
  }
  return true;
}

int32_t TZODAVEQueryManager::HeldRowHashesLimit() const {
  const bool merged = FParentQuery != nullptr && FMergeType != Merge::mtNone;
  return merged ? FParentQuery->FMaxHeldDistinctRows : FMaxHeldDistinctRows;
}

void TZODAVEQueryManager::MergeResultSets() {
  // The hashes of the result's rows, when the row production held them all: a UNION then looks its rows up in
  // memory and needs no "Merge" index while they stay complete.
  std::unique_ptr<TZODAVEHeldRowHashes> held = std::move(FHeldRowHashes);
  if (FMergeQueries.Count() == 0) return;
  TZODAVECursor& result = *FResultCursor;
  const std::vector<const TZODAVEResultField*> targets = VisibleColumns(*this);
  const auto mark = static_cast<uint16_t>(result.FieldCount());
  std::vector<uint8_t> row(static_cast<std::size_t>(result.RecordSize()), 0);
  std::vector<uint8_t> found(row.size(), 0);
  for (int32_t i = 0; i < FMergeQueries.Count(); ++i) {
    auto& merged = ListItem<TZODAVEQueryManager>(FMergeQueries, i);
    const Merge kind = merged.MergeType();
    const std::vector<const TZODAVEResultField*> columns = VisibleColumns(merged);
    TZODAVECursor& source = *merged.ResultCursor();
    MergedValueCopier copier(FStatementManager, source, merged.IsLiveResult(), result);
    std::unique_ptr<MergeIndexScope> index;
    const bool in_memory = kind == Merge::mtUnion && held != nullptr && held->Complete();
    if (kind != Merge::mtUnionAll && !in_memory) {
      index = std::make_unique<MergeIndexScope>(result, !KeepsDuplicates(kind));
    }
    std::vector<uint8_t> in(static_cast<std::size_t>(source.RecordSize()), 0);
    // The merged query's rows as it produced them, in physical order (where deleted slots show: skipped).
    source.SetIndexPos(kPhysicalIndexPos);
    source.SetToBegin();
    while (source.GetNextRecord(in.data()) == 0) {
      if (TZODAVECursor::GetRecordStatus(in.data()) != 0) continue;
      result.InitRecord(row.data());
      const RowBlobsScope row_blobs(result, row.data());
      for (std::size_t c = 0; c < targets.size() && c < columns.size(); ++c) {
        copier.Copy(*columns[c], in.data(), targets[c]->FResultNum, row.data());
      }
      SetResultRowHash(row.data());
      // A UNION's append leaves the cursor where it is: the next row's search places it anew.
      if (kind == Merge::mtUnionAll) {
        result.AppendRecord(row.data(), /*refresh_filter=*/false);
        continue;
      }
      if (kind == Merge::mtUnion) {
        // Appended unless a row with its hash is there: known from memory while the held hashes answer.
        const TMD5Digest hash = TZODAVECursor::GetRecordHash(row.data());
        if (held != nullptr && held->Holds(hash)) continue;
        if (held == nullptr || !held->KnownAbsent(hash)) {
          // The memory ran full during this step: the index answers from here on (its build finds no repeats).
          if (index == nullptr) index = std::make_unique<MergeIndexScope>(result, /*unique=*/true);
          if (result.ExactFind(row.data(), found.data())) continue;
        }
        result.AppendRecord(row.data(), /*refresh_filter=*/false);
        if (held != nullptr) held->Add(hash);
        continue;
      }
      const bool is_there = result.ExactFind(row.data(), found.data());
      switch (kind) {
        case Merge::mtIntersect:
        case Merge::mtIntersectAll: {
          if (!is_there) break;
          // INTERSECT marks the one row of that hash once; INTERSECT ALL the first row of the hash not yet marked.
          // The search may stand on any row of the hash: the walk starts from the first one.
          const TMD5Digest hash = TZODAVECursor::GetRecordHash(row.data());
          auto same_hash = [&] { return SameMD5Digest(TZODAVECursor::GetRecordHash(found.data()), hash); };
          bool on_row = true;
          if (kind == Merge::mtIntersectAll && MarkIsSet(result, mark, found.data())) {
            while (result.GetPriorRecord(found.data()) == 0 && same_hash()) {
            }
            on_row = result.GetNextRecord(found.data()) == 0 && same_hash();
            while (on_row && MarkIsSet(result, mark, found.data())) {
              on_row = result.GetNextRecord(found.data()) == 0 && same_hash();
            }
          }
          if (!on_row || MarkIsSet(result, mark, found.data())) break;
          result.CheckError(result.GetCurrentRecord(found.data(), /*lock_it=*/true));
          result.PutField(mark, found.data(), reinterpret_cast<const uint8_t*>(&kMarkSet));
          result.ModifyRecord(found.data(), /*unlock_it=*/true);
          break;
        }
        default:  // EXCEPT and EXCEPT ALL: one row of the result goes per row found.
          if (is_there) result.DeleteRecord(found.data());
          break;
      }
    }
    if (Intersects(kind)) {
      const bool next_intersects =
          i + 1 < FMergeQueries.Count() && Intersects(ListItem<TZODAVEQueryManager>(FMergeQueries, i + 1).MergeType());
      // Rows no merged row found go; the marks of the others are cleared for the next INTERSECT.
      result.SetIndexPos(kPhysicalIndexPos);
      result.SetToBegin();
      while (result.GetNextRecord(found.data()) == 0) {
        if (TZODAVECursor::GetRecordStatus(found.data()) != 0) continue;
        if (!MarkIsSet(result, mark, found.data())) {
          result.DeleteRecord(found.data());
        } else if (next_intersects) {
          result.CheckError(result.GetCurrentRecord(found.data(), /*lock_it=*/true));
          result.PutField(mark, found.data(), nullptr);
          result.ModifyRecord(found.data(), /*unlock_it=*/true);
        }
      }
    }
    index.reset();
    result.SetIndexPos(kPrimaryIndex);
    // Other steps delete rows or add repeats: the held hashes no longer tell what the result holds.
    if (kind != Merge::mtUnion) held.reset();
  }
  TrimToTopRows();
}

}  // namespace orvelle::db
