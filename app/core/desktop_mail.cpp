/*
 * Hands the fields of a mail message to the desktop mailer and returns the mailer's answer
 * unchanged.
 */
#include "app/core/desktop_mail.h"

namespace orvelle::app {

std::string DesktopMail::Send(const MailMessage& message) {
  const desktop::MailRequest request{
      .to = message.to, .subject = message.subject, .body = message.body, .attachment_path = message.attachment_path};
  return desktop::SendMail(request, options_);
}

}  // namespace orvelle::app
