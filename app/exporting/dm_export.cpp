#include "app/exporting/dm_export.h"

#include "export/tabula_ascii.h"

namespace orvelle::app {

TDMExp::TDMExp() : tabula_ascii_(std::make_unique<tabula::TTabulaASCII>()) {}

TDMExp::~TDMExp() = default;

void TDMExp::StartExport() {}

void TDMExp::TabulaASCIIBeginExport(tabula::TTabula&) {}

void TDMExp::TabulaASCIIGetExportText(tabula::TTabula&, int, std::string&) {}

}  // namespace orvelle::app
