// The update check against description files served over TLS on 127.0.0.1: offers, information, failures and
// the version comparison. Dialogs go to the recording fakes, the desktop's programs to a recording launcher.
#include "app/update/update_check.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tests/support/recording_seams.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/tests/http_test_server.h"
#include "platform/desktop/launcher.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/testing/scoped_env.h"

namespace orvelle::app {
namespace {

using ebay::testing::HttpAnswer;
using ebay::testing::HttpTestServer;
using ebay::testing::RecordedRequest;
using ebay::testing::ScriptedAnswer;
using ebay::testing::TlsIdentity;
using testing::RecordingCursor;
using testing::RecordingDialogs;
using testing::RecordingLauncher;

constexpr char kDownload[] = "https://www.pelmora.example/download/orvelle-setup.tar.gz";

// A description file; an empty `day` leaves the element out, `version` nullopt leaves Program_Version out.
std::string Pad(std::optional<std::string> version, std::string day = "<Program_Release_Day>3</Program_Release_Day>",
                std::string download = kDownload, std::string year = "2024") {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XML_DIZ_INFO>\n <Program_Info>\n"
                    "  <Program_Name> Orvelle </Program_Name>\n";
  // The version is inserted without escaping, which lets a test pass an entity reference such as
  // "&v;".
  if (version) xml += "  <Program_Version>" + *version + "</Program_Version>\n";
  // The month is fixed at 05, so the default arguments describe a release on 3 May 2024.
  xml += "  <Program_Release_Year>" + year + "</Program_Release_Year>\n"
         "  <Program_Release_Month>05</Program_Release_Month>\n  " + day + "\n </Program_Info>\n"
         " <Web_Info><Download_URLs><Primary_Download_URL>" + download +
         "</Primary_Download_URL></Download_URLs></Web_Info>\n</XML_DIZ_INFO>\n";
  return xml;
}

// Gives each test its own certificate, served files, server and recorders. The launcher is shared
// by the whole program, so it is exchanged before each test and put back afterwards.
class UpdateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ebay::InitializeHttpTransport(); }

  void SetUp() override {
    // The offer's dates are expected in the German form, such as 03.05.2024. The preset also gives
    // the version tests their point: "6.31" must be read with a point although German numbers use
    // a comma.
    rtl::SetDefaultFormatSettings(rtl::FormatSettings::GermanPreset());
    previous_launcher_ = desktop::SetLauncher(std::make_unique<RecordingLauncher>(&started_));
  }
  // The recording launcher writes into started_, so it has to be replaced while the fixture still
  // exists.
  void TearDown() override { desktop::SetLauncher(std::move(previous_launcher_)); }

  // A checker with `own` as its version, trusting only the test's certificate.
  std::unique_ptr<TqelUpdateCheck> Checker(const std::string& own) {
    UpdateCheckOptions options;
    options.ca_file = tls_.CaFile();
    // Captured by copy, because the function lives on in the returned checker after `own` has
    // gone.
    options.own_version = [own] { return own; };
    return std::make_unique<TqelUpdateCheck>(dialogs_, cursor_, options);
  }

  // Serves "/pad/<name>.xml" from `files_`, 404 for anything else.
  HttpTestServer& Server() {
    // Started at first use. The handler looks into files_ at each request, so a test may fill the
    // map before or after the start.
    if (!server_) {
      server_ = std::make_unique<HttpTestServer>(
          [this](const RecordedRequest& r) {
            for (const auto& [name, body] : files_) {
              // Compares the whole request line, so another method or an added query gets the 404
              // too.
              if (r.request_line == "GET /pad/" + name + ".xml HTTP/1.1") {
                return ScriptedAnswer{HttpAnswer(200, "OK", body, {"Content-Type: text/xml"})};
              }
            }
            return ScriptedAnswer{HttpAnswer(404, "Not Found", "")};
          },
          &tls_);
    }
    return *server_;
  }

  // Declared before server_, which is given its address, so the identity is destroyed after the
  // server. The same holds for files_, which the handler reads.
  TlsIdentity tls_;
  std::map<std::string, std::string> files_;
  std::unique_ptr<HttpTestServer> server_;
  RecordingDialogs dialogs_;
  RecordingCursor cursor_;
  std::vector<std::vector<std::string>> started_;
  std::unique_ptr<desktop::Launcher> previous_launcher_;
};

// The offer for own version 6.3 and the default release date. The description's day "3" appears as
// "03", and the lines are separated by carriage returns alone.
constexpr char kOffer631[] =
    "Sie verwenden derzeit Orvelle 6.3.\rEs ist eine neue Version 6.31 vom 03.05.2024 erhältlich.\r\r"
    "Möchten Sie die neue Version herunterladen?";

// Each row runs Check once and compares everything it leaves behind: task dialogs, message boxes,
// started programs and cursor changes. One server answers the whole table, so its request list
// adds up over the rows.
TEST_F(UpdateCheckTest, ChecksAgainstServedFilesWithTheDialogsOfEachOutcome) {
  // The failing files are built so that one property decides. "malformed" stops after 120
  // characters, inside the start tag of Program_Version. "big" is a valid offer of 6.31 followed
  // by a comment of 2,097,152 characters, so only its size can make it fail. "fileurl" has a newer
  // version but a file: address. "entity" would give 6.31 if the entity were expanded; Pad's own
  // XML declaration is cut off there because a DOCTYPE has to stand before the root element.
  files_ = {
      {"newer", Pad("6.31")},
      {"equal", Pad("6.3")},
      {"dotted", Pad("6.3.1")},
      {"noday", Pad("6.31", "")},
      {"badyear", Pad("6.31", "<Program_Release_Day>3</Program_Release_Day>", kDownload, "MMXXIV")},
      {"decimal", Pad("2.10")},
      {"malformed", Pad("6.31").substr(0, 120)},
      {"big", Pad("6.31") + "<!--" + std::string(2 << 20, 'x') + "-->"},
      {"noversion", Pad(std::nullopt)},
      {"fileurl", Pad("6.31", "", "file:///etc/passwd")},
      {"entity", "<?xml version=\"1.0\"?><!DOCTYPE XML_DIZ_INFO [<!ENTITY v \"6.31\">]>" +
                     Pad("&v;").substr(Pad("&v;").find("<XML_DIZ_INFO>"))},
  };
  const std::string base = Server().Url("/pad/");
  std::string closed_port;
  {
    // This server takes a port and gives it up at the end of the block, which leaves an address
    // where nothing listens. The main server is already running, so the port cannot be its own.
    HttpTestServer gone(std::vector<ScriptedAnswer>{}, &tls_);
    closed_port = gone.Url("/pad/newer.xml");
  }
  const std::string load_failed(kPadLoadFailed);
  struct Case {
    const char* label;
    std::string url;
    std::string own;
    bool show_messages;
    std::vector<DialogButton> answers;
    std::string offer;         // the confirmation's text; "" when none is expected
    bool information;          // the "up to date" dialog is expected
    std::string message;       // the plain message box; "" when none
    bool opened;               // the download address went to the desktop
    bool loaded;               // the hourglass went on and off once
  };
  // A manual check reports every outcome, an automatic one shows the offer and is otherwise
  // silent. A missing release day counts as the 1st (01.05.2024), and the year "MMXXIV" becomes
  // 1980 (03.05.1980). As a decimal number 2.10 is 2.1 and so below 2.9, which makes that row "up
  // to date". The plain http address is refused before any load, so the hourglass does not appear
  // there, while it does for the refused port.
  const std::vector<Case> cases = {
      {"newer, manual, No", base + "newer.xml", "6.3", true, {DialogButton::No}, kOffer631, false, "", false, true},
      {"newer, automatic, Yes", base + "newer.xml", "6.3", false, {DialogButton::Yes}, kOffer631, false, "", true, true},
      {"equal, manual", base + "equal.xml", "6.3", true, {}, "", true, "", false, true},
      {"equal, automatic", base + "equal.xml", "6.3", false, {}, "", false, "", false, true},
      {"two dots, manual", base + "dotted.xml", "6.3", true, {}, "", false, std::string(kPadVersionUnknown), false,
       true},
      {"two dots, automatic", base + "dotted.xml", "6.3", false, {}, "", false, "", false, true},
      {"no release day", base + "noday.xml", "6.3", true, {DialogButton::No},
       "Sie verwenden derzeit Orvelle 6.3.\rEs ist eine neue Version 6.31 vom 01.05.2024 erhältlich.\r\r"
       "Möchten Sie die neue Version herunterladen?",
       false, "", false, true},
      {"year not a number", base + "badyear.xml", "6.3", true, {DialogButton::No},
       "Sie verwenden derzeit Orvelle 6.3.\rEs ist eine neue Version 6.31 vom 03.05.1980 erhältlich.\r\r"
       "Möchten Sie die neue Version herunterladen?",
       false, "", false, true},
      {"2.10 is older than 2.9", base + "decimal.xml", "2.9", true, {}, "", true, "", false, true},
      {"own version unknown", base + "newer.xml", "Undefiniert", true, {}, "", false,
       std::string(kOwnVersionUnknown), false, true},
      {"malformed XML", base + "malformed.xml", "6.3", true, {}, "", false, load_failed, false, true},
      {"file over the cap", base + "big.xml", "6.3", true, {}, "", false, load_failed, false, true},
      {"missing element", base + "noversion.xml", "6.3", true, {}, "", false, load_failed, false, true},
      {"file: download address", base + "fileurl.xml", "6.3", true, {}, "", false, load_failed, false, true},
      {"entity declaration", base + "entity.xml", "6.3", true, {}, "", false, load_failed, false, true},
      {"not found", base + "absent.xml", "6.3", true, {}, "", false, load_failed, false, true},
      {"refused port", closed_port, "6.3", true, {}, "", false, load_failed, false, true},
      {"refused port, automatic", closed_port, "6.3", false, {}, "", false, "", false, true},
      {"plain http address", "http://127.0.0.1:" + std::to_string(Server().Port()) + "/pad/newer.xml", "6.3", true,
       {}, "", false, load_failed, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Fresh recorders keep one row's dialogs and cursor changes out of the next row's comparison.
    dialogs_ = RecordingDialogs();
    cursor_ = RecordingCursor();
    started_.clear();
    // With an empty queue the fake presses the first button, which is Yes in the offer. Rows that
    // expect an offer but no download therefore have to queue No.
    dialogs_.answers.assign(c.answers.begin(), c.answers.end());
    Checker(c.own)->Check(c.url, c.show_messages);

    std::vector<RecordingDialogs::Shown> expected_dialogs;
    if (!c.offer.empty()) {
      expected_dialogs.push_back({DialogKind::Confirmation, "Neue Programmversion verfügbar", c.offer,
                                  {DialogButton::Yes, DialogButton::No}});
    }
    if (c.information) {
      expected_dialogs.push_back({DialogKind::Information, "Keine neue Programmversion verfügbar",
                                  "Sie verwenden bereits die aktuelle Programmversion.", {DialogButton::Ok}});
    }
    // Fatal, because the loop below indexes `shown` by the expected count. A mismatch ends the
    // whole test, not just this row.
    ASSERT_EQ(dialogs_.shown.size(), expected_dialogs.size());
    for (std::size_t i = 0; i < expected_dialogs.size(); ++i) {
      EXPECT_EQ(dialogs_.shown[i].kind, expected_dialogs[i].kind);
      EXPECT_EQ(dialogs_.shown[i].header, expected_dialogs[i].header);
      EXPECT_EQ(dialogs_.shown[i].text, expected_dialogs[i].text);
      EXPECT_EQ(dialogs_.shown[i].buttons, expected_dialogs[i].buttons);
    }
    EXPECT_EQ(dialogs_.messages,
              c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    using Programs = std::vector<std::vector<std::string>>;
    // The address must arrive unchanged and as a single argument of xdg-open.
    const Programs expected_programs = c.opened ? Programs{{"xdg-open", kDownload}} : Programs{};
    EXPECT_EQ(started_, expected_programs);
    // Exactly one change on and one off, also when the load fails; a second load within one check
    // would show up here as further changes.
    const std::vector<bool> expected_cursor = c.loaded ? std::vector<bool>{true, false} : std::vector<bool>{};
    EXPECT_EQ(cursor_.changes, expected_cursor);
    EXPECT_FALSE(cursor_.hourglass);
  }
  // Every load was one GET of the named file; the plain-http address never reached the server.
  for (const RecordedRequest& r : Server().Requests()) {
    EXPECT_EQ(r.request_line.rfind("GET /pad/", 0), 0u) << r.request_line;
    EXPECT_TRUE(r.body.empty());
  }
  // The 19 rows make 16 requests. The 404 row counts, and so does the one with an unknown own
  // version, since the file is loaded there as well. A repeated request would break the sum.
  EXPECT_EQ(Server().Requests().size(), cases.size() - 3);  // without the refused port twice and plain http
}

// The result is the return value alone: a newer version brings up no offer and an equal one no "up
// to date" dialog, even in a manual check. Message boxes remain for failures, and only when
// messages are wanted.
TEST_F(UpdateCheckTest, IsUpdateAvailableAnswersWithoutTheOffer) {
  files_ = {{"newer", Pad("6.31")}, {"equal", Pad("6.3")}, {"dotted", Pad("6.3.1")}};
  struct Case {
    const char* name;
    bool show_messages;
    bool expected;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"newer", true, true, {}},
      {"equal", true, false, {}},
      {"dotted", true, false, {std::string(kPadVersionUnknown)}},
      {"dotted", false, false, {}},
      {"absent", true, false, {std::string(kPadLoadFailed)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.show_messages ? " manual" : " automatic"));
    dialogs_ = RecordingDialogs();
    EXPECT_EQ(Checker("6.3")->IsUpdateAvailable(Server().Url("/pad/") + c.name + ".xml", c.show_messages),
              c.expected);
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_EQ(dialogs_.messages, c.messages);
    // The list is not cleared between rows, since no row may start a program.
    EXPECT_TRUE(started_.empty());
  }
}

// Calls IsNewerVersion directly, with no server or dialog involved. An unreadable version must
// raise EConvertError with the text for the side that failed.
TEST_F(UpdateCheckTest, VersionsCompareAsDecimalNumbers) {
  const std::string own_unknown(kOwnVersionUnknown);
  const std::string pad_unknown(kPadVersionUnknown);
  struct Case {
    std::string own;
    std::string pad;
    bool newer;
    std::string error;  // the conversion error's text; "" when none
  };
  // Trailing zeros do not matter: 6.30 equals 6.3, and 2.10 is older than 2.9. A comma, a second
  // point, a leading letter and a trailing blank are all rejected, as are "inf" and "nan", which
  // common number parsers accept. When both sides are unreadable, as in the last row, the
  // program's own version is the one reported.
  const std::vector<Case> cases = {
      {"6.3", "6.31", true, ""},     {"6.31", "6.3", false, ""},    {"6.3", "6.3", false, ""},
      {"6.3", "6.30", false, ""},    {"2.9", "2.10", false, ""},    {"2.10", "2.9", true, ""},
      {"1", "2", true, ""},          {"1.0", "1.00001", true, ""},  {"6.3", "6,31", false, pad_unknown},
      {"6.3", "6.3.1", false, pad_unknown}, {"6.3", "", false, pad_unknown}, {"6.3", "v7", false, pad_unknown},
      {"6.3", "inf", false, pad_unknown},   {"6.3", "nan", false, pad_unknown},
      {"6.3", "7 ", false, pad_unknown},    {"Undefiniert", "6.31", false, own_unknown},
      {"", "6.31", false, own_unknown},     {"Undefiniert", "6.3.1", false, own_unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own + " against " + c.pad);
    const auto checker = Checker(c.own);
    // Rows with an error text leave `newer` unchecked, because no value comes back to compare.
    if (c.error.empty()) {
      EXPECT_EQ(checker->IsNewerVersion(c.pad), c.newer);
    } else {
      try {
        checker->IsNewerVersion(c.pad);
        // Reached only when nothing was thrown. ADD_FAILURE records the failure and goes on, so
        // the remaining rows still run.
        ADD_FAILURE() << "no conversion error";
      } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
    }
  }
}

}  // namespace
}  // namespace orvelle::app
