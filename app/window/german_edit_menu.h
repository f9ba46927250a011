// The German context menu of the window's edits: "&Rückgängig", "&Wiederholen", "Aus&schneiden", "&Kopieren",
// "&Einfügen", "&Löschen" and "&Alles markieren" (the "EditMenu" group of app/util/grid_texts.h), in place of Qt's
// own menu.
//
// The menu serves line edits (also a grid's cell editor), spin boxes, date-time edits and editable combo boxes
// (through their line edit) and plain and rich text edits such as the protocol memo. Every entry
// is always listed; an entry that cannot act on the edit's present state is disabled (a read-only memo offers
// only "&Kopieren" with a selection and "&Alles markieren"; a password edit never copies or cuts).
//
// Main thread only; a QApplication exists while any of it is used.
#pragma once

#include <QMenu>
#include <QWidget>
#include <memory>

namespace orvelle::app::window {

// Gives every edit of `root`'s window part below `root` (`root` included) the German menu: edits that exist now
// and those made later (a grid's cell editor, a page filled afterwards). A disabled edit and an edit whose context
// menu policy is Qt::NoContextMenu or Qt::PreventContextMenu show none, as with Qt's own menu. The menu pops up
// without blocking and deletes itself when it closes. Calling it again for the same root does nothing more.
// REQUIRES: `root` is not null; the installation ends when `root` is destroyed.
void InstallGermanEditMenus(QWidget *root);

// The German menu for `edit`, its entries enabled by the edit's present state and acting on it; null when `edit`
// is none of the edits above. The caller owns the menu; it must not outlive `edit`.
std::unique_ptr<QMenu> CreateGermanEditMenu(QWidget *edit, QWidget *parent = nullptr);

// The object names of the menu ("GermanEditMenu") and its entries, in menu order.
inline constexpr const char *kGermanEditMenuName = "GermanEditMenu";
inline constexpr const char *kEditMenuUndo = "EditMenuUndo";
inline constexpr const char *kEditMenuRedo = "EditMenuRedo";
inline constexpr const char *kEditMenuCut = "EditMenuCut";
inline constexpr const char *kEditMenuCopy = "EditMenuCopy";
inline constexpr const char *kEditMenuPaste = "EditMenuPaste";
inline constexpr const char *kEditMenuDelete = "EditMenuDelete";
inline constexpr const char *kEditMenuSelectAll = "EditMenuSelectAll";

}  // namespace orvelle::app::window
