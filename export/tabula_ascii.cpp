/*
 * Turns the records of a data source into CSV, fixed-width, DIF or SYLK text, with a switch on the
 * export type at each step. BeginExport comes first: it fixes the separator and quote texts that
 * the cell code relies on, then writes the opening lines. Caption and data rows follow, and
 * EndExport writes the closing lines. A data row takes one of two routes: an object of exactly
 * this class appends its cells straight into one buffer, while a derived class goes through the
 * base row code and the string-returning methods. Both routes have to yield the same bytes, so a
 * format change belongs in both.
 */
#include "export/tabula_ascii.h"

#include <algorithm>
#include <charconv>
#include <typeinfo>

#include "export/tabula_ini_file.h"
#include "export/wide_text.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

namespace orvelle::tabula {

namespace {

constexpr std::string_view kAscii = "ASCII";
constexpr std::string_view kCrLf = "\r\n";

// Reads a WIDTH or ALIGN section: the values of the keys line0, line1, ... when the section has them, else its
// entries as written (hand-made sections with column names as keys).
void ReadNameValueSection(TQIniFile& ini, std::string_view section, rtl::StringList& list) {
  // The first read only serves to count the entries, which bounds the line keys to try. A section
  // with the two keys Name and Price gives 2, so line0 and line1 are looked up; neither exists,
  // the list stays empty, and the last step reads the entries as they stand.
  list.Clear();
  ini.ReadSectionValues(section, list);
  if (list.Count() == 0) return;
  const int count = list.Count();
  list.Clear();
  for (int n = 0; n < count; ++n) {
    const std::string value = ini.ReadString(section, "line" + std::to_string(n), "");
    if (!value.empty()) list.Add(value);
  }
  if (list.Count() == 0) ini.ReadSectionValues(section, list);
}

void WriteLines(TQIniFile& ini, std::string_view section, const rtl::StringList& list) {
  // Erasing first matters when the list has become shorter: leftover keys such as line5 would
  // otherwise still be counted and read by ReadNameValueSection.
  ini.EraseSection(section);
  for (int i = 0; i < list.Count(); ++i) ini.WriteString(section, "line" + std::to_string(i), list[i]);
}

// The sign test comes before the cast, since a negative count would turn into a huge size_t.
std::string Spaces(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

// A DIF string value: between double quotes, every double quote inside doubled.
std::string DifString(std::string_view text) { return WideTextQuote(text, U'"'); }

// The string tuple of a DIF cell: "1,0", then the quoted value on a line of its own.
std::string DifStringTuple(std::string_view text) { return "1,0\r\n" + DifString(text) + "\r\n"; }

// What a DIF cell of column type `type` holding `value` is written as. Texts, booleans (the formats' true and
// false texts) and empty cells (a null value with the default null text) are string tuples; any other cell is a
// numeric tuple whose number is the formatted value, with the value indicator V.
std::string DifCell(std::string_view value, TTabulaColType type) {
  if (type == ectString || type == ectBoolean || value.empty()) return DifStringTuple(value);
  return "0," + std::string(value) + "\r\nV\r\n";
}

// The text of a SYLK K"..." value: every ";" doubled (a single one ends the field) and every line break (CR LF,
// CR or LF) written as ESC, blank, ":", which ends no record.
std::string SylkText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == ';') {
      out += ";;";
    } else if (ch == '\r' || ch == '\n') {
      // The hex escape ends at the blank, which is no hex digit, so the text is three characters:
      // ESC, blank, colon.
      out += "\x1B :";
      // Steps over the LF of a CR LF pair so that the pair yields one break: "a", CR, LF, "b"
      // becomes "a", ESC, " :", "b".
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += ch;
    }
  }
  return out;
}

// One SYLK cell record: C;X<column>;Y<row>;K"<text>".
std::string SylkCell(int x, int y, std::string_view text) {
  return "C;X" + std::to_string(x) + ";Y" + std::to_string(y) + ";K\"" + SylkText(text) + "\"\r\n";
}

// SylkText appended to `out`.
void AppendSylkText(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == ';') {
      out += ";;";
    } else if (ch == '\r' || ch == '\n') {
      out += "\x1B :";
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += ch;
    }
  }
}

void AppendDecimal(std::string& out, int value) {
  // Sixteen characters hold any 32-bit int, whose longest form is 11 with the sign, so the
  // conversion cannot run out of room and its error code is ignored.
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  (void)ec;
  out.append(digits, end);
}

// Aligned(text, align, width) appended to `out`, where `length` is CharLength(text).
void AppendAligned(std::string& out, std::string_view text, std::size_t length, TTabulaColAlign align, int width) {
  // A width of zero or less gives an empty cell, and the cast below never sees a negative number.
  if (width <= 0) return;
  const auto count = static_cast<std::size_t>(width);
  if (length >= count) {
    std::size_t pos = 0;
    // Cuts by whole characters: pos moves from one character start to the next, so a multi-byte
    // UTF-8 character is never split.
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) pos = rtl::NextChar(text, pos);
    out.append(text.substr(0, pos));
    return;
  }
  const std::size_t surplus = count - length;
  // When the blanks cannot be halved evenly, the odd one goes to the right: "abc" centred in 6 has
  // a surplus of 3, so 1 blank goes before and 2 after.
  const std::size_t left = align == ecaCenter ? surplus / 2 : align == ecaRight ? surplus : 0;
  out.append(left, ' ');
  out.append(text);
  out.append(surplus - left, ' ');
}

std::string Aligned(std::string_view text, TTabulaColAlign align, int width) {
  switch (align) {
    case ecaCenter: return PadC(text, U' ', width);
    case ecaRight: return PadL(text, U' ', width);
    case ecaLeft: break;
  }
  return PadR(text, U' ', width);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TQASCIIWriter

TQASCIIWriter::TQASCIIWriter(TTabulaASCII* owner, rtl::Stream* stream) : TTabulaWriter(owner, stream), ascii_(owner) {}

void TQASCIIWriter::WriteBuffer(std::string_view text) {
  if (ascii_ == nullptr || Stream() == nullptr || text.empty()) return;
  // The type is asked of the exporter at each write and not stored here. DIF and SYLK name their
  // encoding themselves and so bypass the CharsetType setting; the other types leave the choice to
  // the base writer.
  switch (ascii_->ExportType()) {
    case etDIF: WriteIn(text, ectLocalOEM); return;
    case etSYLK: WriteIn(text, ectLocalANSI); return;
    default: TTabulaWriter::WriteBuffer(text); return;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// TTabulaASCII

TTabulaASCII::TTabulaASCII(rtl::Component* owner) : TTabulaFormatText(owner), csv_comma_(DefaultListSeparator()) {}

void TTabulaASCII::SetExportType(TTabulaASCIIType value) {
  if (value == export_type_) return;
  export_type_ = value;
  if (value == etTXT) SetAutoCalcColWidth(true);
}

void TTabulaASCII::PublishSettings(TTabulaOwnerSettings& s) const {
  TTabulaFormatText::PublishSettings(s);
  // The settings take non-const pointers to the exporter's own lists, which a const method cannot
  // hand out without the cast. They are addresses, not copies, so changes to the lists show
  // through them.
  auto* self = const_cast<TTabulaASCII*>(this);
  s.ColumnsWidth = &self->ColumnsWidth();
  s.ColumnsAlign = &self->ColumnsAlign();
  s.AutoCalcColWidth = AutoCalcColWidth();
  s.OnFetchedRecord = OnFetchedRecord;
}

void TTabulaASCII::Abort() { TTabulaFormatText::Abort(); }

std::unique_ptr<TTabulaWriter> TTabulaASCII::CreateWriter(rtl::Stream& stream) {
  // The writer keeps a bare pointer to this exporter and uses it on each write, so it must not
  // outlive it.
  return std::make_unique<TQASCIIWriter>(this, &stream);
}

void TTabulaASCII::DoFetchedRecord(int rec_no) {
  if (OnFetchedRecord) OnFetchedRecord(*this, rec_no);
}

bool TTabulaASCII::NeedsQuotes(std::string_view text) const {
  // Without a quote character there is nothing to quote with, so even a cell that holds the
  // separator stays bare.
  if (quote_text_.empty()) return false;
  if (quote_bytes_only_) {
    // Testing single bytes is enough here: a one-byte UTF-8 character is ASCII, and such a byte
    // never occurs inside a longer character. The cast keeps bytes above 127 from becoming
    // negative indexes.
    return std::any_of(text.begin(), text.end(),
                       [this](char c) { return quote_bytes_[static_cast<unsigned char>(c)]; });
  }
  // The slower path, for a separator or quote of several bytes, which must be matched as a whole
  // sequence.
  if (text.find_first_of("\r\n") != std::string_view::npos) return true;
  if (!comma_text_.empty() && text.find(comma_text_) != std::string_view::npos) return true;
  return text.find(quote_text_) != std::string_view::npos;
}

// Reads through the source once, writing nothing, to learn the number that the TUPLES item needs.
// The loop does not advance record_counter_ itself but relies on the inherited source calls to do
// so.
bool TTabulaASCII::CountDifTuples() {
  export_state_ = TExportState::stFetching;
  const TTabulaSourceRefs refs = SourceRefs();
  TSourcePosition position = SaveSourcePosition(refs);
  // Frees the saved position on both ways out, the abort return included. On the normal way this
  // happens after RestoreSourcePosition has used it.
  struct FreeAtEnd {
    const TTabulaSourceRefs& refs;
    TSourcePosition& position;
    ~FreeAtEnd() { FreeSourcePosition(refs, position); }
  } free_at_end{refs, position};
  SourceFirst();
  SourceSkip(SkipRecCount());
  // Reset after the skip, so that skipped records do not count.
  record_counter_ = 0;
  while (true) {
    if (EndOfSource()) break;
    // A limit of 0 means no limit. With a limit of 3 and ten records, the loop ends once
    // record_counter_ is 3, and TUPLES gets 3.
    if (ExportRecCount() != 0 && ExportRecCount() <= record_counter_) break;
    if (Aborted() && !CanContinue()) return false;
    SourceNext();
    DoFetchedRecord(record_counter_);
  }
  total_rows_ = record_counter_;
  RestoreSourcePosition(refs, position);
  // The count was only borrowed: SYLK row numbers and the writing pass use the same counter, which
  // must start from zero again.
  record_counter_ = 0;
  return true;
}

void TTabulaASCII::BeginExport() {
  TTabulaFormatText::BeginExport();
  // Converted once per export because each CSV cell uses them. A separator or quote changed during
  // the export does not reach these texts.
  comma_text_ = CharText(csv_comma_);
  quote_text_ = CharText(csv_quote_);
  // Clears the marks of an earlier export, whose separator or quote may have been different.
  quote_bytes_.fill(false);
  // An empty separator still allows the byte table; an empty quote does not, but then NeedsQuotes
  // returns before looking at it.
  quote_bytes_only_ = comma_text_.size() <= 1 && quote_text_.size() == 1;
  if (quote_bytes_only_) {
    for (const char c : {'\r', '\n', quote_text_[0]}) quote_bytes_[static_cast<unsigned char>(c)] = true;
    if (!comma_text_.empty()) quote_bytes_[static_cast<unsigned char>(comma_text_[0])] = true;
  }
  // Automatic widths are kept only for etTXT, the one format here that pads or cuts cells to
  // Width.
  SetAutoCalcColWidth(AutoCalcColWidth() && export_type_ == etTXT);
  TTabulaWriter& w = *GetWriter();
  switch (export_type_) {
    case etTXT:
    case etCSV:
      if (add_bom_) w.WriteBOM();
      for (int i = 0; i < Header().Count(); ++i) w.WriteLn(Header()[i]);
      break;
    case etDIF:
      total_rows_ = 0;
      w.WriteLn("TABLE");
      w.WriteLn("0,1");
      w.WriteLn(DifString(Title()));
      w.WriteLn("VECTORS");
      w.WriteLn("0," + std::to_string(Columns().Count()));
      w.WriteLn("\"\"");
      w.WriteLn("TUPLES");
      // DIF states the number of tuples ahead of the data, so the records are counted before the
      // first is written. With DIFFetching off, total_rows_ is still 0 and that is what goes out.
      if (dif_fetching_ && !CountDifTuples()) return;
      w.WriteLn("0," + std::to_string(total_rows_));
      w.WriteLn("\"\"");
      w.WriteLn("DATA");
      w.WriteLn("0,0");
      w.WriteLn("\"\"");
      break;
    case etSYLK:
      w.WriteLn("ID;PVASCIIEXPORT");
      break;
  }
}

void TTabulaASCII::EndExport() {
  // Without a writer the closing lines are skipped, but the base class still gets to end the
  // export.
  if (TTabulaWriter* w = GetWriter()) {
    switch (export_type_) {
      case etTXT:
      case etCSV:
        for (int i = 0; i < Footer().Count(); ++i) w->WriteLn(Footer()[i]);
        break;
      case etDIF:
        w->WriteLn("-1,0");
        w->WriteLn("EOD");
        break;
      case etSYLK:
        w->WriteLn("E");
        break;
    }
  }
  TTabulaFormatText::EndExport();
}

std::string TTabulaASCII::GetColCaption(int index) {
  std::string caption = TTabulaFormatText::GetColCaption(index);
  const TTabulaColumn& column = Columns()[index];
  const bool last = index == Columns().Count() - 1;
  switch (export_type_) {
    case etTXT: {
      // With trimming off, the caption's own length serves as the width, so Aligned leaves it
      // whole. "Quantity" over a column of width 5 becomes "Quant" with trimming on and keeps its
      // 8 characters with it off.
      const int width = trim_captions_ ? column.Width : static_cast<int>(CharLength(caption));
      std::string out = Aligned(caption, column.ColAlign, width);
      if (txt_spacing_ > 0 && !last) out += Spaces(txt_spacing_);
      return out;
    }
    case etCSV: {
      if (!quote_text_.empty() && (csv_quote_captions_ || NeedsQuotes(caption))) {
        caption = WideTextQuote(caption, csv_quote_);
      }
      // Every caption gets a separator, the last one too; GetCaptionRow takes that one off again.
      return caption + comma_text_;
    }
    case etDIF: {
      // The first column also opens the tuple, so a DIF row needs no row-level prefix.
      std::string out = index == 0 ? "-1,0\r\nBOT\r\n" : "";
      return out + DifStringTuple(caption);
    }
    case etSYLK:
      return SylkCell(index + 1, 1, caption);
  }
  return caption;
}

std::string TTabulaASCII::GetCaptionRow() {
  std::string row = TTabulaFormatText::GetCaptionRow();
  // Removes the separator after the last caption, by its length in bytes, which may exceed one.
  // The min keeps the subtraction from wrapping below zero if the row is shorter than the
  // separator.
  if (export_type_ == etCSV && !row.empty()) row.resize(row.size() - std::min(row.size(), comma_text_.size()));
  // DIF and SYLK cells already carry their own line ends, so only the one-line formats get one
  // here.
  if (export_type_ == etTXT || export_type_ == etCSV) row += kCrLf;
  return row;
}

void TTabulaASCII::WriteCaptionRow() {
  const std::string row = GetCaptionRow();
  if (!row.empty()) GetWriter()->Write(row);
}

std::string TTabulaASCII::GetColData(std::string value, int column_index) {
  const TTabulaColumn& column = Columns()[column_index];
  const bool last = column_index == Columns().Count() - 1;
  switch (export_type_) {
    case etTXT: {
      // A value that already fits is left alone. The max is needed because a negative width cast
      // to size_t would be enormous.
      if (CharLength(value) != static_cast<std::size_t>(std::max(column.Width, 0))) {
        value = Aligned(value, column.ColAlign, column.Width);
      }
      if (txt_spacing_ > 0 && !last) value += Spaces(txt_spacing_);
      return value;
    }
    case etCSV: {
      std::string out;
      out.reserve(value.size() + 8);
      AppendCsvCell(out, value, column);
      out += comma_text_;
      return out;
    }
    case etDIF: {
      std::string out = column_index == 0 ? "-1,0\r\nBOT\r\n" : "";
      return out + DifCell(value, column.ColType);
    }
    case etSYLK: {
      // SYLK rows count from 1 and the captions take row 1: with record_counter_ at 0, the record
      // lands in row 2 with captions and in row 1 without.
      const int y = record_counter_ + 1 + (AllowCaptions() ? 1 : 0);
      return SylkCell(column_index + 1, y, value);
    }
  }
  return value;
}

void TTabulaASCII::AppendCsvCell(std::string& out, std::string_view value, const TTabulaColumn& column) const {
  const bool text_column = column.ColType == ectString || column.ColType == ectUnknown;
  // A number is normally bare, but with a comma as separator the value 1,5 is quoted, or it would
  // read back as two cells.
  if (!quote_text_.empty() && ((csv_quote_strings_ && text_column) || NeedsQuotes(value))) {
    AppendQuoted(out, value, csv_quote_);
  } else {
    out += value;
  }
}

// Must append exactly what GetColData returns for the same cell; the DIF branch repeats the rule
// of DifCell and the SYLK branch that of SylkCell.
void TTabulaASCII::AppendColData(std::string& out, std::string_view value, int column_index) {
  const TTabulaColumn& column = Columns()[column_index];
  const bool last = column_index == Columns().Count() - 1;
  switch (export_type_) {
    case etTXT: {
      const std::size_t length = CharLength(value);
      if (length == static_cast<std::size_t>(std::max(column.Width, 0))) {
        out += value;
      } else {
        AppendAligned(out, value, length, column.ColAlign, column.Width);
      }
      if (txt_spacing_ > 0 && !last) out.append(static_cast<std::size_t>(txt_spacing_), ' ');
      return;
    }
    case etCSV:
      AppendCsvCell(out, value, column);
      out += comma_text_;
      return;
    case etDIF:
      if (column_index == 0) out += "-1,0\r\nBOT\r\n";
      if (column.ColType == ectString || column.ColType == ectBoolean || value.empty()) {
        out += "1,0\r\n";
        AppendQuoted(out, value, U'"');
        out += kCrLf;
      } else {
        out += "0,";
        out += value;
        out += "\r\nV\r\n";
      }
      return;
    case etSYLK:
      out += "C;X";
      AppendDecimal(out, column_index + 1);
      out += ";Y";
      AppendDecimal(out, record_counter_ + 1 + (AllowCaptions() ? 1 : 0));
      out += ";K\"";
      AppendSylkText(out, value);
      out += "\"\r\n";
      return;
  }
}

void TTabulaASCII::BuildDataRow(std::string& row) {
  // NormalString leaves a text unchanged and GetColData is the one above, so the cells go straight into the row,
  // without a text per cell.
  row.clear();
  TTabulaRow& cells = ExportRow();
  const int count = cells.Count();
  for (int i = 0; i < count; ++i) {
    const TTabulaCol& cell = cells[i];
    // The column settings are found through the cell's own ColumnIndex, not its place in the row.
    AppendColData(row, cell.Value, cell.ColumnIndex);
  }
  if (export_type_ == etCSV && !row.empty()) row.resize(row.size() - std::min(row.size(), comma_text_.size()));
  if (export_type_ == etTXT || export_type_ == etCSV) row += kCrLf;
}

std::string TTabulaASCII::GetDataRow() {
  if (IsThisVeryClass()) {
    std::string row;
    // Reserves by the length of the previous row, as neighbouring rows tend to be alike; a wrong
    // guess costs only a reallocation.
    row.reserve(row_size_hint_ + 16);
    BuildDataRow(row);
    row_size_hint_ = row.size();
    return row;
  }
  // The route for derived classes: the base class builds the row, and the separator and line end
  // are then treated as in BuildDataRow.
  std::string row = TTabulaFormatText::GetDataRow();
  if (export_type_ == etCSV && !row.empty()) row.resize(row.size() - std::min(row.size(), comma_text_.size()));
  if (export_type_ == etTXT || export_type_ == etCSV) row += kCrLf;
  return row;
}

void TTabulaASCII::WriteDataRow() {
  if (IsThisVeryClass()) {
    // The member buffer is reused from row to row, so once it has grown to the longest row,
    // building further rows needs no new allocation for it.
    BuildDataRow(row_);
    GetWriter()->Write(row_);
    return;
  }
  GetWriter()->Write(GetDataRow());
}

void TTabulaASCII::SaveProperties(TQIniFile& ini) {
  TTabulaFormatText::SaveProperties(ini);
  // Stored as a number, so the order of the enumerators is part of the settings format: inserting
  // one in the middle would change the meaning of saved files.
  ini.WriteInteger(kAscii, "ExportType", static_cast<int>(export_type_));
  ini.WriteString(kAscii, "Comma", CharToSettingText(csv_comma_));
  ini.WriteString(kAscii, "Quote", CharToSettingText(csv_quote_));
  ini.WriteBool(kAscii, "QuoteStrings", csv_quote_strings_);
  ini.WriteBool(kAscii, "QuoteCaptions", csv_quote_captions_);
  ini.WriteInteger(kAscii, "Spacing", txt_spacing_);
  ini.WriteInteger(kAscii, "Encoding", static_cast<int>(CharsetType()));
  ini.WriteBool(kAscii, "AutoCalcColWidth", AutoCalcColWidth());
  ini.WriteBool(kAscii, "TrimCaptionsToDataLength", trim_captions_);
  WriteLines(ini, "ALIGN", ColumnsAlign());
  WriteLines(ini, "WIDTH", ColumnsWidth());
}

void TTabulaASCII::LoadProperties(TQIniFile& ini) {
  TTabulaFormatText::LoadProperties(ini);
  // Here and below, the current value is passed as the default, so a missing key leaves that
  // setting as it was.
  const int type = ini.ReadInteger(kAscii, "ExportType", static_cast<int>(export_type_));
  // The range is checked before the cast, and a number outside it keeps the current type. etSYLK
  // stands for the last enumerator, so a type added after it needs this bound moved.
  if (type >= 0 && type <= static_cast<int>(etSYLK)) SetExportType(static_cast<TTabulaASCIIType>(type));
  csv_comma_ = CharFromSettingText(ini.ReadString(kAscii, "Comma", CharToSettingText(csv_comma_)));
  csv_quote_ = CharFromSettingText(ini.ReadString(kAscii, "Quote", CharToSettingText(csv_quote_)));
  csv_quote_strings_ = ini.ReadBool(kAscii, "QuoteStrings", csv_quote_strings_);
  csv_quote_captions_ = ini.ReadBool(kAscii, "QuoteCaptions", csv_quote_captions_);
  txt_spacing_ = ini.ReadInteger(kAscii, "Spacing", txt_spacing_);
  const int encoding = ini.ReadInteger(kAscii, "Encoding", static_cast<int>(CharsetType()));
  if (encoding >= 0 && encoding <= static_cast<int>(ectUTF32)) SetCharsetType(static_cast<TTabulaCharsetType>(encoding));
  // Has to come after SetExportType, which switches the automatic widths on when the type changes
  // to etTXT; read earlier, a stored false would be overwritten.
  SetAutoCalcColWidth(ini.ReadBool(kAscii, "AutoCalcColWidth", AutoCalcColWidth()));
  trim_captions_ = ini.ReadBool(kAscii, "TrimCaptionsToDataLength", trim_captions_);
  // Unlike the single values above, the two lists are replaced outright: a section without entries
  // leaves its list empty.
  ReadNameValueSection(ini, "ALIGN", ColumnsAlign());
  ReadNameValueSection(ini, "WIDTH", ColumnsWidth());
}

}  // namespace orvelle::tabula
