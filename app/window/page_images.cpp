/*
 * Maps page indexes and the help button to standard icons of the application's current style, so
 * the images follow that style's look.
 */
#include "app/window/page_images.h"

#include <QApplication>
#include <QStyle>
#include <array>

namespace orvelle::app::window {

QIcon PageImage(int index) {
  static constexpr std::array<QStyle::StandardPixmap, 5> kImages = {
      QStyle::SP_MessageBoxInformation,   // Information
      QStyle::SP_DriveNetIcon,            // eBay-Einstellungen
      QStyle::SP_FileDialogDetailedView,  // Export-Einstellungen Verkäufe
      QStyle::SP_FileDialogListView,      // Export-Einstellungen Käufe
      QStyle::SP_DialogSaveButton,        // Exportieren
  };
  // at() throws std::out_of_range from 5 on; a negative index turns into a huge size_t and throws
  // as well.
  return QApplication::style()->standardIcon(kImages.at(static_cast<size_t>(index)));
}

QIcon HelpImage() { return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion); }

}  // namespace orvelle::app::window
