#include "export/format_column_value.h"

#include "export/control_sources.h"
#include "export/custom_source.h"
#include "export/tabula_columns.h"
#include "export/tabula_formats.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/fields/bcd_fields.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/streams.h"

namespace orvelle::tabula {

namespace {

using namespace data;

const std::string& ColumnFormat(const TTabulaColumn& column, const std::string& pattern) {
  return column.Format.empty() ? pattern : column.Format;
}

bool IsBinaryType(TFieldType t) {
  switch (t) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftArray: case ftOraBlob: case ftOraClob:
      return true;
    default:
      return false;
  }
}

// A number formatted by `pattern`: through the column's parsed pattern when there are parsed patterns.
template <class Number>
std::string FormatNumber(const std::string& pattern, Number value, const rtl::FormatSettings& s,
                         ColumnPatterns* patterns, int column_index) {
  if (patterns != nullptr) return patterns->For(column_index, pattern).Format(value, s);
  return rtl::FormatFloat(pattern, value, s);
}

// A date-time formatted by `pattern`: through the column's parsed pattern when there are parsed patterns.
std::string FormatStamp(const std::string& pattern, rtl::TDateTime value, const rtl::FormatSettings& s,
                        ColumnPatterns* patterns, int column_index) {
  if (patterns != nullptr) return patterns->DateTimeFor(column_index, pattern).Format(value, s);
  return rtl::FormatDateTime(pattern, value, s);
}

// The text of a non-null field whose value `v` (the field's Value()) was read already: the common types are
// formatted from it, so each cell reads its field once more at most.
std::string FieldText(const TField& field, const rtl::Variant& v, const TTabulaColumn& column,
                      const TTabulaFormats& f, const rtl::FormatSettings& s, ColumnPatterns* patterns,
                      int column_index) {
  switch (field.DataType()) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      return v.AsString();
    case ftMemo: case ftFmtMemo: case ftWideMemo:
      return field.AsString();
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
    case ftLargeint:
      // FormatLargeInt is the int64 form of FormatFloat, exact at every width.
      return FormatNumber(ColumnFormat(column, f.IntegerFormat()), v.AsInt64(), s, patterns, column_index);
    case ftBoolean:
      return v.AsBoolean() ? f.BooleanTrue() : f.BooleanFalse();
    case ftFloat:
      return FormatNumber(ColumnFormat(column, f.FloatFormat()), v.AsDouble(), s, patterns, column_index);
    case ftCurrency:
      return FormatNumber(ColumnFormat(column, f.CurrencyFormat()), v.AsDouble(), s, patterns, column_index);
    case ftBCD: case ftFMTBcd: {
      const auto* bcd = dynamic_cast<const TBCDField*>(&field);
      if (bcd != nullptr && bcd->Currency()) {
        return rtl::FormatCurr(ColumnFormat(column, f.CurrencyFormat()), field.AsCurrency(), s);
      }
      return rtl::FormatFloat(ColumnFormat(column, f.FloatFormat()), field.AsFloat(), s);
    }
    case ftDate:
      return FormatStamp(ColumnFormat(column, f.DateFormat()), v.AsDateTime(), s, patterns, column_index);
    case ftTime:
      return FormatStamp(ColumnFormat(column, f.TimeFormat()), v.AsDateTime(), s, patterns, column_index);
    case ftDateTime: case ftTimeStamp:
      return FormatStamp(ColumnFormat(column, f.DateTimeFormat()), v.AsDateTime(), s, patterns, column_index);
    default:
      return PlainValueText(field);
  }
}

void TextByColType(const std::string& raw, const TTabulaColumn& column, const TTabulaFormats& f,
                   rtl::Variant& value, std::string& text) {
  text = raw;
  value = rtl::Variant();
  const bool keep = f.KeepOriginalFormat();
  const rtl::FormatSettings& s = f.Settings();
  try {
    switch (column.ColType) {
      case ectInteger: {
        const std::int32_t v = rtl::StrToIntDef(raw, 0);
        value = v;
        if (!keep) text = rtl::FormatFloat(ColumnFormat(column, f.IntegerFormat()), v, s);
        break;
      }
      case ectBigint: {
        const std::int64_t v = rtl::StrToInt64Def(raw, 0);
        value = static_cast<long long>(v);
        if (!keep) text = FormatLargeInt(ColumnFormat(column, f.IntegerFormat()), v, s);
        break;
      }
      case ectFloat: case ectNumeric: case ectCurrency: {
        const double v = rtl::StrToFloat(raw);
        value = v;
        const std::string& pattern = column.ColType == ectCurrency ? f.CurrencyFormat() : f.FloatFormat();
        if (!keep) text = rtl::FormatFloat(ColumnFormat(column, pattern), v, s);
        break;
      }
      case ectDate: case ectTime: case ectDateTime: {
        const rtl::TDateTime v = rtl::StrToDateTime(raw);
        value = rtl::Variant::FromDateTime(v);
        const std::string& pattern = column.ColType == ectDate   ? f.DateFormat()
                                     : column.ColType == ectTime ? f.TimeFormat()
                                                                 : f.DateTimeFormat();
        if (!keep) text = rtl::FormatDateTime(ColumnFormat(column, pattern), v, s);
        break;
      }
      case ectString:
        value = raw;
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    value = rtl::Variant();
    text = raw;
  }
}

}  // namespace

std::string PlainValueText(const TField& field) {
  if (IsBinaryType(field.DataType())) {
    try {
      if (field.IsBlob()) {
        TDataSet* ds = field.DataSet();
        if (ds != nullptr) {
          auto stream = ds->CreateBlobStream(const_cast<TField&>(field), bmRead);
          stream->SetPosition(0);
          return rtl::Base64Encode(stream->ReadBytes(stream->Size()));
        }
      } else if ((field.DataType() == ftBytes || field.DataType() == ftVarBytes) && !field.IsNull()) {
        return rtl::Base64Encode(field.AsBytes());
      }
    } catch (const std::exception&) {
      // Not readable as a stream: the plain text below.
    }
  }
  return field.AsString();
}

void FormatColumnValue(const TTabulaSourceRefs& refs, rtl::Variant& value, std::string& text, int skip_count,
                       int record_counter, int column_index, const TTabulaFormats& formats,
                       const TTabulaColumns& columns) {
  FormatColumnValue(refs, value, text, skip_count, record_counter, column_index, formats, columns,
                    formats.Settings());
}

const rtl::FloatPattern& ColumnPatterns::For(int column_index, const std::string& pattern) {
  const auto index = static_cast<std::size_t>(column_index);
  if (index >= patterns_.size()) patterns_.resize(index + 1);
  std::optional<rtl::FloatPattern>& slot = patterns_[index];
  if (!slot || slot->Pattern() != pattern) slot.emplace(pattern);
  return *slot;
}

const rtl::DateTimePattern& ColumnPatterns::DateTimeFor(int column_index, const std::string& pattern) {
  const auto index = static_cast<std::size_t>(column_index);
  if (index >= date_time_patterns_.size()) date_time_patterns_.resize(index + 1);
  std::optional<rtl::DateTimePattern>& slot = date_time_patterns_[index];
  if (!slot || slot->Pattern() != pattern) slot.emplace(pattern);
  return *slot;
}

void FormatColumnValue(const TTabulaSourceRefs& refs, rtl::Variant& value, std::string& text, int skip_count,
                       int record_counter, int column_index, const TTabulaFormats& formats,
                       const TTabulaColumns& columns, const rtl::FormatSettings& settings,
                       ColumnPatterns* patterns) {
  const TTabulaColumn& column = columns.GetColumn(column_index);
  if (const TField* field_ptr = SourceColumnField(refs, column.Number); field_ptr != nullptr) {
    const TField& field = *field_ptr;
    value = field.Value();
    if (value.IsNull()) {
      text = formats.NULLString();
      return;
    }
    if (formats.KeepOriginalFormat()) {
      text = PlainValueText(field);
      return;
    }
    text = FieldText(field, value, column, formats, settings, patterns, column_index);
    return;
  }
  TextByColType(SourceColumnText(refs, column.Number, skip_count, record_counter), column, formats, value, text);
}

}  // namespace orvelle::tabula
