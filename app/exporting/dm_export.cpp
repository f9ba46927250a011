/*
 * Turns the module's properties into settings of the CSV writer and runs it. The constructor sets
 * the fixed formats and connects two callbacks; each export then overwrites the settings that
 * depend on properties and rebuilds the column list. While the writer runs, it calls back first to
 * find the checkout message column and then for cell texts, where line feeds can be replaced.
 */
#include "app/exporting/dm_export.h"

#include <string_view>
#include <vector>

#include "export/tabula_ascii.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"

namespace orvelle::app {
namespace {

constexpr std::string_view kBuyerCheckoutMsg = "BuyerCheckoutMsg";

// The module's design values of the writer.
void SetDesignValues(tabula::TTabulaASCII& writer) {
  // StartExport later replaces the delimiter, the decimal separator and the date and time formats.
  // The boolean, integer, float and currency formats and the thousand separator are set only here.
  writer.SetExportType(tabula::etCSV);
  writer.SetCSVComma(U';');
  writer.SetCSVQuoteCaptions(false);
  tabula::TTabulaFormats& formats = writer.Formats();
  formats.SetDecimalSeparator(U',');
  formats.SetThousandSeparator(U'.');
  formats.SetDateSeparator(U'.');
  formats.SetTimeSeparator(U':');
  formats.SetBooleanTrue("True");
  formats.SetBooleanFalse("False");
  formats.SetIntegerFormat("0");
  formats.SetFloatFormat("0.00");
  formats.SetDateFormat("dd/MM/yyyy");
  formats.SetTimeFormat("hh:mm");
  formats.SetDateTimeFormat("dd/MM/yyyy hh:mm:ss");
  formats.SetCurrencyFormat("0.00 €");
  // The result is neither shown nor printed: the exporter is freed right after the export.
  writer.SetShowFile(false);
  writer.SetPrintFile(false);
}

// The names of `fields` split at the commas (an empty text gives none).
std::vector<std::string> SplitFields(std::string_view fields) {
  std::vector<std::string> names;
  if (fields.empty()) return names;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = fields.find(',', start);
    // "Title,Price" gives "Title" and "Price". Blanks are kept and neighbouring commas are not
    // merged: "a,,b" gives an empty name in the middle, and a trailing comma gives one at the end.
    names.emplace_back(fields.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

}  // namespace

TDMExp::TDMExp() : tabula_ascii_(std::make_unique<tabula::TTabulaASCII>()) {
  SetDesignValues(*tabula_ascii_);
  // Both callbacks hold `this`. That works because the class cannot be copied or moved and owns
  // the writer that calls them.
  tabula_ascii_->OnBeginExport = [this](tabula::TTabula& sender) { TabulaASCIIBeginExport(sender); };
  tabula_ascii_->OnGetExportText = [this](tabula::TTabula& sender, int col_no, std::string& text) {
    TabulaASCIIGetExportText(sender, col_no, text);
  };
}

// Defined here because the header only declares TTabulaASCII, and unique_ptr needs the complete
// type to delete it.
TDMExp::~TDMExp() = default;

void TDMExp::StartExport() {
  tabula::TTabulaASCII& writer = *tabula_ascii_;
  writer.SetDataSet(data_set_);
  writer.SetFileName(file_name_);
  writer.SetAllowCaptions(export_header_);
  writer.SetCSVComma(delimiter_);

  tabula::TTabulaFormats& formats = writer.Formats();
  formats.SetDateFormat(date_format_);
  formats.SetTimeFormat(time_format_);
  formats.SetDateTimeFormat(date_format_ + " " + time_format_);
  formats.SetDecimalSeparator(decimal_separator_);

  writer.SetCharsetType(encoding_);
  writer.SetAddBOM(add_bom_);

  // The writer creates the file's folder with its missing parents (Execute).
  writer.ExportedFields().Clear();
  // Field names and captions are appended below, so without clearing both lists a second export
  // would repeat the columns of the first.
  writer.Captions().Clear();
  for (const std::string& name : SplitFields(fields_)) {
    writer.ExportedFields().Add(name);
    writer.Captions().Add(name + "=" + name);  // the header row shows the field names
  }
  writer.Execute();
}

void TDMExp::TabulaASCIIBeginExport(tabula::TTabula& sender) {
  // Looked up anew for each export because the column depends on Fields. If the field is not
  // exported the index is -1, which matches no column.
  FColIndexBuyerCheckoutMsg = sender.ExportedFields().IndexOf(kBuyerCheckoutMsg);
}

void TDMExp::TabulaASCIIGetExportText(tabula::TTabula&, int col_no, std::string& text) {
  if (!remove_line_feeds_ || col_no != FColIndexBuyerCheckoutMsg || text.empty()) return;
  for (char& c : text) {
    // Replaces one byte by one byte, so the length stays and a CR LF pair becomes CR and a blank.
    if (c == '\n') c = ' ';
  }
}

}  // namespace orvelle::app
