// The German texts of the window against the checked-in list tests/window_texts.txt, both ways: every listed text
// is shown, and every text shown is listed. The walk reads what a user sees of each widget (label and button
// captions, group titles, hints, placeholders, combo and list items, column titles, menu entries) page by page;
// values from the data (paths, versions, account names, protocol lines, formats of the locale) are left out.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <fstream>
#include <map>
#include <set>

#include "app/core/frm_main.h"
#include "app/core/maker_links.h"
#include "app/database/dm_database.h"
#include "app/tests/support/ebay_harness.h"
#include "app/window/db_date_time_edit.h"
#include "app/window/dialog_boxes.h"
#include "app/window/german_edit_menu.h"
#include "app/window/page_ebay_preferences.h"
#include "app/window/qt_dialogs.h"
#include "app/window/qt_text.h"
#include "app/window/tests/support/window_harness.h"
#include "db/components/table/table.h"
#include "platform/data/field.h"

namespace orvelle::app::window {
namespace {

const ::testing::Environment *const kTextsEnvironment = testing::RegisterWindowEnvironment();

// The pages in the page stack's order, as the list's sections name them.
const std::vector<std::string> kPageSections = {"TabInfo", "TabEbayPreferences", "TabExportPreferences",
                                                "TabExportPreferencesBuy", "TabExport"};
const std::vector<std::string> kSections = {
    "Frame",    "TabInfo", "TabEbayPreferences", "TabExportPreferences", "TabExportPreferencesBuy", "TabExport",
    "EditMenu", "Dialogs", "TokenDialogs"};

// One section of the list: its texts in file order ("ours: " removed) and which of them are ours.
struct Section {
  std::vector<std::string> texts;
  std::set<std::string> ours;
};
using TextList = std::map<std::string, Section>;

// Reads tests/window_texts.txt (the test runs in its folder's tests/ directory).
TextList ReadTextList() {
  const char *folder = std::getenv("ORVELLE_TEST_DATA");
  const std::string path = std::string(folder != nullptr ? folder : ".") + "/window_texts.txt";
  std::ifstream file(path);
  EXPECT_TRUE(file.good()) << "cannot read " << path;
  TextList list;
  Section *section = nullptr;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = &list[line.substr(1, line.size() - 2)];
      continue;
    }
    EXPECT_NE(section, nullptr) << "a text before the first section: " << line;
    if (section == nullptr) continue;
    constexpr std::string_view kOurs = "ours: ";
    if (line.starts_with(kOurs)) {
      line.erase(0, kOurs.size());
      section->ours.insert(line);
    }
    section->texts.push_back(line);
  }
  return list;
}

// Splits a shown text into its lines (LF, CR LF and CR break lines); empty lines are no text. A text that Qt
// shows as rich text (`format`) counts as what it shows.
void AddLines(const QString &text, std::vector<std::string> &into, Qt::TextFormat format = Qt::PlainText) {
  const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  QString plain = rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  plain.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  for (const QString &part : plain.split(QLatin1Char('\n'))) {
    if (!part.trimmed().isEmpty()) into.push_back(FromQ(part));
  }
}

void AddModelTexts(const QAbstractItemModel *model, std::vector<std::string> &into) {
  if (model == nullptr) return;
  for (int row = 0; row < model->rowCount(); ++row) {
    for (int column = 0; column < model->columnCount(); ++column) {
      const QModelIndex index = model->index(row, column);
      AddLines(model->data(index, Qt::DisplayRole).toString(), into);
      AddLines(model->data(index, Qt::ToolTipRole).toString(), into);
    }
  }
}

// The texts one widget shows itself (not those of its children).
void AddWidgetTexts(QWidget *widget, std::vector<std::string> &into) {
  AddLines(widget->toolTip(), into, Qt::AutoText);
  if (widget->isWindow()) AddLines(widget->windowTitle(), into);
  if (auto *label = qobject_cast<QLabel *>(widget)) AddLines(label->text(), into, label->textFormat());
  if (auto *button = qobject_cast<QAbstractButton *>(widget)) AddLines(button->text(), into);
  if (auto *group = qobject_cast<QGroupBox *>(widget)) AddLines(group->title(), into);
  if (auto *line = qobject_cast<QLineEdit *>(widget)) AddLines(line->placeholderText(), into);
  if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) AddLines(plain->placeholderText(), into);
  if (auto *rich = qobject_cast<QTextEdit *>(widget)) AddLines(rich->placeholderText(), into);
  if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) AddLines(spin->specialValueText(), into);
  if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
    AddLines(spin->prefix(), into);
    AddLines(spin->suffix(), into);
  }
  if (auto *combo = qobject_cast<QComboBox *>(widget)) {
    AddLines(combo->placeholderText(), into);
    for (int i = 0; i < combo->count(); ++i) AddLines(combo->itemText(i), into);
  }
  if (auto *header = qobject_cast<QHeaderView *>(widget)) {
    if (header->model() != nullptr) {
      for (int i = 0; i < header->count(); ++i) {
        AddLines(header->model()->headerData(i, header->orientation(), Qt::DisplayRole).toString(), into);
      }
    }
  } else if (auto *view = qobject_cast<QAbstractItemView *>(widget);
             view != nullptr && qobject_cast<QComboBox *>(view->parentWidget()) == nullptr) {
    AddModelTexts(view->model(), into);
  }
  for (const QAction *action : widget->actions()) {
    if (action->objectName().startsWith(QLatin1String("_q_"))) continue;  // Qt's own (a line edit's clear button)
    AddLines(action->text(), into);
    AddLines(action->toolTip(), into);
  }
}

// Whether `widget` holds Qt's own texts only (a calendar, a combo box's popup list).
bool QtsOwn(QWidget *widget) {
  return qobject_cast<QCalendarWidget *>(widget) != nullptr ||
         (widget->parentWidget() != nullptr && qobject_cast<QComboBox *>(widget->parentWidget()) != nullptr &&
          qobject_cast<QLineEdit *>(widget) == nullptr);
}

// The texts of `root` and of the widgets below it that are not hidden, leaving out the subtrees of `skip`.
void Walk(QWidget *root, const std::set<QWidget *> &skip, std::vector<std::string> &into) {
  AddWidgetTexts(root, into);
  for (QWidget *child : root->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->isHidden() || skip.contains(child) || QtsOwn(child)) continue;
    Walk(child, skip, into);
  }
}

// Whether `shown` matches the listed `text`, in which "%s" stands for a non-empty value.
bool Matches(const std::string &text, const std::string &shown) {
  const size_t hole = text.find("%s");
  if (hole == std::string::npos) return text == shown;
  const std::string head = text.substr(0, hole);
  const std::string tail = text.substr(hole + 2);
  return shown.size() > head.size() + tail.size() && shown.starts_with(head) && shown.ends_with(tail);
}

// The values the window shows from the data: not texts of the program.
class DataValues {
 public:
  void Add(const std::string &value) {
    if (!value.empty()) values_.insert(value);
  }
  void Add(const ComboText &combo) {
    for (const std::string &item : combo.items) Add(item);
    Add(combo.text);
  }
  void Add(const CheckList &list) {
    for (const CheckItem &item : list.items) Add(item.text);
  }
  // A data value, also one shortened in its middle ("…") to fit its label.
  bool Holds(const std::string &shown) const {
    if (values_.contains(shown)) return true;
    const std::string ellipsis = "…";
    const size_t cut = shown.find(ellipsis);
    if (cut == std::string::npos) return false;
    const std::string head = shown.substr(0, cut);
    const std::string tail = shown.substr(cut + ellipsis.size());
    for (const std::string &value : values_) {
      if (value.size() > head.size() + tail.size() && value.starts_with(head) && value.ends_with(tail)) return true;
    }
    return false;
  }

 private:
  std::set<std::string> values_;
};

DataValues DataOf(testing::WindowHarness &harness) {
  DataValues data;
  const MainModel &model = harness.Model();
  for (const std::string &value : {model.LblTechnicalVersions, model.LblPathInst, model.LblPathData,
                                   harness.Form().MissingKeys(), harness.Form().SettingsFileName()}) {
    data.Add(value);
  }
  for (std::string_view link : {kMakerHomePage, kMakerPrivacyPage, kMakerContactAddress}) data.Add(std::string(link));
  for (const ExportPageOptions *page : {&model.sell, &model.buy}) {
    data.Add(page->CbxExportDateFormat);
    data.Add(page->CbxExportTimeFormat);
  }
  data.Add(model.LbxAccountsSell);
  data.Add(model.LbxAccountsBuy);
  for (const std::string &line : model.EdtProtocol) data.Add(line);
  return data;
}

// Compares what is shown with a section of the list, both ways.
void ExpectSection(const std::string &name, const Section &listed, const std::vector<std::string> &shown,
                   const DataValues &data) {
  SCOPED_TRACE("[" + name + "]");
  std::vector<bool> found(listed.texts.size(), false);
  std::set<std::string> extra;
  for (const std::string &text : shown) {
    bool known = false;
    for (size_t i = 0; i < listed.texts.size(); ++i) {
      if (Matches(listed.texts[i], text)) found[i] = known = true;
    }
    if (!known && !data.Holds(text)) extra.insert(text);
  }
  std::vector<std::string> missing;
  for (size_t i = 0; i < listed.texts.size(); ++i) {
    if (!found[i]) missing.push_back(listed.texts[i]);
  }
  EXPECT_EQ(missing, std::vector<std::string>{}) << "listed but not shown";
  EXPECT_EQ(extra, std::set<std::string>{}) << "shown but not listed";
}

// A window on a fresh data folder, as a new user first sees it.
struct Fixture {
  Fixture() { harness.Create(); }
  testing::WindowHarness harness;
  TextList list = ReadTextList();
};

TEST(Texts, ListHoldsEverySectionAndTheSystemsSpellings) {
  const TextList list = ReadTextList();
  std::vector<std::string> sections;
  for (const auto &[name, section] : list) {
    sections.push_back(name);
    std::set<std::string> seen;
    for (const std::string &text : section.texts) {
      EXPECT_TRUE(seen.insert(text).second) << "listed twice in [" << name << "]: " << text;
    }
  }
  std::vector<std::string> expected = kSections;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sections, expected);
  struct Spelling {
    const char *section;
    const char *text;
  };
  for (const Spelling &kept : std::initializer_list<Spelling>{
           {"TabInfo", "Informationen zu Anwendung"},
           {"Dialogs",
            "Um Transaktionen einzulesen und zu exportieren müssen Sie mindestens einen Accounts mit einem "
            "Häkchen selektieren."},
           {"TabExportPreferences", "Firma//Lieferadresse (CompanyNameSh)"},
           {"TabExportPreferences", "Verkaufsprotokollnummer  (SalesRecordNumber)"},
       }) {
    const std::vector<std::string> &texts = list.at(kept.section).texts;
    EXPECT_NE(std::find(texts.begin(), texts.end(), kept.text), texts.end()) << kept.text;
  }
}

TEST(Texts, FrameShowsItsTexts) {
  Fixture fixture;
  TFrmMainWindow &window = fixture.harness.Window();
  std::set<QWidget *> pages;
  for (int i = 0; i < kPageCount; ++i) pages.insert(&window.Page(i));
  std::vector<std::string> shown;
  Walk(&window, pages, shown);
  ExpectSection("Frame", fixture.list.at("Frame"), shown, DataOf(fixture.harness));
}

TEST(Texts, EveryPageShowsItsTexts) {
  Fixture fixture;
  const DataValues data = DataOf(fixture.harness);
  for (int i = 0; i < kPageCount; ++i) {
    QWidget &page = fixture.harness.Window().Page(i);
    const std::string &name = kPageSections[static_cast<size_t>(i)];
    ASSERT_EQ(FromQ(page.objectName()), name);
    // The date edits' calendars are made when first opened: open them, so that their buttons are shown too.
    const QList<DateTimeEdit *> date_edits = page.findChildren<DateTimeEdit *>();
    for (DateTimeEdit *edit : date_edits) edit->OpenCalendar();
    std::vector<std::string> shown;
    Walk(&page, {}, shown);
    for (DateTimeEdit *edit : date_edits) edit->CalendarPopup()->close();
    ExpectSection(name, fixture.list.at(name), shown, data);
  }
}

// The edits of `root` that have a context menu of their own (the line edit of a spin box or of a combo box
// belongs to it).
std::vector<QWidget *> Edits(QWidget *root) {
  std::vector<QWidget *> edits;
  for (QWidget *widget : root->findChildren<QWidget *>()) {
    auto *combo = qobject_cast<QComboBox *>(widget);
    const bool inner = qobject_cast<QAbstractSpinBox *>(widget->parentWidget()) != nullptr ||
                       qobject_cast<QComboBox *>(widget->parentWidget()) != nullptr;
    if ((qobject_cast<QLineEdit *>(widget) != nullptr && !inner) || (combo != nullptr && combo->isEditable()) ||
        qobject_cast<QAbstractSpinBox *>(widget) != nullptr || qobject_cast<QPlainTextEdit *>(widget) != nullptr ||
        qobject_cast<QTextEdit *>(widget) != nullptr) {
      edits.push_back(widget);
    }
  }
  return edits;
}

// Where a right click on `edit` lands: a spin box's or a combo box's line edit, a text edit's viewport, else the
// edit.
QWidget *ClickTarget(QWidget *edit) {
  if (auto *combo = qobject_cast<QComboBox *>(edit)) return combo->lineEdit();
  if (auto *spin = qobject_cast<QAbstractSpinBox *>(edit)) {
    if (auto *line = spin->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly)) return line;
  }
  if (auto *plain = qobject_cast<QPlainTextEdit *>(edit)) return plain->viewport();
  if (auto *rich = qobject_cast<QTextEdit *>(edit)) return rich->viewport();
  return edit;
}

TEST(Texts, EveryEditShowsTheGermanMenu) {
  Fixture fixture;
  TFrmMainWindow &window = fixture.harness.Window();
  const std::vector<QWidget *> edits = Edits(&window);
  const DataValues data = DataOf(fixture.harness);
  int compared = 0;
  for (QWidget *edit : edits) {
    if (!edit->isEnabled()) continue;  // no context menu at all, as with Qt's own
    SCOPED_TRACE(FromQ(edit->objectName()) + " (" + edit->metaObject()->className() + ")");
    QWidget *target = ClickTarget(edit);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(target, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> shown;
    for (const QAction *action : menu->actions()) AddLines(action->text(), shown);
    EXPECT_EQ(FromQ(menu->objectName()), kGermanEditMenuName);
    ExpectSection("EditMenu", fixture.list.at("EditMenu"), shown, data);
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// The texts of a built dialog box (title, labels, buttons).
void AddBoxTexts(QDialog &box, std::vector<std::string> &into) { Walk(&box, {}, into); }

// The texts of a task dialog as the window shows it.
void AddTaskDialogTexts(DialogKind kind, const std::string &header, const std::string &text,
                        const std::vector<DialogButton> &buttons, std::vector<std::string> &into) {
  TaskDialogBox dialog = MakeTaskDialog(nullptr, kind, header, text, buttons);
  AddBoxTexts(*dialog.box, into);
}

// The texts of the file dialogs of the browse buttons that are ours: their titles, the folder dialog's name field
// and the filters (the rest is Qt's own).
void AddFileDialogTexts(std::vector<std::string> &into) {
  std::unique_ptr<QFileDialog> folder = MakeFolderDialog(nullptr, "");
  AddLines(folder->windowTitle(), into);
  AddLines(folder->labelText(QFileDialog::FileName), into);
  std::unique_ptr<QFileDialog> application = MakeApplicationDialog(nullptr, "");
  AddLines(application->windowTitle(), into);
  for (const QString &filter : application->nameFilters()) AddLines(filter, into);
}

TEST(Texts, DialogsTheControlsProvoke) {
  Fixture fixture;
  TFrmMainWindow &window = fixture.harness.Window();
  auto *start_sell = window.findChild<QAbstractButton *>("BtnStartSell");
  auto *start_buy = window.findChild<QAbstractButton *>("BtnStartBuy");
  ASSERT_NE(start_sell, nullptr);
  ASSERT_NE(start_buy, nullptr);
  app::testing::ControllerHarness &harness = fixture.harness.Harness();
  start_sell->click();  // no account at all
  harness.AddAccount({.name = "anna"});
  fixture.harness.Model().LbxAccountsBuy.items.at(0).checked = false;
  fixture.harness.Model().sell.EdtExportPath.clear();
  window.SyncFromModel();
  start_buy->click();   // no account checked
  start_sell->click();  // no target folder
  // Deleting the account, answered No.
  auto *page = dynamic_cast<PageEbayPreferences *>(&window.Page(static_cast<int>(MainPage::TabEbayPreferences)));
  ASSERT_NE(page, nullptr);
  page->SetDialogs(harness.fakes.dialogs);
  auto *delete_button = window.findChild<QAbstractButton *>("BtnNavDelete");
  ASSERT_NE(delete_button, nullptr);
  harness.fakes.dialogs.answers.push_back(DialogButton::No);
  delete_button->click();
  // A date typed wrongly.
  auto *last_sell = window.findChild<DateTimeEdit *>("EdtDatLastSell");
  ASSERT_NE(last_sell, nullptr);
  ASSERT_TRUE(last_sell->isEnabled());
  for (const auto &[key, text] : {std::pair{Qt::Key_X, "x"}, std::pair{Qt::Key_Return, "\r"}}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
    QApplication::sendEvent(last_sell->LineEdit(), &press);
  }
  // A number beyond the range typed into "Start des Einlesevorgangs".
  auto *minutes = window.findChild<QAbstractSpinBox *>("EdtEbayAdditionalMinutes");
  ASSERT_NE(minutes, nullptr);
  ASSERT_TRUE(minutes->isEnabled());
  minutes->selectAll();
  for (const auto &[key, text] :
       {std::pair{Qt::Key_7, "7"}, std::pair{Qt::Key_0, "0"}, std::pair{Qt::Key_0, "0"}, std::pair{Qt::Key_0, "0"},
        std::pair{Qt::Key_0, "0"}, std::pair{Qt::Key_Return, "\r"}}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
    QApplication::sendEvent(minutes, &press);
  }
  auto *help = window.findChild<QAbstractButton *>("BtnHelp");
  ASSERT_NE(help, nullptr);
  help->click();  // no help file beside the program
  // The wrong date and the number beyond the range are reported from Qt's loop.
  for (int round = 0; round < 1000 && harness.exceptions.size() < 3; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(harness.exceptions.size(), 3u);
  std::vector<std::string> shown;
  // An exception that reaches the window's handler shows its message as the header of an error dialog.
  for (const std::string &message : harness.exceptions) {
    AddTaskDialogTexts(DialogKind::Error, message, "", {DialogButton::Ok}, shown);
  }
  for (const auto &dialog : harness.fakes.dialogs.shown) {
    AddTaskDialogTexts(dialog.kind, dialog.header, dialog.text, dialog.buttons, shown);
  }
  for (const std::string &message : harness.fakes.dialogs.messages)
    AddBoxTexts(*MakeMessageBox(nullptr, message), shown);
  EXPECT_EQ(harness.fakes.dialogs.shown.size(), 4u);
  AddFileDialogTexts(shown);
  AddBoxTexts(*MakePasswordDialog(nullptr), shown);
  ExpectSection("Dialogs", fixture.list.at("Dialogs"), shown, DataOf(fixture.harness));
}

// Sets a field of the current account and posts it.
void SetAccountField(TFrmMain &form, const char *field, const std::string &value) {
  data::TDataSet &accounts = form.DMDB().TblAccounts();
  accounts.Edit();
  accounts.FieldByName(field).SetAsString(value);
  accounts.Post();
}

TEST(Texts, DialogsOfTheTokenButtons) {
  std::vector<std::string> shown;
  DataValues data;
  auto collect = [&](app::testing::ControllerHarness &harness) {
    for (const auto &dialog : harness.fakes.dialogs.shown) {
      AddTaskDialogTexts(dialog.kind, dialog.header, dialog.text, dialog.buttons, shown);
    }
    EXPECT_TRUE(harness.exceptions.empty());
  };
  {
    // With the eBay keys: an account name of blanks, a token fetched before it was created, then with a session id.
    app::testing::EbayHarness ebay;
    TFrmMain &form = ebay.Create();
    ebay.Harness().AddAccount({.name = "alpha", .token = std::nullopt});
    TFrmMainWindow window(form);
    ASSERT_TRUE(form.DMDB().TblAccounts().Locate("Account", data::Variant(std::string("alpha")), {}));
    SetAccountField(form, "Account", " ");
    auto *create = window.findChild<QAbstractButton *>("BtnCreateToken");
    auto *fetch = window.findChild<QAbstractButton *>("BtnFetchToken");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(fetch, nullptr);
    create->click();
    fetch->click();
    SetAccountField(form, "SID", "SESSION-1");
    fetch->click();
    EXPECT_EQ(ebay.Harness().fakes.dialogs.shown.size(), 3u);
    collect(ebay.Harness());
  }
  {
    // Without the eBay keys.
    app::testing::EbayHarness ebay;
    ebay.keys_written = true;
    TFrmMain &form = ebay.Create();
    ebay.Harness().AddAccount({.name = "alpha", .token = std::nullopt});
    TFrmMainWindow window(form);
    ASSERT_TRUE(form.DMDB().TblAccounts().Locate("Account", data::Variant(std::string("alpha")), {}));
    auto *create = window.findChild<QAbstractButton *>("BtnCreateToken");
    ASSERT_NE(create, nullptr);
    create->click();
    EXPECT_EQ(ebay.Harness().fakes.dialogs.shown.size(), 1u);
    data.Add(form.MissingKeys());
    collect(ebay.Harness());
  }
  ExpectSection("TokenDialogs", ReadTextList().at("TokenDialogs"), shown, data);
}

}  // namespace
}  // namespace orvelle::app::window
