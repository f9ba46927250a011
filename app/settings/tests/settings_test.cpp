/*
 * Checks LoadSettings, SaveSettings, the field item texts and LoadFormPlacement against literal
 * file contents and expected values. Most tests build a MainModel with FreshModel, take the table
 * fields from Tables, and work on an INI file inside a PrivateEnv. Saved files are read back by
 * Python's configparser rather than by the program's own reader, so an error shared by the
 * program's reading and writing cannot hide. Loading is covered by a table of cases, each with its
 * own environment and model. The last tests save over an existing file to pin down which keys
 * survive.
 */
#include "app/settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/util/tests/private_env.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/ini_file.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::app {
namespace {

using testing::PrivateEnv;

// A few fields of each in-memory table, in field order (an empty label shows the field name).
SettingsContext Tables() {
  // Monitors stay empty and the window fixed, so tests that use this context unchanged get a
  // stored position as it is.
  SettingsContext context;
  // The label of SalesRecordNumber ends in a space on purpose: its item text then has two spaces
  // before the bracket, and the expected texts below rely on that.
  context.sell_fields = {{"Id", ""}, {"SalesRecordNumber", "Verkaufsprotokollnummer "}, {"Title", "Artikel"}};
  // A different field set from the sales side, so a mix-up of the two lists shows up in the
  // comparisons.
  context.buy_fields = {{"Id", ""}, {"Title", "Artikel"}, {"SellerBusinessType", "Verkäufertyp"}};
  return context;
}

// The model as start-up leaves it before LoadSettings: design size, format boxes, two accounts in each list.
MainModel FreshModel() {
  // LoadSettings uses the model's current values as defaults, so what is set here reappears
  // wherever a test's file lacks the key.
  MainModel model;
  // The order is left, top, width, height, window state.
  model.placement = {0, 0, 800, 600, 0};
  for (ExportPageOptions* page : {&model.sell, &model.buy}) {
    // First the choices of the box, then its current text.
    page->CbxExportDateFormat = {{"dd.MM.yyyy"}, "dd.MM.yyyy"};
    page->CbxExportTimeFormat = {{"hh:mm"}, "hh:mm"};
  }
  // The accounts must be in the lists before LoadSettings runs, because it only sets check marks
  // on items that exist already.
  model.LbxAccountsSell.items = {{"anna", true}, {"bert", true}};
  model.LbxAccountsBuy.items = {{"anna", true}, {"bert", true}};
  return model;
}

// Replaces any earlier content of the file. Binary mode keeps the line ends exactly as the test
// wrote them. The return type has to be void because ASSERT_TRUE leaves the function with a plain
// return; a failure here ends this helper but not the calling test.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// The file as Python's configparser reads it (no interpolation, keys as written, duplicates refused): one line
// "[section] key=value" per entry, in file order.
std::vector<std::string> ReadBack(const std::string& path) {
  // The parser options matter for the values the program writes. Interpolation would trip over
  // "%Exportfilename", inline comments would swallow the ";" in "CbxExportDelimiter=;", and the
  // default optionxform would turn the keys into lower case.
  const std::string out = test_support::PythonOutput(R"(import configparser, sys
cp = configparser.ConfigParser(interpolation=None, strict=True, delimiters=('=',), comment_prefixes=(';',),
                               inline_comment_prefixes=None, empty_lines_in_values=False)
cp.optionxform = str
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    cp.read_file(f)
for section in cp.sections():
    for key, value in cp[section].items():
        sys.stdout.write('[%s] %s=%s\n' % (section, key, value))
)",
                                                     "", {path});
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Flattens a list to one text per item, in list order, with " +" for checked and " -" for
// unchecked, so that order, label and check mark are compared in one go: "Artikel (Title) +".
std::vector<std::string> Texts(const CheckList& list) {
  std::vector<std::string> texts;
  for (const CheckItem& item : list.items) texts.push_back(item.text + (item.checked ? " +" : " -"));
  return texts;
}

// An empty label falls back to the field name, so "Id" gives "Id (Id)" and the name can still be
// read back from the text.
TEST(Settings, FieldItemTexts) {
  EXPECT_EQ(FieldItemText({"Title", "Artikel"}), "Artikel (Title)");
  EXPECT_EQ(FieldItemText({"Id", ""}), "Id (Id)");
  // The first "(" and the first ")" count, so "a (b) (c)" yields "b"; a display label with a
  // bracket of its own would therefore not lead back to its field. Without a closing bracket the
  // rest of the text is the name, and without an opening one the result is empty.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"Artikel (Title)", "Title"}, {"Verkaufsprotokollnummer  (SalesRecordNumber)", "SalesRecordNumber"},
      {"Kaputt", ""}, {"Offen (Title", "Title"}, {"a (b) (c)", "b"}, {"()", ""},
  };
  for (const auto& [item, name] : names) EXPECT_EQ(ItemFieldName(item), name) << item;
}

TEST(Settings, FreshSaveReadsBackWithConfigparser) {
  PrivateEnv env;
  const std::string file = env.File("Orvelle.ini");
  MainModel model = FreshModel();
  // The file does not exist yet, so this fills the model with defaults and builds both field
  // lists; the save then writes them out.
  LoadSettings(file, Tables(), model);
  SaveSettings(file, model);

  // The option keys of one export page in the order they are written. "{S}" marks the two keys
  // that carry a suffix on both pages, and "{N}" stands for the page's default file name.
  const std::vector<std::string> page_keys = {
      "ChkExportHeader=1", "CbxExportDelimiter=;", "CbxExportDecimalSeparator=,", "CbxExportEncoding{S}=3",
      "ChkExportBOM{S}=1", "CbxExportDateFormat=dd.MM.yyyy", "CbxExportTimeFormat=hh:mm",
      "ChkExportRemoveLineFeeds=1", "EdtExportPath=", "EdtExportName={N}", "ChkExportAddAccount=0",
      "ChkExportAddDate=0", "ChkExportAddTime=0", "ChkExportIncludeUpdates=1", "ChkExportExecuteApplication=0",
      "EdtExportExecuteApplicationName=", "EdtExportExecuteApplicationParams=%Exportfilename",
      "ChkExportSendMail=0", "EdtExportSendMailAdress="};
  // The last update check was never stored, so it takes the environment's fixed time, written in
  // the German date format.
  std::vector<std::string> expected = {
      "[FrmMain] WindowState=0", "[FrmMain] Left=0", "[FrmMain] Top=0", "[FrmMain] Width=800",
      "[FrmMain] Height=600", "[FrmMain] PageControl=0", "[FrmMain] ChkAutoCheckUpdates=1",
      "[FrmMain] DatLastUpdateCheck=03.05.2024 14:05:09", "[FrmMain] ChkDebugProtocol=0"};
  // The sales keys carry no suffix except the encoding and the BOM ("Sell"); every purchases key ends in "Buy".
  for (const bool buy : {false, true}) {
    // Taken by value, since the same templates serve both pages.
    for (std::string key : page_keys) {
      const std::size_t eq = key.find('=');
      std::string name = key.substr(0, eq);
      std::string value = key.substr(eq + 1);
      // Cuts the three characters of "{S}" and adds the page's suffix: "ChkExportBOM{S}" becomes
      // "ChkExportBOMSell" or "ChkExportBOMBuy". Other keys get a suffix on the purchases page
      // only.
      if (name.ends_with("{S}")) name = name.substr(0, name.size() - 3) + (buy ? "Buy" : "Sell");
      else if (buy) name += "Buy";
      if (value == "{N}") value = buy ? "Käufe" : "Verkäufe";
      expected.push_back("[FrmMain] " + name + "=" + value);
    }
  }
  // For each page the export flags come before the field order, sales before purchases, and the
  // accounts follow at the end.
  const std::vector<std::string> lists = {
      "[LbxFields] Id=1", "[LbxFields] SalesRecordNumber=1", "[LbxFields] Title=1",
      "[FieldOrder] 0=Id (Id)", "[FieldOrder] 1=Verkaufsprotokollnummer  (SalesRecordNumber)",
      "[FieldOrder] 2=Artikel (Title)",
      "[LbxFieldsBuy] Id=1", "[LbxFieldsBuy] Title=1", "[LbxFieldsBuy] SellerBusinessType=1",
      "[FieldOrderBuy] 0=Id (Id)", "[FieldOrderBuy] 1=Artikel (Title)",
      "[FieldOrderBuy] 2=Verkäufertyp (SellerBusinessType)",
      "[LbxAccounts] anna=1", "[LbxAccounts] bert=1", "[LbxAccountsBuy] anna=1", "[LbxAccountsBuy] bert=1"};
  expected.insert(expected.end(), lists.begin(), lists.end());
  // Compares the complete sequence, so an additional key or a changed order of sections or keys
  // fails as well.
  EXPECT_EQ(ReadBack(file), expected);

  // UTF-8 without mark, CR LF line ends.
  const std::string bytes = test_support::ReadFileBytes(file);
  // Looks at the raw bytes because configparser strips line ends, so ReadBack cannot tell CR LF
  // from LF. A byte order mark would stand before the "[" and fail this too.
  EXPECT_TRUE(bytes.starts_with("[FrmMain]\r\nWindowState=0\r\n")) << bytes.substr(0, 40);
}

// Each case writes its file, loads it into a fresh model and checks only the values the case is
// about.
TEST(Settings, LoadCases) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no settings file
    // Runs on the fresh model just before loading; null when the case needs no change.
    std::function<void(MainModel&)> prepare;
    std::function<void(const MainModel&)> check;
  };
  const Case cases[] = {
      {"no settings file", std::nullopt, nullptr,
       [](const MainModel& m) {
         EXPECT_EQ(m.active_page, MainPage::TabInfo);
         // With no stored order the fields follow the table, and with no stored flag each one is
         // exported.
         EXPECT_EQ(Texts(m.sell.LbxFields),
                   (std::vector<std::string>{"Id (Id) +", "Verkaufsprotokollnummer  (SalesRecordNumber) +",
                                             "Artikel (Title) +"}));
         EXPECT_EQ(Texts(m.buy.LbxFields), (std::vector<std::string>{"Id (Id) +", "Artikel (Title) +",
                                                                     "Verkäufertyp (SellerBusinessType) +"}));
         EXPECT_EQ(m.sell.CbxExportEncoding, 3);
         EXPECT_EQ(m.buy.CbxExportEncoding, 3);
         EXPECT_EQ(m.sell.CbxExportDecimalSeparator.text, ",");
         EXPECT_TRUE(m.ChkAutoCheckUpdates);
         EXPECT_FALSE(m.ChkDebugProtocol);
         EXPECT_EQ(m.FDatLastUpdateCheck, PrivateEnv::FixedNow());
         EXPECT_EQ(Texts(m.LbxAccountsSell), (std::vector<std::string>{"anna +", "bert +"}));
       }},
      {"a stored field the table lacks is skipped, later entries still read",
       "[FieldOrder]\n0=Artikel (Title)\n1=Weg (Gone)\n2=Nummer (SalesRecordNumber)\n", nullptr,
       [](const MainModel& m) {
         // Stored entries are matched by field name alone: "Nummer (SalesRecordNumber)" finds its
         // field and is shown with the current label. Id, absent from the stored order, is
         // appended after the stored ones.
         EXPECT_EQ(Texts(m.sell.LbxFields),
                   (std::vector<std::string>{"Artikel (Title) +", "Verkaufsprotokollnummer  (SalesRecordNumber) +",
                                             "Id (Id) +"}));
       }},
      {"an entry without ( ends the stored order",
       "[FieldOrder]\n0=Artikel (Title)\n1=Kaputt\n2=Nummer (SalesRecordNumber)\n", nullptr,
       [](const MainModel& m) {
         // Entry 2 is no longer read, so SalesRecordNumber comes after Id, in table order. Had
         // reading gone on past "Kaputt", it would stand second, as in the case above.
         EXPECT_EQ(Texts(m.sell.LbxFields),
                   (std::vector<std::string>{"Artikel (Title) +", "Id (Id) +",
                                             "Verkaufsprotokollnummer  (SalesRecordNumber) +"}));
       }},
      {"an entry listed already is not added twice",
       "[FieldOrder]\n0=Artikel (Title)\n1=Artikel (title)\n2=Id (Id)\n", nullptr,
       [](const MainModel& m) {
         // "title" and "Title" differ in case only and count as the same field.
         EXPECT_EQ(Texts(m.sell.LbxFields),
                   (std::vector<std::string>{"Artikel (Title) +", "Id (Id) +",
                                             "Verkaufsprotokollnummer  (SalesRecordNumber) +"}));
       }},
      {"exported flags: stored false, missing and unreadable give true",
       "[LbxFields]\nTitle=0\nId=kaputt\n[LbxFieldsBuy]\nSellerBusinessType=$0\n", nullptr,
       [](const MainModel& m) {
         // "kaputt" is not a number, so Id falls back to true, just like SalesRecordNumber, which
         // has no key at all.
         EXPECT_EQ(Texts(m.sell.LbxFields),
                   (std::vector<std::string>{"Id (Id) +", "Verkaufsprotokollnummer  (SalesRecordNumber) +",
                                             "Artikel (Title) -"}));
         // "$0" is a hexadecimal zero and therefore a readable false, unlike the "kaputt" of the
         // sales section.
         EXPECT_EQ(Texts(m.buy.LbxFields), (std::vector<std::string>{"Id (Id) +", "Artikel (Title) +",
                                                                     "Verkäufertyp (SellerBusinessType) -"}));
       }},
      {"an unchecked account stays unchecked, a new one is checked",
       "[LbxAccounts]\nanna=0\nalt=1\n[LbxAccountsBuy]\nanna=1\nbert=0\n",
       [](MainModel& m) { m.LbxAccountsSell.items.push_back({"neu", true}); },
       [](const MainModel& m) {
         // Neither bert nor neu has a key, so both stay checked. The stored "alt" belongs to no
         // item of the list and adds none.
         EXPECT_EQ(Texts(m.LbxAccountsSell), (std::vector<std::string>{"anna -", "bert +", "neu +"}));
         EXPECT_EQ(Texts(m.LbxAccountsBuy), (std::vector<std::string>{"anna +", "bert -"}));
       }},
      {"indexes out of range and unreadable numbers give the defaults",
       "[FrmMain]\nPageControl=5\nCbxExportEncodingSell=6\nCbxExportEncodingBuy=-1\nChkAutoCheckUpdates=ja\n"
       "DatLastUpdateCheck=gestern\nChkExportHeader=x\n",
       nullptr,
       [](const MainModel& m) {
         // Page 5 lies just past the last index 4, as encoding 6 lies just past 5; -1 covers the
         // lower end.
         EXPECT_EQ(m.active_page, MainPage::TabInfo);
         EXPECT_EQ(m.sell.CbxExportEncoding, 3);
         EXPECT_EQ(m.buy.CbxExportEncoding, 3);
         EXPECT_TRUE(m.ChkAutoCheckUpdates);
         EXPECT_EQ(m.FDatLastUpdateCheck, PrivateEnv::FixedNow());
         EXPECT_TRUE(m.sell.ChkExportHeader);
       }},
      {"stored values, hexadecimal accepted",
       "[FrmMain]\nPageControl=$4\nCbxExportEncodingSell=0\nCbxExportEncodingBuy=0x5\nChkAutoCheckUpdates=0\n"
       "DatLastUpdateCheck=01.02.2024 10:00:00\nChkDebugProtocol=1\nChkExportHeaderBuy=0\n"
       "CbxExportDelimiterBuy=,\nCbxExportDecimalSeparator=.\nEdtExportPath=/srv/Export\n"
       "EdtExportNameBuy=Einkauf\nEdtExportExecuteApplicationParams=-f \"%Exportfilename\"\n"
       "ChkExportSendMailBuy=1\nEdtExportSendMailAdressBuy=buch@example.org\n",
       nullptr,
       [](const MainModel& m) {
         // "$4" and "0x5" are both accepted as hexadecimal, giving page 4 and, for the purchases,
         // encoding 5.
         EXPECT_EQ(m.active_page, MainPage::TabExport);
         EXPECT_EQ(m.sell.CbxExportEncoding, 0);
         EXPECT_EQ(m.buy.CbxExportEncoding, 5);
         EXPECT_FALSE(m.ChkAutoCheckUpdates);
         // Day first: 01.02.2024 is the first of February.
         EXPECT_EQ(m.FDatLastUpdateCheck, rtl::EncodeDateTime(2024, 2, 1, 10, 0, 0, 0));
         EXPECT_TRUE(m.ChkDebugProtocol);
         // Only "ChkExportHeaderBuy" is stored, so the sales page keeps its default. The pairs
         // below check in the same way that a key reaches its own page and leaves the other alone.
         EXPECT_TRUE(m.sell.ChkExportHeader);
         EXPECT_FALSE(m.buy.ChkExportHeader);
         EXPECT_EQ(m.sell.CbxExportDelimiter.text, ";");
         EXPECT_EQ(m.buy.CbxExportDelimiter.text, ",");
         EXPECT_EQ(m.sell.CbxExportDecimalSeparator.text, ".");
         EXPECT_EQ(m.buy.CbxExportDecimalSeparator.text, ",");
         EXPECT_EQ(m.sell.EdtExportPath, "/srv/Export");
         EXPECT_EQ(m.buy.EdtExportPath, "");
         EXPECT_EQ(m.sell.EdtExportName, "Verkäufe");
         EXPECT_EQ(m.buy.EdtExportName, "Einkauf");
         // The quotes inside the value belong to it and are kept.
         EXPECT_EQ(m.sell.EdtExportExecuteApplicationParams, "-f \"%Exportfilename\"");
         EXPECT_EQ(m.buy.EdtExportExecuteApplicationParams, "%Exportfilename");
         EXPECT_FALSE(m.sell.ChkExportSendMail);
         EXPECT_TRUE(m.buy.ChkExportSendMail);
         EXPECT_EQ(m.buy.EdtExportSendMailAdress, "buch@example.org");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment for each case, so no settings file carries over from the case before.
    PrivateEnv env;
    const std::string file = env.File("Orvelle.ini");
    if (c.file) WriteFile(file, *c.file);
    MainModel model = FreshModel();
    if (c.prepare) c.prepare(model);
    LoadSettings(file, Tables(), model);
    c.check(model);
  }
}

// Calls LoadFormPlacement directly, so neither a file nor a model is needed.
TEST(Settings, PlacementCases) {
  // Each rectangle is left, top, right, bottom: first the whole monitor, then its work area, here
  // 40 pixels shorter at the bottom.
  const MonitorInfo primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  const MonitorInfo right{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}};
  const MonitorInfo left{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1000}};
  struct Case {
    const char* name;
    std::string stored;  // the [FrmMain] entries
    std::vector<MonitorInfo> monitors;
    bool sizeable;
    WindowPlacement expected;
  };
  const WindowPlacement design{0, 0, 800, 600, 0};
  // A window that no longer fits is moved back inside the work area. On the primary monitor
  // Left=2000 becomes 1920 - 800 = 1120, Top=900 becomes 1040 - 600 = 440, and Left=-1000 becomes
  // 0. Width and height are judged separately: with Left=1500 the stored width 1000 gives way to
  // the design's 800, while the height 700 is kept.
  const Case cases[] = {
      {"nothing stored", "", {primary}, false, {0, 0, 800, 600, 0}},
      {"on the primary monitor", "Left=100\nTop=50\n", {primary}, false, {100, 50, 800, 600, 0}},
      {"a right monitor gone", "Left=2000\nTop=100\n", {primary}, false, {1120, 100, 800, 600, 0}},
      {"the right monitor still there", "Left=2000\nTop=100\n", {primary, right}, false, {2000, 100, 800, 600, 0}},
      {"a left monitor gone", "Left=-1000\nTop=100\n", {primary}, false, {0, 100, 800, 600, 0}},
      {"the left monitor still there", "Left=-1000\nTop=100\n", {left, primary}, false, {-1000, 100, 800, 600, 0}},
      {"below the work area", "Left=10\nTop=900\n", {primary}, false, {10, 440, 800, 600, 0}},
      {"a fixed size ignores the stored size", "Left=10\nTop=20\nWidth=1000\nHeight=700\n", {primary}, false,
       {10, 20, 800, 600, 0}},
      {"a sizeable window takes it", "Left=10\nTop=20\nWidth=1000\nHeight=700\n", {primary}, true,
       {10, 20, 1000, 700, 0}},
      {"a stored size too large falls back to the design size", "Left=1500\nTop=20\nWidth=1000\nHeight=700\n",
       {primary}, true, {1120, 20, 800, 700, 0}},
      {"closed minimized opens normal at the stored position", "WindowState=1\nLeft=100\nTop=50\n", {primary},
       false, {100, 50, 800, 600, 0}},
      {"maximized", "WindowState=2\nLeft=100\nTop=50\n", {primary}, false, {100, 50, 800, 600, 2}},
      {"an unknown state is not applied", "WindowState=7\n", {primary}, false, {0, 0, 800, 600, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtl::IniFile ini;
    ini.LoadFromText("[FrmMain]\n" + c.stored);
    const WindowPlacement got = LoadFormPlacement(c.monitors, design, c.sizeable, ini, kMainFormSection);
    // Compared as vectors, so that a failure prints all five numbers.
    EXPECT_EQ((std::vector<int>{got.left, got.top, got.width, got.height, got.window_state}),
              (std::vector<int>{c.expected.left, c.expected.top, c.expected.width, c.expected.height,
                                c.expected.window_state}));
  }
}

TEST(Settings, ClosedMinimizedWritesOnlyTheStateAndReopensNormal) {
  PrivateEnv env;
  const std::string file = env.File("Orvelle.ini");
  MainModel model = FreshModel();
  model.placement = {100, 50, 800, 600, 0};
  SaveSettings(file, model);  // a normal close first: the position is stored
  // The position and size of a minimized window, far off any screen; they must not replace the
  // stored ones.
  model.placement = {-32000, -32000, 160, 28, 1};
  SaveSettings(file, model);  // closed while minimized
  std::vector<std::string> placement_lines;
  for (const std::string& line : ReadBack(file)) {
    for (const char* key : {"WindowState=", "Left=", "Top=", "Width=", "Height="}) {
      if (line.starts_with(std::string("[FrmMain] ") + key)) placement_lines.push_back(line);
    }
  }
  // The state comes from the second save, the other four values from the first.
  EXPECT_EQ(placement_lines, (std::vector<std::string>{"[FrmMain] WindowState=1", "[FrmMain] Left=100",
                                                       "[FrmMain] Top=50", "[FrmMain] Width=800",
                                                       "[FrmMain] Height=600"}));
  MainModel next = FreshModel();
  SettingsContext context = Tables();
  // With a monitor given, the stored position is checked against its work area; 100, 50 with 800 x
  // 600 fits and stays.
  context.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  LoadSettings(file, context, next);
  EXPECT_EQ((std::vector<int>{next.placement.left, next.placement.top, next.placement.width,
                              next.placement.height, next.placement.window_state}),
            (std::vector<int>{100, 50, 800, 600, 0}));
}

TEST(Settings, SaveKeepsWhatItDoesNotWrite) {
  PrivateEnv env;
  const std::string file = env.File("Orvelle.ini");
  // Contains a field and an account that the program does not know, to see what becomes of such
  // leftovers.
  WriteFile(file,
            "[eBay]\nAppId=alt\n[FrmMain]\nPageControl=2\n[LbxFields]\nGone=1\n"
            "[FieldOrder]\n0=Artikel (Title)\n1=Id (Id)\n2=Nummer (SalesRecordNumber)\n3=Weg (Gone)\n"
            "[LbxAccounts]\nalt=0\n");
  MainModel model = FreshModel();
  LoadSettings(file, Tables(), model);
  EXPECT_EQ(model.active_page, MainPage::TabExportPreferences);
  // While the program runs, the user edits the file: the eBay module's section and a key of their own.
  WriteFile(file,
            "[eBay]\nAppId=neu\nDevId=dev\n[FrmMain]\nPageControl=2\nEigenerSchluessel=behalten\n"
            "[FieldOrder]\n3=Weg (Gone)\n");
  // Changes one page index and one check mark, so the file must show values from the model and not
  // the ones it held before.
  model.active_page = MainPage::TabExport;
  // Item 0 is Title, because the stored order loaded above puts it first; hence "Title=0" below.
  model.sell.LbxFields.items[0].checked = false;
  // The edits made after loading survive because saving reads the file again instead of relying on
  // what was loaded.
  SaveSettings(file, model);
  const std::vector<std::string> lines = ReadBack(file);
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("[eBay] AppId=neu"));
  EXPECT_TRUE(has("[eBay] DevId=dev"));
  EXPECT_TRUE(has("[FrmMain] EigenerSchluessel=behalten"));
  EXPECT_TRUE(has("[FrmMain] PageControl=4"));
  // The list has three fields and so writes the keys 0 to 2; key 3 is not touched.
  EXPECT_TRUE(has("[FieldOrder] 0=Artikel (Title)"));
  EXPECT_TRUE(has("[FieldOrder] 3=Weg (Gone)"));  // keys beyond the list stay
  EXPECT_TRUE(has("[LbxFields] Title=0"));
  EXPECT_FALSE(has("[LbxFields] Gone=1"));        // the section is written anew
  EXPECT_FALSE(has("[LbxAccounts] alt=0"));
  EXPECT_TRUE(has("[LbxAccounts] anna=1"));
  EXPECT_EQ(lines.front(), "[eBay] AppId=neu");  // sections keep the file's order
}

}  // namespace
}  // namespace orvelle::app
