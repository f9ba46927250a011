// FormatColumnValue: the text and the typed value of one column of the current record, by the column's type and
// pattern and the exporter's formats.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/tabula_source.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/variant.h"

namespace orvelle::data {
class TField;
}

namespace orvelle::tabula {

class TTabulaFormats;
class TTabulaColumns;

// The number and date-time patterns of one export's columns, each parsed once: a cell is formatted by its column's
// parsed pattern as long as the pattern text is the one it was parsed from (a handler may change a format during the
// export; the next cell then parses the new text). Used by the thread that runs the export.
class ColumnPatterns {
 public:
  // Forgets every parsed pattern (at the start of an export).
  void Clear() {
    patterns_.clear();
    date_time_patterns_.clear();
  }
  // The parsed form of the number pattern `pattern` for column `column_index`. REQUIRES: column_index >= 0.
  const rtl::FloatPattern& For(int column_index, const std::string& pattern);
  // The parsed form of the date-time pattern `pattern` for column `column_index`. REQUIRES: column_index >= 0.
  const rtl::DateTimePattern& DateTimeFor(int column_index, const std::string& pattern);

 private:
  std::vector<std::optional<rtl::FloatPattern>> patterns_;               // By column index; none until needed.
  std::vector<std::optional<rtl::DateTimePattern>> date_time_patterns_;  // The same.
};

// Computes `text` and `value` of column `column_index` of `columns` for the current record of `refs`.
// Dataset and DB grid (the field of the grid's column): a null field gives formats.NULLString();
// KeepOriginalFormat gives PlainValueText; otherwise the field's type picks the pattern (the column's own Format
// when set) and the formats' separators apply. A formatting failure of a field propagates. List view (item
// skip_count + record_counter), string grid (the current row) and custom source: the text is parsed by the
// column's type with the process-wide settings and formatted again; a text that is not of the type keeps its raw
// form (integers fall back to 0).
// REQUIRES: 0 <= column_index < columns.Count().
void FormatColumnValue(const TTabulaSourceRefs& refs, rtl::Variant& value, std::string& text, int skip_count,
                       int record_counter, int column_index, const TTabulaFormats& formats,
                       const TTabulaColumns& columns);
// The same with formats.Settings() taken once by the caller, and, when `patterns` is given, the number and date-time
// patterns of dataset fields parsed once per column.
// REQUIRES: `settings` is formats.Settings() as it stands now.
void FormatColumnValue(const TTabulaSourceRefs& refs, rtl::Variant& value, std::string& text, int skip_count,
                       int record_counter, int column_index, const TTabulaFormats& formats,
                       const TTabulaColumns& columns, const rtl::FormatSettings& settings,
                       ColumnPatterns* patterns = nullptr);

// The field's value as plain text (process-wide settings); byte-array and BLOB fields as one line of Base64.
std::string PlainValueText(const data::TField& field);

}  // namespace orvelle::tabula
