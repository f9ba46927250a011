// TFrmMain: the main window's logic without the window. The Qt window owns one controller, binds its controls to
// the controller's MainModel and forwards its events to the methods below, which keep the window's names.
//
// Life cycle:
//   construction        nothing runs yet; the seams are borrowed
//   FormCreate          start-up (database, settings file, lists, settings); may ask the program to end
//                       (Model().terminate_requested): the window then enters no loop and calls nothing else
//   FormShow            once, when the window is first shown
//   events              buttons, links, page changes, drags, posted calls (WMStartRun, WMCheckUpdate)
//   FormClose           the window closes: pending account edits are posted and the settings saved
//   destruction         posted calls that have not run yet do nothing any more
//
// A run (ReadAndExport) processes pending events while it reads. While it is in progress (Running()), a second
// run, a token action, the update check and account edits are refused, and a close request is remembered: the
// window closes when the run ends (the settings are saved once). The run flag, the hourglass and the run's lists
// are released on every path, and every entry point hands an exception to rtl::HandleException.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/main_model.h"
#include "app/core/seams.h"
#include "app/util/form_placement.h"

namespace orvelle::app {

class ModelCursor;
class TDMDB;
class TokenActions;

// Texts of the run's dialogs and protocol, as the program shows them.
inline constexpr const char* kNoAccountHeader = "Kein eBay-Account erfasst";
inline constexpr const char* kNoAccountCheckedHeader = "Kein eBay-Account ausgewählt";
inline constexpr const char* kNoTargetFolderHeader = "Fehlendes Zielverzeichnis";

class TFrmMain {
 public:
  // REQUIRES: every pointer of `seams` is set and outlives the controller; the application is started (StartUp).
  // `token_actions` may be null (the token actions then do nothing) and is borrowed as well.
  explicit TFrmMain(const AppSeams& seams, TokenActions* token_actions = nullptr);
  ~TFrmMain();
  TFrmMain(const TFrmMain&) = delete;
  TFrmMain& operator=(const TFrmMain&) = delete;

  MainModel& Model() { return model_; }
  const MainModel& Model() const { return model_; }
  // REQUIRES: FormCreate has run.
  TDMDB& DMDB() { return *dmdb_; }
  // The settings file's full path; its folder is the data folder (ends in "/").
  const std::string& SettingsFileName() const { return settings_file_name_; }
  std::string DataFolder() const;
  // The help file: "Orvelle.chm" in the executable's folder (the window decides what to do with it).
  const std::string& HelpFile() const { return help_file_; }
  // A run is in progress.
  bool Running() const { return model_.running; }
  // The window has been closed (FormClose ran and saved the settings).
  bool Closed() const { return closed_; }
  // The reader's line on missing eBay keys ("" when the keys are complete); set by FormCreate.
  const std::string& MissingKeys() const { return missing_keys_; }
  // The attached monitors, for the window placement that LoadSettings applies. REQUIRES: before FormCreate.
  void SetMonitors(std::vector<MonitorInfo> monitors) { monitors_ = std::move(monitors); }
  // Called when the controller closes the window itself (EXIT, or a close asked for during a run), after the
  // settings were saved. The window hides and ends its loop there.
  void SetCloseHook(std::function<void()> hook) { close_hook_ = std::move(hook); }

  // Start-up steps 2, 4, 5 and 7-19. `qt_version` is the window's user-interface library version ("6.4.2").
  // Raises what a step raises (the window's main hands it to the default handler).
  void FormCreate(const std::string& qt_version);
  // The automatic update check: posted when it is on, START is absent and more than 7 days have passed.
  void FormShow();
  // The window asks to close. Returns true when it may close now (the settings were saved); false while a run is
  // in progress: the close is carried out when the run ends.
  bool FormClose();

  // Posted calls (message 1025 and 1026).
  void WMStartRun();
  void WMCheckUpdate();

  // The page control is about to show `new_page`: pending account edits are posted; "Exportieren" refills both
  // account lists.
  void PageControlPageChanging(MainPage new_page);
  void TabEbayPreferencesHide();
  // A navigation link activates the page of its index.
  void NavBarLinkClick(int index);

  void BtnStartSellClick();
  void BtnStartBuyClick();

  // Refills `list` from TblAccounts (sorted by AnsiCompareText); unchecked texts stay unchecked, new ones are
  // checked. Nothing when TblAccounts is closed.
  void FillAccountList(CheckList& list);

  // The drag inside a field list: `row` is the row under the mouse (-1: none). Returns whether a drop is accepted.
  bool LbxFieldsDragOver(TransactionKind kind, int row);
  // Moves the selected item to FDragDropIndex and selects it there.
  void LbxFieldsDragDrop(TransactionKind kind);

  // Appends one line to the protocol (also to standard output when started with START).
  void AddProtocolLine(const std::string& line);

  // Entry points that hand over (refused while a run is in progress).
  void ActCreateTokenExecute();
  void ActFetchTokenExecute();
  void ActCheckUpdateExecute();
  void ActOpenDebugFolderExecute();
  void ChkDebugProtocolPropertiesChange();

  // Links of the Information page.
  void LblEMailClick();
  void LblPathInstClick();
  void LblPathDataClick();
  void LblDatenschutzClick();
  void ImgHomepageClick();

  // The run itself (kind: sales or purchases). Public for the window's buttons and the tests.
  void ReadAndExport(TransactionKind kind);

 private:
  class RunScope;

  bool HasSwitch(const char* name) const;
  bool StartSwitch() const { return start_switch_; }
  void PostAccountEdits();
  void GuardAccountEdits();
  void FillFormatBoxes();
  void FillEncodingBoxes();
  void LoadSettingsFromFile();
  void SaveSettingsToFile();
  void CloseNow();
  void PostCall(void (TFrmMain::*method)());
  // Runs `body` and hands any exception to rtl::HandleException.
  void Guarded(const std::function<void()>& body);
  void RunStep(TransactionKind kind);
  bool ExportStep(TransactionKind kind, const std::string& account);
  void ShowError(const std::string& header, const std::string& text);

  AppSeams seams_;                          // Borrowed seams (the cursor replaced by cursor_).
  TokenActions* token_actions_;             // Borrowed; may be null.
  MainModel model_;                         // What the window shows.
  std::unique_ptr<ModelCursor> cursor_;     // The cursor seam that also keeps Model().hourglass.
  std::unique_ptr<TDMDB> dmdb_;             // The database module (after FormCreate).
  std::string settings_file_name_;          // SettingsFileName.
  std::string missing_keys_;                // The reader's line on missing eBay keys ("" when complete).
  std::string help_file_;                   // The help file's path.
  std::vector<MonitorInfo> monitors_;       // The window's monitors (none: placement taken as stored).
  std::vector<std::string> arguments_;      // The command line's parameters.
  bool start_switch_ = false;               // START was given.
  bool closed_ = false;                     // FormClose has saved the settings.
  bool own_account_edit_ = false;           // The run itself edits TblAccounts (UpdateDatLast).
  std::function<void()> close_hook_;        // The window's close.
  std::shared_ptr<TFrmMain*> alive_;        // Posted calls reach the controller through this; null after its end.
};

}  // namespace orvelle::app
