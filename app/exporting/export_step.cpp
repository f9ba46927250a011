#include "app/exporting/export_step.h"

namespace orvelle::app {

std::string ExtractFieldName(std::string_view item_text) { return std::string(item_text); }

std::string GetExportFieldNames(const ExportPageOptions&) { return {}; }

std::string BuildExportFileName(const ExportPageOptions&, const std::string&) { return {}; }

std::vector<std::string> ExpandExportParameters(std::string_view, const std::string&) { return {}; }

bool ExportTransactions(TransactionKind, const ExportPageOptions&, data::TDataSet&, const std::string&, Mail&,
                        const ProtocolSink&) {
  return true;
}

void StartExportApplication(const ExportPageOptions&, const std::string&, const ProtocolSink&) {}

void SendExportMail(TransactionKind, const ExportPageOptions&, const std::string&, Mail&, const ProtocolSink&) {}

}  // namespace orvelle::app
