// The export pages' option controls and field lists on the model: a prepared settings file reaches every control,
// the values go back to the file under the same keys, and what the user changes in a control is what is saved.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/frm_main.h"
#include "app/window/field_list_widget.h"
#include "app/window/tests/support/window_harness.h"
#include "platform/rtl/ini_file.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kExportOptionsEnvironment = testing::RegisterWindowEnvironment();

constexpr std::string_view kSection = "FrmMain";

// One option: the control's name without the page's suffix, the values a prepared file holds for each page, and
// what the user changes the control to (with the value that is then saved).
struct Option {
  std::string name;
  std::string sell;          // Stored for the sales page.
  std::string buy;           // Stored for the purchases page.
  std::string changed_sell;  // Saved after the user's change on the sales page.
  std::string changed_buy;   // Saved after the user's change on the purchases page.
};

// Check boxes store "1"/"0" and the change toggles them; the encoding stores the item index.
const std::vector<Option> kOptions = {
    {"ChkExportHeader", "0", "1", "1", "0"},
    {"CbxExportDelimiter", ",", ";", "|", "#"},
    {"CbxExportDecimalSeparator", ".", ",", ",", "."},
    {"CbxExportEncoding", "5", "0", "1", "4"},
    {"ChkExportBOM", "0", "1", "1", "0"},
    {"CbxExportDateFormat", "yyyy-mm-dd", "dd.mm.yy", "dd.mm.yyyy", "yyyymmdd"},
    {"CbxExportTimeFormat", "hh:nn", "hh:nn:ss", "hh-nn", "hhnnss"},
    {"ChkExportRemoveLineFeeds", "0", "1", "1", "0"},
    {"EdtExportPath", "/srv/export/ebay", "/srv/export/käufe", "/srv/export/neu", "/srv/export/alt"},
    {"EdtExportName", "Umsätze", "Einkäufe", "Umsätze 2024", "Einkäufe 2024"},
    {"ChkExportAddAccount", "1", "0", "0", "1"},
    {"ChkExportAddDate", "1", "0", "0", "1"},
    {"ChkExportAddTime", "0", "1", "1", "0"},
    {"ChkExportIncludeUpdates", "0", "1", "1", "0"},
    {"ChkExportExecuteApplication", "1", "0", "0", "1"},
    {"EdtExportExecuteApplicationName", "/usr/bin/libreoffice", "/opt/calc", "/opt/tabelle", ""},
    {"EdtExportExecuteApplicationParams", "--calc %Exportfilename", "%EXPORTFILENAME", "%Exportfilename", "-x"},
    {"ChkExportSendMail", "1", "0", "0", "1"},
    {"EdtExportSendMailAdress", "buchhaltung@example.org", "", "chef@example.org", "einkauf@example.org"},
};

const char *Suffix(TransactionKind kind) { return kind == TransactionKind::Sell ? "Sell" : "Buy"; }

// The settings key of an option: the sales page's keys carry no suffix except the encoding's and the BOM's.
std::string Key(const std::string &name, TransactionKind kind) {
  if (kind == TransactionKind::Buy) return name + "Buy";
  return name == "CbxExportEncoding" || name == "ChkExportBOM" ? name + "Sell" : name;
}

const std::string &Stored(const Option &option, TransactionKind kind) {
  return kind == TransactionKind::Sell ? option.sell : option.buy;
}
// What the window shows and saves of a stored value: the harness points both pages' target folders at its own
// export folder after start-up, as a user would before a run.
std::string Loaded(testing::WindowHarness &harness, const Option &option, TransactionKind kind) {
  return option.name == "EdtExportPath" ? harness.Harness().ExportFolder() : Stored(option, kind);
}
const std::string &Changed(const Option &option, TransactionKind kind) {
  return kind == TransactionKind::Sell ? option.changed_sell : option.changed_buy;
}

// What a control shows, in the settings file's form.
std::string Shown(testing::WindowHarness &harness, const std::string &name, TransactionKind kind) {
  const std::string control = name + Suffix(kind);
  if (name.starts_with("Chk")) return harness.Find<QCheckBox>(control)->isChecked() ? "1" : "0";
  if (name == "CbxExportEncoding") return std::to_string(harness.Find<QComboBox>(control)->currentIndex());
  if (name.starts_with("Cbx")) return harness.Find<QComboBox>(control)->currentText().toStdString();
  return harness.Find<QLineEdit>(control)->text().toStdString();
}

// Changes a control as the user does.
void Change(testing::WindowHarness &harness, const std::string &name, TransactionKind kind, const std::string &to) {
  const std::string control = name + Suffix(kind);
  const QString text = QString::fromStdString(to);
  if (name.starts_with("Chk")) {
    harness.Find<QCheckBox>(control)->click();
  } else if (name == "CbxExportEncoding") {
    harness.Find<QComboBox>(control)->setCurrentIndex(std::stoi(to));
  } else if (name.starts_with("Cbx")) {
    QComboBox *box = harness.Find<QComboBox>(control);
    box->lineEdit()->selectAll();
    box->lineEdit()->insert(text);
  } else {
    QLineEdit *edit = harness.Find<QLineEdit>(control);
    edit->selectAll();
    edit->insert(text);
  }
}

struct FieldItem {
  std::string text;
  bool checked;
  bool operator==(const FieldItem &) const = default;
};

std::vector<FieldItem> ListItems(const QListWidget &list) {
  std::vector<FieldItem> items;
  for (int i = 0; i < list.count(); ++i) {
    items.push_back({list.item(i)->text().toStdString(), list.item(i)->checkState() == Qt::Checked});
  }
  return items;
}

std::string FieldName(const std::string &text) {
  const size_t open = text.find('(');
  return text.substr(open + 1, text.find(')') - open - 1);
}

// The item texts of both field lists on a fresh data folder (every field, in the tables' order).
std::map<TransactionKind, std::vector<std::string>> DefaultFieldTexts() {
  testing::WindowHarness probe;
  probe.Create();
  std::map<TransactionKind, std::vector<std::string>> texts;
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    for (const CheckItem &item : probe.Model().Page(kind).LbxFields.items) texts[kind].push_back(item.text);
  }
  return texts;
}

// A prepared field list: the fields in reverse order, every third one not exported.
std::vector<FieldItem> PreparedFields(const std::vector<std::string> &texts) {
  std::vector<FieldItem> items;
  for (size_t i = texts.size(); i-- > 0;) items.push_back({texts[i], i % 3 != 0});
  return items;
}

const char *OrderSection(TransactionKind kind) {
  return kind == TransactionKind::Sell ? "FieldOrder" : "FieldOrderBuy";
}
const char *ExportedSection(TransactionKind kind) {
  return kind == TransactionKind::Sell ? "LbxFields" : "LbxFieldsBuy";
}

void WriteFields(rtl::IniFile &ini, TransactionKind kind, const std::vector<FieldItem> &items) {
  for (size_t i = 0; i < items.size(); ++i) {
    ini.WriteString(OrderSection(kind), std::to_string(i), items[i].text);
    ini.WriteBool(ExportedSection(kind), FieldName(items[i].text), items[i].checked);
  }
}

std::vector<FieldItem> ReadFields(const rtl::IniFile &ini, TransactionKind kind) {
  std::vector<FieldItem> items;
  const auto exported = ini.SectionEntries(ExportedSection(kind));
  for (const auto &[position, text] : ini.SectionEntries(OrderSection(kind))) {
    EXPECT_EQ(position, std::to_string(items.size()));
    items.push_back({text, ini.ReadBool(ExportedSection(kind), FieldName(text), false)});
  }
  EXPECT_EQ(exported.size(), items.size());
  return items;
}

// The window over a data folder whose settings file holds the prepared options and field lists.
class ExportOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    field_texts_ = DefaultFieldTexts();
    ASSERT_GT(field_texts_[TransactionKind::Sell].size(), 3u);
    ASSERT_GT(field_texts_[TransactionKind::Buy].size(), 3u);
    const std::string file = harness_.Harness().SettingsFile();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    rtl::IniFile ini(file);
    for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
      for (const Option &option : kOptions) ini.WriteString(kSection, Key(option.name, kind), Stored(option, kind));
      fields_[kind] = PreparedFields(field_texts_[kind]);
      WriteFields(ini, kind, fields_[kind]);
    }
    ini.UpdateFile();
    harness_.Create();
  }

  // Closes the window's controller as closing the window does and reads the saved file.
  std::unique_ptr<rtl::IniFile> CloseAndRead() {
    harness_.Window().SyncToModel();
    EXPECT_TRUE(harness_.Form().FormClose());
    auto ini = std::make_unique<rtl::IniFile>(harness_.Harness().SettingsFile());
    return ini;
  }

  testing::WindowHarness harness_;
  std::map<TransactionKind, std::vector<std::string>> field_texts_;
  std::map<TransactionKind, std::vector<FieldItem>> fields_;
};

TEST_F(ExportOptions, PreparedSettingsReachTheControlsAndAreSavedBackUnchanged) {
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    SCOPED_TRACE(Suffix(kind));
    for (const Option &option : kOptions) {
      EXPECT_EQ(Shown(harness_, option.name, kind), Loaded(harness_, option, kind)) << option.name;
    }
    const std::string list = std::string("LbxFields") + Suffix(kind);
    EXPECT_EQ(ListItems(*harness_.Find<FieldListWidget>(list)), fields_[kind]);
  }
  EXPECT_EQ(harness_.Find<QComboBox>("CbxExportEncodingSell")->currentText().toStdString(), "UTF32");
  EXPECT_EQ(harness_.Find<QComboBox>("CbxExportEncodingBuy")->currentText().toStdString(), "ANSI");

  const std::unique_ptr<rtl::IniFile> saved = CloseAndRead();
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    SCOPED_TRACE(Suffix(kind));
    for (const Option &option : kOptions) {
      EXPECT_EQ(saved->ReadString(kSection, Key(option.name, kind), "<missing>"), Loaded(harness_, option, kind))
          << option.name;
    }
    EXPECT_EQ(ReadFields(*saved, kind), fields_[kind]);
  }
}

TEST_F(ExportOptions, WhatTheUserChangesIsSavedAndNothingElse) {
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    for (const Option &option : kOptions) Change(harness_, option.name, kind, Changed(option, kind));
    // The user unchecks the first field and checks the second.
    QListWidget *list = harness_.Find<FieldListWidget>(std::string("LbxFields") + Suffix(kind));
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Checked);
    fields_[kind][0].checked = false;
    fields_[kind][1].checked = true;
  }
  // An event in between takes the controls into the model and shows it again: the user's values stay.
  harness_.Window().Forward([this] { harness_.Form().NavBarLinkClick(static_cast<int>(MainPage::TabExport)); });
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    for (const Option &option : kOptions) {
      EXPECT_EQ(Shown(harness_, option.name, kind), Changed(option, kind)) << option.name << Suffix(kind);
    }
  }

  const std::unique_ptr<rtl::IniFile> saved = CloseAndRead();
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    SCOPED_TRACE(Suffix(kind));
    for (const Option &option : kOptions) {
      EXPECT_EQ(saved->ReadString(kSection, Key(option.name, kind), "<missing>"), Changed(option, kind)) << option.name;
    }
    EXPECT_EQ(ReadFields(*saved, kind), fields_[kind]);
  }
}

TEST_F(ExportOptions, TheModelsChangesReachTheControlsButLeaveAnEditedControlAlone) {
  // The run fills an empty decimal separator; the controls follow the model at the next event.
  MainModel &model = harness_.Model();
  model.sell.CbxExportDecimalSeparator.text = ",";
  model.buy.EdtExportName = "Käufe neu";
  // Meanwhile the user types into the sales page's file name: the model's unchanged value does not overwrite it.
  QLineEdit *name = harness_.Find<QLineEdit>("EdtExportNameSell");
  name->setFocus();
  name->end(false);
  name->insert("_x");
  harness_.Window().SyncFromModel();
  EXPECT_EQ(harness_.Find<QComboBox>("CbxExportDecimalSeparatorSell")->currentText().toStdString(), ",");
  EXPECT_EQ(harness_.Find<QLineEdit>("EdtExportNameBuy")->text().toStdString(), "Käufe neu");
  EXPECT_EQ(name->text().toStdString(), "Umsätze_x");
  EXPECT_EQ(model.sell.EdtExportName, "Umsätze");
  harness_.Window().SyncToModel();
  EXPECT_EQ(model.sell.EdtExportName, "Umsätze_x");
  EXPECT_EQ(model.buy.EdtExportName, "Käufe neu");
}

// Without a screen the browse buttons' dialogs answer at once (nothing chosen) and name themselves and their start
// on standard error: each starts at what the user typed into its edit, which keeps that text.
TEST_F(ExportOptions, TheBrowseButtonsStartAtTheEditsText) {
  struct Browse {
    const char *edit;
    const char *button;
    const char *title;
    std::string typed;
  };
  const std::vector<Browse> browses = {
      {"EdtExportPathSell", "BtnExportPathSell", "Zielverzeichnis wählen", "/srv/getippt/verkauf"},
      {"EdtExportPathBuy", "BtnExportPathBuy", "Zielverzeichnis wählen", "/srv/getippt/kauf"},
      {"EdtExportExecuteApplicationNameSell", "BtnExportExecuteApplicationNameSell", "Anwendung auswählen",
       "/opt/getippt/rechnen"},
      {"EdtExportExecuteApplicationNameBuy", "BtnExportExecuteApplicationNameBuy", "Anwendung auswählen",
       "/opt/getippt/tabelle"},
  };
  for (const Browse &browse : browses) {
    SCOPED_TRACE(browse.button);
    QLineEdit *edit = harness_.Find<QLineEdit>(browse.edit);
    edit->selectAll();
    edit->insert(QString::fromStdString(browse.typed));
    ::testing::internal::CaptureStderr();
    harness_.Find<QToolButton>(browse.button)->click();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(browse.title), std::string::npos) << said;
    EXPECT_NE(said.find(browse.typed), std::string::npos) << said;
    EXPECT_EQ(edit->text().toStdString(), browse.typed);
  }
  EXPECT_EQ(harness_.Model().sell.EdtExportPath, "/srv/getippt/verkauf");
  EXPECT_EQ(harness_.Model().buy.EdtExportExecuteApplicationName, "/opt/getippt/tabelle");
}

// The design values on a fresh data folder, with the controls' fixed properties.
TEST(ExportOptionsDesign, AFreshDataFolderShowsTheDesignValues) {
  testing::WindowHarness harness;
  harness.Create();
  for (TransactionKind kind : {TransactionKind::Sell, TransactionKind::Buy}) {
    SCOPED_TRACE(Suffix(kind));
    const std::string s = Suffix(kind);
    const auto checked = [&](const char *name) { return harness.Find<QCheckBox>(name + s)->isChecked(); };
    const auto text = [&](const char *name) { return harness.Find<QLineEdit>(name + s)->text().toStdString(); };
    const auto items = [&](const char *name) {
      std::vector<std::string> list;
      QComboBox *box = harness.Find<QComboBox>(name + s);
      for (int i = 0; i < box->count(); ++i) list.push_back(box->itemText(i).toStdString());
      return list;
    };
    EXPECT_TRUE(checked("ChkExportHeader"));
    EXPECT_EQ(items("CbxExportDelimiter"), (std::vector<std::string>{";", ","}));
    EXPECT_EQ(harness.Find<QComboBox>("CbxExportDelimiter" + s)->currentText().toStdString(), ";");
    EXPECT_EQ(items("CbxExportDecimalSeparator"), (std::vector<std::string>{",", "."}));
    EXPECT_EQ(items("CbxExportEncoding"), (std::vector<std::string>{"ANSI", "OEM", "MAC", "UTF8", "UTF16", "UTF32"}));
    EXPECT_EQ(harness.Find<QComboBox>("CbxExportEncoding" + s)->currentText().toStdString(), "UTF8");
    EXPECT_EQ(harness.Find<QComboBox>("CbxExportEncoding" + s)->maxVisibleItems(), 12);
    EXPECT_FALSE(harness.Find<QComboBox>("CbxExportEncoding" + s)->isEditable());
    EXPECT_TRUE(checked("ChkExportBOM"));
    EXPECT_EQ(harness.Find<QCheckBox>("ChkExportBOM" + s)->toolTip().toStdString(), "Signatur (BOM) ergänzen");
    for (const char *format : {"CbxExportDateFormat", "CbxExportTimeFormat"}) {
      QComboBox *box = harness.Find<QComboBox>(format + s);
      ASSERT_EQ(box->count(), 1) << format;
      EXPECT_EQ(box->currentText(), box->itemText(0)) << format;
      EXPECT_TRUE(box->isEditable()) << format;
    }
    EXPECT_TRUE(checked("ChkExportRemoveLineFeeds"));
    EXPECT_EQ(text("EdtExportPath"), harness.Harness().ExportFolder());
    EXPECT_EQ(text("EdtExportName"), kind == TransactionKind::Sell ? "Verkäufe" : "Käufe");
    EXPECT_FALSE(checked("ChkExportAddAccount"));
    EXPECT_FALSE(checked("ChkExportAddDate"));
    EXPECT_FALSE(checked("ChkExportAddTime"));
    EXPECT_TRUE(checked("ChkExportIncludeUpdates"));
    EXPECT_FALSE(checked("ChkExportExecuteApplication"));
    EXPECT_EQ(text("EdtExportExecuteApplicationName"), "");
    EXPECT_EQ(harness.Find<QLineEdit>("EdtExportExecuteApplicationName" + s)->placeholderText().toStdString(),
              "Vollständiger Pfad der Anwendung");
    EXPECT_EQ(text("EdtExportExecuteApplicationParams"), "%Exportfilename");
    EXPECT_FALSE(checked("ChkExportSendMail"));
    EXPECT_EQ(text("EdtExportSendMailAdress"), "");
    EXPECT_EQ(harness.Find<QLineEdit>("EdtExportSendMailAdress" + s)->placeholderText().toStdString(),
              "E-Mail-Adresse des Empfängers");
    // Every field of the table, all exported.
    QListWidget *fields = harness.Find<FieldListWidget>("LbxFields" + s);
    ASSERT_GT(fields->count(), 3);
    for (const FieldItem &item : ListItems(*fields)) EXPECT_TRUE(item.checked) << item.text;
  }
}

}  // namespace
}  // namespace orvelle::app::window
