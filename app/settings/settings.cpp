/*
 * Moves the main window's model to and from an INI file: window placement, active page, update
 * check, and the options, field lists and account check marks of the sales and purchases pages.
 * Both pages run through the same helpers, and a PageKeys constant selects the key and section
 * names. Loading mostly uses the model's current values as defaults, so a missing entry changes
 * little. The field lists are rebuilt from the table fields in the context, while the account
 * lists must already be filled before LoadSettings. Each load helper has a save counterpart that
 * must use the same names.
 */
#include "app/settings/settings.h"

#include <string>

#include "app/util/globals.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/text.h"

namespace orvelle::app {

namespace {

// Upper bound of the range check in LoadPage; it has to grow with the enumeration, or a newly
// added value would be reset on loading.
constexpr int kEncodingCount = 6;  // TTabulaCharsetType's values.
// Used both when the key is missing and when the stored number is out of range.
constexpr int kDefaultEncoding = 3;  // UTF8

// The section and key names of one kind's page.
struct PageKeys {
  std::string_view suffix;          // "" for sales, "Buy" for purchases.
  std::string_view encoding_key;    // Both pages name the encoding and BOM keys with their own suffix.
  std::string_view bom_key;
  std::string_view field_order;     // Section of the field order.
  std::string_view fields;          // Section of the exported flags.
  std::string_view accounts;        // Section of the accounts' check states.
};

// The encoding and BOM keys end in "Sell" although the suffix for sales is empty, so Key() could
// not build them; that is why they are spelled out.
constexpr PageKeys kSellKeys{"", "CbxExportEncodingSell", "ChkExportBOMSell", "FieldOrder", "LbxFields",
                             "LbxAccounts"};
constexpr PageKeys kBuyKeys{"Buy", "CbxExportEncodingBuy", "ChkExportBOMBuy", "FieldOrderBuy", "LbxFieldsBuy",
                            "LbxAccountsBuy"};

// Builds the key of an option: "ChkExportHeader" stays as it is for sales and becomes
// "ChkExportHeaderBuy" for purchases.
std::string Key(const PageKeys& keys, std::string_view name) { return std::string(name) + std::string(keys.suffix); }

// Reads the plain options of one page. A missing key keeps the value the page already has, except
// for the decimal separator, the encoding and the program parameters, which have defaults of their
// own. The field list is left to LoadFieldList.
void LoadPage(const rtl::IniFile& ini, const PageKeys& keys, ExportPageOptions& page) {
  const std::string_view s = kMainFormSection;
  page.ChkExportHeader = ini.ReadBool(s, Key(keys, "ChkExportHeader"), page.ChkExportHeader);
  page.CbxExportDelimiter.text = ini.ReadString(s, Key(keys, "CbxExportDelimiter"), page.CbxExportDelimiter.text);
  // Without a stored value the separator comes from the format settings of the INI file object,
  // not from the page.
  page.CbxExportDecimalSeparator.text =
      ini.ReadString(s, Key(keys, "CbxExportDecimalSeparator"), ini.Settings().DecimalSeparator);
  const int encoding = ini.ReadInteger(s, keys.encoding_key, kDefaultEncoding);
  // Values from 0 to 5 are kept; a stored -1 or 6 becomes 3. The file can be edited by hand, so
  // the number is not used unchecked.
  page.CbxExportEncoding = encoding >= 0 && encoding < kEncodingCount ? encoding : kDefaultEncoding;
  page.ChkExportBOM = ini.ReadBool(s, keys.bom_key, page.ChkExportBOM);
  page.CbxExportDateFormat.text = ini.ReadString(s, Key(keys, "CbxExportDateFormat"), page.CbxExportDateFormat.text);
  page.CbxExportTimeFormat.text = ini.ReadString(s, Key(keys, "CbxExportTimeFormat"), page.CbxExportTimeFormat.text);
  page.ChkExportRemoveLineFeeds =
      ini.ReadBool(s, Key(keys, "ChkExportRemoveLineFeeds"), page.ChkExportRemoveLineFeeds);
  page.EdtExportPath = ini.ReadString(s, Key(keys, "EdtExportPath"), page.EdtExportPath);
  page.EdtExportName = ini.ReadString(s, Key(keys, "EdtExportName"), page.EdtExportName);
  page.ChkExportAddAccount = ini.ReadBool(s, Key(keys, "ChkExportAddAccount"), page.ChkExportAddAccount);
  page.ChkExportAddDate = ini.ReadBool(s, Key(keys, "ChkExportAddDate"), page.ChkExportAddDate);
  page.ChkExportAddTime = ini.ReadBool(s, Key(keys, "ChkExportAddTime"), page.ChkExportAddTime);
  page.ChkExportIncludeUpdates = ini.ReadBool(s, Key(keys, "ChkExportIncludeUpdates"), page.ChkExportIncludeUpdates);
  page.ChkExportExecuteApplication =
      ini.ReadBool(s, Key(keys, "ChkExportExecuteApplication"), page.ChkExportExecuteApplication);
  page.EdtExportExecuteApplicationName =
      ini.ReadString(s, Key(keys, "EdtExportExecuteApplicationName"), page.EdtExportExecuteApplicationName);
  // By default the program gets the exported file as its only argument.
  page.EdtExportExecuteApplicationParams =
      ini.ReadString(s, Key(keys, "EdtExportExecuteApplicationParams"), "%Exportfilename");
  page.ChkExportSendMail = ini.ReadBool(s, Key(keys, "ChkExportSendMail"), page.ChkExportSendMail);
  page.EdtExportSendMailAdress = ini.ReadString(s, Key(keys, "EdtExportSendMailAdress"), page.EdtExportSendMailAdress);
}

// The counterpart of LoadPage, key for key. A new option needs a line in both, or it is lost at
// the next start.
void SavePage(rtl::IniFile& ini, const PageKeys& keys, const ExportPageOptions& page) {
  const std::string_view s = kMainFormSection;
  ini.WriteBool(s, Key(keys, "ChkExportHeader"), page.ChkExportHeader);
  ini.WriteString(s, Key(keys, "CbxExportDelimiter"), page.CbxExportDelimiter.text);
  ini.WriteString(s, Key(keys, "CbxExportDecimalSeparator"), page.CbxExportDecimalSeparator.text);
  ini.WriteInteger(s, keys.encoding_key, page.CbxExportEncoding);
  ini.WriteBool(s, keys.bom_key, page.ChkExportBOM);
  ini.WriteString(s, Key(keys, "CbxExportDateFormat"), page.CbxExportDateFormat.text);
  ini.WriteString(s, Key(keys, "CbxExportTimeFormat"), page.CbxExportTimeFormat.text);
  ini.WriteBool(s, Key(keys, "ChkExportRemoveLineFeeds"), page.ChkExportRemoveLineFeeds);
  ini.WriteString(s, Key(keys, "EdtExportPath"), page.EdtExportPath);
  ini.WriteString(s, Key(keys, "EdtExportName"), page.EdtExportName);
  ini.WriteBool(s, Key(keys, "ChkExportAddAccount"), page.ChkExportAddAccount);
  ini.WriteBool(s, Key(keys, "ChkExportAddDate"), page.ChkExportAddDate);
  ini.WriteBool(s, Key(keys, "ChkExportAddTime"), page.ChkExportAddTime);
  ini.WriteBool(s, Key(keys, "ChkExportIncludeUpdates"), page.ChkExportIncludeUpdates);
  ini.WriteBool(s, Key(keys, "ChkExportExecuteApplication"), page.ChkExportExecuteApplication);
  ini.WriteString(s, Key(keys, "EdtExportExecuteApplicationName"), page.EdtExportExecuteApplicationName);
  ini.WriteString(s, Key(keys, "EdtExportExecuteApplicationParams"), page.EdtExportExecuteApplicationParams);
  ini.WriteBool(s, Key(keys, "ChkExportSendMail"), page.ChkExportSendMail);
  ini.WriteString(s, Key(keys, "EdtExportSendMailAdress"), page.EdtExportSendMailAdress);
}

// Compares without regard to case and returns the first match, or null. The pointer leads into the
// caller's vector and is valid only as long as that is not changed.
const TableField* FindField(const std::vector<TableField>& fields, std::string_view name) {
  for (const TableField& field : fields) {
    if (rtl::SameText(field.field_name, name)) return &field;
  }
  return nullptr;
}

// The field name of a stored "FieldOrder" entry: the part between its first "(" and the next "(" or its end,
// less that part's last character ("Artikel (Title)" gives "Title"); "" when the entry has no "(".
std::string StoredFieldName(std::string_view value) {
  const std::string part = GetDelimitedPart(value, '(', 2);
  // Leaves early because there is no last character to remove from an empty part.
  if (part.empty()) return part;
  // Removes the last character whatever it is: "Title)" gives "Title", but an entry without its
  // closing bracket, "Artikel (Title", gives "Titl", which then has to match a field to be used.
  return part.substr(0, rtl::PrevChar(part, part.size()));
}

// Compares exactly. That is enough because the texts on both sides come from FieldItemText.
bool Listed(const CheckList& list, std::string_view text) {
  for (const CheckItem& item : list.items) {
    if (item.text == text) return true;
  }
  return false;
}

// Rebuilds a field list: the stored order first (up to the first entry that names no field), then every table
// field not yet listed, in field order; then each item's exported flag.
void LoadFieldList(const rtl::IniFile& ini, const PageKeys& keys, const std::vector<TableField>& fields,
                   CheckList& list) {
  list.items.clear();
  // The loop needs no upper limit: the first missing number reads as "" and ends it, so the stored
  // entries must be numbered from 0 without gaps.
  for (int n = 0;; ++n) {
    const std::string value = ini.ReadString(keys.field_order, std::to_string(n), "");
    std::string name = StoredFieldName(value);
    if (name.empty()) break;
    // An entry whose field the table no longer has is skipped, and the search goes on with the
    // next number.
    if (const TableField* field = FindField(fields, name)) {
      // The text is built anew from the table's field, so a changed label replaces the stored one
      // while the position is kept.
      std::string text = FieldItemText(*field);
      if (!Listed(list, text)) list.items.push_back({std::move(text), true});
    }
  }
  // With the fields Id, Title and Price and a stored order of only "Title (Title)", the list
  // becomes Title, Id, Price. New fields thus appear at the end instead of being missing.
  for (const TableField& field : fields) {
    std::string text = FieldItemText(field);
    if (!Listed(list, text)) list.items.push_back({std::move(text), true});
  }
  // The flag is stored under the field name, so it does not depend on label or position. A field
  // without a stored flag counts as exported.
  for (CheckItem& item : list.items) item.checked = ini.ReadBool(keys.fields, ItemFieldName(item.text), true);
  // The rebuilt list may be shorter than before; an index beyond its end is set to -1. With 5
  // items, 4 is kept and 5 is not.
  if (list.item_index >= static_cast<int>(list.items.size())) list.item_index = -1;
}

void SaveFieldList(rtl::IniFile& ini, const PageKeys& keys, const CheckList& list) {
  // Emptied first, so that flags of fields no longer in the list do not stay behind.
  ini.EraseSection(keys.fields);
  for (std::size_t n = 0; n < list.items.size(); ++n) {
    const CheckItem& item = list.items[n];
    ini.WriteBool(keys.fields, ItemFieldName(item.text), item.checked);
    // The number gives the position and the whole item text is stored; LoadFieldList takes only
    // the field name from it.
    ini.WriteString(keys.field_order, std::to_string(n), item.text);
  }
}

// Only sets the check marks of accounts already in the list and adds none. An account without an
// entry keeps its present state.
void LoadAccounts(const rtl::IniFile& ini, const PageKeys& keys, CheckList& list) {
  for (CheckItem& item : list.items) item.checked = ini.ReadBool(keys.accounts, item.text, item.checked);
}

void SaveAccounts(rtl::IniFile& ini, const PageKeys& keys, const CheckList& list) {
  // Clears out the entries of accounts that have since left the list.
  ini.EraseSection(keys.accounts);
  for (const CheckItem& item : list.items) ini.WriteBool(keys.accounts, item.text, item.checked);
}

}  // namespace

// Gives "Artikel (Title)" for a labelled field and "Title (Title)" for one without a label.
// ItemFieldName and StoredFieldName take the name back out of this form, so the three must be
// changed together.
std::string FieldItemText(const TableField& field) {
  const std::string& display = field.display_label.empty() ? field.field_name : field.display_label;
  return display + " (" + field.field_name + ")";
}

std::string ItemFieldName(std::string_view item_text) {
  const std::size_t open = item_text.find('(');
  if (open == std::string_view::npos) return {};
  // The search starts after the opening bracket. For "Artikel (Title)" the brackets are at 8 and
  // 14, so 5 characters from position 9 are taken. Without a closing bracket the rest of the text
  // counts as the name, and without an opening one the result is empty.
  const std::size_t close = item_text.find(')', open + 1);
  return std::string(item_text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                 : close - open - 1));
}

// Fills a model that already holds its defaults; these are passed on as the fallback for most
// values.
void LoadSettings(const std::string& settings_file, const SettingsContext& context, MainModel& model) {
  const rtl::IniFile ini(settings_file);
  const std::string_view s = kMainFormSection;
  model.placement = LoadFormPlacement(context.monitors, model.placement, context.sizeable, ini, s);
  const int page = ini.ReadInteger(s, "PageControl", 0);
  // The range is checked before the cast, so a number that belongs to no page selects page 0.
  model.active_page = static_cast<MainPage>(page >= 0 && page < kPageCount ? page : 0);
  model.ChkAutoCheckUpdates = ini.ReadBool(s, "ChkAutoCheckUpdates", model.ChkAutoCheckUpdates);
  // Without a stored date the present moment is taken, so a first start counts as just checked.
  model.FDatLastUpdateCheck = ini.ReadDateTime(s, "DatLastUpdateCheck", rtl::Now());
  model.ChkDebugProtocol = ini.ReadBool(s, "ChkDebugProtocol", model.ChkDebugProtocol);
  LoadPage(ini, kSellKeys, model.sell);
  LoadPage(ini, kBuyKeys, model.buy);
  LoadFieldList(ini, kSellKeys, context.sell_fields, model.sell.LbxFields);
  LoadFieldList(ini, kBuyKeys, context.buy_fields, model.buy.LbxFields);
  LoadAccounts(ini, kSellKeys, model.LbxAccountsSell);
  LoadAccounts(ini, kBuyKeys, model.LbxAccountsBuy);
}

void SaveSettings(const std::string& settings_file, const MainModel& model) {
  rtl::IniFile ini(settings_file);
  const std::string_view s = kMainFormSection;
  SaveFormPlacement(model.placement, ini, s);
  ini.WriteInteger(s, "PageControl", static_cast<int>(model.active_page));
  ini.WriteBool(s, "ChkAutoCheckUpdates", model.ChkAutoCheckUpdates);
  ini.WriteDateTime(s, "DatLastUpdateCheck", model.FDatLastUpdateCheck);
  ini.WriteBool(s, "ChkDebugProtocol", model.ChkDebugProtocol);
  SavePage(ini, kSellKeys, model.sell);
  SavePage(ini, kBuyKeys, model.buy);
  SaveFieldList(ini, kSellKeys, model.sell.LbxFields);
  SaveFieldList(ini, kBuyKeys, model.buy.LbxFields);
  SaveAccounts(ini, kSellKeys, model.LbxAccountsSell);
  SaveAccounts(ini, kBuyKeys, model.LbxAccountsBuy);
  // Comes last, after all values have been handed to the INI object, so that the file is written
  // with the complete set.
  ini.UpdateFile();
}

}  // namespace orvelle::app
