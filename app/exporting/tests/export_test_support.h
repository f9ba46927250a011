// What the export tests share: a fixture with private folders, the German settings and a fixed clock; a launcher
// that records instead of starting; small transaction tables with fields of the sales and purchases tables; and a
// protocol that collects its lines.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/main_model.h"
#include "app/exporting/export_step.h"
#include "app/tests/support/recording_seams.h"
#include "export/tabula_formats.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/mem_dataset.h"
#include "platform/desktop/launcher.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::app::testing {

using test_support::ScopedEnv;
using test_support::TempDir;

// Installs a launcher for one scope and puts the previous one back.
class ScopedLauncher {
 public:
  explicit ScopedLauncher(std::unique_ptr<desktop::Launcher> launcher)
      : previous_(desktop::SetLauncher(std::move(launcher))) {}
  ~ScopedLauncher() { desktop::SetLauncher(std::move(previous_)); }
  ScopedLauncher(const ScopedLauncher&) = delete;
  ScopedLauncher& operator=(const ScopedLauncher&) = delete;

 private:
  std::unique_ptr<desktop::Launcher> previous_;
};

// The clock of the tests: 3 May 2024, 14:05:09.
inline rtl::TDateTime TestNow() { return rtl::EncodeDateTime(2024, 5, 3, 14, 5, 9, 0); }

// Every export test: HOME, XDG_DATA_HOME and TMPDIR in a private folder, the German preset (as the export engine's
// default formats), the fixed clock, and a launcher that records.
class ExportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
    tabula::InitTabulaDefaultFormats(rtl::DefaultFormatSettings());
    rtl::SetTestClock(TestNow());
  }
  void TearDown() override {
    rtl::ClearTestClock();
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
  }

  // The protocol sink of the step under test.
  ProtocolSink Protocol() {
    return [this](const std::string& line) { protocol_.push_back(line); };
  }

  TempDir root_{"orvelle-export"};
  ScopedEnv home_{"HOME", (root_ / "home").c_str()};
  ScopedEnv data_home_{"XDG_DATA_HOME", (root_ / "data").c_str()};
  ScopedEnv tmpdir_{"TMPDIR", root_.path().c_str()};
  std::vector<std::vector<std::string>> starts_;  // What the recording launcher was asked to start.
  ScopedLauncher launcher_{std::make_unique<RecordingLauncher>(&starts_)};
  std::vector<std::string> protocol_;             // The protocol lines, in order.
};

// One transaction of the small tables (null pointers: null values).
struct Transaction {
  const char* id;
  int sales_record_number;
  const char* title;
  rtl::TDateTime end_time;
  bool is_paid;
  int quantity;
  double price;
  const char* checkout_msg;  // sales only
  bool is_update;
};

// A sales table with ten of the sales table's fields, in its order: Id, SalesRecordNumber, Title, EndTime, IsPaid,
// Quantity, TransactionPrice, Currency ("EUR"), BuyerCheckoutMsg, IsUpdate.
inline std::unique_ptr<data::TMemDataSet> MakeSellTable(const std::vector<Transaction>& rows) {
  auto table = std::make_unique<data::TMemDataSet>("SELL");
  data::TFieldDefs& defs = table->FieldDefs();
  defs.Add("Id", data::ftFixedChar, 38);
  defs.Add("SalesRecordNumber", data::ftInteger);
  defs.Add("Title", data::ftFixedChar, 320);
  defs.Add("EndTime", data::ftDateTime);
  defs.Add("IsPaid", data::ftBoolean);
  defs.Add("Quantity", data::ftSmallint);
  defs.Add("TransactionPrice", data::ftFloat);
  defs.Add("Currency", data::ftFixedChar, 12);
  defs.Add("BuyerCheckoutMsg", data::ftMemo);
  defs.Add("IsUpdate", data::ftBoolean);
  table->Open();
  for (const Transaction& row : rows) {
    table->Append();
    table->FieldByName("Id").SetAsString(row.id);
    table->FieldByName("SalesRecordNumber").SetAsInteger(row.sales_record_number);
    if (row.title != nullptr) table->FieldByName("Title").SetAsString(row.title);
    table->FieldByName("EndTime").SetAsDateTime(row.end_time);
    table->FieldByName("IsPaid").SetAsBoolean(row.is_paid);
    table->FieldByName("Quantity").SetAsInteger(row.quantity);
    table->FieldByName("TransactionPrice").SetAsFloat(row.price);
    table->FieldByName("Currency").SetAsString("EUR");
    if (row.checkout_msg != nullptr) table->FieldByName("BuyerCheckoutMsg").SetAsString(row.checkout_msg);
    table->FieldByName("IsUpdate").SetAsBoolean(row.is_update);
    table->Post();
  }
  table->First();
  return table;
}

// A purchases table with eight of the purchases table's fields, in its order: Id, Title, EndTime, Quantity,
// TransactionPrice, Currency ("EUR"), SellerBusinessType ("Commercial"), IsPaid, IsUpdate.
inline std::unique_ptr<data::TMemDataSet> MakeBuyTable(const std::vector<Transaction>& rows) {
  auto table = std::make_unique<data::TMemDataSet>("BUY");
  data::TFieldDefs& defs = table->FieldDefs();
  defs.Add("Id", data::ftFixedChar, 38);
  defs.Add("Title", data::ftFixedChar, 320);
  defs.Add("EndTime", data::ftDateTime);
  defs.Add("Quantity", data::ftSmallint);
  defs.Add("TransactionPrice", data::ftFloat);
  defs.Add("Currency", data::ftFixedChar, 12);
  defs.Add("SellerBusinessType", data::ftFixedChar, 40);
  defs.Add("IsPaid", data::ftBoolean);
  defs.Add("IsUpdate", data::ftBoolean);
  table->Open();
  for (const Transaction& row : rows) {
    table->Append();
    table->FieldByName("Id").SetAsString(row.id);
    if (row.title != nullptr) table->FieldByName("Title").SetAsString(row.title);
    table->FieldByName("EndTime").SetAsDateTime(row.end_time);
    table->FieldByName("Quantity").SetAsInteger(row.quantity);
    table->FieldByName("TransactionPrice").SetAsFloat(row.price);
    table->FieldByName("Currency").SetAsString("EUR");
    table->FieldByName("SellerBusinessType").SetAsString("Commercial");
    table->FieldByName("IsPaid").SetAsBoolean(row.is_paid);
    table->FieldByName("IsUpdate").SetAsBoolean(row.is_update);
    table->Post();
  }
  table->First();
  return table;
}

// Field list items as the settings give them: "label (field)" for every field of `table`, all checked.
inline CheckList FieldItems(data::TDataSet& table) {
  CheckList list;
  for (int i = 0; i < table.FieldCount(); ++i) {
    const std::string name = table.Fields()[i].FieldName();
    list.items.push_back({"Feld " + name + " (" + name + ")", true});
  }
  return list;
}

// An export page over `table` writing into `folder` with the locale's short formats filled in (as a run does).
inline ExportPageOptions PageFor(data::TDataSet& table, const std::string& folder, const std::string& name) {
  ExportPageOptions page = ExportPageOptions::Named(name);
  page.LbxFields = FieldItems(table);
  page.EdtExportPath = folder;
  page.CbxExportDecimalSeparator.text = ",";
  page.CbxExportDateFormat.text = "dd.MM.yyyy";
  page.CbxExportTimeFormat.text = "hh:mm";
  return page;
}

}  // namespace orvelle::app::testing
