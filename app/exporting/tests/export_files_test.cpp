// The export files: their names, the field list, the bytes the export writes (golden sales and purchases files, the
// encodings, line feeds in the buyer's message), files read back with Python's csv module, and what a failed or
// empty export does and does not do.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/exporting/dm_export.h"
#include "app/exporting/export_step.h"
#include "app/tests/support/recording_seams.h"
#include "export/tabula_ascii.h"
#include "export_test_support.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::app {
namespace {

using testing::ExportFixture;
using testing::MakeBuyTable;
using testing::MakeSellTable;
using testing::PageFor;
using testing::RecordingMail;
using testing::Transaction;
using Cells = std::vector<std::vector<std::string>>;

// Prints every row of the CSV file argv[1] (delimiter code point argv[2], codec argv[3]) as Python's csv module
// reads it: one line per row, each cell as the hexadecimal of its UTF-8 bytes or "-" when empty.
constexpr const char* kCsvCells = R"(
import csv, sys
path, delimiter, codec = sys.argv[1], chr(int(sys.argv[2])), sys.argv[3]
with open(path, encoding=codec, newline="") as f:
    for row in csv.reader(f, delimiter=delimiter, quotechar='"', doublequote=True, strict=True):
        print(" ".join(cell.encode("utf-8").hex() if cell else "-" for cell in row))
)";

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

Cells PythonCells(const std::string& path, char32_t delimiter, const std::string& codec) {
  const std::string out =
      test_support::PythonOutput(kCsvCells, {}, {path, std::to_string(static_cast<unsigned>(delimiter)), codec});
  Cells rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream words(line);
    std::string word;
    while (words >> word) cells.push_back(word == "-" ? std::string() : FromHex(word));
    rows.push_back(cells);
  }
  return rows;
}

// The UTF-16 little-endian bytes of `text`.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

const std::vector<Transaction> kTwoSales = {
    {"{A1}", 101, "Käse \"alt\"", rtl::EncodeDateTime(2024, 5, 1, 9, 30, 0, 0), true, 2, 11.9, "Bitte\nschnell", false},
    {"{A2}", 102, "Brot; frisch", rtl::EncodeDateTime(2024, 5, 2, 18, 5, 0, 0), false, 1, 1234.5, nullptr, true},
};

class ExportFilesTest : public ExportFixture {
 protected:
  bool Export(TransactionKind kind, const ExportPageOptions& page, data::TDataSet& table,
              const std::string& account = "anna") {
    return ExportTransactions(kind, page, table, account, mail_, Protocol());
  }

  RecordingMail mail_;
};

TEST_F(ExportFilesTest, BuildExportFileNameFollowsTheOptions) {
  const std::string tmp = root_.path();
  struct Case {
    const char* name;
    std::string folder;
    std::string base;
    bool account, date, time;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"all three additions", tmp + "/Export", "Verkäufe", true, true, true,
       tmp + "/Export/anna_Verkäufe_2024-05-03_14-05-09.csv"},
      {"no addition", tmp + "/Export", "Verkäufe", false, false, false, tmp + "/Export/Verkäufe.csv"},
      {"date only", tmp + "/Export", "Käufe", false, true, false, tmp + "/Export/Käufe_2024-05-03.csv"},
      {"time only", tmp + "/Export", "Käufe", false, false, true, tmp + "/Export/Käufe_14-05-09.csv"},
      {"a base with an extension keeps it", tmp + "/Export", "Verkäufe.txt", false, false, false,
       tmp + "/Export/Verkäufe.txt"},
      {"a dot only in a folder name does not count", tmp + "/Ex.port", "Verkäufe", true, false, false,
       tmp + "/Ex.port/anna_Verkäufe.csv"},
      {"empty folder", "", "Verkäufe", false, false, false, "Verkäufe.csv"},
      {"trailing slash", tmp + "/Export/", "Verkäufe", false, false, false, tmp + "/Export/Verkäufe.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportPageOptions page = ExportPageOptions::Named(c.base);
    page.EdtExportPath = c.folder;
    page.ChkExportAddAccount = c.account;
    page.ChkExportAddDate = c.date;
    page.ChkExportAddTime = c.time;
    EXPECT_EQ(BuildExportFileName(page, "anna"), c.expected);
  }
}

TEST_F(ExportFilesTest, TheExtensionIsDecidedOnTheUsersFileName) {
  const std::string tmp = root_.path();
  struct Case {
    const char* name;
    std::string account;
    std::string base;
    bool date;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a dot in the account's name", "anna.schroeder_moebel", "Verkäufe", false,
       tmp + "/Export/anna.schroeder_moebel_Verkäufe.csv"},
      {"a dot in the account's name, with the date", "anna.schroeder_moebel", "Verkäufe", true,
       tmp + "/Export/anna.schroeder_moebel_Verkäufe_2024-05-03.csv"},
      {"the user's extension with an account of a dot", "anna.schroeder_moebel", "Verkäufe.txt", false,
       tmp + "/Export/anna.schroeder_moebel_Verkäufe.txt"},
      {"the user's extension before the date", "anna", "Verkäufe.txt", true,
       tmp + "/Export/anna_Verkäufe.txt_2024-05-03"},
      {"a base in a sub-folder with a dot", "a.b", "Ab.lage/Verkäufe", false,
       tmp + "/Export/a.b_Ab.lage/Verkäufe.csv"},
      {"an empty base", "anna.b", "", false, tmp + "/Export/anna.b_.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportPageOptions page = ExportPageOptions::Named(c.base);
    page.EdtExportPath = tmp + "/Export";
    page.ChkExportAddAccount = true;
    page.ChkExportAddDate = c.date;
    EXPECT_EQ(BuildExportFileName(page, c.account), c.expected);
  }
}

TEST_F(ExportFilesTest, FieldNamesComeFromTheCheckedItemsInListOrder) {
  struct Case {
    const char* text;
    const char* field;
  };
  const std::vector<Case> names = {
      {"Artikel (Title)", "Title"},
      {"Title", "Title"},
      {"Verkaufsprotokollnummer  (SalesRecordNumber)", "SalesRecordNumber"},
      {"Firma//Lieferadresse (CompanyNameSh)", "CompanyNameSh"},
      {"a) b (c)", "a) b (c)"},  // ")" before the first "(": the whole text
      {"Preis (Brutto) (Price)", "Brutto"},
      {"()", ""},
  };
  for (const Case& c : names) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExtractFieldName(c.text), c.field);
  }
  ExportPageOptions page;
  page.LbxFields.items = {{"Artikel (Title)", true}, {"Id", true}, {"Preis (TransactionPrice)", false},
                          {"Update (IsUpdate)", true}};
  EXPECT_EQ(GetExportFieldNames(page), "Title,Id,IsUpdate");
  page.LbxFields.items = {{"Artikel (Title)", false}};
  EXPECT_EQ(GetExportFieldNames(page), "");
}

// The whole file byte for byte with the page's defaults: UTF-8 with BOM, ";" between cells, the header row of field
// names, texts quoted, numbers with ",", dates by the page's formats, CR LF after each row.
TEST_F(ExportFilesTest, GoldenSalesAndPurchasesFiles) {
  auto sell = MakeSellTable(kTwoSales);
  auto buy = MakeBuyTable(kTwoSales);
  struct Case {
    const char* name;
    TransactionKind kind;
    data::TDataSet* table;
    const char* base;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"sales", TransactionKind::Sell, sell.get(), "Verkäufe",
       "\xEF\xBB\xBF"
       "Id;SalesRecordNumber;Title;EndTime;IsPaid;Quantity;TransactionPrice;Currency;BuyerCheckoutMsg;IsUpdate\r\n"
       "\"{A1}\";101;\"Käse \"\"alt\"\"\";01.05.2024 09:30;True;2;11,90;\"EUR\";\"Bitte schnell\";False\r\n"
       "\"{A2}\";102;\"Brot; frisch\";02.05.2024 18:05;False;1;1234,50;\"EUR\";\"\";True\r\n"},
      {"purchases", TransactionKind::Buy, buy.get(), "Käufe",
       "\xEF\xBB\xBF"
       "Id;Title;EndTime;Quantity;TransactionPrice;Currency;SellerBusinessType;IsPaid;IsUpdate\r\n"
       "\"{A1}\";\"Käse \"\"alt\"\"\";01.05.2024 09:30;2;11,90;\"EUR\";\"Commercial\";True;False\r\n"
       "\"{A2}\";\"Brot; frisch\";02.05.2024 18:05;1;1234,50;\"EUR\";\"Commercial\";False;True\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol_.clear();
    const ExportPageOptions page = PageFor(*c.table, root_ / "Export", c.base);
    ASSERT_TRUE(Export(c.kind, page, *c.table));
    const std::string file = root_ / "Export" + "/" + c.base + ".csv";
    EXPECT_EQ(protocol_, std::vector<std::string>{"Exportiere »" + file + "«"});
    EXPECT_EQ(test_support::ReadFileBytes(file), c.bytes);
  }
  EXPECT_TRUE(starts_.empty());
  EXPECT_TRUE(mail_.sent.empty());
}

// Line feeds become blanks only inside BuyerCheckoutMsg, only when asked and only when that column is exported;
// carriage returns stay. Cells as Python's csv module reads them.
TEST_F(ExportFilesTest, LineFeedsAreReplacedOnlyInTheBuyersMessage) {
  const std::vector<Transaction> rows = {
      {"{B1}", 1, "Zeile 1\nZeile 2", rtl::EncodeDateTime(2024, 5, 1, 0, 0, 0, 0), true, 1, 1, "a\nb\r\nc\n", false}};
  struct Case {
    const char* name;
    bool remove;
    bool message_checked;
    Cells cells;
  };
  const std::vector<Case> cases = {
      {"removed", true, true, {{"Title", "BuyerCheckoutMsg"}, {"Zeile 1\nZeile 2", "a b\r c "}}},
      {"kept when not asked", false, true, {{"Title", "BuyerCheckoutMsg"}, {"Zeile 1\nZeile 2", "a\nb\r\nc\n"}}},
      {"message column unchecked", true, false, {{"Title"}, {"Zeile 1\nZeile 2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = MakeSellTable(rows);
    ExportPageOptions page = PageFor(*table, root_ / c.name, "Verkäufe");
    page.LbxFields.items = {{"Artikel (Title)", true}, {"Bemerkung Käufer (BuyerCheckoutMsg)", c.message_checked}};
    page.ChkExportRemoveLineFeeds = c.remove;
    ASSERT_TRUE(Export(TransactionKind::Sell, page, *table));
    EXPECT_EQ(PythonCells(root_ / c.name + "/Verkäufe.csv", U';', "utf-8-sig"), c.cells);
  }
}

// "," between cells and as decimal separator: numbers holding the separator are quoted, so Python's csv module
// reads every row with as many cells as the header, which lists the chosen names in list order.
TEST_F(ExportFilesTest, CommaAsBothSeparatorsReadsBackWithTheHeader) {
  auto table = MakeSellTable(kTwoSales);
  ExportPageOptions page = PageFor(*table, root_ / "Export", "Verkäufe");
  page.LbxFields.items = {{"Preis (TransactionPrice)", true}, {"Artikel (Title)", true}, {"Id", false},
                          {"Menge (Quantity)", true}, {"Angebotsende (EndTime)", true}};
  page.CbxExportDelimiter.text = ",";
  page.CbxExportDecimalSeparator.text = ",";
  ASSERT_TRUE(Export(TransactionKind::Sell, page, *table));
  const Cells expected = {{"TransactionPrice", "Title", "Quantity", "EndTime"},
                          {"11,90", "Käse \"alt\"", "2", "01.05.2024 09:30"},
                          {"1234,50", "Brot; frisch", "1", "02.05.2024 18:05"}};
  EXPECT_EQ(PythonCells(root_ / "Export/Verkäufe.csv", U',', "utf-8-sig"), expected);
}

// The encoding box's index picks the encoding; the signature is written only for the UTF ones.
TEST_F(ExportFilesTest, EncodingsAndSignature) {
  const std::vector<Transaction> rows = {
      {"{C1}", 1, "ä", rtl::EncodeDateTime(2024, 5, 1, 0, 0, 0, 0), true, 1, 1, nullptr, false}};
  struct Case {
    const char* name;
    int encoding;
    bool bom;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"ANSI", 0, true, "Title\r\n\"\xE4\"\r\n"},
      {"OEM", 1, true, "Title\r\n\"\x84\"\r\n"},
      {"UTF8 with BOM", 3, true, "\xEF\xBB\xBFTitle\r\n\"\xC3\xA4\"\r\n"},
      {"UTF8 without BOM", 3, false, "Title\r\n\"\xC3\xA4\"\r\n"},
      {"UTF16", 4, true, "\xFF\xFE" + Utf16Le(u"Title\r\n\"ä\"\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = MakeSellTable(rows);
    ExportPageOptions page = PageFor(*table, root_ / c.name, "Verkäufe");
    page.LbxFields.items = {{"Artikel (Title)", true}};
    page.CbxExportEncoding = c.encoding;
    page.ChkExportBOM = c.bom;
    ASSERT_TRUE(Export(TransactionKind::Sell, page, *table));
    EXPECT_EQ(test_support::ReadFileBytes(root_ / c.name + "/Verkäufe.csv"), c.bytes);
  }
}

// An empty table writes nothing and starts and sends nothing, and the step still counts as done; a file that cannot
// be written (its folder below a regular file) puts the writer's message in the protocol and the step fails
// without starting the program or sending the mail.
TEST_F(ExportFilesTest, EmptyTableAndFailedWrite) {
  test_support::WriteFileBytes(root_ / "plain", "x");
  struct Case {
    const char* name;
    bool empty;
    std::string folder;
    bool result;
    std::vector<std::string> protocol;
  };
  const std::vector<Case> cases = {
      {"empty table", true, root_ / "Export", true, {"Keine neuen oder aktualisierten Transaktionen vorhanden."}},
      {"folder below a regular file", false, root_ / "plain/Export", false,
       {"Exportiere »" + root_ / "plain/Export/Verkäufe.csv" + "«",
        "Verzeichnis \"" + root_ / "plain/Export" + "\" nicht gefunden und nicht erstellbar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol_.clear();
    auto table = MakeSellTable(c.empty ? std::vector<Transaction>{} : kTwoSales);
    ExportPageOptions page = PageFor(*table, c.folder, "Verkäufe");
    page.ChkExportExecuteApplication = true;
    page.EdtExportExecuteApplicationName = "/usr/bin/buchhaltung";
    page.ChkExportSendMail = true;
    page.EdtExportSendMailAdress = "steuer@example.org";
    EXPECT_EQ(Export(TransactionKind::Sell, page, *table), c.result);
    EXPECT_EQ(protocol_, c.protocol);
    EXPECT_FALSE(FileExists(c.folder + "/Verkäufe.csv"));
    EXPECT_TRUE(starts_.empty());
    EXPECT_TRUE(mail_.sent.empty());
  }
  EXPECT_EQ(root_.Files(), std::vector<std::string>{"plain"});  // no folder made, no file left
}

// TDMExp's design values and the index of BuyerCheckoutMsg found at the start of an export.
TEST_F(ExportFilesTest, ExportModuleDesignValues) {
  TDMExp module;
  tabula::TTabulaASCII& writer = module.TabulaASCII();
  EXPECT_EQ(writer.ExportType(), tabula::etCSV);
  EXPECT_EQ(writer.CSVComma(), U';');
  EXPECT_FALSE(writer.CSVQuoteCaptions());
  EXPECT_TRUE(writer.CSVQuoteStrings());
  EXPECT_EQ(writer.CSVQuote(), U'"');
  EXPECT_FALSE(writer.ShowFile());
  EXPECT_FALSE(writer.PrintFile());
  const tabula::TTabulaFormats& formats = writer.Formats();
  EXPECT_EQ(formats.FloatFormat(), "0.00");
  EXPECT_EQ(formats.IntegerFormat(), "0");
  EXPECT_EQ(formats.CurrencyFormat(), "0.00 €");
  EXPECT_EQ(formats.BooleanTrue(), "True");
  EXPECT_EQ(formats.BooleanFalse(), "False");
  EXPECT_EQ(formats.DateTimeFormat(), "dd/MM/yyyy hh:mm:ss");
}

}  // namespace
}  // namespace orvelle::app
