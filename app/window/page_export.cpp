#include "app/window/page_export.h"

#include "app/core/frm_main.h"

namespace orvelle::app::window {

PageExport::PageExport(TFrmMain &controller, PageHost &host, QWidget *parent) : WindowPage(controller, host, parent) {
  setObjectName("TabExport");
}

PageExport::~PageExport() = default;

void PageExport::ShowModel() {}

void PageExport::TakeModel() {}

void PageExport::SetRunning(bool running) { (void)running; }

}  // namespace orvelle::app::window
