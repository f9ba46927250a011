#include "export/format_column_value.h"

#include <cstring>
#include <string_view>
#include <typeinfo>

#include "export/control_sources.h"
#include "export/custom_source.h"
#include "export/tabula_columns.h"
#include "export/tabula_formats.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/fields/bcd_fields.h"
#include "platform/data/fields/string_fields.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/scratch_bytes.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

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

// A number formatted by `pattern`, appended to `out`: through the column's parsed pattern when there are parsed
// patterns.
template <class Number>
void AppendNumber(std::string& out, const std::string& pattern, Number value, const rtl::FormatSettings& s,
                  ColumnPatterns* patterns, int column_index) {
  if (patterns != nullptr) {
    patterns->For(column_index, pattern).AppendTo(out, value, s);
    return;
  }
  out += rtl::FormatFloat(pattern, value, s);
}

// A date-time formatted by `pattern`, appended to `out`: through the column's parsed pattern when there are parsed
// patterns.
void AppendStamp(std::string& out, const std::string& pattern, rtl::TDateTime value, const rtl::FormatSettings& s,
                 ColumnPatterns* patterns, int column_index) {
  if (patterns != nullptr) {
    patterns->DateTimeFor(column_index, pattern).AppendTo(out, value, s);
    return;
  }
  out += rtl::FormatDateTime(pattern, value, s);
}

// Writes into `text` the text of a non-null field whose value `v` (the field's Value()) was read already: the
// common types are formatted from it, so each cell reads its field once more at most. `text` keeps its room.
void FieldText(const TField& field, const rtl::Variant& v, const TTabulaColumn& column, const TTabulaFormats& f,
               const rtl::FormatSettings& s, ColumnPatterns* patterns, int column_index, std::string& text) {
  text.clear();
  switch (field.DataType()) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      text = v.AsString();
      return;
    case ftMemo: case ftFmtMemo: case ftWideMemo:
      text = field.AsString();
      return;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
    case ftLargeint:
      // FormatLargeInt is the int64 form of FormatFloat, exact at every width.
      AppendNumber(text, ColumnFormat(column, f.IntegerFormat()), v.AsInt64(), s, patterns, column_index);
      return;
    case ftBoolean:
      text = v.AsBoolean() ? f.BooleanTrue() : f.BooleanFalse();
      return;
    case ftFloat:
      AppendNumber(text, ColumnFormat(column, f.FloatFormat()), v.AsDouble(), s, patterns, column_index);
      return;
    case ftCurrency:
      AppendNumber(text, ColumnFormat(column, f.CurrencyFormat()), v.AsDouble(), s, patterns, column_index);
      return;
    case ftBCD: case ftFMTBcd: {
      const auto* bcd = dynamic_cast<const TBCDField*>(&field);
      if (bcd != nullptr && bcd->Currency()) {
        text = rtl::FormatCurr(ColumnFormat(column, f.CurrencyFormat()), field.AsCurrency(), s);
      } else {
        text = rtl::FormatFloat(ColumnFormat(column, f.FloatFormat()), field.AsFloat(), s);
      }
      return;
    }
    case ftDate:
      AppendStamp(text, ColumnFormat(column, f.DateFormat()), v.AsDateTime(), s, patterns, column_index);
      return;
    case ftTime:
      AppendStamp(text, ColumnFormat(column, f.TimeFormat()), v.AsDateTime(), s, patterns, column_index);
      return;
    case ftDateTime: case ftTimeStamp:
      AppendStamp(text, ColumnFormat(column, f.DateTimeFormat()), v.AsDateTime(), s, patterns, column_index);
      return;
    default:
      text = PlainValueText(field);
      return;
  }
}

// The room of a plain string field's value read into a buffer on the stack; longer fields take the heap.
constexpr std::size_t kStackTextRoom = 256;

// Reads a field of exactly the plain string class (TStringField, not a class derived from it) straight into
// `value` and `text`, as its Value() and AsString() would give them: the bytes before the first zero of its native
// value, blanks and control bytes at the end cut for fixed-length text; a null field gives the null variant and
// `null_text`. The field's bytes are read once and neither text allocates once it has room. False, with nothing
// read, for a field of any other class.
bool ReadPlainString(const TField& field, const std::string& null_text, rtl::Variant& value, std::string& text) {
  // The class is told by the address of its type information, not by comparing names: a class whose information
  // is not the one object of this program only goes the general way.
  if (&typeid(field) != &typeid(TStringField)) return false;
  const auto& string_field = static_cast<const TStringField&>(field);
  const auto size = static_cast<std::size_t>(string_field.DataSize());
  rtl::ScratchBytes<char, kStackTextRoom> room(size + 1);
  char* buffer = room.data();
  std::memset(buffer, 0, size + 1);
  if (!field.GetData(buffer)) {
    value = rtl::Variant::Null();
    text = null_text;
    return true;
  }
  std::string_view bytes(buffer, std::strlen(buffer));
  if (string_field.FixedChar()) bytes = rtl::TrimRightView(bytes);
  value.SetString(bytes);
  text.assign(bytes);
  return true;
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
    if (!formats.KeepOriginalFormat() && ReadPlainString(field, formats.NULLString(), value, text)) return;
    value = field.Value();
    if (value.IsNull()) {
      text = formats.NULLString();
      return;
    }
    if (formats.KeepOriginalFormat()) {
      text = PlainValueText(field);
      return;
    }
    FieldText(field, value, column, formats, settings, patterns, column_index, text);
    return;
  }
  TextByColType(SourceColumnText(refs, column.Number, skip_count, record_counter), column, formats, value, text);
}

}  // namespace orvelle::tabula
