// What the main window shows, as plain data: the controller (TFrmMain) writes it, the window binds its controls
// to it and writes back what the user changed. Members carry the controls' names (the sales page's suffix "Sell"
// and the purchases page's "Buy" are dropped inside ExportPageOptions).
//
// Not thread-safe: main thread only, like the controller that owns it.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/date_time.h"

namespace orvelle::app {

// The pages of the page control, by index ("PageControl" in the settings file).
enum class MainPage : int {
  TabInfo = 0,                  // "Information"
  TabEbayPreferences = 1,       // "eBay-Einstellungen"
  TabExportPreferences = 2,     // "Export-Einstellungen Verkäufe"
  TabExportPreferencesBuy = 3,  // "Export-Einstellungen Käufe"
  TabExport = 4,                // "Exportieren"
};
inline constexpr int kPageCount = 5;

// The two kinds of run; ReadAndExport's Boolean argument (false: sales, true: purchases).
enum class TransactionKind { Sell, Buy };

// One item of a check list box.
struct CheckItem {
  std::string text;
  bool checked = true;
};

// A check list box: its items in display order and the selected row (-1: none).
struct CheckList {
  std::vector<CheckItem> items;
  int item_index = -1;

  bool AnyChecked() const {
    for (const auto& item : items) {
      if (item.checked) return true;
    }
    return false;
  }
};

// A combo box with free text: its item list and its current text.
struct ComboText {
  std::vector<std::string> items;
  std::string text;
};

// The option controls of one export page, with their design values. Items of the field list read
// "display name (field name)".
struct ExportPageOptions {
  CheckList LbxFields;
  bool ChkExportHeader = true;
  ComboText CbxExportDelimiter{{";", ","}, ";"};
  ComboText CbxExportDecimalSeparator{{",", "."}, ""};  // filled by a run when empty
  int CbxExportEncoding = 3;                             // TTabulaCharsetType ordinal; items in MainModel
  bool ChkExportBOM = true;
  ComboText CbxExportDateFormat;  // one item: the locale's short date format (start-up fills it)
  ComboText CbxExportTimeFormat;  // one item: the locale's short time format
  bool ChkExportRemoveLineFeeds = true;
  std::string EdtExportPath;
  std::string EdtExportName;  // "Verkäufe" / "Käufe"
  bool ChkExportAddAccount = false;
  bool ChkExportAddDate = false;
  bool ChkExportAddTime = false;
  bool ChkExportIncludeUpdates = true;
  bool ChkExportExecuteApplication = false;
  std::string EdtExportExecuteApplicationName;
  std::string EdtExportExecuteApplicationParams = "%Exportfilename";
  bool ChkExportSendMail = false;
  std::string EdtExportSendMailAdress;

  // The design values with `name` as the base file name.
  static ExportPageOptions Named(std::string name) {
    ExportPageOptions options;
    options.EdtExportName = std::move(name);
    return options;
  }
};

// The window's placement as the settings file keeps it (0 normal, 1 minimized, 2 maximized).
struct WindowPlacement {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int window_state = 0;
};

struct MainModel {
  ExportPageOptions sell = ExportPageOptions::Named("Verkäufe");
  ExportPageOptions buy = ExportPageOptions::Named("Käufe");
  CheckList LbxAccountsSell;  // sorted by the locale (AnsiCompareText)
  CheckList LbxAccountsBuy;
  std::vector<std::string> encoding_items;  // "ANSI", "OEM", "MAC", "UTF8", "UTF16", "UTF32" (both boxes)
  std::vector<std::string> EdtProtocol;     // the protocol memo, one entry per line (CRs kept inside a line)
  MainPage active_page = MainPage::TabInfo;
  bool ChkAutoCheckUpdates = true;
  bool ChkDebugProtocol = false;
  rtl::TDateTime FDatLastUpdateCheck = 0;
  int FDragDropIndex = -1;
  WindowPlacement placement;
  // Labels of the Information page: their texts and, for the two path links, the full folder as hint.
  std::string LblVersion;            // "Version %s" formatted
  std::string LblTechnicalVersions;  // compiler, Qt, eBay client, joined by ", "
  std::string LblPathInst;           // the executable's folder
  std::string LblPathData;           // the data folder
  bool hourglass = false;            // what the Cursor seam was last told
  bool running = false;              // a run is in progress (token actions and a second run are refused)
  bool terminate_requested = false;  // start-up asked the application to end (no main loop, nothing saved)
  bool close_requested = false;      // the window is to close (after the run, when one is in progress)

  ExportPageOptions& Page(TransactionKind kind) { return kind == TransactionKind::Sell ? sell : buy; }
  const ExportPageOptions& Page(TransactionKind kind) const { return kind == TransactionKind::Sell ? sell : buy; }
  CheckList& Accounts(TransactionKind kind) { return kind == TransactionKind::Sell ? LbxAccountsSell : LbxAccountsBuy; }
};

}  // namespace orvelle::app
