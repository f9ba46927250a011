#include "app/window/german_edit_menu.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <functional>
#include <string_view>

#include "app/util/grid_texts.h"
#include "app/window/qt_text.h"

namespace orvelle::app::window {
namespace {

// The filter's object name: InstallGermanEditMenus finds an earlier installation on the same root by it.
constexpr const char *kFilterName = "GermanEditMenuFilter";

// What one entry does on the edit, and whether it can now.
struct Entry {
  const char *object_name;
  std::string_view library;  // The entry's text in the grid texts' "EditMenu" group.
  bool enabled;
  std::function<void()> act;
  bool separator_after = false;
};

QString EntryText(std::string_view library) { return ToQ(TranslateGridText("EditMenu", library)); }

bool ClipboardHasText() {
  const QClipboard *clipboard = QGuiApplication::clipboard();
  return clipboard != nullptr && !clipboard->text().isEmpty();
}

// The entries for a line edit (also the line edit inside a spin box or a date-time edit).
std::vector<Entry> LineEditEntries(QLineEdit *edit) {
  const bool writable = !edit->isReadOnly();
  const bool selected = edit->hasSelectedText();
  const bool visible_text = edit->echoMode() == QLineEdit::Normal;
  const bool has_text = !edit->text().isEmpty();
  QPointer<QLineEdit> target(edit);
  auto on = [target](auto method) {
    return [target, method] {
      if (target) (target->*method)();
    };
  };
  return {
      {kEditMenuUndo, "&Undo", writable && edit->isUndoAvailable(), on(&QLineEdit::undo)},
      {kEditMenuRedo, "&Redo", writable && edit->isRedoAvailable(), on(&QLineEdit::redo), true},
      {kEditMenuCut, "Cu&t", writable && selected && visible_text, on(&QLineEdit::cut)},
      {kEditMenuCopy, "&Copy", selected && visible_text, on(&QLineEdit::copy)},
      {kEditMenuPaste, "&Paste", writable && ClipboardHasText(), on(&QLineEdit::paste)},
      {kEditMenuDelete, "&Delete", writable && selected, on(&QLineEdit::del), true},
      {kEditMenuSelectAll, "Select &All", has_text && edit->selectedText() != edit->text(), on(&QLineEdit::selectAll)},
  };
}

// The entries for a plain or rich text edit (QPlainTextEdit, QTextEdit).
template <typename TextEdit>
std::vector<Entry> TextEditEntries(TextEdit *edit) {
  const bool writable = !edit->isReadOnly();
  const bool selected = edit->textCursor().hasSelection();
  QPointer<TextEdit> target(edit);
  auto on = [target](auto method) {
    return [target, method] {
      if (target) (target->*method)();
    };
  };
  auto remove_selection = [target] {
    if (!target) return;
    QTextCursor cursor = target->textCursor();
    cursor.removeSelectedText();
    target->setTextCursor(cursor);
  };
  return {
      {kEditMenuUndo, "&Undo", writable && edit->document()->isUndoAvailable(), on(&TextEdit::undo)},
      {kEditMenuRedo, "&Redo", writable && edit->document()->isRedoAvailable(), on(&TextEdit::redo), true},
      {kEditMenuCut, "Cu&t", writable && selected, on(&TextEdit::cut)},
      {kEditMenuCopy, "&Copy", selected, on(&TextEdit::copy)},
      {kEditMenuPaste, "&Paste", writable && edit->canPaste(), on(&TextEdit::paste)},
      {kEditMenuDelete, "&Delete", writable && selected, remove_selection, true},
      {kEditMenuSelectAll, "Select &All", !edit->document()->isEmpty(), on(&TextEdit::selectAll)},
  };
}

std::vector<Entry> EntriesFor(QWidget *edit) {
  if (auto *spin = qobject_cast<QAbstractSpinBox *>(edit)) {
    QLineEdit *line = spin->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    return line == nullptr ? std::vector<Entry>{} : LineEditEntries(line);
  }
  if (auto *combo = qobject_cast<QComboBox *>(edit)) {
    return combo->lineEdit() == nullptr ? std::vector<Entry>{} : LineEditEntries(combo->lineEdit());
  }
  if (auto *line = qobject_cast<QLineEdit *>(edit)) return LineEditEntries(line);
  if (auto *plain = qobject_cast<QPlainTextEdit *>(edit)) return TextEditEntries(plain);
  if (auto *rich = qobject_cast<QTextEdit *>(edit)) return TextEditEntries(rich);
  return {};
}

// Whether `widget` edits through an inner line edit that has no context menu of its own (Qt gives such a line edit
// Qt::NoContextMenu, so the menu is its holder's): a spin box, a date-time edit, an editable combo box.
bool HoldsLineEdit(const QWidget *widget) {
  if (qobject_cast<const QAbstractSpinBox *>(widget) != nullptr) return true;
  const auto *combo = qobject_cast<const QComboBox *>(widget);
  return combo != nullptr && combo->lineEdit() != nullptr;
}

// The edit whose menu a context menu event on `widget` asks for: the holder of its inner line edit, the text
// edit of its viewport, the edit itself; null for any other widget.
QWidget *EditOf(QWidget *widget) {
  if (widget == nullptr) return nullptr;
  QWidget *parent = widget->parentWidget();
  if (HoldsLineEdit(widget)) return widget;
  if (qobject_cast<QLineEdit *>(widget) != nullptr) return parent != nullptr && HoldsLineEdit(parent) ? parent : widget;
  if (qobject_cast<QPlainTextEdit *>(widget) != nullptr || qobject_cast<QTextEdit *>(widget) != nullptr) {
    return widget;
  }
  if (auto *plain = qobject_cast<QPlainTextEdit *>(parent); plain != nullptr && plain->viewport() == widget) {
    return plain;
  }
  if (auto *rich = qobject_cast<QTextEdit *>(parent); rich != nullptr && rich->viewport() == widget) return rich;
  return nullptr;
}

// Watches the application's context menu events and answers those of the edits below its root with the German
// menu. It is the root's child, so it ends with the root.
class GermanEditMenuFilter : public QObject {
 public:
  explicit GermanEditMenuFilter(QWidget *root) : QObject(root), root_(root) {
    setObjectName(kFilterName);
    qApp->installEventFilter(this);
  }
  ~GermanEditMenuFilter() override {
    if (qApp != nullptr) qApp->removeEventFilter(this);
  }

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::ContextMenu || !watched->isWidgetType()) return false;
    QWidget *edit = EditOf(static_cast<QWidget *>(watched));
    if (edit == nullptr || (edit != root_ && !root_->isAncestorOf(edit)) || !edit->isEnabled()) return false;
    const Qt::ContextMenuPolicy policy = edit->contextMenuPolicy();
    if (policy == Qt::NoContextMenu || policy == Qt::PreventContextMenu) return false;
    std::unique_ptr<QMenu> menu = CreateGermanEditMenu(edit, edit);
    if (menu == nullptr) return false;
    QMenu *shown = menu.release();  // Owned by `edit` now, and deleted when it closes.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
    event->accept();
    return true;
  }

 private:
  QWidget *root_;  // The widget the menus are installed on (our parent).
};

}  // namespace

std::unique_ptr<QMenu> CreateGermanEditMenu(QWidget *edit, QWidget *parent) {
  std::vector<Entry> entries = EntriesFor(edit);
  if (entries.empty()) return nullptr;
  auto menu = std::make_unique<QMenu>(parent);
  menu->setObjectName(kGermanEditMenuName);
  for (Entry &entry : entries) {
    QAction *action = menu->addAction(EntryText(entry.library));
    action->setObjectName(entry.object_name);
    action->setEnabled(entry.enabled);
    QObject::connect(action, &QAction::triggered, action, std::move(entry.act));
    if (entry.separator_after) menu->addSeparator();
  }
  return menu;
}

void InstallGermanEditMenus(QWidget *root) {
  if (root->findChild<QObject *>(kFilterName, Qt::FindDirectChildrenOnly) != nullptr) return;
  new GermanEditMenuFilter(root);
}

}  // namespace orvelle::app::window
