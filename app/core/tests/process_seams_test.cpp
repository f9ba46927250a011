// The real seams of the process: the executable's folder, the command line and the variables; the mail seam over
// the desktop's mailer, with its refusals (no mail program is reached: the paths point nowhere).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "app/core/desktop_mail.h"
#include "app/core/process_environment.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::app {
namespace {

TEST(ProcessEnvironment, FolderArgumentsAndVariables) {
  const char* argv[] = {"orvelle", "/START", "-exit"};
  ProcessEnvironment environment(3, argv);
  // The program's own name in argv[0] is dropped; the rest keep their order, case and prefixes.
  EXPECT_EQ(environment.Arguments(), (std::vector<std::string>{"/START", "-exit"}));
  std::array<char, 4096> exe{};
  // readlink writes no terminating null, so the returned length, not the buffer's content, has to
  // bound the string.
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  ASSERT_GT(length, 0);
  const std::string path(exe.data(), static_cast<size_t>(length));
  // The slash stays at the end: "/a/b/test" gives "/a/b/".
  EXPECT_EQ(environment.ExecutableFolder(), path.substr(0, path.rfind('/') + 1));
  test_support::ScopedEnv set("ORVELLE_SEAM_TEST", "wert");
  test_support::ScopedEnv unset("ORVELLE_SEAM_UNSET", nullptr);
  EXPECT_EQ(environment.Variable("ORVELLE_SEAM_TEST"), "wert");
  EXPECT_EQ(environment.Variable("ORVELLE_SEAM_UNSET"), "");
}

TEST(DesktopMail, FailuresComeBackAsTheMailersGermanDetail) {
  test_support::TempDir folder("app-mail");
  const std::string attachment = folder / "Verkäufe.csv";
  // The attachment really exists, so a missing file cannot be what makes Send fail.
  FILE* file = std::fopen(attachment.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("a;b\r\n", file);
  std::fclose(file);
  // This folder is not created, so neither mail program can be found below it.
  const std::string nowhere = folder / "fehlt";
  struct Case {
    const char* name;
    std::string to;
    std::string detail;
  };
  const Case cases[] = {
      {"an address with a line break", "buero@example.org\nBcc: x@example.org", "Ungültige Empfängeradresse"},
      {"an address read as an option", "-oQ/tmp/x", "Ungültige Empfängeradresse"},
      {"no sendmail and no xdg-email", "buero@example.org", "Programm »" + nowhere + "/xdg-email« nicht gefunden"},
  };
  // Both programs are missing in every case. That the first two still report the address shows
  // that it is checked before a program is looked for.
  DesktopMail mail(
      {.sendmail_path = nowhere + "/sendmail", .xdg_email_path = nowhere + "/xdg-email", .sendmail_timeout = {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The detail is compared whole. The last case names the xdg-email path, although the sendmail
    // path is missing too.
    EXPECT_EQ(mail.Send({.to = c.to, .subject = "eBay-Verkäufe: Verkäufe.csv", .body = attachment,
                         .attachment_path = attachment}),
              c.detail);
  }
}

}  // namespace
}  // namespace orvelle::app
