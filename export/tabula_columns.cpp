/*
 * Builds the column list of an export from its source and the settings the exporter publishes, and
 * measures column widths. Fill takes a fresh copy of the settings, picks source positions through
 * SourceColumnNumber, then has SetAttributes derive name, type, caption, width, pattern and the
 * rest for the new columns. The settings copy in owner_ is shared state: the null and value
 * queries, AutoCalcColWidth and TTabulaColumn::GetDefaultFormat read it later, so they reflect the
 * last Fill. AutoCalcColWidth is a second pass over the records and needs the columns Fill has
 * made. The free functions at the end map field and column types to widths and SQL type names.
 */
#include "export/tabula_columns.h"

#include <algorithm>
#include <cmath>

#include "export/control_sources.h"
#include "export/custom_source.h"
#include "export/format_column_value.h"
#include "export/tabula.h"
#include "export/tabula_formats.h"
#include "export/wide_text.h"
#include "platform/controls/db_grid.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/fields/bcd_fields.h"
#include "platform/rtl/format.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "platform/rtl/yield_pacer.h"

namespace orvelle::tabula {

namespace {

using data::TField;

// Index of the first entry of `list` named `name`, -1 when none or no list.
int ListedIndex(const rtl::StringList* list, std::string_view name) {
  return list == nullptr ? -1 : list->IndexOfName(name);
}

// The name part of a settings entry ("Price" of "Price=Amount"; the whole entry without "=").
std::string NamePart(std::string_view entry) {
  const std::size_t eq = entry.find('=');
  return std::string(eq == std::string_view::npos ? entry : entry.substr(0, eq));
}

// The longest text a list-view, string-grid, DB-grid or custom column gives its string columns.
constexpr int kMaxTextColumnLength = 255;
// Dataset columns are never wider than this many characters unless ColumnsWidth says so.
constexpr int kMaxDatasetColumnWidth = 100;

// A dataset field's width in characters: its display width, for integer and float fields the width their pattern
// needs (with formats), at most kMaxDatasetColumnWidth.
int DatasetFieldWidth(const TField& field, const TTabulaFormats* formats) {
  // The byte-based width replaces the display width for these types only; ftWord or ftAutoInc, for
  // instance, keep the display width. A 4-byte integer with the pattern "#,##0" gets 10 digits
  // plus 3 for grouping, so 13.
  int width = field.DisplayWidth();
  if (formats != nullptr) {
    const data::TFieldType t = field.DataType();
    if (t == data::ftSmallint || t == data::ftInteger || t == data::ftLargeint) {
      width = NumericColumnWidth(field.DataSize(), formats->IntegerFormat());
    } else if (t == data::ftFloat) {
      width = NumericColumnWidth(field.DataSize(), formats->FloatFormat());
    }
  }
  return std::min(width, kMaxDatasetColumnWidth);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TTabulaColumn

std::string TTabulaColumn::GetDefaultFormat() const {
  // AllowFormat is false until SetFlags runs as the last step of SetAttributes, so a call before
  // that yields an empty text. The patterns are read from the collection's settings at call time,
  // not from a copy in the column.
  if (!AllowFormat || columns_ == nullptr) return {};
  const TTabulaFormats* f = columns_->OwnerSettings().Formats;
  if (f == nullptr) return {};
  switch (ColType) {
    case ectInteger:
    case ectBigint: return f->IntegerFormat();
    case ectFloat:
    case ectNumeric: return f->FloatFormat();
    case ectCurrency: return f->CurrencyFormat();
    case ectDate: return f->DateFormat();
    case ectTime: return f->TimeFormat();
    case ectDateTime: return f->DateTimeFormat();
    default: return {};
  }
}

bool TTabulaColumn::IsDefaultFormat() const {
  if (!AllowFormat) return false;
  switch (ColType) {
    case ectInteger: case ectBigint: case ectFloat: case ectNumeric: case ectCurrency:
    case ectDate: case ectTime: case ectDateTime:
      // Compares with the current owner formats, so the answer can change when they are edited
      // after Fill. Without formats the default is empty, and a column with an empty Format counts
      // as default.
      return Format == GetDefaultFormat();
    default: return false;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// TTabulaColumns

TTabulaColumn& TTabulaColumns::Add() {
  // Columns are held by pointer, so the returned reference stays valid when later additions make
  // the vector grow. It ends with Clear or the collection.
  items_.push_back(std::make_unique<TTabulaColumn>(this));
  return *items_.back();
}

TTabulaColumn& TTabulaColumns::GetColumn(int index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return *items_[static_cast<std::size_t>(index)];
}

int TTabulaColumns::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (rtl::AnsiSameText(items_[i]->Name, name)) return static_cast<int>(i);
  }
  return -1;
}

void TTabulaColumns::EmptyTags() {
  for (auto& c : items_) c->Tag = 0;
}

bool TTabulaColumns::ContainsBLOB() const {
  for (const auto& c : items_) {
    if (c->IsBlob) return true;
  }
  return false;
}

bool TTabulaColumns::ContainsMEMO() const {
  for (const auto& c : items_) {
    if (c->IsMemo) return true;
  }
  return false;
}

bool TTabulaColumns::GetColumnIsNull(int index) const {
  // The field is read at the source's current record, so the result follows the cursor. A bad
  // index raises EListError in GetColumn before the source is asked.
  const TField* field = SourceColumnField(owner_.Source, GetColumn(index).Number);
  return field != nullptr && field->IsNull();
}

rtl::Variant TTabulaColumns::GetColumnData(int index) const {
  const TField* field = SourceColumnField(owner_.Source, GetColumn(index).Number);
  return field != nullptr ? field->Value() : rtl::Variant(std::string());
}

void TTabulaColumns::Fill(bool include_blobs) {
  // Starting from empty settings keeps a value of an earlier Fill from surviving when the exporter
  // does not publish it this time.
  owner_ = TTabulaOwnerSettings();
  if (holder_ != nullptr) holder_->PublishSettings(owner_);
  const TTabulaSourceRefs& src = owner_.Source;
  const rtl::StringList* fields = owner_.ExportedFields;
  // An existing but empty list counts as no list, so the source's own columns are taken.
  const bool by_list = fields != nullptr && fields->Count() > 0;

  int candidates = 0;
  if (by_list) {
    candidates = fields->Count();
  } else if (src.kind == esDataSet) {
    candidates = src.dataset != nullptr ? src.dataset->FieldCount() : 0;
  } else if (src.kind == esCustom) {
    candidates = src.custom != nullptr ? src.custom->ColCount() : 0;
  } else {
    candidates = ControlColumnCount(src);
  }

  // The ExportedFields entry that produced each new column (-1 without a list).
  const std::size_t first = items_.size();
  // Runs parallel to the columns added here, not to the whole collection. If two columns existed
  // before, first is 2 and items_[2] belongs to entries[0]. Skipped candidates add to neither,
  // which keeps the two in step.
  std::vector<int> entries;
  for (int i = 0; i < candidates; ++i) {
    const int number = SourceColumnNumber(i, include_blobs);
    if (number == -1) continue;
    Add().Number = number;
    entries.push_back(by_list ? i : -1);
  }
  // Attributes are set only after the positions of all candidates are known. An ExportedFields
  // name the dataset lacks therefore raises before any new column has attributes, while the
  // columns added up to then stay in the collection.
  for (std::size_t i = first; i < items_.size(); ++i) SetAttributes(*items_[i], entries[i - first]);
}

int TTabulaColumns::SourceColumnNumber(int index, bool include_blobs) const {
  const TTabulaSourceRefs& src = owner_.Source;
  const rtl::StringList* fields = owner_.ExportedFields;
  const bool by_list = fields != nullptr && fields->Count() > 0;
  const std::string entry = by_list ? (*fields)[index] : std::string();
  switch (src.kind) {
    case esDataSet: {
      if (src.dataset == nullptr) return -1;
      if (by_list) {
        // A listed field is looked up by the part before "=", and its position in the dataset is
        // returned, so the list order decides the export order. Naming a field overrides
        // include_blobs, but a hidden field is still dropped under OnlyVisibleFields.
        TField& field = src.dataset->FieldByName(NamePart(entry));
        return owner_.OnlyVisibleFields && !field.Visible() ? -1 : field.Index();
      }
      TField& field = src.dataset->Fields()[index];
      // Without a list the candidate index is already the field position, so skipping a field
      // leaves the numbers of the following ones unchanged.
      const bool skip = (!include_blobs && field.IsBlob()) || (owner_.OnlyVisibleFields && !field.Visible());
      return skip ? -1 : index;
    }
    case esCustom:
      if (src.custom == nullptr) return -1;
      // Custom columns are matched by the whole entry; nothing is cut off at "=" as it is for
      // dataset fields.
      return by_list ? src.custom->Columns().IndexOf(entry) : index;
    default:
      return ControlColumnNumber(src, index, by_list ? &entry : nullptr, include_blobs, owner_.OnlyVisibleFields);
  }
}

void TTabulaColumns::SetAttributes(TTabulaColumn& c, int entry_index) {
  const TTabulaSourceRefs& src = owner_.Source;
  TField* field = SourceColumnField(src, c.Number);
  // At most one of field and custom is meant to steer the setters below, which test field first.
  // When both are null the column is described by the control functions for its source.
  TqeCustomColumn* custom =
      (src.kind == esCustom && src.custom != nullptr) ? &src.custom->Columns().GetItem(c.Number) : nullptr;
  // The name comes first because captions, widths, patterns, alignment and lengths are looked up
  // by it. The type must precede pattern, alignment and flags. ColumnSQLType reads Width,
  // NumPrecision and NumSize, so it follows SetWidth and SetType, and SetLength relies on IsString
  // from the line before it.
  SetName(c, field, custom, entry_index);
  SetType(c, field, custom);
  SetCaption(c, field, custom);
  SetWidth(c, field, custom);
  SetPattern(c);
  SetAlignment(c);
  c.SQLType = field != nullptr ? FieldSQLType(*field) : ColumnSQLType(c);
  c.IsString = c.ColType == ectString;
  SetLength(c, field, custom);
  SetFlags(c, field);
}

void TTabulaColumns::SetName(TTabulaColumn& c, const TField* field, const TqeCustomColumn* custom,
                             int entry_index) const {
  if (field != nullptr) {
    c.Name = field->FieldName();
    if (entry_index >= 0) {
      const std::string entry = (*owner_.ExportedFields)[entry_index];
      if (entry.find('=') != std::string::npos) {
        // The alias is taken from the first entry with this name, so "Price=A" followed by
        // "Price=B" names both columns A. An empty alias keeps the field name. Once set, the alias
        // is the key for the other lists: "Price=Amount" needs a ColumnsWidth entry for "Amount".
        const int first = owner_.ExportedFields->IndexOfName(NamePart(entry));
        const std::string alias = first >= 0 ? owner_.ExportedFields->ValueFromIndex(first) : std::string();
        if (!alias.empty()) c.Name = alias;
      }
    }
  } else if (custom != nullptr) {
    c.Name = custom->ColumnName();
  } else {
    c.Name = TextColumnName(owner_.Source, c.Number);
  }
}

void TTabulaColumns::SetType(TTabulaColumn& c, const TField* field, const TqeCustomColumn* custom) const {
  if (field != nullptr) {
    c.ColType = FieldColType(field);
    c.FieldType = field->DataType();
    // Precision and scale are kept only for ectNumeric, where ColumnSQLType can use them. A BCD
    // field flagged as currency has already become ectCurrency and leaves both at 0.
    if (c.ColType == ectNumeric) {
      if (const auto* bcd = dynamic_cast<const data::TBCDField*>(field)) {
        c.NumPrecision = bcd->Precision();
        c.NumSize = bcd->Size();
      }
    }
  } else if (custom != nullptr) {
    c.ColType = custom->ColumnType();
  } else if (owner_.Source.kind == esListView || owner_.Source.kind == esStringGrid) {
    c.ColType = ectString;
    if (owner_.AutoCalcStrType) {
      // Default formats supply the boolean words when the exporter publishes none, so the guess
      // can still recognise "true" and "false".
      const TTabulaFormats fallback;
      const TTabulaFormats& f = owner_.Formats != nullptr ? *owner_.Formats : fallback;
      c.ColType = GuessedTextColumnType(owner_.Source, c.Number, f.BooleanTrue(), f.BooleanFalse());
    }
  }
}

void TTabulaColumns::SetCaption(TTabulaColumn& c, const TField* field, const TqeCustomColumn* custom) const {
  const TTabulaSourceRefs& src = owner_.Source;
  // A listed caption wins over what the source offers, even if its value is empty. After that a DB
  // grid's column title goes before the field's display label.
  if (const int at = ListedIndex(owner_.Captions, c.Name); at >= 0) {
    c.Caption = owner_.Captions->ValueFromIndex(at);
  } else if (src.kind == esDBGrid && src.db_grid != nullptr) {
    c.Caption = src.db_grid->Column(c.Number).TitleCaption();
  } else if (field != nullptr) {
    c.Caption = field->DisplayLabel();
  } else if (custom != nullptr) {
    c.Caption = custom->Caption();
  } else {
    c.Caption = TextColumnCaption(src, c.Number, owner_.CaptionRow);
  }
}

void TTabulaColumns::SetWidth(TTabulaColumn& c, const TField* field, const TqeCustomColumn* custom) const {
  if (owner_.AutoCalcColWidth) return;  // Measured by AutoCalcColWidth.
  if (const int at = ListedIndex(owner_.ColumnsWidth, c.Name); at >= 0) {
    // A listed width that is not a number becomes 0 and still counts as fixed, so AutoCalcColWidth
    // will not widen it unless the AutoCalcColWidth setting is on.
    c.Width = rtl::StrToIntDef(owner_.ColumnsWidth->ValueFromIndex(at), 0);
    c.HasFixedWidth = true;
  } else if (owner_.Source.kind == esDataSet && field != nullptr) {
    c.Width = DatasetFieldWidth(*field, owner_.Formats);
  } else if (custom != nullptr) {
    c.Width = custom->Width();
  } else {
    c.Width = ControlColumnWidth(owner_.Source, c.Number);
  }
}

void TTabulaColumns::SetPattern(TTabulaColumn& c) const {
  // Reads the formats directly, because GetDefaultFormat would return an empty text while
  // AllowFormat is still unset.
  if (const TTabulaFormats* formats = owner_.Formats; formats != nullptr) {
    switch (c.ColType) {
      case ectInteger: case ectBigint: c.Format = formats->IntegerFormat(); break;
      case ectFloat: case ectNumeric: c.Format = formats->FloatFormat(); break;
      case ectCurrency: c.Format = formats->CurrencyFormat(); break;
      case ectDate: c.Format = formats->DateFormat(); break;
      case ectTime: c.Format = formats->TimeFormat(); break;
      case ectDateTime: c.Format = formats->DateTimeFormat(); break;
      default: break;
    }
  }
  // Runs after the type's pattern so that a user format replaces it. It applies to columns of any
  // type, strings included, and also when no formats are published.
  if (const int at = ListedIndex(owner_.UserFormats, c.Name); at >= 0) {
    c.Format = owner_.UserFormats->ValueFromIndex(at);
  }
}

void TTabulaColumns::SetAlignment(TTabulaColumn& c) const {
  // With no list at all the column keeps its initial left alignment, numbers too. The choice by
  // type below needs a list that exists but does not name the column.
  if (owner_.ColumnsAlign == nullptr) return;
  if (const int at = ListedIndex(owner_.ColumnsAlign, c.Name); at >= 0) {
    const std::string v = owner_.ColumnsAlign->ValueFromIndex(at);
    // Only the first letter counts, without case: "center" gives C and "r" gives R. An empty value
    // or another letter means left.
    const char first = v.empty() ? 'L' : static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    c.ColAlign = first == 'C' ? ecaCenter : first == 'R' ? ecaRight : ecaLeft;
    return;
  }
  switch (c.ColType) {
    case ectInteger: case ectBigint: case ectFloat: case ectCurrency: case ectNumeric:
      c.ColAlign = ecaRight;
      break;
    case ectBoolean: c.ColAlign = ecaCenter; break;
    default: c.ColAlign = ecaLeft; break;
  }
}

void TTabulaColumns::SetLength(TTabulaColumn& c, const TField* field, const TqeCustomColumn* custom) const {
  if (!c.IsString) return;
  const TTabulaSource kind = owner_.Source.kind;
  const bool text_source = kind == esListView || kind == esStringGrid;
  // ColumnsLength is used for list views and string grids only. A listed length is taken as given,
  // so 1000 stays 1000, while a value that is not a number falls back to 255.
  if (const int at = ListedIndex(owner_.ColumnsLength, c.Name); text_source && at >= 0) {
    c.Length = rtl::StrToIntDef(owner_.ColumnsLength->ValueFromIndex(at), kMaxTextColumnLength);
  } else if (text_source) {
    c.Length = kMaxTextColumnLength;
  } else if (field != nullptr) {
    // A dataset field keeps its full size, whereas the same field seen through a DB grid is cut to
    // 255.
    c.Length = kind == esDBGrid ? std::min(field->Size(), kMaxTextColumnLength) : field->Size();
  } else if (custom != nullptr) {
    c.Length = std::min(custom->Size(), kMaxTextColumnLength);
  }
}

void TTabulaColumns::SetFlags(TTabulaColumn& c, const TField* field) const {
  // The range test depends on the order in which TTabulaColType declares its values: a type
  // inserted between ectInteger and ectDateTime becomes formattable. ectNumeric is tested
  // separately.
  c.AllowFormat = (c.ColType >= ectInteger && c.ColType <= ectDateTime) || c.ColType == ectNumeric;
  c.IsNumeric = c.ColType == ectInteger || c.ColType == ectBigint || c.ColType == ectFloat ||
                c.ColType == ectCurrency || c.ColType == ectNumeric;
  if (field != nullptr) {
    c.IsBlob = field->IsBlob();
    const data::TFieldType t = field->DataType();
    c.IsMemo = t == data::ftMemo || t == data::ftFmtMemo || t == data::ftOraClob || t == data::ftWideMemo;
    c.IsVisible = field->Visible();
  } else {
    c.IsBlob = false;
    c.IsMemo = false;
    c.IsVisible = true;
  }
}

void TTabulaColumns::AutoCalcColWidth(bool allow_captions) {
  // A width from ColumnsWidth is protected only while the AutoCalcColWidth setting is off; with it
  // on, all columns are measured.
  const auto fixed = [this](const TTabulaColumn& c) { return c.HasFixedWidth && !owner_.AutoCalcColWidth; };
  if (allow_captions) {
    for (auto& c : items_) {
      if (!fixed(*c)) c->Width = std::max(c->Width, static_cast<int>(CharLength(c->Caption)));
    }
  }
  const TTabulaSourceRefs& src = owner_.Source;
  TSourcePosition position = SaveSourcePosition(src);
  // Releases the saved position on all ways out, including the early return for an empty source
  // and an exception from formatting or from the record event.
  struct FreeAtEnd {
    const TTabulaSourceRefs& src;
    TSourcePosition& position;
    ~FreeAtEnd() { FreeSourcePosition(src, position); }
  } free_at_end{src, position};

  SourceFirst(src);
  if (IsExportSourceEmpty(src)) return;
  int skipped = 0;
  // Records the export will skip are passed over first, so their values do not widen a column.
  SourceSkip(src, owner_.SkipRecCount, skipped, nullptr);
  record_counter_ = 0;
  const TTabulaFormats* formats = owner_.Formats;
  TTabulaFormats fallback_formats;
  const TTabulaFormats& f = formats != nullptr ? *formats : fallback_formats;
  rtl::YieldPacer pacer;
  // An ExportRecCount of 0 sets no limit in the second test. With 10, the loop ends once
  // record_counter_ reaches 10, even if the source has more records.
  while (!SourceEof(src, record_counter_, owner_.SkipRecCount, owner_.ExportRecCount) &&
         (owner_.ExportRecCount == 0 || record_counter_ < owner_.ExportRecCount)) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      TTabulaColumn& c = *items_[i];
      if (fixed(c)) continue;
      rtl::Variant value;
      std::string text;
      FormatColumnValue(src, value, text, owner_.SkipRecCount, record_counter_, static_cast<int>(i), f, *this);
      // The length is taken after the exporter's normaliser has run, so characters it adds or
      // removes are counted. Widths only grow here, starting from the caption or the width set by
      // Fill.
      text = holder_ != nullptr ? holder_->NormalString(text) : text;
      c.Width = std::max(c.Width, static_cast<int>(CharLength(text)));
    }
    SourceNext(src, record_counter_);
    if (owner_.OnFetchedRecord && holder_ != nullptr) owner_.OnFetchedRecord(*holder_, record_counter_);
    pacer.Tick();
  }
  RestoreSourcePosition(src, position);
}

// ---------------------------------------------------------------------------------------------------------------
// Unit routines

TTabulaColType FieldColType(const data::TField* field) {
  if (field == nullptr) return ectUnknown;
  using namespace data;
  switch (field->DataType()) {
    case ftString: case ftMemo: case ftFmtMemo: case ftFixedChar: case ftWideString: case ftOraClob: case ftGuid:
    case ftFixedWideChar: case ftWideMemo:
      return ectString;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte:
      return ectInteger;
    case ftLargeint: case ftLongWord: return ectBigint;
    case ftBoolean: return ectBoolean;
    case ftFloat: return ectFloat;
    case ftCurrency: return ectCurrency;
    case ftBCD: case ftFMTBcd: {
      // The currency flag makes a BCD field ectCurrency, which also gives it the currency pattern
      // in SetPattern. A field of these types that is not a TBCDField counts as ectNumeric.
      const auto* bcd = dynamic_cast<const TBCDField*>(field);
      return bcd != nullptr && bcd->Currency() ? ectCurrency : ectNumeric;
    }
    case ftDate: return ectDate;
    case ftTime: return ectTime;
    case ftDateTime: case ftTimeStamp: return ectDateTime;
    default: return ectUnknown;
  }
}

int NumericColumnWidth(int data_size, std::string_view pattern) {
  // Estimates the decimal digits of data_size bytes: 4 bytes give floor(9.63) + 1 = 10, and 8
  // bytes give 20. A size of 0 or less starts at 0, leaving only what the pattern adds.
  int width = data_size > 0 ? static_cast<int>(std::floor(8.0 * data_size * std::log10(2.0))) + 1 : 0;
  // A comma anywhere in the pattern adds one place per three digits. The loop then counts the
  // point and the characters after it except commas, so 4 bytes with "#,##0.00" give 10 + 3 + 3 =
  // 16.
  if (pattern.find(',') != std::string_view::npos) width += width / 3;
  bool decimals = false;
  for (char ch : pattern) {
    if (ch == '.') {
      ++width;
      decimals = true;
    } else if (decimals && ch != ',') {
      ++width;
    }
  }
  return width;
}

std::string FieldSQLType(const data::TField& field) {
  using namespace data;
  // Goes by the dataset type, not by ColType, so the two can differ: an ftBCD field is DOUBLE
  // PRECISION here, while ColumnSQLType writes an ectNumeric column as NUMERIC.
  switch (field.DataType()) {
    case ftString: case ftWideString: return rtl::Format("CHAR(%d)", field.Size());
    case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftLargeint: return "INTEGER";
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: return "DOUBLE PRECISION";
    case ftDate: case ftTime: case ftDateTime: return "DATE";
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftOraBlob: return "BLOB";
    case ftOraClob: return "CLOB";
    default: return "UNKNOWN";
  }
}

std::string ColumnSQLType(const TTabulaColumn& column) {
  switch (column.ColType) {
    case ectInteger: case ectBigint: case ectBoolean: return "INTEGER";
    case ectFloat: case ectCurrency: return "DOUBLE PRECISION";
    case ectDate: case ectTime: case ectDateTime: return "DATE";
    // Uses the width in characters, as there is no field size to rely on; SetWidth must have run
    // before.
    case ectString: return rtl::Format("CHAR(%d)", column.Width);
    case ectNumeric: return rtl::Format("NUMERIC(%d,%d)", column.NumPrecision, column.NumSize);
    case ectUnknown: return {};
  }
  return {};
}

}  // namespace orvelle::tabula
