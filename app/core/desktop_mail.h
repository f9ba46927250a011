// The real Mail seam (seams.h): the desktop's mailer (platform/desktop/mailer.h), sendmail where it is installed,
// else the user's mail program through xdg-email.
#pragma once

#include <string>

#include "app/core/seams.h"
#include "platform/desktop/mailer.h"

namespace orvelle::app {

class DesktopMail : public Mail {
 public:
  explicit DesktopMail(desktop::MailerOptions options = {}) : options_(std::move(options)) {}
  // Returns "" or the mailer's German detail. Never raises.
  std::string Send(const MailMessage& message) override;

 private:
  desktop::MailerOptions options_;  // Where sendmail and xdg-email are, and sendmail's time.
};

}  // namespace orvelle::app
