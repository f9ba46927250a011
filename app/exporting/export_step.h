// The export step of a run and its helpers: the main window's controller calls these after a reading, with the
// options of the export page of the kind (MainModel's ExportPageOptions), the in-memory table, and where the
// protocol lines go. None of them needs the controller.
//
// ExportTransactions, step by step:
//   1. empty table: protocol "Keine neuen oder aktualisierten Transaktionen vorhanden.", return true (no file,
//      no program, no mail).
//   2. file name (BuildExportFileName), protocol Format("Exportiere »%s«", file name).
//   3. a TDMExp configured from the page writes the file; an rtl::Exception (the writer's, a stream's, a
//      conversion's) goes to the protocol as its message and the step returns false at once: no program is
//      started and no mail sent for a file that was not written. Other exceptions pass on.
//   4. StartExportApplication, then SendExportMail; return true.
// The caller moves last-run times and writes the run's log rows only on true.
//
// All functions run on the main thread; they read the clock through rtl::Now (tests: rtl::SetTestClock) and start
// programs through desktop::CurrentLauncher (tests: desktop::SetLauncher).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/main_model.h"

namespace orvelle::data {
class TDataSet;
}

namespace orvelle::app {

class Mail;

// Receives one protocol line (the controller's AddProtocolLine).
using ProtocolSink = std::function<void(const std::string& line)>;

// The field name of a field list item: the text between the first "(" and the first ")" when a "(" comes before
// the first ")", else the whole text ("Artikel (Title)" -> "Title").
std::string ExtractFieldName(std::string_view item_text);

// The field names of the checked items of `page`'s field list, in list order, joined with ",".
std::string GetExportFieldNames(const ExportPageOptions& page);

// The export file's name: the target folder with "/" appended (unless empty or ending in "/"), then
// "<account>_" when ChkExportAddAccount, the base name, "_yyyy-mm-dd" when ChkExportAddDate and "_hh-mm-ss" (minutes) when
// ChkExportAddTime (both from rtl::Now), and ".csv" when the last path element of the base name (the user's own
// file name) holds no dot; dots in the folder or the account's name do not count.
std::string BuildExportFileName(const ExportPageOptions& page, const std::string& account);

// The program's argument list for `parameters`: blanks separate arguments, double quotes group blanks into one
// argument and are dropped; then every "%Exportfilename" inside an argument, in any case, becomes `file_name`
// (so a file name with blanks stays one argument).
std::vector<std::string> ExpandExportParameters(std::string_view parameters, const std::string& file_name);

// The export step (see above). `table` must be open. Returns false when writing the file failed (its message is
// in the protocol), true otherwise (also for an empty table). Raises what is not an rtl::Exception.
bool ExportTransactions(TransactionKind kind, const ExportPageOptions& page, data::TDataSet& table,
                        const std::string& account, Mail& mail, const ProtocolSink& protocol);

// When ChkExportExecuteApplication and a program path are set: protocol Format("Starte Anwendung »%s«", path),
// then starts the program (never through a shell) with ExpandExportParameters of the page's parameters and does
// not wait for it. A program that cannot be started adds ShellExecuteErrorText of its code (ENOENT 2, ENOTDIR 3,
// EACCES/EPERM 5, ENOMEM 8, ENOEXEC 11; other errors "Ein Unbekannter Fehler ist aufgetreten. (<errno>)").
// Never raises.
void StartExportApplication(const ExportPageOptions& page, const std::string& file_name,
                            const ProtocolSink& protocol);

// When ChkExportSendMail and an address are set: protocol Format("Sende E-Mail an %s", address), then sends the
// file through `mail` (subject "eBay-Verkäufe: " / "eBay-Käufe: " + the file's name without folder, body the
// file's name with its folder, the file attached). A failure adds Format("Fehler beim E-Mail-Versand: %s",
// detail); an rtl::Exception out of `mail` adds its message. Never raises an rtl::Exception.
void SendExportMail(TransactionKind kind, const ExportPageOptions& page, const std::string& file_name, Mail& mail,
                    const ProtocolSink& protocol);

}  // namespace orvelle::app
