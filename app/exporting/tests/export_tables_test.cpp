// The export of the database module's own in-memory tables SELL and BUY with every field checked: the whole file
// byte for byte (header of all field names in field order, a record as the eBay reader fills it with the amounts
// the table derives, empty cells for nulls), and Python's csv module reading each row with as many cells as the
// header has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/database/tests/dmdb_fixture.h"
#include "app/database/text_fit.h"
#include "app/exporting/export_step.h"
#include "app/tests/support/recording_seams.h"
#include "export/tabula_formats.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::app {
namespace {

class ExportTablesTest : public testing::DMDBFixture {
 protected:
  void SetUp() override {
    DMDBFixture::SetUp();
    // Passes the current default format settings on to the export engine, after the base fixture
    // has had its turn.
    tabula::InitTabulaDefaultFormats(rtl::DefaultFormatSettings());
  }

  // Exports the whole table through ExportTransactions, as a run would, and returns the bytes of
  // the file written. The page is built from the table's own fields, so a field added to the table
  // appears in the export and makes the golden comparison fail.
  std::string ExportAll(TransactionKind kind, data::TDataSet& table, const std::string& base) {
    ExportPageOptions page = ExportPageOptions::Named(base);
    for (int i = 0; i < table.FieldCount(); ++i) {
      const data::TField& field = table.Fields()[i];
      // The item has the form "label (field)", with the field name in brackets, and is checked so
      // that the field is exported.
      page.LbxFields.items.push_back({field.DisplayName() + " (" + field.FieldName() + ")", true});
    }
    page.EdtExportPath = dir_ / "Export";
    // Separator and formats are fixed here because the golden rows depend on them: "11,90" and
    // "01.05.2024 09:30", without seconds.
    page.CbxExportDecimalSeparator.text = ",";
    page.CbxExportDateFormat.text = "dd.MM.yyyy";
    page.CbxExportTimeFormat.text = "hh:mm";
    std::vector<std::string> protocol;
    testing::RecordingMail mail;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(ExportTransactions(kind, page, table, "anna", mail,
                                   [&](const std::string& line) { protocol.push_back(line); }));
    // The slash operator binds tighter than the plus signs, so the folder is joined first and the
    // rest is appended as text. The account "anna" is not expected in the file name.
    return test_support::ReadFileBytes(dir_ / "Export" + "/" + base + ".csv");
  }
};

// Cells joined by ";" with CR LF: one line of the file.
std::string Line(const std::vector<std::string>& cells) {
  std::string line;
  // The separator depends on the index and not on whether the line is still empty, so an empty
  // first cell keeps its place: {"", "b"} gives ";b".
  for (std::size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? ";" : "") + cells[i];
  return line + "\r\n";
}

// The number of cells of each row of the CSV text `bytes` (UTF-8 with BOM, ";") as Python's csv module reads it.
std::vector<int> PythonCellCounts(const std::string& bytes) {
  // An independent reader checks the quoting. The utf-8-sig codec drops the BOM, newline='' leaves
  // the line ends to the csv module, and strict mode raises an error on malformed input instead of
  // guessing.
  const std::string out = test_support::PythonOutput(
      "import csv, io, sys\n"
      "text = sys.stdin.buffer.read().decode('utf-8-sig')\n"
      "for row in csv.reader(io.StringIO(text, newline=''), delimiter=';', strict=True):\n"
      "    print(len(row))\n",
      bytes);
  std::vector<int> counts;
  std::size_t pos = 0;
  // Takes one number per output line: "68\n68\n" gives 68 at position 0 and 68 at position 3, and
  // ends at position 6. A last line without a line feed is read up to the end of the text.
  while (pos < out.size()) {
    const std::size_t end = out.find('\n', pos);
    counts.push_back(std::stoi(out.substr(pos, end - pos)));
    pos = end == std::string::npos ? out.size() : end + 1;
  }
  return counts;
}

const char* const kId = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
const std::string kQ = "\"\"";  // an empty text cell

TEST_F(ExportTablesTest, GoldenSalesFileOfTheInMemoryTable) {
  ASSERT_FALSE(StartUp());
  db::TZODAVETable& sell = Module().TblSell();
  sell.Append();
  sell.FieldByName("Id").SetAsString(kId);
  sell.FieldByName("ItemId").SetAsString("110012345678");
  sell.FieldByName("TransactionId").SetAsString("2000123");
  // The inner quotes must come out doubled within a quoted cell.
  sell.FieldByName("Title").SetAsString("Käse \"alt\"");
  sell.FieldByName("EndTime").SetAsDateTime(rtl::EncodeDateTime(2024, 5, 1, 9, 30, 0, 0));
  sell.FieldByName("BuyerUserId").SetAsString("kaeufer_1");
  sell.FieldByName("IsPaid").SetAsBoolean(true);
  sell.FieldByName("Quantity").SetAsInteger(2);
  // Only price, quantity, shipping cost and tax percentage are set; the remaining amounts in the
  // golden row are derived from them.
  sell.FieldByName("TransactionPrice").SetAsFloat(11.9);
  sell.FieldByName("ShippingServiceCost").SetAsFloat(4.9);
  sell.FieldByName("SalesTaxPercent").SetAsFloat(19);
  sell.FieldByName("Currency").SetAsString("EUR");
  sell.FieldByName("CityName").SetAsString("München");
  sell.FieldByName("IsUpdate").SetAsBoolean(false);
  // The line feed is expected as a blank in the file, so that the record stays on one line.
  sell.FieldByName("BuyerCheckoutMsg").SetAsString("Bitte\nschnell");
  sell.Post();

  // The names stand in field order, and each position must match the cell at the same position in
  // the row below.
  const std::vector<std::string> header = {
      "Id", "SalesRecordNumber", "ItemId", "TransactionId", "OrderId", "Title", "Variation", "EndTime",
      "BuyerUserId", "IsPaid", "PaidTime", "IsShipped", "ShippedTime", "SellerUserId", "Quantity",
      "TransactionPrice", "TransactionPN", "Gesamt", "GesamtN", "Betrag", "BetragN", "USt", "SalesTaxPercent",
      "ShippingServiceCost", "ShippingSCN", "SSAddCost", "Currency", "EMail", "Name", "CompanyName", "Street1",
      "Street2", "PostalCode", "CityName", "StateOrProvince", "Country", "CountryCode", "Phone", "Phone2",
      "NameSh", "CompanyNameSh", "Street1Sh", "Street2Sh", "PostalCodeSh", "CityNameSh", "StateOrProvinceSh",
      "CountrySh", "CountryCodeSh", "PhoneSh", "Phone2Sh", "SKU", "ShippingService", "PaymentMethod", "PayPalId",
      "PayPalFee", "FinalValueFee", "eBayPlus", "ListingType", "EIASToken", "IsUpdate", "PuI_Inhaber", "PuI_IBAN",
      "PuI_BIC", "PuI_Bank", "PuI_RefNr", "BuyerCheckoutMsg", "CancelStatus", "CancelReason"};
  // An unset text field gives a pair of quotes, an unset number, date or boolean gives nothing at
  // all. IsUpdate was set to false and so reads "False", while the unset IsShipped stays empty.
  // The amounts: 2 * 11.90 = 23.80, plus 4.90 shipping = 28.70; divided by 1.19 that is 24.12 net,
  // which leaves 4.58 tax.
  const std::vector<std::string> row = {
      std::string("\"") + kId + "\"", "", "\"110012345678\"", "\"2000123\"", kQ, "\"Käse \"\"alt\"\"\"", kQ,
      "01.05.2024 09:30", "\"kaeufer_1\"", "True", "", "", "", kQ, "2",
      "11,90", "10,00", "28,70", "24,12", "23,80", "20,00", "4,58", "19,00",  // 11.9 / 1.19; 23.8 + 4.9; ...
      "4,90", "4,12", "", "\"EUR\"", kQ, kQ, kQ, kQ,
      kQ, kQ, "\"München\"", kQ, kQ, kQ, kQ, kQ,
      kQ, kQ, kQ, kQ, kQ, kQ, kQ,
      kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ,
      "", "", "", kQ, kQ, "False", kQ, kQ,
      kQ, kQ, kQ, "\"Bitte schnell\"", kQ, kQ};
  // Checks the hand-written lists first, because one cell too many or too few would otherwise show
  // up only as a long difference between two files.
  ASSERT_EQ(header.size(), 68u);
  ASSERT_EQ(row.size(), 68u);
  const std::string bytes = ExportAll(TransactionKind::Sell, sell, "Verkäufe");
  // The expected file starts with the UTF-8 BOM, once and before the header.
  EXPECT_EQ(bytes, "\xEF\xBB\xBF" + Line(header) + Line(row));
  EXPECT_EQ(PythonCellCounts(bytes), (std::vector<int>{68, 68}));
}

TEST_F(ExportTablesTest, GoldenPurchasesFileOfTheInMemoryTable) {
  ASSERT_FALSE(StartUp());
  db::TZODAVETable& buy = Module().TblBuy();
  buy.Append();
  buy.FieldByName("Id").SetAsString(kId);
  buy.FieldByName("TransactionId").SetAsString("2000123");
  buy.FieldByName("ItemId").SetAsString("110012345678");
  // Contains the delimiter, so the cell has to be quoted; unquoted, Python would count 44 cells in
  // this row instead of 43.
  buy.FieldByName("Title").SetAsString("Lampe; rot");
  buy.FieldByName("EndTime").SetAsDateTime(rtl::EncodeDateTime(2024, 4, 30, 23, 59, 0, 0));
  // With a quantity of 1 the amount equals the price, 19.99, and the total with 5.00 shipping is
  // 24.99.
  buy.FieldByName("Quantity").SetAsInteger(1);
  buy.FieldByName("TransactionPrice").SetAsFloat(19.99);
  buy.FieldByName("Currency").SetAsString("EUR");
  buy.FieldByName("SellerUserId").SetAsString("haendler_1");
  buy.FieldByName("SellerBusinessType").SetAsString("Commercial");
  buy.FieldByName("IsPaid").SetAsBoolean(true);
  buy.FieldByName("ShippingServiceCost").SetAsFloat(5);
  buy.FieldByName("SalesTaxPercent").SetAsFloat(19);
  // The record is marked as an update and is still expected in the file, although ExportAll leaves
  // the page's option for updates at its default.
  buy.FieldByName("IsUpdate").SetAsBoolean(true);
  buy.Post();

  // The order differs from the sales table: here Betrag comes before Gesamt, and USt follows the
  // tax percentage near the end.
  const std::vector<std::string> header = {
      "Id", "TransactionId", "OrderId", "ItemId", "Title", "Variation", "ListingType", "EndTime", "Quantity",
      "TransactionPrice", "TransactionPN", "Currency", "Betrag", "BetragN", "Gesamt", "GesamtN", "BuyerUserId",
      "SellerUserId", "SellerBusinessType", "EMail", "IsPaid", "PaidTime", "IsShipped", "ShippedTime", "Name",
      "CompanyName", "Street1", "Street2", "PostalCode", "CityName", "StateOrProvince", "Country", "CountryCode",
      "Phone", "Phone2", "ShippingServiceCost", "ShippingSCN", "SSAddCost", "ShippingService", "PaymentMethod",
      "SalesTaxPercent", "USt", "IsUpdate"};
  // The net values are rounded to two places: 19.99 / 1.19 = 16.80, 24.99 / 1.19 = 21.00 and 5.00
  // / 1.19 = 4.20.
  const std::vector<std::string> row = {
      std::string("\"") + kId + "\"", "\"2000123\"", kQ, "\"110012345678\"", "\"Lampe; rot\"", kQ, kQ,
      "30.04.2024 23:59", "1",
      "19,99", "16,80", "\"EUR\"", "19,99", "16,80", "24,99", "21,00", kQ,  // 19.99 / 1.19; 24.99 / 1.19
      "\"haendler_1\"", "\"Commercial\"", kQ, "True", "", "", "", kQ,
      kQ, kQ, kQ, kQ, kQ, kQ, kQ, kQ,
      kQ, kQ, "5,00", "4,20", "", kQ, kQ,
      "19,00", "3,99", "True"};  // 24.99 / 119 * 19
  ASSERT_EQ(header.size(), 43u);
  ASSERT_EQ(row.size(), 43u);
  const std::string bytes = ExportAll(TransactionKind::Buy, buy, "Käufe");
  EXPECT_EQ(bytes, "\xEF\xBB\xBF" + Line(header) + Line(row));
  EXPECT_EQ(PythonCellCounts(bytes), (std::vector<int>{43, 43}));
}

}  // namespace
}  // namespace orvelle::app
