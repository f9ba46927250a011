// The German context menu of the edits: its entries, which of them are enabled in which state of an edit, what
// they do, and which widgets get it from one installation on a widget tree.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextCursor>
#include <set>

#include "app/window/german_edit_menu.h"
#include "app/window/qt_text.h"
#include "app/window/tests/support/window_harness.h"

namespace orvelle::app::window {
namespace {

// Puts edits into prepared states, builds the menu for them and compares its entries, their
// enabled state and their effect on text, selection and clipboard. MakeEdit turns an EditState row
// into a widget, and CreateGermanEditMenu is then called on it directly. The last two tests go
// through InstallGermanEditMenus instead, sending a context menu event and looking at the popup
// that opens. Clipboard and active popup are shared by the whole application, so the table rows
// set the clipboard anew and close the popup they opened.
const ::testing::Environment *const kEditMenuEnvironment = testing::RegisterWindowEnvironment();

using Names = std::set<std::string>;

// In menu order and without separators, because the list is compared element by element with the
// object names of a built menu.
const std::vector<const char *> kEntryNames = {kEditMenuUndo,  kEditMenuRedo,   kEditMenuCut,      kEditMenuCopy,
                                               kEditMenuPaste, kEditMenuDelete, kEditMenuSelectAll};

// An empty text stands for a clipboard with nothing to paste.
void SetClipboard(const std::string &text) { QGuiApplication::clipboard()->setText(ToQ(text)); }
std::string ClipboardText() { return FromQ(QGuiApplication::clipboard()->text()); }

// Collects object names rather than captions, so the expected sets do not depend on wording or
// mnemonics. Separators are left out, since they are actions too and count as enabled by default.
Names EnabledEntries(const QMenu &menu) {
  Names enabled;
  for (const QAction *action : menu.actions()) {
    if (!action->isSeparator() && action->isEnabled()) enabled.insert(FromQ(action->objectName()));
  }
  return enabled;
}

// Searches the menu's child objects, not its action list. A missing entry records a failure and
// returns null, so a caller has to check before using it.
QAction *Entry(const QMenu &menu, const char *name) {
  QAction *action = menu.findChild<QAction *>(name);
  EXPECT_NE(action, nullptr) << name;
  return action;
}

TEST(EditMenu, ListsTheGermanEntriesInOrder) {
  std::vector<std::unique_ptr<QWidget>> edits;
  edits.push_back(std::make_unique<QLineEdit>());
  edits.push_back(std::make_unique<QSpinBox>());
  edits.push_back(std::make_unique<QPlainTextEdit>());
  auto combo = std::make_unique<QComboBox>();
  // Turned on because a combo box has a line edit only when it is editable; the next test covers
  // one with fixed items.
  combo->setEditable(true);
  edits.push_back(std::move(combo));
  for (const std::unique_ptr<QWidget> &owner : edits) {
    QWidget *edit = owner.get();
    SCOPED_TRACE(edit->metaObject()->className());
    // Declared inside the loop, so the menu is destroyed before the edit it was made for.
    std::unique_ptr<QMenu> menu = CreateGermanEditMenu(edit);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(FromQ(menu->objectName()), kGermanEditMenuName);
    std::vector<std::string> shown;
    for (const QAction *action : menu->actions()) shown.push_back(action->isSeparator() ? "-" : FromQ(action->text()));
    EXPECT_EQ(shown, (std::vector<std::string>{"&Rückgängig", "&Wiederholen", "-", "Aus&schneiden", "&Kopieren",
                                               "&Einfügen", "&Löschen", "-", "&Alles markieren"}));
    std::vector<std::string> names;
    for (const QAction *action : menu->actions()) {
      if (!action->isSeparator()) names.push_back(FromQ(action->objectName()));
    }
    EXPECT_EQ(names, std::vector<std::string>(kEntryNames.begin(), kEntryNames.end()));
  }
}

TEST(EditMenu, OtherWidgetsGetNone) {
  QWidget plain;
  // A new combo box is not editable, so there is no text to edit and no menu is expected.
  QComboBox fixed_items;
  EXPECT_EQ(CreateGermanEditMenu(&plain), nullptr);
  EXPECT_EQ(CreateGermanEditMenu(&fixed_items), nullptr);
}

// An edit in a prepared state. `typed` is inserted as typing would (so it can be undone); `undo` undoes it again.
struct EditState {
  // The defaults describe an empty, writable line edit without a selection, so a row names only
  // what differs.
  enum Kind { kLine, kPassword, kSpin, kMemo } kind = kLine;
  std::string text{};
  std::string typed{};
  bool undo = false;
  bool read_only = false;
  int select_from = 0;
  int select_length = 0;
};

// Builds the state in a fixed order: text, typing, undo, read-only, selection. Setting the text
// starts a fresh history, so only `typed` can be undone. The selection comes last, because typing
// would replace it.
std::unique_ptr<QWidget> MakeEdit(const EditState &state) {
  if (state.kind == EditState::kMemo) {
    auto memo = std::make_unique<QPlainTextEdit>();
    memo->setPlainText(ToQ(state.text));
    // setPlainText leaves the cursor at the start; without this move "cd" typed after "ab" would
    // give "cdab".
    memo->moveCursor(QTextCursor::End);
    if (!state.typed.empty()) memo->insertPlainText(ToQ(state.typed));
    if (state.undo) memo->undo();
    memo->setReadOnly(state.read_only);
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(state.select_from);
    // The first setPosition moves cursor and anchor together, and this one moves the cursor alone,
    // which spans the selection: from 3 with length 3 in "Fertig" selects "tig". Length 0 selects
    // nothing and leaves the cursor at `select_from`.
    cursor.setPosition(state.select_from + state.select_length, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    return memo;
  }
  if (state.kind == EditState::kSpin) {
    auto spin = std::make_unique<QSpinBox>();
    // Set before the value, because a spin box starts with a maximum of 99 and would clamp larger
    // numbers. For this kind `text` has to be a number, since std::stoi throws otherwise, and
    // `typed`, `undo` and the selection are not used.
    spin->setRange(0, 65535);
    spin->setValue(std::stoi(state.text));
    spin->setReadOnly(state.read_only);
    return spin;
  }
  // The constructor leaves the cursor behind the text, so the typing below is appended without
  // moving it first.
  auto line = std::make_unique<QLineEdit>(ToQ(state.text));
  if (state.kind == EditState::kPassword) line->setEchoMode(QLineEdit::Password);
  if (!state.typed.empty()) line->insert(ToQ(state.typed));
  if (state.undo) line->undo();
  line->setReadOnly(state.read_only);
  // Skipped without a selection, because setSelection with length 0 would move the cursor to
  // `select_from`. Pasting "x" into "abc" relies on the cursor still being at the end.
  if (state.select_length > 0) line->setSelection(state.select_from, state.select_length);
  return line;
}

TEST(EditMenu, EnablesWhatTheEditsStateAllows) {
  struct Case {
    const char *name;
    EditState edit;
    std::string clipboard;
    Names enabled;
  };
  // Undo and Redo follow the history, Paste needs clipboard text and a writable edit, and Cut and
  // Delete need a selection in a writable edit. Copy needs just a selection, except in a password
  // edit, where Cut and Copy stay off while Delete works. Select All is off when the edit is empty
  // or everything is selected already, so "abc" typed and undone leaves Redo and Paste.
  const std::vector<Case> cases = {
      {"typed line with a selection",
       {.typed = "abc", .select_from = 1, .select_length = 1},
       "x",
       {kEditMenuUndo, kEditMenuCut, kEditMenuCopy, kEditMenuPaste, kEditMenuDelete, kEditMenuSelectAll}},
      {"typing undone", {.typed = "abc", .undo = true}, "x", {kEditMenuRedo, kEditMenuPaste}},
      {"nothing to paste", {.text = "abc"}, "", {kEditMenuSelectAll}},
      {"all selected",
       {.text = "abc", .select_from = 0, .select_length = 3},
       "",
       {kEditMenuCut, kEditMenuCopy, kEditMenuDelete}},
      {"read-only line with a selection",
       {.text = "abc", .read_only = true, .select_from = 0, .select_length = 1},
       "x",
       {kEditMenuCopy, kEditMenuSelectAll}},
      {"password never copied",
       {.kind = EditState::kPassword, .text = "geheim", .select_from = 0, .select_length = 2},
       "x",
       {kEditMenuPaste, kEditMenuDelete, kEditMenuSelectAll}},
      {"empty line", {}, "", {}},
      {"spin box", {.kind = EditState::kSpin, .text = "42"}, "7", {kEditMenuPaste, kEditMenuSelectAll}},
      {"read-only spin box", {.kind = EditState::kSpin, .text = "42", .read_only = true}, "7", {kEditMenuSelectAll}},
      {"read-only memo with a selection",
       {.kind = EditState::kMemo, .text = "Zeile 1\nZeile 2", .read_only = true, .select_from = 0, .select_length = 5},
       "x",
       {kEditMenuCopy, kEditMenuSelectAll}},
      {"read-only memo", {.kind = EditState::kMemo, .text = "Fertig", .read_only = true}, "x", {kEditMenuSelectAll}},
      {"empty read-only memo", {.kind = EditState::kMemo, .read_only = true}, "x", {}},
      {"typed memo with a selection",
       {.kind = EditState::kMemo, .typed = "abc", .select_from = 0, .select_length = 2},
       "x",
       {kEditMenuUndo, kEditMenuCut, kEditMenuCopy, kEditMenuPaste, kEditMenuDelete, kEditMenuSelectAll}},
      {"memo typing undone",
       {.kind = EditState::kMemo, .typed = "abc", .undo = true},
       "x",
       {kEditMenuRedo, kEditMenuPaste}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    // Set before the menu is built, because the state of Paste depends on it.
    SetClipboard(row.clipboard);
    std::unique_ptr<QWidget> edit = MakeEdit(row.edit);
    std::unique_ptr<QMenu> menu = CreateGermanEditMenu(edit.get());
    ASSERT_NE(menu, nullptr);
    // Compares whole sets, so an entry enabled by mistake fails just as a missing one does.
    EXPECT_EQ(EnabledEntries(*menu), row.enabled);
  }
}

// The edit's whole text.
std::string TextOf(QWidget *edit) {
  // Handles the memo and the line edit, the two kinds the action rows use; another widget, a spin
  // box included, gives an empty string.
  if (auto *memo = qobject_cast<QPlainTextEdit *>(edit)) return FromQ(memo->toPlainText());
  if (auto *line = qobject_cast<QLineEdit *>(edit)) return FromQ(line->text());
  return {};
}

// The edit's selected text.
std::string SelectionOf(QWidget *edit) {
  // QTextCursor reports a line break inside a selection as U+2029, not "\n". The rows stay within
  // one line, so their texts compare directly.
  if (auto *memo = qobject_cast<QPlainTextEdit *>(edit)) return FromQ(memo->textCursor().selectedText());
  if (auto *line = qobject_cast<QLineEdit *>(edit)) return FromQ(line->selectedText());
  return {};
}

TEST(EditMenu, EntriesActOnTheEdit) {
  struct Case {
    const char *name;
    EditState edit;
    const char *entry;
    std::string text;       // the edit's text afterwards
    std::string selection;  // its selection afterwards
    std::string clipboard;  // the clipboard afterwards (it held "x" before)
  };
  // Cutting 1 character at 1 from "abc" leaves "ac" and puts "b" on the clipboard. Delete removes
  // text the same way but has to leave the "x" there. Undo takes back the typed "cd" in one step,
  // and Redo brings it back as "abcd".
  const std::vector<Case> cases = {
      {"cut", {.text = "abc", .select_from = 1, .select_length = 1}, kEditMenuCut, "ac", "", "b"},
      {"copy", {.text = "abc", .select_from = 1, .select_length = 2}, kEditMenuCopy, "abc", "bc", "bc"},
      {"paste", {.text = "abc"}, kEditMenuPaste, "abcx", "", "x"},
      {"delete", {.text = "abc", .select_from = 0, .select_length = 2}, kEditMenuDelete, "c", "", "x"},
      {"undo", {.text = "ab", .typed = "cd"}, kEditMenuUndo, "ab", "", "x"},
      {"redo", {.text = "ab", .typed = "cd", .undo = true}, kEditMenuRedo, "abcd", "", "x"},
      {"select all", {.text = "abc"}, kEditMenuSelectAll, "abc", "abc", "x"},
      {"copy from the read-only memo",
       {.kind = EditState::kMemo, .text = "Fertig", .read_only = true, .select_from = 0, .select_length = 4},
       kEditMenuCopy,
       "Fertig",
       "Fert",
       "Fert"},
      {"select all of the memo",
       {.kind = EditState::kMemo, .text = "Fertig", .read_only = true},
       kEditMenuSelectAll,
       "Fertig",
       "Fertig",
       "x"},
      {"cut from the memo",
       {.kind = EditState::kMemo, .text = "Fertig", .select_from = 0, .select_length = 3},
       kEditMenuCut,
       "tig",
       "",
       "Fer"},
      {"delete in the memo",
       {.kind = EditState::kMemo, .text = "Fertig", .select_from = 3, .select_length = 3},
       kEditMenuDelete,
       "Fer",
       "",
       "x"},
      {"paste into the memo", {.kind = EditState::kMemo, .text = "ab"}, kEditMenuPaste, "abx", "", "x"},
      {"undo in the memo", {.kind = EditState::kMemo, .text = "ab", .typed = "cd"}, kEditMenuUndo, "ab", "", "x"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    SetClipboard("x");
    std::unique_ptr<QWidget> edit = MakeEdit(row.edit);
    // MakeEdit leaves a memo without a selection with its cursor at position 0. Moved to the end,
    // pasting gives "abx" and not "xab", as in a line edit.
    if (auto *memo = qobject_cast<QPlainTextEdit *>(edit.get()); memo != nullptr && row.edit.select_length == 0) {
      memo->moveCursor(QTextCursor::End);
    }
    std::unique_ptr<QMenu> menu = CreateGermanEditMenu(edit.get());
    ASSERT_NE(menu, nullptr);
    QAction *action = Entry(*menu, row.entry);
    ASSERT_NE(action, nullptr);
    // Triggering a disabled action does nothing, so without this check a wrong state would show up
    // as a puzzling difference in the text.
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(TextOf(edit.get()), row.text);
    EXPECT_EQ(SelectionOf(edit.get()), row.selection);
    EXPECT_EQ(ClipboardText(), row.clipboard);
  }
}

// Sends the context menu event a right click on `target` makes and returns the popup it opened (null: none).
QMenu *RightClick(QWidget *target) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
  // Delivered synchronously and through the event filters, so a popup opened by the click is
  // already active when this returns.
  QApplication::sendEvent(target, &event);
  // The active popup belongs to the whole application. One left open by an earlier click would be
  // taken for this click's result, so callers dismiss what they get.
  return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Closes `menu` (it deletes itself on close) and lets the deletion happen.
void Dismiss(QMenu *menu) {
  menu->close();
  // Deferred deletions are otherwise handled by a running event loop, and none runs here, so they
  // are sent explicitly. `menu` is dangling afterwards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(EditMenu, OneInstallationServesEveryEditOfTheTree) {
  QWidget root;
  auto *line = new QLineEdit("abc", &root);
  auto *spin = new QSpinBox(&root);
  auto *memo = new QPlainTextEdit("Fertig", &root);
  memo->setReadOnly(true);
  auto *combo = new QComboBox(&root);
  combo->setEditable(true);
  auto *disabled = new QLineEdit("abc", &root);
  disabled->setEnabled(false);
  auto *refusing = new QLineEdit("abc", &root);
  refusing->setContextMenuPolicy(Qt::PreventContextMenu);
  QWidget other_root;
  auto *outside = new QLineEdit("abc", &other_root);

  InstallGermanEditMenus(&root);
  // Installing twice on the same root is deliberate: it has to leave a single filter, which the
  // count below checks by object name.
  InstallGermanEditMenus(&root);
  EXPECT_EQ(root.findChildren<QObject *>("GermanEditMenuFilter").size(), 1);
  // Sits one level deeper in a widget that is new as well, so neither it nor its parent existed
  // when the filter was installed.
  auto *late = new QLineEdit("abc", new QWidget(&root));  // made after the installation, as a grid's cell editor

  struct Case {
    const char *name;
    QWidget *target;  // where the click lands
    QWidget *edit;    // the edit whose menu opens (null: no German menu)
  };
  // The spin box's inner line edit is what a real click lands on. It is reached as a child object,
  // and the table uses it as a target.
  QLineEdit *spin_line = spin->findChild<QLineEdit *>();
  ASSERT_NE(spin_line, nullptr);
  // A click on an inner part has to open the menu of the edit around it: the spin box's line edit
  // leads to the spin box, the viewport to the memo. Disabled edits, edits that prevent context
  // menus and edits under another root get no German menu.
  const std::vector<Case> cases = {
      {"line edit", line, line},
      {"spin box through its line edit", spin_line, spin},
      {"read-only memo through its viewport", memo->viewport(), memo},
      {"editable combo box through its line edit", combo->lineEdit(), combo},
      {"editable combo box", combo, combo},
      {"edit made later", late, late},
      {"disabled edit", disabled, nullptr},
      {"edit refusing context menus", refusing, nullptr},
      {"edit of another tree", outside, nullptr},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    QMenu *menu = RightClick(row.target);
    // An edit the filter does not serve may still open Qt's own menu, so the object name decides
    // and not whether a popup appeared.
    const bool german = menu != nullptr && FromQ(menu->objectName()) == kGermanEditMenuName;
    EXPECT_EQ(german, row.edit != nullptr);
    if (german) {
      EXPECT_EQ(menu->parentWidget(), row.edit);
      // Seven entries and two separators.
      EXPECT_EQ(menu->actions().size(), 9);
    }
    // Qt's own menu has to be closed as well, so that the next row starts without an active popup.
    if (menu != nullptr) Dismiss(menu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
}

TEST(EditMenu, EndsWithItsRoot) {
  // Lives outside the inner scope, so it outlasts the root and can take a click after the filter
  // is gone.
  QLineEdit outside("abc");
  {
    QWidget root;
    InstallGermanEditMenus(&root);
  }
  // The filter went with its root: the edit keeps Qt's own menu, and nothing touches the deleted root.
  QMenu *menu = RightClick(&outside);
  // A popup has to open, which shows that the click arrived; the next check shows that it is not
  // the German menu.
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(FromQ(menu->objectName()), kGermanEditMenuName);
  Dismiss(menu);
}

}  // namespace
}  // namespace orvelle::app::window
