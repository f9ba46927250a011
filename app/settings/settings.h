// The settings file: every choice of the user except the accounts themselves, in one INI file.
//
// Layout (UTF-8 without mark, CR LF, an empty line after each section; see rtl::IniFile):
//   [FrmMain]         the window placement (form_placement.h), "PageControl" (page index 0-4),
//                     "ChkAutoCheckUpdates", "DatLastUpdateCheck" (the locale's date-and-time text),
//                     "ChkDebugProtocol", and one key per option control of the two export pages: the sales page's
//                     keys carry no suffix (except "CbxExportEncodingSell" and "ChkExportBOMSell"), the purchases
//                     page's end in "Buy". Booleans "1"/"0", the encoding as the TTabulaCharsetType ordinal (0-5).
//   [FieldOrder]      / [FieldOrderBuy]: "0", "1", ... = the field list's item text "display name (field name)"
//   [LbxFields]       / [LbxFieldsBuy]: field name = whether the field is exported
//   [LbxAccounts]     / [LbxAccountsBuy]: account name = whether it is checked on the page "Exportieren"
// Other sections (the eBay module's [eBay]) and keys the program does not write stay as the file has them: both
// functions open the file anew and change only what they write.
//
// Main thread only. The IniFile takes a copy of rtl::DefaultFormatSettings() at construction, so these run after
// start-up set the process's format settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/main_model.h"
#include "app/util/form_placement.h"

namespace orvelle::app {

// The settings file's section of the main window.
inline constexpr std::string_view kMainFormSection = "FrmMain";

// One field of an in-memory transaction table.
struct TableField {
  std::string field_name;     // "Title"
  std::string display_label;  // "Artikel"
};

// What LoadSettings needs besides the file and the model.
struct SettingsContext {
  std::vector<TableField> sell_fields;  // The fields of SELL, in field order.
  std::vector<TableField> buy_fields;   // The fields of BUY, in field order.
  std::vector<MonitorInfo> monitors;    // The attached monitors; none: the stored position is taken as it is.
  bool sizeable = false;                // Whether the window's size may change (the main window's is fixed).
};

// The field list's item text: "display name (field name)".
std::string FieldItemText(const TableField& field);
// The field name of an item text: the text between its first "(" and its first ")" ("" when there is none).
std::string ItemFieldName(std::string_view item_text);

// Loads the settings from `settings_file` into `model`: placement, page, update check, debug protocol, both pages'
// options (defaults: the model's current values; the decimal separator's default is the locale's), the two field
// lists (rebuilt from the stored order and the table fields) and the accounts' check states (the account lists
// must be filled already). A missing file or key, an unreadable number, an encoding outside 0-5 and a page outside
// 0-4 give the default. Raises rtl::EFOpenError / EReadError when the file exists but cannot be read.
void LoadSettings(const std::string& settings_file, const SettingsContext& context, MainModel& model);

// Writes the model's settings to `settings_file` (read first when it exists, then replaced whole through a
// temporary file). Raises rtl::EFOpenError / EReadError / EFCreateError / EWriteError; the old file then stays.
void SaveSettings(const std::string& settings_file, const MainModel& model);

}  // namespace orvelle::app
