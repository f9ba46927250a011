// Sending a file by e-mail from the desktop.
//
// When the configured sendmail program (normally /usr/sbin/sendmail) is an executable file, SendMail builds the
// whole message itself and pipes it to "sendmail -t -oi" (recipients from the To header; a line of one "." does
// not end the input). The message (RFC 5322 with MIME):
//
//   To: <address>
//   Subject: <subject as RFC 2047 encoded words: "=?UTF-8?B?...?=", each 64 characters at most and on its own
//            folded line, split only between whole UTF-8 characters; a printable ASCII subject of at most 60
//            characters without "=?" stays as it is>
//   Date: <local time, "Mon, 03 May 2024 14:05:09 +0200">
//   MIME-Version: 1.0
//   Content-Type: multipart/mixed; boundary="<boundary not found in any part>"
//
//   --<boundary>
//   Content-Type: text/plain; charset=UTF-8
//   Content-Transfer-Encoding: base64
//
//   <the body, base64 in lines of 64 characters>
//   --<boundary>
//   Content-Type: application/octet-stream
//   Content-Transfer-Encoding: base64
//   Content-Disposition: attachment;
//    filename*0*=UTF-8''<percent-encoded UTF-8 name>; filename*1*=<...>   (RFC 2231; one part when short)
//
//   <the file's bytes, base64 in lines of 64 characters>
//   --<boundary>--
//
// Lines end in CRLF. sendmail gets a bounded time (MailerOptions::sendmail_timeout) to read the message and end;
// after that it is killed and reaped. A sendmail that ends before it read everything gives EPIPE, never SIGPIPE
// (the signal is blocked on the writing thread and consumed).
//
// Otherwise the user's mail program gets the message ready to send: "xdg-email --utf8 --subject S --body B
// --attach FILE ADDRESS", started through CurrentLauncher() (launcher.h), not waited for; the user sends it.
//
// Failures are returned as German texts (the caller writes Format("Fehler beim E-Mail-Versand: %s", detail)):
//   "Ungültige Empfängeradresse"                 the address is empty, holds a control character or begins with "-"
//   "Programm »<program>« nicht gefunden"        sendmail or xdg-email could not be started
//   "Programm »<program>« endete mit Status <n>" sendmail ended with status n (a signal s counts as 128 + s), or
//                                                ended before it read the whole message
//   "Zeitüberschreitung"                         sendmail did not finish within the time
//   "Datei »<path>« nicht lesbar"                the attachment cannot be read
//   "Nicht genug Arbeitsspeicher"                no memory for the message
// <program> is the path or name as configured.
//
// Thread safety: SendMail may run on any thread; it touches no process-wide state but the launcher.
#pragma once

#include <chrono>
#include <string>

namespace orvelle::desktop {

// One e-mail with one file attached.
struct MailRequest {
  std::string to;               // The recipient's address.
  std::string subject;          // UTF-8.
  std::string body;             // UTF-8 text.
  std::string attachment_path;  // The file to attach; its name without folder names the attachment.
};

// Where the mail programs are and how long sendmail may take.
struct MailerOptions {
  std::string sendmail_path = "/usr/sbin/sendmail";
  std::string xdg_email_path = "xdg-email";  // looked up in PATH unless it holds a "/"
  std::chrono::milliseconds sendmail_timeout = std::chrono::seconds(120);
};

// Sends `request` through sendmail, or hands it to the user's mail program (see above). Returns "" when sendmail
// accepted the message or xdg-email was started, else the German detail of the failure. Never raises.
std::string SendMail(const MailRequest& request, const MailerOptions& options = {});

// Whether `address` may be handed to a mail program: not empty, no control character (below 0x20, 0x7F), not
// beginning with "-".
bool IsAcceptableMailAddress(const std::string& address);

// The whole message that SendMail pipes to sendmail, for `request` with the attachment's bytes `attachment` and
// the Date header's text `date`. Raises nothing but std::bad_alloc.
std::string BuildMailMessage(const MailRequest& request, const std::string& attachment, const std::string& date);

}  // namespace orvelle::desktop
