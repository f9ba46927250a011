// TDMExp: the export module. One instance drives one export of a transaction table to a CSV file through the
// export engine's TTabulaASCII, then is freed; its writer is configured anew by every StartExport.
//
// The file it writes (the writer's CSV form, CR LF after every line):
//   [BOM: UTF8 EF BB BF, UTF16 FF FE, UTF32 FF FE 00 00; only when AddBOM and a UTF encoding]
//   [header line: the exported field names, unquoted, joined by Delimiter; only when ExportHeader]
//   one line per record of DataSet in its order: the cells of Fields in that order, joined by Delimiter; text
//   cells in double quotes (quotes doubled inside); any cell holding the delimiter, a quote, CR or LF is quoted
//   too, so every line reads back into the same cells. Dates, times and date-times by DateFormat, TimeFormat and
//   "DateFormat TimeFormat"; numbers with DecimalSeparator (0: the locale's). Text in the encoding of Encoding
//   (ANSI Windows-1252, OEM CP850, MAC Mac Roman, UTF8, UTF16 and UTF32 little-endian).
//   With RemoveLineFeeds every LF inside a non-empty BuyerCheckoutMsg cell becomes a blank (CRs stay); no other
//   column changes.
// The writer creates the file's folder, writes a temporary file and renames it into place only when the export
// succeeded, so a failed export leaves no partial file under the name.
//
// Not thread-safe: one thread at a time (the main thread in the program).
#pragma once

#include <memory>
#include <string>

#include "export/tabula_types.h"

namespace orvelle::data {
class TDataSet;
}

namespace orvelle::tabula {
class TTabula;
class TTabulaASCII;
}  // namespace orvelle::tabula

namespace orvelle::app {

class TDMExp {
 public:
  // Creates the module with its writer's design values (CSV, ";" between cells, captions unquoted, the formats of
  // the module's design). Requires the export engine's default formats to be set up (start-up's
  // tabula::InitTabulaDefaultFormats).
  TDMExp();
  TDMExp(const TDMExp&) = delete;
  TDMExp& operator=(const TDMExp&) = delete;
  ~TDMExp();

  // Borrowed: the table to export; it must outlive StartExport.
  void SetDataSet(data::TDataSet* value) { data_set_ = value; }
  void SetFileName(std::string value) { file_name_ = std::move(value); }
  // Comma-separated field names in column order ("Title,Price").
  void SetFields(std::string value) { fields_ = std::move(value); }
  void SetDelimiter(char32_t value) { delimiter_ = value; }
  // 0 stands for the locale's decimal separator.
  void SetDecimalSeparator(char32_t value) { decimal_separator_ = value; }
  void SetDateFormat(std::string value) { date_format_ = std::move(value); }
  void SetTimeFormat(std::string value) { time_format_ = std::move(value); }
  void SetExportHeader(bool value) { export_header_ = value; }
  void SetEncoding(tabula::TTabulaCharsetType value) { encoding_ = value; }
  void SetAddBOM(bool value) { add_bom_ = value; }
  bool RemoveLineFeeds() const { return remove_line_feeds_; }
  void SetRemoveLineFeeds(bool value) { remove_line_feeds_ = value; }

  // Configures the writer from the properties above and writes the file (layout above). Requires DataSet set and
  // open. Raises rtl::Exception (the export engine's ETabulaError, stream and conversion errors) when the file
  // cannot be written; the file then does not exist under FileName (a file of that name from before stays).
  void StartExport();

  // The writer, for inspection by tests.
  tabula::TTabulaASCII& TabulaASCII() { return *tabula_ascii_; }

 private:
  void TabulaASCIIBeginExport(tabula::TTabula& sender);
  void TabulaASCIIGetExportText(tabula::TTabula& sender, int col_no, std::string& text);

  std::unique_ptr<tabula::TTabulaASCII> tabula_ascii_;  // Owned: the writer.
  data::TDataSet* data_set_ = nullptr;                   // Borrowed: the table to export.
  std::string file_name_;                                // The file to write.
  std::string fields_;                                   // Comma-separated field names in column order.
  char32_t delimiter_ = U';';                            // Between cells.
  char32_t decimal_separator_ = U',';                    // 0: the locale's.
  std::string date_format_ = "dd/MM/yyyy";               // Date cells.
  std::string time_format_ = "hh:mm";                    // Time cells.
  bool export_header_ = true;                            // Write the header line.
  tabula::TTabulaCharsetType encoding_ = tabula::ectUTF8;  // Output encoding.
  bool add_bom_ = true;                                  // Byte-order mark for the UTF encodings.
  bool remove_line_feeds_ = false;                       // LF -> blank in BuyerCheckoutMsg.
  int FColIndexBuyerCheckoutMsg = -1;                    // Column of BuyerCheckoutMsg in this export, -1 none.
};

}  // namespace orvelle::app
