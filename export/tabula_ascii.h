// TTabulaASCII: the exporter of plain-text formats - CSV, fixed-width text (TXT), DIF and SYLK - and its writer
// TQASCIIWriter. Every line ends in CR LF.
//
// CSV (etCSV), in the encoding of CharsetType:
//   [BOM when AddBOM and a UTF encoding] [Header lines] [caption line] record lines [Footer lines]
//   cells joined by CSVComma; a text cell (ectString, ectUnknown) is quoted with CSVQuote (quotes doubled) when
//   CSVQuoteStrings; captions likewise when CSVQuoteCaptions. Any cell or caption that holds the separator, the
//   quote character, CR or LF is quoted whatever its type, so every line reads back into the same cells. With
//   CSVQuote 0 nothing is quoted.
// TXT (etTXT): [BOM] [Header] captions and cells padded (PadR/PadC/PadL by alignment) or cut to the column width,
//   TXTSpacing blanks between columns, never after the last; [Footer]. Widths count characters.
// DIF (etDIF), always CP850, no BOM; each item below is one line:
//   TABLE / 0,1 / "<title>"   VECTORS / 0,<columns> / ""   TUPLES / 0,<records> / ""   DATA / 0,0 / ""
//   per tuple (the captions first, when AllowCaptions; not counted in TUPLES): -1,0 / BOT, then per cell
//     string tuple  1,0 / "<text>"      captions, text columns, booleans (their true/false texts) and every
//                                       empty cell (a null value with the default null text)
//     numeric tuple 0,<value> / V       other non-empty cells: the value as the column format wrote it
//   end: -1,0 / EOD
//   Every double quote inside a quoted text (title, caption, value) is doubled; line breaks stay inside the quotes.
// SYLK (etSYLK), always Windows-1252, no BOM:
//   ID;PVASCIIEXPORT, per cell C;X<column>;Y<row>;K"<text>" (captions row 1 when AllowCaptions), end E
//   Inside <text> every ";" is doubled and every line break (CR LF, CR or LF) is ESC, blank, ":"; quotes stay.
//
// Thread safety: as TTabula.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "export/tabula_text.h"
#include "export/tabula_writer.h"

namespace orvelle::tabula {

enum class TTabulaASCIIType : std::uint8_t { etTXT, etCSV, etDIF, etSYLK };
using enum TTabulaASCIIType;

enum class TExportState : std::uint8_t { stFetching, stWritting };

class TTabulaASCII;

// Forces CP850 for DIF and Windows-1252 for SYLK; the owner's CharsetType otherwise.
class TQASCIIWriter : public TTabulaWriter {
 public:
  TQASCIIWriter(TTabulaASCII* owner, rtl::Stream* stream);
  void WriteBuffer(std::string_view text) override;

 private:
  TTabulaASCII* ascii_;  // Borrowed: the exporter.
};

class TTabulaASCII : public TTabulaFormatText {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TTabulaASCII", &TTabula::kClassInfo,
                                             &rtl::CreateInstance<TTabulaASCII>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // etTXT, CSVComma the locale's list separator, CSVQuote '"', quoting of strings and captions on, TXTSpacing 1,
  // AddBOM on, TrimCaptionsToDataLength on, DIFFetching on.
  explicit TTabulaASCII(rtl::Component* owner = nullptr);

  TTabulaASCIIType ExportType() const { return export_type_; }
  // Switching to etTXT switches AutoCalcColWidth on; setting the current type changes nothing.
  void SetExportType(TTabulaASCIIType value);
  char32_t CSVComma() const { return csv_comma_; }
  void SetCSVComma(char32_t value) { csv_comma_ = value; }
  char32_t CSVQuote() const { return csv_quote_; }
  void SetCSVQuote(char32_t value) { csv_quote_ = value; }
  bool CSVQuoteCaptions() const { return csv_quote_captions_; }
  void SetCSVQuoteCaptions(bool value) { csv_quote_captions_ = value; }
  bool CSVQuoteStrings() const { return csv_quote_strings_; }
  void SetCSVQuoteStrings(bool value) { csv_quote_strings_ = value; }
  int TXTSpacing() const { return txt_spacing_; }
  void SetTXTSpacing(int value) { txt_spacing_ = value; }
  bool AddBOM() const { return add_bom_; }
  void SetAddBOM(bool value) { add_bom_ = value; }
  bool TrimCaptionsToDataLength() const { return trim_captions_; }
  void SetTrimCaptionsToDataLength(bool value) { trim_captions_ = value; }
  bool DIFFetching() const { return dif_fetching_; }
  void SetDIFFetching(bool value) { dif_fetching_ = value; }
  int TotalRows() const { return total_rows_; }
  TExportState ExportState() const { return export_state_; }

  void PublishSettings(TTabulaOwnerSettings& settings) const override;
  // Sets Aborted; the end lines of the format are written once, by EndExport.
  void Abort() override;

 protected:
  std::unique_ptr<TTabulaWriter> CreateWriter(rtl::Stream& stream) override;
  void BeginExport() override;
  void EndExport() override;
  std::string GetCaptionRow() override;
  void WriteCaptionRow() override;
  std::string GetDataRow() override;
  void WriteDataRow() override;
  std::string GetColCaption(int index) override;
  std::string GetColData(std::string value, int column_index) override;
  void SaveProperties(TQIniFile& ini) override;
  void LoadProperties(TQIniFile& ini) override;
  void DoFetchedRecord(int rec_no);

 private:
  bool NeedsQuotes(std::string_view text) const;
  // Appends the CSV form of one data cell (quoted or bare, without the separator) to `out`.
  void AppendCsvCell(std::string& out, std::string_view value, const TTabulaColumn& column) const;
  // Appends GetColData(value, column_index) of this very class to `out`, without a text per cell.
  void AppendColData(std::string& out, std::string_view value, int column_index);
  // Replaces `row` with GetDataRow() of this very class, built in place.
  void BuildDataRow(std::string& row);
  // True for a TTabulaASCII itself, false for an object of a derived class (which may override the row's steps).
  bool IsThisVeryClass() const { return typeid(*this) == typeid(TTabulaASCII); }
  // False when the counting pass was left on an abort request.
  bool CountDifTuples();

  TTabulaASCIIType export_type_ = etTXT;
  char32_t csv_comma_ = U',';
  char32_t csv_quote_ = U'"';
  bool csv_quote_captions_ = true;
  bool csv_quote_strings_ = true;
  int txt_spacing_ = 1;
  bool add_bom_ = true;
  TExportState export_state_ = TExportState::stFetching;
  int total_rows_ = 0;
  bool trim_captions_ = true;
  bool dif_fetching_ = true;
  std::string comma_text_;  // CSVComma as UTF-8, fixed at BeginExport.
  std::string quote_text_;  // CSVQuote as UTF-8 ("" for none), fixed at BeginExport.
  // With a separator and a quote of one byte each (fixed at BeginExport with them): the bytes that make a cell
  // quoted, CR, LF, the separator and the quote, so that a cell is looked at once, byte by byte.
  bool quote_bytes_only_ = false;
  std::array<bool, 256> quote_bytes_{};
  std::size_t row_size_hint_ = 0;  // Length of the last data row (a reserve hint).
  std::string row_;                // The data row being written (kept for its capacity).
};

}  // namespace orvelle::tabula
