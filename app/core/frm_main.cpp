/*
 * Runs the main window's start-up, closing, account and field lists, and links, with MainModel as
 * the state it shares with the window. FormCreate has to come first: it creates the database
 * module, finds the settings file, opens the tables, fills the lists and then loads the settings.
 * Work that must wait for the event loop goes through PostCall, and the event handlers run their
 * risky steps in Guarded. While model_.running is set, closing is postponed and account edits,
 * token actions and update checks are turned away; closed_ keeps the closing work from being done
 * twice.
 */
#include "app/core/frm_main.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/core/maker_links.h"
#include "app/core/model_cursor.h"
#include "app/core/token_actions.h"
#include "app/database/dm_database.h"
#include "app/database/transaction_fields.h"
#include "app/settings/settings.h"
#include "app/util/command_line.h"
#include "app/util/globals.h"
#include "db/components/session/database.h"
#include "db/components/table/table.h"
#include "export/tabula_types.h"
#include "platform/data/field.h"
#include "platform/desktop/shell.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text.h"

namespace orvelle::app {

namespace {

// The compiler's major version (in place of the build tool's version number of the original).
int CompilerMajorVersion() {
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so its own macro has to be tested first.
  return __clang_major__;
#elif defined(__GNUC__)
  return __GNUC__;
#else
  return 0;
#endif
}

// Percent-encodes `text` for a URL's query (unreserved characters stay).
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: where char is signed, a byte above 0x7F would be negative and would
  // index kHex out of range.
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // High half-byte first, then the low one: a space (0x20) becomes "%20", and the two UTF-8
      // bytes of "ü" (C3 BC) become "%C3%BC".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::vector<TableField> TableFieldsOf(TransactionKind kind) {
  std::vector<TableField> fields;
  for (const TransactionField& field : TransactionFields(kind)) {
    // A field without a label is shown under its own name, so the display text falls back to it.
    fields.push_back({std::string(field.name), std::string(field.label.empty() ? field.name : field.label)});
  }
  return fields;
}

}  // namespace

TFrmMain::TFrmMain(const AppSeams& seams, TokenActions* token_actions)
    : seams_(seams),
      token_actions_(token_actions),
      cursor_(std::make_unique<ModelCursor>(*seams.cursor, model_)),
      alive_(std::make_shared<TFrmMain*>(this)) {
  // cursor_ was built around the caller's cursor; from here on this object's copy of the seams
  // points to the wrapper, so hourglass changes made through it also reach the model.
  seams_.cursor = cursor_.get();
}

// Posted calls and the reader can both outlive this object. Clearing the shared pointer turns
// posted calls into no-ops, and the reader's callbacks are removed because they capture `this`.
TFrmMain::~TFrmMain() {
  *alive_ = nullptr;
  if (seams_.reader != nullptr) {
    seams_.reader->SetOnLog(nullptr);
    seams_.reader->SetOnEbayError(nullptr);
  }
}

// Keeps the trailing slash, so callers can append a name directly: "/a/b/x.ini" gives "/a/b/". A
// name without a slash, including the empty one before FormCreate, gives "".
std::string TFrmMain::DataFolder() const {
  const size_t slash = settings_file_name_.rfind('/');
  return slash == std::string::npos ? std::string() : settings_file_name_.substr(0, slash + 1);
}

bool TFrmMain::HasSwitch(const char* name) const { return HasCommandLineSwitch(arguments_, name); }

// The posted closure owns a share of the pointer cell rather than a bare `this`, so it can still
// ask whether the controller exists after the destructor has run.
void TFrmMain::PostCall(void (TFrmMain::*method)()) {
  std::shared_ptr<TFrmMain*> alive = alive_;
  rtl::Post([alive, method] {
    if (TFrmMain* self = *alive) (self->*method)();
  });
}

void TFrmMain::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    rtl::HandleException(std::current_exception());
  }
}

void TFrmMain::ShowError(const std::string& header, const std::string& text) {
  seams_.dialogs->TaskDialog(DialogKind::Error, header, text, {DialogButton::Ok});
}

// ---- Start-up ----

void TFrmMain::FormCreate(const std::string& qt_version) {
  // Read before everything else: HasSwitch searches arguments_, and AddProtocolLine needs
  // start_switch_ to decide whether a line also goes to standard output.
  arguments_ = seams_.environment->Arguments();
  start_switch_ = HasSwitch("START");
  // Step 2: the help file beside the executable.
  const std::string exe_folder = AddBackslash(seams_.environment->ExecutableFolder());
  help_file_ = exe_folder + "Orvelle.chm";
  // Step 4: the database module and the reader's protocol lines.
  dmdb_ = std::make_unique<TDMDB>(*seams_.dialogs, *cursor_, GetTempDir(*seams_.environment));
  seams_.reader->SetOnEbayError([this](const std::string& line) { AddProtocolLine(line); });
  seams_.reader->SetOnLog([this](const std::string& line) { AddProtocolLine(line); });
  seams_.reader->SetDebugProtocol(false);
  // Step 5.
  if (dmdb_->Database().Connected()) {
    seams_.dialogs->TaskDialog(DialogKind::Information, "Achtung: Database ist Connected", "", {DialogButton::Ok});
    dmdb_->Database().Close();
  }
  // Step 7.
  model_.LblVersion = rtl::Format("Version %s", GetVersionInfoValue("ProductVersion"));
  // Step 8: the settings file (silently beside the executable when its folder cannot be had), then the keys.
  settings_file_name_ = FindSettingsFileName(*seams_.environment);
  missing_keys_ = seams_.reader->LoadKeys(settings_file_name_);
  // Missing keys are reported but do not stop start-up; the line stays available through
  // MissingKeys().
  if (!missing_keys_.empty()) {
    AddProtocolLine(missing_keys_);
    std::fprintf(stderr, "%s\n", missing_keys_.c_str());
  }
  // Step 9: the path labels (the window shortens them).
  model_.LblPathInst = exe_folder;
  model_.LblPathData = DataFolder();
  // Step 10.
  model_.LblTechnicalVersions =
      rtl::Format("%d", CompilerMajorVersion()) + ", " + qt_version + ", " + seams_.reader->Version();
  // Step 11.
  dmdb_->Database().SetDirectory(DataFolder());
  // Step 12.
  model_.active_page = MainPage::TabInfo;
  // Step 13.
  dmdb_->Database().Open();
  dmdb_->CheckAndCreateTables();
  dmdb_->ReorgDB();
  // Only the flag is set here and the remaining steps still run. The flag later keeps WMStartRun
  // from being posted and makes FormClose skip saving.
  if (dmdb_->CheckTableVersionTooNew()) model_.terminate_requested = true;
  // Step 14.
  dmdb_->CreateTransactionTables();
  GuardAccountEdits();
  dmdb_->OpenTables();
  // Steps 15-17.
  FillAccountList(model_.LbxAccountsSell);
  FillAccountList(model_.LbxAccountsBuy);
  FillFormatBoxes();
  FillEncodingBoxes();
  // Steps 18-19.
  LoadSettingsFromFile();
  // A program that is to end enters no loop: nothing posted would run.
  if (start_switch_ && !model_.terminate_requested) PostCall(&TFrmMain::WMStartRun);
}

void TFrmMain::GuardAccountEdits() {
  // The grid edits TblAccounts directly: while a run reads (and processes pending events), an edit, insert or
  // delete is refused silently; the run's own last-run times pass.
  const data::TDataSetNotifyEvent refuse_during_run = [this](data::TDataSet&) {
    // Abort leaves the handler by an exception, which is what stops the edit, insert or delete.
    // own_account_edit_ lets the run's own writes through.
    if (model_.running && !own_account_edit_) rtl::Abort();
  };
  db::TZODAVETable& accounts = dmdb_->TblAccounts();
  accounts.BeforeEdit = refuse_during_run;
  accounts.BeforeInsert = refuse_during_run;
  accounts.BeforeDelete = refuse_during_run;
}

void TFrmMain::FillFormatBoxes() {
  const rtl::FormatSettings settings = rtl::DefaultFormatSettings();
  for (ExportPageOptions* page : {&model_.sell, &model_.buy}) {
    page->CbxExportDateFormat.items = {settings.ShortDateFormat};
    page->CbxExportDateFormat.text = settings.ShortDateFormat;
    page->CbxExportTimeFormat.items = {settings.ShortTimeFormat};
    page->CbxExportTimeFormat.text = settings.ShortTimeFormat;
  }
}

void TFrmMain::FillEncodingBoxes() {
  model_.encoding_items.clear();
  // Entries are pushed in ordinal order, so an index into encoding_items equals the
  // TTabulaCharsetType ordinal held in CbxExportEncoding.
  for (int ordinal = 0; ordinal < 6; ++ordinal) {
    std::string name(tabula::TTabulaCharsetTypeName(static_cast<tabula::TTabulaCharsetType>(ordinal)));
    for (const std::string_view cut : {std::string_view("ect"), std::string_view("Local")}) {
      for (size_t at = name.find(cut); at != std::string::npos; at = name.find(cut, at)) name.erase(at, cut.size());
    }
    model_.encoding_items.push_back(name);
  }
}

void TFrmMain::LoadSettingsFromFile() {
  SettingsContext context;
  context.sell_fields = TableFieldsOf(TransactionKind::Sell);
  context.buy_fields = TableFieldsOf(TransactionKind::Buy);
  context.monitors = monitors_;
  LoadSettings(settings_file_name_, context, model_);
  // FormCreate switched the debug protocol off before the settings were known; the loaded choice
  // takes effect here.
  seams_.reader->SetDebugProtocol(model_.ChkDebugProtocol);
}

void TFrmMain::SaveSettingsToFile() { SaveSettings(settings_file_name_, model_); }

// ---- Showing, closing, posted calls ----

void TFrmMain::FormShow() {
  Guarded([this] {
    if (!model_.ChkAutoCheckUpdates || start_switch_) return;
    const std::int64_t now_ms = rtl::DateTimeToLinearMs(rtl::Now());
    const std::int64_t last_ms = rtl::DateTimeToLinearMs(model_.FDatLastUpdateCheck);
    constexpr std::int64_t kSevenDaysMs = std::int64_t{7} * 24 * 60 * 60 * 1000;
    // The comparison is strict: at exactly 604,800,000 ms (seven days) nothing is posted, one
    // millisecond later the check is.
    if (now_ms - last_ms > kSevenDaysMs) {
      // The time is taken when the check is posted, not when it succeeds, so the next seven days
      // count from here whatever the check's result.
      model_.FDatLastUpdateCheck = rtl::Now();
      PostCall(&TFrmMain::WMCheckUpdate);
    }
  });
}

bool TFrmMain::FormClose() {
  if (closed_) return true;
  if (model_.terminate_requested) {
    // Start-up asked the program to end: nothing is written but what start-up itself wrote.
    closed_ = true;
    return true;
  }
  if (model_.running) {
    // The window stays open for now; the request is kept in the model for the end of the run.
    model_.close_requested = true;
    return false;
  }
  Guarded([this] {
    // Account edits are posted before the settings are written. An exception in either step goes
    // to the default handler and does not keep the window open, because closed_ is set after
    // Guarded.
    PostAccountEdits();
    SaveSettingsToFile();
  });
  closed_ = true;
  return true;
}

void TFrmMain::CloseNow() {
  if (FormClose() && close_hook_) close_hook_();
}

void TFrmMain::WMStartRun() {
  Guarded([this] {
    model_.active_page = MainPage::TabExport;
    // Lets the window show the export page before the reading starts.
    seams_.event_pump->ProcessMessages();
    for (const TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
      // Events are processed above and during a run, so the window may have closed in the
      // meantime; then neither the next kind nor EXIT is handled.
      if (closed_) return;
      if (model_.Accounts(kind).AnyChecked()) {
        ReadAndExport(kind);
      } else {
        // An unattended run that exports nothing says why.
        const char* why = dmdb_->TblAccounts().IsEmpty() ? kNoAccountHeader : kNoAccountCheckedHeader;
        std::fprintf(stdout, "%s\n", why);
        std::fflush(stdout);
      }
    }
    if (HasSwitch("EXIT")) CloseNow();
  });
}

void TFrmMain::WMCheckUpdate() {
  Guarded([this] {
    // Tested again here because this posted call may be delivered while a run processes events.
    if (model_.running) return;
    seams_.update_check->Check(std::string(kPadFileUrl), /*show_messages=*/false);
  });
}

// ---- Pages and lists ----

void TFrmMain::PostAccountEdits() {
  // The module does not exist before FormCreate, and a closed table has nothing to post.
  if (!dmdb_) return;
  db::TZODAVETable& accounts = dmdb_->TblAccounts();
  if (!accounts.Active()) return;
  const data::TDataSetState state = accounts.State();
  if (state == data::dsEdit || state == data::dsInsert || state == data::dsSetKey) accounts.Post();
}

void TFrmMain::PageControlPageChanging(MainPage new_page) {
  Guarded([this, new_page] {
    // Posting comes before the refill, so that an account just typed into the grid already appears
    // in both lists.
    PostAccountEdits();
    if (new_page == MainPage::TabExport) {
      FillAccountList(model_.LbxAccountsSell);
      FillAccountList(model_.LbxAccountsBuy);
    }
  });
}

void TFrmMain::TabEbayPreferencesHide() {
  Guarded([this] { PostAccountEdits(); });
}

void TFrmMain::NavBarLinkClick(int index) {
  if (index < 0 || index >= kPageCount) return;
  const MainPage page = static_cast<MainPage>(index);
  PageControlPageChanging(page);
  model_.active_page = page;
}

// Remembers the unchecked names, then rebuilds the list from the table. With "a" unchecked and "b"
// new in the table, "a" returns unchecked and "b" checked. Names are matched exactly, so a renamed
// account comes back checked. The selection is cleared, and the table's cursor is left at the end.
void TFrmMain::FillAccountList(CheckList& list) {
  if (!dmdb_) return;
  db::TZODAVETable& accounts = dmdb_->TblAccounts();
  if (!accounts.Active()) return;
  std::vector<std::string> unchecked;
  for (const CheckItem& item : list.items) {
    if (!item.checked) unchecked.push_back(item.text);
  }
  list.items.clear();
  list.item_index = -1;
  for (accounts.First(); !accounts.Eof(); accounts.Next()) {
    std::string name = accounts.FieldByName("Account").AsString();
    const bool was_unchecked = std::find(unchecked.begin(), unchecked.end(), name) != unchecked.end();
    list.items.push_back({std::move(name), !was_unchecked});
  }
  // Names that compare as equal, such as those differing only in case, keep their table order
  // because the sort is stable.
  std::stable_sort(list.items.begin(), list.items.end(), [](const CheckItem& a, const CheckItem& b) {
    return rtl::AnsiCompareText(a.text, b.text) < 0;
  });
}

bool TFrmMain::LbxFieldsDragOver(TransactionKind kind, int row) {
  const CheckList& list = model_.Page(kind).LbxFields;
  const bool accepted = row >= 0 && row < static_cast<int>(list.items.size()) && row != list.item_index;
  // LbxFieldsDragDrop takes its target from this index, so a refused row must reset it to -1.
  model_.FDragDropIndex = accepted ? row : -1;
  return accepted;
}

void TFrmMain::LbxFieldsDragDrop(TransactionKind kind) {
  CheckList& list = model_.Page(kind).LbxFields;
  const int from = list.item_index;
  const int to = model_.FDragDropIndex;
  const int count = static_cast<int>(list.items.size());
  if (to == -1 || from < 0 || from >= count || to >= count) {
    model_.FDragDropIndex = -1;
    return;
  }
  CheckItem item = std::move(list.items[from]);
  list.items.erase(list.items.begin() + from);
  // `to` is the final position in both directions. With A B C D, moving 0 to 2 gives B C A D, and
  // moving 3 to 1 gives A D B C. After the erase, the largest `to` equals the list's size, which
  // is still a valid insert position.
  list.items.insert(list.items.begin() + to, std::move(item));
  list.item_index = to;
  model_.FDragDropIndex = -1;
}

void TFrmMain::AddProtocolLine(const std::string& line) {
  model_.EdtProtocol.push_back(line);
  if (start_switch_) {
    std::fprintf(stdout, "%s\n", line.c_str());
    // Redirected output is usually buffered; flushing makes each line appear at once for whoever
    // follows an unattended run.
    std::fflush(stdout);
  }
}

// ---- Entry points that hand over ----

void TFrmMain::ActCreateTokenExecute() {
  Guarded([this] {
    if (model_.running || token_actions_ == nullptr) return;
    token_actions_->CreateToken();
  });
}

void TFrmMain::ActFetchTokenExecute() {
  Guarded([this] {
    if (model_.running || token_actions_ == nullptr) return;
    token_actions_->FetchToken();
  });
}

void TFrmMain::ActCheckUpdateExecute() {
  Guarded([this] {
    if (model_.running) return;
    // A check the user asked for reports its outcome in messages, unlike the silent one in
    // WMCheckUpdate.
    seams_.update_check->Check(std::string(kPadFileUrl), /*show_messages=*/true);
  });
}

void TFrmMain::ActOpenDebugFolderExecute() {
  Guarded([this] {
    const std::string folder = DataFolder() + "Debug-Protokoll";
    // Creates the folder before it is opened, as it may not exist until a debug protocol has been
    // written.
    ForcePrivateFolders(folder);
    desktop::OpenFolder(folder);
  });
}

void TFrmMain::ChkDebugProtocolPropertiesChange() {
  Guarded([this] { seams_.reader->SetDebugProtocol(model_.ChkDebugProtocol); });
}

// ---- Links ----

void TFrmMain::LblEMailClick() {
  Guarded([this] {
    const std::string subject = std::string(kProductName) + " " + model_.LblVersion;
    // The subject contains a space between product name and version, which must not appear raw in
    // a URL.
    desktop::OpenUrl("mailto:" + std::string(kMakerContactAddress) + "?subject=" + PercentEncode(subject));
  });
}

void TFrmMain::LblPathInstClick() {
  // The model holds the full path even when the window displays a shortened one, so it can be
  // opened directly.
  Guarded([this] { desktop::OpenFolder(model_.LblPathInst); });
}

void TFrmMain::LblPathDataClick() {
  Guarded([this] { desktop::OpenFolder(model_.LblPathData); });
}

void TFrmMain::LblDatenschutzClick() {
  Guarded([] { desktop::OpenUrl(std::string(kMakerPrivacyPage)); });
}

void TFrmMain::ImgHomepageClick() {
  Guarded([] { desktop::OpenUrl(std::string(kMakerHomePage)); });
}

}  // namespace orvelle::app
