// TTabulaColumns: the columns of one export, filled at its start from the exporter's source and settings, and
// TTabulaColumn, one column (source position, name, caption, type, pattern, width, alignment, length, flags).
//
// The exporter publishes its settings to the collection through TTabula::PublishSettings: each exporter class
// fills in the settings it has; a setting no class publishes keeps the empty value of TTabulaOwnerSettings (no
// list, no event, 0 or false; CaptionRow -1).
//
// Settings lists are name=value lists; a column is "listed" when the list has an entry whose name equals the
// column's name without case (the first such entry counts).
//
// Thread safety: used by the thread that runs the export.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/tabula_source.h"
#include "export/tabula_types.h"
#include "platform/data/field_type.h"
#include "platform/rtl/variant.h"

namespace orvelle::rtl {
class StringList;
}

namespace orvelle::tabula {

class TTabulaFormats;
class TTabulaColumns;
class TqeCustomColumn;

// The settings an exporter publishes to its columns (all borrowed).
struct TTabulaOwnerSettings {
  const rtl::StringList* ExportedFields = nullptr;
  TTabulaSourceRefs Source;  // ExportSource, DataSet, CustomSource, ListView, DBGrid, StringGrid
  bool OnlyVisibleFields = false;
  const TTabulaFormats* Formats = nullptr;
  bool AutoCalcStrType = false;
  const rtl::StringList* UserFormats = nullptr;
  const rtl::StringList* ColumnsWidth = nullptr;
  const rtl::StringList* Captions = nullptr;
  const rtl::StringList* ColumnsAlign = nullptr;
  int SkipRecCount = 0;
  int ExportRecCount = 0;
  const rtl::StringList* ColumnsLength = nullptr;
  int CaptionRow = -1;
  bool AutoCalcColWidth = false;
  TExportedRecordEvent OnFetchedRecord;
};

class TTabulaColumn {
 public:
  explicit TTabulaColumn(TTabulaColumns* columns) : columns_(columns) {}
  TTabulaColumn(const TTabulaColumn&) = delete;
  TTabulaColumn& operator=(const TTabulaColumn&) = delete;

  TTabulaColumns* Columns() const { return columns_; }

  int Number = 0;                            // Position in the source (field, list-view, grid or custom column).
  TTabulaColType ColType = ectInteger;
  data::TFieldType FieldType = data::ftUnknown;  // Dataset and DB-grid sources only.
  std::string Name;                          // Name by which the settings lists address the column.
  std::string Caption;
  int Width = 0;                             // In characters.
  TTabulaColAlign ColAlign = ecaLeft;
  std::string Format;                        // The column's own pattern.
  std::string SQLType;
  int Length = 0;                            // Text length of a string column.
  int Tag = 0;
  bool AllowFormat = false;
  bool IsNumeric = false;
  bool IsString = false;
  bool IsBlob = false;
  bool IsMemo = false;
  bool IsVisible = false;
  bool IsExported = false;                   // Free for exporters.
  bool HasFixedWidth = false;                // The width came from ColumnsWidth.
  int NumPrecision = 0;                      // Fixed-point fields.
  int NumSize = 0;

  // The owner formats' pattern of the column's type ("" unless AllowFormat or without formats).
  std::string GetDefaultFormat() const;
  void SetDefaultFormat() { Format = GetDefaultFormat(); }
  bool IsDefaultFormat() const;

 private:
  TTabulaColumns* columns_;  // Borrowed: the owning collection.
};

class TTabulaColumns {
 public:
  // `holder` is the exporter whose settings, normaliser and events the collection uses (borrowed).
  explicit TTabulaColumns(TTabula* holder) : holder_(holder) {}
  TTabulaColumns(const TTabulaColumns&) = delete;
  TTabulaColumns& operator=(const TTabulaColumns&) = delete;

  TTabula* Holder() const { return holder_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TTabulaColumn& Add();
  // REQUIRES: 0 <= index < Count() (raises EListError otherwise).
  TTabulaColumn& GetColumn(int index) const;
  TTabulaColumn& operator[](int index) const { return GetColumn(index); }
  void Clear() { items_.clear(); }

  // Reads the owner settings and appends the source's columns (the exporter empties the collection first). Raises
  // the dataset's "Das Feld '%s' wurde nicht gefunden" for an ExportedFields name the dataset lacks.
  void Fill(bool include_blobs);
  // Widens the columns to their captions (with `allow_captions`) and to the longest value of the records to export.
  void AutoCalcColWidth(bool allow_captions);

  // Index of the first column named `name` (without case), -1 when none.
  int IndexOfName(std::string_view name) const;
  void EmptyTags();
  bool ContainsBLOB() const;
  bool ContainsMEMO() const;
  // Dataset and DB-grid sources: whether the field of column `index` is null in the current record; false for
  // other sources.
  bool GetColumnIsNull(int index) const;
  // Dataset and DB-grid sources: the field's value in the current record; an empty text for other sources.
  rtl::Variant GetColumnData(int index) const;

  // The settings read by the last Fill.
  const TTabulaOwnerSettings& OwnerSettings() const { return owner_; }

 private:
  // The source column that candidate `index` of Fill selects (the index-th ExportedFields entry, or the index-th
  // source column without entries); -1 for none. Raises the dataset's error for a field name it lacks.
  int SourceColumnNumber(int index, bool include_blobs) const;
  // The attributes of a new column, in this order (the later rules read the earlier results).
  void SetAttributes(TTabulaColumn& column, int entry_index);
  void SetName(TTabulaColumn& column, const data::TField* field, const TqeCustomColumn* custom,
               int entry_index) const;
  void SetType(TTabulaColumn& column, const data::TField* field, const TqeCustomColumn* custom) const;
  void SetCaption(TTabulaColumn& column, const data::TField* field, const TqeCustomColumn* custom) const;
  void SetWidth(TTabulaColumn& column, const data::TField* field, const TqeCustomColumn* custom) const;
  void SetPattern(TTabulaColumn& column) const;
  void SetAlignment(TTabulaColumn& column) const;
  void SetLength(TTabulaColumn& column, const data::TField* field, const TqeCustomColumn* custom) const;
  void SetFlags(TTabulaColumn& column, const data::TField* field) const;

  TTabula* holder_;                                     // Borrowed: the exporter.
  std::vector<std::unique_ptr<TTabulaColumn>> items_;   // The columns in order.
  TTabulaOwnerSettings owner_;                          // Copies of the owner's settings, refreshed by Fill.
  int record_counter_ = 0;                              // Records measured by AutoCalcColWidth.
};

// The column type of a dataset field (null: ectUnknown).
TTabulaColType FieldColType(const data::TField* field);
// Width in characters of a numeric field of `data_size` bytes shown with `pattern`.
int NumericColumnWidth(int data_size, std::string_view pattern);
std::string FieldSQLType(const data::TField& field);
std::string ColumnSQLType(const TTabulaColumn& column);

}  // namespace orvelle::tabula
