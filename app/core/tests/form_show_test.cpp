// The automatic update check when the window is shown: only with the check box on, without START, and only when
// more than 7 days (to the millisecond) have passed since the last one; it is posted and sets the time to now.
// Also what start-up shows: the labels, the encoding items, the format boxes, the pages and the key check; the
// account lists and the field drags; and the end asked for by a database that is too new.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/database/dm_database.h"
#include "app/tests/support/controller_harness.h"
#include "db/components/table/table.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/deferred.h"

namespace orvelle::app {
namespace {

using testing::ControllerHarness;

::testing::Environment* const form_show_application_environment = testing::RegisterApplicationEnvironment();

constexpr std::int64_t kDayMs = 86'400'000;

TEST(FormShow, TheUpdateCheckIsPostedOnlyWhenMoreThanSevenDaysPassed) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool auto_check;
    std::int64_t since_last_ms;  // how long ago the last check was
    bool posted;
  };
  const Case cases[] = {
      {"START present", {"/start"}, true, 30 * kDayMs, false},
      {"exactly 7 days", {}, true, 7 * kDayMs, false},
      {"7 days and 1 ms", {}, true, 7 * kDayMs + 1, true},
      {"automatic check off", {}, false, 30 * kDayMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerHarness h;
    TFrmMain& form = h.Create(c.arguments);
    rtl::DiscardPending();  // START's run is not what this test is about
    const rtl::TDateTime last = rtl::LinearMsToDateTime(rtl::DateTimeToLinearMs(rtl::Now()) - c.since_last_ms);
    h.Model().FDatLastUpdateCheck = last;
    h.Model().ChkAutoCheckUpdates = c.auto_check;

    form.FormShow();
    EXPECT_TRUE(h.fakes.update_check.checks.empty());  // posted, not run at once
    rtl::ProcessPending();

    if (c.posted) {
      ASSERT_EQ(h.fakes.update_check.checks.size(), 1u);
      EXPECT_EQ(h.fakes.update_check.checks[0].first, "https://www.pelmora.example/pad/orvelle.xml");
      EXPECT_FALSE(h.fakes.update_check.checks[0].second);
      EXPECT_EQ(h.Model().FDatLastUpdateCheck, rtl::Now());
    } else {
      EXPECT_TRUE(h.fakes.update_check.checks.empty());
      EXPECT_EQ(h.Model().FDatLastUpdateCheck, last);
    }
  }
}

TEST(FormShow, StartUpFillsWhatTheWindowShows) {
  ControllerHarness h;
  h.reader.missing_keys = "Fehlende eBay-Schlüssel: AppID";
  TFrmMain& form = h.Create();
  const MainModel& m = h.Model();
  EXPECT_EQ(m.LblVersion, "Version 1.0");
  EXPECT_EQ(m.LblTechnicalVersions, std::to_string(__GNUC__) + ", 6.4.2, 4.59.1331");
  EXPECT_EQ(m.encoding_items, (std::vector<std::string>{"ANSI", "OEM", "MAC", "UTF8", "UTF16", "UTF32"}));
  for (const ExportPageOptions* page : {&m.sell, &m.buy}) {
    EXPECT_EQ(page->CbxExportDateFormat.items, std::vector<std::string>{"dd.MM.yyyy"});
    EXPECT_EQ(page->CbxExportDateFormat.text, "dd.MM.yyyy");
    EXPECT_EQ(page->CbxExportTimeFormat.items, std::vector<std::string>{"hh:mm"});
    EXPECT_EQ(page->CbxExportEncoding, 3);
    EXPECT_EQ(page->LbxFields.items.empty(), false);
  }
  EXPECT_EQ(m.sell.LbxFields.items.size(), 68u);
  EXPECT_EQ(m.buy.LbxFields.items.size(), 43u);
  EXPECT_EQ(m.sell.LbxFields.items[5].text, "Artikel (Title)");
  EXPECT_EQ(m.active_page, MainPage::TabInfo);
  EXPECT_EQ(m.LblPathData, form.DataFolder());
  EXPECT_EQ(form.SettingsFileName(), h.SettingsFile());
  EXPECT_EQ(h.reader.keys_file, h.SettingsFile());
  EXPECT_EQ(m.EdtProtocol, std::vector<std::string>{"Fehlende eBay-Schlüssel: AppID"});
  EXPECT_FALSE(m.terminate_requested);
  EXPECT_FALSE(h.reader.debug_protocol);
  EXPECT_TRUE(h.fakes.dialogs.shown.empty());
}

TEST(FormShow, AccountListsAndFieldDragsFollowTheirRules) {
  ControllerHarness h;
  TFrmMain& form = h.Create();
  for (const char* name : {"zora", "Ärger", "anna"}) h.AddAccount({.name = name});
  // Sorted by the locale; an unchecked account stays unchecked, a new one comes checked.
  std::vector<std::string> names;
  for (const CheckItem& item : h.Model().LbxAccountsSell.items) names.push_back(item.text);
  EXPECT_EQ(names, (std::vector<std::string>{"anna", "Ärger", "zora"}));
  h.Model().LbxAccountsSell.items[2].checked = false;
  h.AddAccount({.name = "bert"});
  std::vector<std::pair<std::string, bool>> states;
  for (const CheckItem& item : h.Model().LbxAccountsSell.items) states.emplace_back(item.text, item.checked);
  EXPECT_EQ(states, (std::vector<std::pair<std::string, bool>>{
                        {"anna", true}, {"Ärger", true}, {"bert", true}, {"zora", false}}));

  // Drags inside a field list: onto the selected row or below the last item refused; a drop moves and selects.
  CheckList& fields = h.Model().sell.LbxFields;
  fields.item_index = 1;
  const std::string moved = fields.items[1].text;
  struct Drag {
    int row;
    bool accepted;
  };
  for (const Drag& d : {Drag{1, false}, Drag{-1, false}, Drag{68, false}, Drag{4, true}}) {
    EXPECT_EQ(form.LbxFieldsDragOver(TransactionKind::Sell, d.row), d.accepted) << d.row;
    EXPECT_EQ(h.Model().FDragDropIndex, d.accepted ? d.row : -1) << d.row;
  }
  form.LbxFieldsDragDrop(TransactionKind::Sell);
  EXPECT_EQ(fields.items[4].text, moved);
  EXPECT_EQ(fields.item_index, 4);
  EXPECT_EQ(h.Model().FDragDropIndex, -1);
  EXPECT_EQ(fields.items.size(), 68u);
}

// A database table newer than the program: start-up asks the program to end; START's run is not posted and the
// close writes no settings.
TEST(FormShow, ATableTooNewEndsTheProgramWithoutRunOrSettings) {
  ControllerHarness h;
  h.Create();
  h.ReplaceAccountsByNewerTable();
  h.Destroy();
  ASSERT_NE(::access(h.SettingsFile().c_str(), F_OK), 0);

  TFrmMain& form = h.Create({"/start", "/exit"});
  EXPECT_TRUE(h.Model().terminate_requested);
  ASSERT_EQ(h.fakes.dialogs.shown.size(), 1u);
  EXPECT_EQ(h.fakes.dialogs.shown[0].header, "Datenbank zu neu");
  EXPECT_EQ(rtl::ProcessPending(), 0);
  EXPECT_TRUE(h.reader.calls.empty());
  EXPECT_TRUE(form.FormClose());
  EXPECT_NE(::access(h.SettingsFile().c_str(), F_OK), 0);
}

// The links of the Information page open through the desktop with one argument each; the mail link's subject is
// percent-encoded; the debug folder is made private first. The debug check box reaches the reader.
TEST(FormShow, LinksOpenThroughTheDesktop) {
  ControllerHarness h;
  TFrmMain& form = h.Create();
  const std::string data = form.DataFolder();
  struct Case {
    const char* name;
    void (TFrmMain::*click)();
    std::string opened;
  };
  const Case cases[] = {
      {"contact address", &TFrmMain::LblEMailClick, "mailto:info@pelmora.example?subject=Orvelle%20Version%201.0"},
      {"privacy page", &TFrmMain::LblDatenschutzClick, "https://www.pelmora.example/datenschutz.html"},
      {"home page", &TFrmMain::ImgHomepageClick, "https://www.pelmora.example/"},
      {"data folder", &TFrmMain::LblPathDataClick, data},
      {"program folder", &TFrmMain::LblPathInstClick, h.fakes.environment.executable_folder},
      {"debug folder", &TFrmMain::ActOpenDebugFolderExecute, data + "Debug-Protokoll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.started_programs.clear();
    (form.*c.click)();
    EXPECT_EQ(h.started_programs, (std::vector<std::vector<std::string>>{{"xdg-open", c.opened}}));
  }
  struct stat info {};
  ASSERT_EQ(::stat((data + "Debug-Protokoll").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(h.exceptions.empty());

  h.Model().ChkDebugProtocol = true;
  form.ChkDebugProtocolPropertiesChange();
  EXPECT_TRUE(h.reader.debug_protocol);
}

}  // namespace
}  // namespace orvelle::app
