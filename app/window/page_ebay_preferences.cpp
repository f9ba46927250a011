#include "app/window/page_ebay_preferences.h"

#include "app/core/frm_main.h"

namespace orvelle::app::window {

PageEbayPreferences::PageEbayPreferences(TFrmMain &controller, PageHost &host, QWidget *parent)
    : WindowPage(controller, host, parent) {
  setObjectName("TabEbayPreferences");
}

PageEbayPreferences::~PageEbayPreferences() = default;

void PageEbayPreferences::ShowModel() {}

void PageEbayPreferences::TakeModel() {}

void PageEbayPreferences::SetRunning(bool running) { (void)running; }

}  // namespace orvelle::app::window
