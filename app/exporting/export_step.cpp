/*
 * Turns the rows of a table into an export file and hands that file on to a program and a mail
 * recipient. ExportTransactions drives the run: it builds the file name once, has a TDMExp write
 * the file, then passes the same name to StartExportApplication and SendExportMail. The functions
 * keep no state between calls; what they share is the page's options, the file name and the
 * protocol sink. Only the writing step decides the result, since later failures end up as protocol
 * lines.
 */
#include "app/exporting/export_step.h"

#include <cerrno>
#include <string>

#include "app/core/seams.h"
#include "app/exporting/dm_export.h"
#include "app/util/globals.h"
#include "platform/data/dataset.h"
#include "platform/desktop/launcher.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/text.h"

namespace orvelle::app {
namespace {

constexpr std::string_view kPlaceholder = "%Exportfilename";

// The first character of a box's text as one code point; `fallback` for an empty text.
char32_t FirstChar(std::string_view text, char32_t fallback) {
  // Reads a whole code point, not a byte, so a separator outside ASCII stays one character.
  return text.empty() ? fallback : rtl::CodePointAt(text, 0);
}

// The encoding box's index as the exporter's encoding; an index outside the list raises.
tabula::TTabulaCharsetType EncodingOf(int index) {
  // Checked before the cast, because the cast itself would accept a number that names no encoding.
  // Both ends of the range are valid: 0 and ectUTF32 pass, -1 raises.
  if (index < 0 || index > static_cast<int>(tabula::ectUTF32)) {
    throw rtl::Exception(rtl::Format("Ungültige Codierung %d", index));
  }
  return static_cast<tabula::TTabulaCharsetType>(index);
}

// The file's name without its folder.
std::string FileNameOnly(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The shell's error code for the error number of a failed start.
int ShellCodeOfErrno(int error) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM: return 5;
    case ENOMEM: return 8;
    case ENOEXEC: return 11;
    // -1 marks an error number without a shell code; StartErrorText then prints the error number
    // itself.
    default: return -1;
  }
}

std::string StartErrorText(int error) {
  const int code = ShellCodeOfErrno(error);
  if (code < 0) return "Ein Unbekannter Fehler ist aufgetreten. (" + std::to_string(error) + ")";
  return ShellExecuteErrorText(code);
}

// Whether the last path element of `file_name` holds a dot.
bool HasExtension(std::string_view file_name) {
  const std::size_t slash = file_name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  // Any dot counts, wherever it stands: "Verkäufe.txt" has one, while "Ab.lage/Verkäufe" does not,
  // because only "Verkäufe" is searched.
  return last.find('.') != std::string_view::npos;
}

}  // namespace

std::string ExtractFieldName(std::string_view item_text) {
  const std::size_t open = item_text.find('(');
  const std::size_t close = item_text.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
    return std::string(item_text);
  }
  // For "Preis (Brutto) (Price)" open is 6 and close is 13, so 6 characters from position 7 give
  // "Brutto". "()" gives an empty name.
  return std::string(item_text.substr(open + 1, close - open - 1));
}

std::string GetExportFieldNames(const ExportPageOptions& page) {
  std::string names;
  for (const CheckItem& item : page.LbxFields.items) {
    if (!item.checked) continue;
    if (!names.empty()) names += ',';
    names += ExtractFieldName(item.text);
  }
  return names;
}

std::string BuildExportFileName(const ExportPageOptions& page, const std::string& account) {
  std::string name = AddBackslash(page.EdtExportPath);
  // The account goes in front of the whole base text, so a base with a sub-folder,
  // "Ab.lage/Verkäufe", gets it on the folder: "a.b_Ab.lage/Verkäufe".
  if (page.ChkExportAddAccount) name += account + "_";
  name += page.EdtExportName;
  // The clock is read once, so date and time in one name belong to the same moment, even around
  // midnight.
  const rtl::TDateTime now = rtl::Now();
  if (page.ChkExportAddDate) name += "_" + rtl::FormatDateTime("yyyy-mm-dd", now);
  if (page.ChkExportAddTime) name += "_" + rtl::FormatDateTime("hh-mm-ss", now);
  // Whether the user gave an extension is decided on the user's own file name: a dot in the account's name (eBay
  // names may hold one) or in a folder name says nothing about it.
  if (!HasExtension(page.EdtExportName)) name += ".csv";
  return name;
}

// Splits first and replaces afterwards, so blanks or quotes in the file name cannot change the
// argument boundaries. For example, -f "a b" %exportfilename gives three arguments: -f, a b and
// the file name.
std::vector<std::string> ExpandExportParameters(std::string_view parameters, const std::string& file_name) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (const char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      // A quote alone opens an argument, so "" yields an empty argument instead of vanishing.
      in_argument = true;
    } else if (c == ' ' && !quoted) {
      // Runs of blanks add no empty arguments, because in_argument is false after the first one.
      if (in_argument) args.push_back(std::move(current));
      // After the move the string's content is unspecified; clearing it gives the next argument a
      // defined start.
      current.clear();
      in_argument = false;
    } else {
      current += c;
      in_argument = true;
    }
  }
  // Stores the last argument, which no blank ends. After an unclosed quote it holds everything up
  // to the end, blanks included.
  if (in_argument) args.push_back(std::move(current));
  for (std::string& arg : args) {
    arg = rtl::StringReplace(arg, kPlaceholder, file_name, rtl::ReplaceFlags::ReplaceAll | rtl::ReplaceFlags::IgnoreCase);
  }
  return args;
}

bool ExportTransactions(TransactionKind kind, const ExportPageOptions& page, data::TDataSet& table,
                        const std::string& account, Mail& mail, const ProtocolSink& protocol) {
  if (table.IsEmpty()) {
    protocol("Keine neuen oder aktualisierten Transaktionen vorhanden.");
    return true;
  }
  // Kept for all later steps: with ChkExportAddTime a second call could return another name than
  // that of the written file.
  const std::string file_name = BuildExportFileName(page, account);
  protocol(rtl::Format("Exportiere »%s«", file_name));
  // The exporter lives only inside this block, so it is destroyed before the program starts or the
  // mail goes out.
  try {
    TDMExp exporter;
    exporter.SetRemoveLineFeeds(page.ChkExportRemoveLineFeeds);
    exporter.SetFields(GetExportFieldNames(page));
    exporter.SetDataSet(&table);
    exporter.SetFileName(file_name);
    // An empty delimiter box means ";", whereas an empty decimal separator box passes 0 on to the
    // exporter.
    exporter.SetDelimiter(FirstChar(page.CbxExportDelimiter.text, U';'));
    exporter.SetDecimalSeparator(FirstChar(page.CbxExportDecimalSeparator.text, 0));
    exporter.SetDateFormat(page.CbxExportDateFormat.text);
    exporter.SetTimeFormat(page.CbxExportTimeFormat.text);
    exporter.SetExportHeader(page.ChkExportHeader);
    // A bad index raises here, before StartExport, and is reported through the same handler as a
    // failed write.
    exporter.SetEncoding(EncodingOf(page.CbxExportEncoding));
    exporter.SetAddBOM(page.ChkExportBOM);
    exporter.StartExport();
  } catch (const rtl::Exception& e) {
    protocol(e.Message());
    return false;
  }
  // The program comes before the mail, and neither returns a result, so a failure in one does not
  // hold back the other.
  StartExportApplication(page, file_name, protocol);
  SendExportMail(kind, page, file_name, mail, protocol);
  return true;
}

void StartExportApplication(const ExportPageOptions& page, const std::string& file_name,
                            const ProtocolSink& protocol) {
  const std::string& program = page.EdtExportExecuteApplicationName;
  if (!page.ChkExportExecuteApplication || program.empty()) return;
  protocol(rtl::Format("Starte Anwendung »%s«", program));
  // The program text is the first element as a whole and is not split, so a path with blanks needs
  // no quotes.
  std::vector<std::string> argv{program};
  for (std::string& arg : ExpandExportParameters(page.EdtExportExecuteApplicationParams, file_name)) {
    argv.push_back(std::move(arg));
  }
  // Spawn returns 0 for a started program, otherwise an error number that StartErrorText turns
  // into a protocol line.
  const int error = desktop::CurrentLauncher().Spawn(argv);
  if (error != 0) protocol(StartErrorText(error));
}

void SendExportMail(TransactionKind kind, const ExportPageOptions& page, const std::string& file_name, Mail& mail,
                    const ProtocolSink& protocol) {
  const std::string& address = page.EdtExportSendMailAdress;
  if (!page.ChkExportSendMail || address.empty()) return;
  protocol(rtl::Format("Sende E-Mail an %s", address));
  MailMessage message;
  message.to = address;
  // Every kind other than Sell gets the purchases subject.
  message.subject = (kind == TransactionKind::Sell ? "eBay-Verkäufe: " : "eBay-Käufe: ") + FileNameOnly(file_name);
  message.body = file_name;
  message.attachment_path = file_name;
  try {
    // An empty answer means success; any other text is the reason for the failure.
    const std::string detail = mail.Send(message);
    if (!detail.empty()) protocol(rtl::Format("Fehler beim E-Mail-Versand: %s", detail));
  } catch (const rtl::Exception& e) {
    protocol(e.Message());  // a mail program's own failure, should one raise
  }
}

}  // namespace orvelle::app
