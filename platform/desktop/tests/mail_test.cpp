/*
 * Runs SendMail against small shell scripts used as sendmail and against a launcher that records
 * argument lists, so that no real mail program is started. The fixture writes a script into a
 * temporary directory that saves its arguments and its standard input there, and the tests read
 * both back. A Python script parses the saved message independently of the C++ code and reports
 * differences as text. The failure cases compare the string SendMail returns: empty means success,
 * other text is the German detail.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/launcher.h"
#include "platform/desktop/mailer.h"
#include "platform/desktop/tests/support/started_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::desktop {
namespace {

using test_support::ReadFileBytes;
using test_support::TempDir;
using test_support::WriteFileBytes;

// Parses the message on standard input with Python's email package and compares it with the arguments: recipient,
// subject, body, attachment file (its bytes) and attachment name. Prints one line per field that differs, then
// "parsed".
constexpr const char* kCheckMessage = R"PY(
import email, email.policy, email.utils, sys
to, subject, body, attachment_path, file_name = sys.argv[1:6]
raw = sys.stdin.buffer.read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
def check(field, got, expected):
    if got != expected:
        print(f"{field}: got {got!r}, expected {expected!r}")
check("defects", [type(d).__name__ for part in msg.walk() for d in part.defects], [])
check("to", str(msg["To"]), to)
check("subject", str(msg["Subject"]), subject)
check("multipart", msg.get_content_type(), "multipart/mixed")
check("date is zoned", email.utils.parsedate_to_datetime(msg["Date"]).tzinfo is not None, True)
check("mime version", str(msg["MIME-Version"]), "1.0")
check("line ends", all(line.endswith(b"\r") for line in raw.split(b"\n")[:-1]), True)
check("line lengths", max(len(line) for line in raw.split(b"\r\n")) <= 78, True)
parts = list(msg.iter_parts())
check("parts", [p.get_content_type() for p in parts], ["text/plain", "application/octet-stream"])
check("body", parts[0].get_content(), body)
check("body charset", parts[0].get_content_charset(), "utf-8")
check("disposition", parts[1].get_content_disposition(), "attachment")
check("file name", parts[1].get_filename(), file_name)
with open(attachment_path, "rb") as f:
    check("attachment", parts[1].get_payload(decode=True), f.read())
print("parsed")
)PY";

// Makes an executable shell script.
void WriteScript(const std::string& path, const std::string& text) {
  // The file has to exist before chmod can change its mode, so the write comes first.
  WriteFileBytes(path, text);
  ::chmod(path.c_str(), 0755);
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// GoogleTest builds a new fixture object for each test, and with it a new directory, so files such
// as args or message left by one test cannot satisfy the checks of another.
class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion leaves SetUp at once, so no script is written when the directory could
    // not be made.
    ASSERT_TRUE(dir_.ok());
    // A sendmail that stores its arguments and the message it reads, then ends with status 0.
    WriteScript(dir_ / "sendmail", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args") + "'\ncat > '" +
                                       (dir_ / "message") + "'\nexit 0\n");
  }
  // The launcher outlives the fixture object, so a recording launcher has to be taken out here or
  // it would still be installed for the next test.
  void TearDown() override { SetLauncher(nullptr); }

  // The mail program's path names a file that the fixture does not create. When SendMail turns
  // away from sendmail, it therefore fails with this path in its detail instead of opening a real
  // mail window.
  MailerOptions Options(const std::string& sendmail_name) const {
    MailerOptions options;
    options.sendmail_path = dir_ / sendmail_name;
    options.xdg_email_path = dir_ / "xdg-email-missing";
    return options;
  }

  TempDir dir_{"orvelle-mail"};
};

TEST_F(MailTest, SendmailGetsAMessageThatPythonReadsBack) {
  std::string all_bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end. The text then holds NUL, CR, LF and bytes that are not valid UTF-8, which the attachment
  // must carry unchanged.
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  struct Case {
    std::string file_name;
    std::string content;
    std::string subject;
    std::string body;
  };
  // Besides umlauts, the cases cover a Latin-1 byte in the attachment, a body with a lone dot and
  // a line starting with "From", an empty attachment, and texts that look like encoded words but
  // must come back literally.
  const std::vector<Case> cases = {
      {"Verkäufe.csv", "Artikel;Preis\r\nK\xE4se;1,50\r\n", "eBay-Verkäufe: Verkäufe.csv", "/home/anna/Export/Verkäufe.csv"},
      // Many encoded words, a name in continuations, an attachment larger than a pipe's buffer.
      {"anna_Käufe mit sehr langem Namen äöüß € 2024-05-03_14-05-09 (Kopie).csv", Repeat(all_bytes, 1200),
       "eBay-Käufe: " + Repeat("€ä", 30) + ".csv", "Zeile 1\r\n.\r\nFrom here\r\n"},
      {"a.csv", "", "Report", "plain"},
      {"=?x?.csv", "x", "=?UTF-8?B?not-a-word?=", "ä"},
  };
  for (const Case& c : cases) {
    // SendMail gets only this path, while the check expects c.file_name as the attachment name, so
    // the name must come from the last part of the path.
    const std::string attachment = dir_ / c.file_name;
    WriteFileBytes(attachment, c.content);
    const std::string result = SendMail({"anna@pelmora.example", c.subject, c.body, attachment}, Options("sendmail"));
    EXPECT_EQ(result, "") << c.file_name;
    // The script prints one argument per line, so this proves that there were exactly two and that
    // the recipient was not among them. With -t sendmail takes the recipients from the headers,
    // and -oi keeps a line with a lone dot from ending the message.
    EXPECT_EQ(ReadFileBytes(dir_ / "args"), "-t\n-oi\n");
    const test_support::PythonResult parsed = test_support::RunPython(
        {.script = kCheckMessage,
         .args = {"anna@pelmora.example", c.subject, c.body, attachment, c.file_name},
         .input = ReadFileBytes(dir_ / "message")});
    ASSERT_TRUE(test_support::PythonSucceeded(parsed));
    // Differences are printed before the final line, so equality shows both that no field differed
    // and that the script ran to its end.
    EXPECT_EQ(parsed.out, "parsed\n") << c.file_name;
  }
}

TEST_F(MailTest, FailuresGiveTheirGermanDetail) {
  const std::string attachment = dir_ / "Verkäufe.csv";
  WriteFileBytes(attachment, "a;b\r\n");
  const std::string large = dir_ / "large.csv";
  // 1 << 20 bytes are 1 MiB, more than a pipe takes by default, so the write cannot finish while
  // the script does not read.
  WriteFileBytes(large, std::string(1 << 20, 'x'));
  // Reading all input first makes the exit status the only failure here; a closed pipe cannot
  // interfere.
  WriteScript(dir_ / "status75", "#!/bin/sh\ncat > /dev/null\nexit 75\n");
  WriteScript(dir_ / "ends-early", "#!/bin/sh\nexit 75\n");
  // exec replaces the shell with sleep under the same process id, so the id in hangs.pid belongs
  // to the process that must be killed. Without exec, sleep would be a child with another id.
  WriteScript(dir_ / "hangs", "#!/bin/sh\necho $$ > '" + (dir_ / "hangs.pid") + "'\nexec sleep 600\n");
  // The file is executable, but starting it fails because its interpreter is missing. The expected
  // detail names the script, not the interpreter.
  WriteScript(dir_ / "bad-interpreter", "#!/nonexistent/interpreter\n");
  // Written without the chmod of WriteScript. The expected detail names xdg-email-missing, which
  // shows that SendMail goes on to the mail program when sendmail is not executable.
  WriteFileBytes(dir_ / "not-executable", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::string sendmail;
    std::string to;
    std::string attachment;
    std::chrono::milliseconds timeout;
    std::string expected;
  };
  const std::chrono::milliseconds normal = std::chrono::seconds(120);
  // The script that hangs appears twice: the small message fits into the pipe, so the limit must
  // end the wait for the exit, while the large one blocks the write, so the limit must cover
  // writing too. The refused addresses hold a line break, which could add a header, start with
  // "-", which could read as an option, or are empty.
  const std::vector<Case> cases = {
      {"status75", "anna@pelmora.example", attachment, normal,
       "Programm »" + (dir_ / "status75") + "« endete mit Status 75"},
      // It ends without reading: the write meets a closed pipe (EPIPE, no SIGPIPE ends this test).
      {"ends-early", "anna@pelmora.example", large, normal, "Programm »" + (dir_ / "ends-early") + "« endete mit Status 75"},
      {"hangs", "anna@pelmora.example", attachment, std::chrono::milliseconds(100), "Zeitüberschreitung"},
      {"hangs", "anna@pelmora.example", large, std::chrono::milliseconds(100), "Zeitüberschreitung"},
      {"bad-interpreter", "anna@pelmora.example", attachment, normal,
       "Programm »" + (dir_ / "bad-interpreter") + "« nicht gefunden"},
      {"not-executable", "anna@pelmora.example", attachment, normal,
       "Programm »" + (dir_ / "xdg-email-missing") + "« nicht gefunden"},
      {"sendmail", "anna@pelmora.example", dir_ / "missing.csv", normal,
       "Datei »" + (dir_ / "missing.csv") + "« nicht lesbar"},
      {"sendmail", "anna@pelmora.example\nBcc: eve@pelmora.example", attachment, normal, "Ungültige Empfängeradresse"},
      {"sendmail", "anna@pelmora.example\r", attachment, normal, "Ungültige Empfängeradresse"},
      {"sendmail", "-oQ/tmp@pelmora.example", attachment, normal, "Ungültige Empfängeradresse"},
      {"sendmail", "", attachment, normal, "Ungültige Empfängeradresse"},
  };
  for (const Case& c : cases) {
    MailerOptions options = Options(c.sendmail);
    // Just the hanging cases get 100 ms; the others get 120 seconds, so that a slow machine does
    // not turn their detail into a timeout.
    options.sendmail_timeout = c.timeout;
    // Both hanging cases write the same file. A leftover from the first would let the second check
    // the wrong process.
    std::filesystem::remove(dir_ / "hangs.pid");
    EXPECT_EQ(SendMail({c.to, "eBay-Verkäufe: Verkäufe.csv", attachment, c.attachment}, options), c.expected)
        << c.sendmail << " " << c.to;
    if (c.sendmail == "hangs") {
      // The sendmail that did not finish was killed and reaped before SendMail returned (its pid file may be
      // missing when the kill came before the script wrote it).
      const std::string pid_text = ReadFileBytes(dir_ / "hangs.pid");
      if (!pid_text.empty()) {
        // A killed process that nobody reaped would still show the state 'Z', so '\0' proves the
        // reaping as well.
        EXPECT_EQ(test_support::ProcessState(std::stoi(pid_text)), '\0');
      }
    }
  }
  // The refused addresses never reached the fake sendmail.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "message"));
}

// Records the argument lists instead of starting programs.
class RecordingLauncher : public Launcher {
 public:
  // One number drives both methods: with 0 programs are available and Spawn succeeds, with an
  // errno value such as ENOENT both report failure.
  explicit RecordingLauncher(int result) : result_(result) {}
  int Spawn(const std::vector<std::string>& argv) override {
    // Recorded before the result is returned, so a failing Spawn leaves an entry too; the ENOENT
    // and EACCES cases below count on it.
    started.push_back(argv);
    return result_;
  }
  bool IsAvailable(const std::string&) override { return result_ == 0; }
  std::vector<std::vector<std::string>> started;

 private:
  int result_;
};

TEST_F(MailTest, WithoutSendmailTheMailProgramGetsTheMessageReady) {
  struct Case {
    int spawn_result;
    std::string to;
    std::string expected;
    bool started;
  };
  // The field started tells whether Spawn was reached, not whether it succeeded. The refused
  // addresses run with result 0, so that only the address can be the cause of the failure.
  const std::vector<Case> cases = {
      {0, "anna@pelmora.example", "", true},
      {ENOENT, "anna@pelmora.example", "Programm »xdg-email« nicht gefunden", true},
      {EACCES, "anna@pelmora.example", "Programm »xdg-email« nicht gefunden", true},
      {0, "--help", "Ungültige Empfängeradresse", false},
      {0, "anna@pelmora.example\tx", "Ungültige Empfängeradresse", false},
  };
  for (const Case& c : cases) {
    auto owned = std::make_unique<RecordingLauncher>(c.spawn_result);
    // SetLauncher takes the ownership, so this pointer is used only until the next round installs
    // another launcher.
    RecordingLauncher* launcher = owned.get();
    SetLauncher(std::move(owned));
    MailerOptions options;
    // No such file exists in the directory, which leads SendMail to the launcher.
    options.sendmail_path = dir_ / "no-sendmail";
    options.xdg_email_path = "xdg-email";
    const std::string result =
        SendMail({c.to, "eBay-Käufe: Käufe.csv", "/tmp/x/Käufe.csv", "/tmp/x/Käufe.csv"}, options);
    EXPECT_EQ(result, c.expected) << c.to;
    if (!c.started) {
      EXPECT_TRUE(launcher->started.empty()) << c.to;
      continue;
    }
    ASSERT_EQ(launcher->started.size(), 1u) << c.to;
    // The recipient comes last, after the options, and each text is an element of its own, so
    // blanks and umlauts need no quoting.
    EXPECT_EQ(launcher->started[0],
              (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "eBay-Käufe: Käufe.csv", "--body",
                                        "/tmp/x/Käufe.csv", "--attach", "/tmp/x/Käufe.csv", c.to}));
  }
}

}  // namespace
}  // namespace orvelle::desktop
