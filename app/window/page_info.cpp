#include "app/window/page_info.h"

#include "app/core/frm_main.h"

namespace orvelle::app::window {

PageInfo::PageInfo(TFrmMain &controller, PageHost &host, QWidget *parent) : WindowPage(controller, host, parent) {
  setObjectName("TabInfo");
}

PageInfo::~PageInfo() = default;

void PageInfo::ShowModel() {}

void PageInfo::TakeModel() {}

void PageInfo::SetRunning(bool running) { (void)running; }

}  // namespace orvelle::app::window
