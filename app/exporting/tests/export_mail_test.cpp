// Sending the export file by mail through the mail seam: the message's fields for sales and purchases, when
// nothing is sent, the protocol lines of a failure, and the mail of a real export (the file exists when it goes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/exporting/export_step.h"
#include "app/tests/support/recording_seams.h"
#include "export_test_support.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::app {
namespace {

using testing::ExportFixture;
using testing::RecordingMail;

// Adds nothing to ExportFixture. The tests use its root_, protocol_ and starts_, and create their
// own RecordingMail so that each can set its answer.
class ExportMailTest : public ExportFixture {};

// Calls SendExportMail directly, without an export before it. The paths serve only as text here,
// as nothing in this test writes the files they name.
TEST_F(ExportMailTest, TheMessageAndItsProtocolLines) {
  struct Case {
    const char* name;
    TransactionKind kind;
    std::string file;
    bool checked;
    std::string address;
    // Empty stands for a mail that went out; other text is expected in the protocol behind "Fehler
    // beim E-Mail-Versand: ".
    std::string answer;  // what the mail seam reports
    std::vector<MailMessage> sent;
    std::vector<std::string> protocol;
    // Stands last with a default, so the rows that do not raise can leave it out.
    bool raises = false;  // the mail seam raises after recording the message
  };
  const std::string sales = root_ / "Export/anna_Verkäufe.csv";
  const std::string purchases = root_ / "Export/Käufe_2024-05-03.csv";
  // The subject holds the bare file name, while body and attachment hold the full path. The
  // refused address still appears in sent, line feed included, because SendExportMail checks only
  // for an empty address and passes the text on unchanged; the refusal is the mail seam's answer.
  const std::vector<Case> cases = {
      {"sales", TransactionKind::Sell, sales, true, "steuer@example.org", "",
       {{"steuer@example.org", "eBay-Verkäufe: anna_Verkäufe.csv", sales, sales}},
       {"Sende E-Mail an steuer@example.org"}},
      {"purchases", TransactionKind::Buy, purchases, true, "büro@example.org", "",
       {{"büro@example.org", "eBay-Käufe: Käufe_2024-05-03.csv", purchases, purchases}},
       {"Sende E-Mail an büro@example.org"}},
      {"a name without folder", TransactionKind::Sell, "Verkäufe.csv", true, "a@example.org", "",
       {{"a@example.org", "eBay-Verkäufe: Verkäufe.csv", "Verkäufe.csv", "Verkäufe.csv"}},
       {"Sende E-Mail an a@example.org"}},
      {"not checked", TransactionKind::Sell, sales, false, "steuer@example.org", "", {}, {}},
      {"no address", TransactionKind::Sell, sales, true, "", "", {}, {}},
      {"refused address", TransactionKind::Sell, sales, true, "x\n@example.org", "Ungültige Empfängeradresse",
       {{"x\n@example.org", "eBay-Verkäufe: anna_Verkäufe.csv", sales, sales}},
       {"Sende E-Mail an x\n@example.org", "Fehler beim E-Mail-Versand: Ungültige Empfängeradresse"}},
      {"mail program failed", TransactionKind::Buy, purchases, true, "a@example.org",
       "Programm »/usr/sbin/sendmail« endete mit Status 75",
       {{"a@example.org", "eBay-Käufe: Käufe_2024-05-03.csv", purchases, purchases}},
       {"Sende E-Mail an a@example.org",
        "Fehler beim E-Mail-Versand: Programm »/usr/sbin/sendmail« endete mit Status 75"}},
      {"mail raises", TransactionKind::Sell, sales, true, "a@example.org", "",
       {{"a@example.org", "eBay-Verkäufe: anna_Verkäufe.csv", sales, sales}},
       {"Sende E-Mail an a@example.org", "MAPI-Fehler"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so sent holds only the messages of this case.
    RecordingMail mail;
    mail.answer = c.answer;
    // The raising case has an empty answer, so its second protocol line can only come from the
    // exception, and it carries the bare message without the prefix.
    if (c.raises) mail.on_send = [] { throw rtl::Exception("MAPI-Fehler"); };
    // The fixture's protocol outlives the loop pass; without clearing, the lines of earlier cases
    // would be compared too.
    protocol_.clear();
    ExportPageOptions page;
    page.ChkExportSendMail = c.checked;
    page.EdtExportSendMailAdress = c.address;
    SendExportMail(c.kind, page, c.file, mail, Protocol());
    // Must stop the test on a mismatch, because the loop below indexes mail.sent by the expected
    // count.
    ASSERT_EQ(mail.sent.size(), c.sent.size());
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(mail.sent[i].to, c.sent[i].to);
      EXPECT_EQ(mail.sent[i].subject, c.sent[i].subject);
      EXPECT_EQ(mail.sent[i].body, c.sent[i].body);
      EXPECT_EQ(mail.sent[i].attachment_path, c.sent[i].attachment_path);
    }
    // For the unchecked box and the missing address this expects no lines at all, so a skipped
    // mail is not even announced.
    EXPECT_EQ(protocol_, c.protocol);
  }
}

// After a successful export the program starts first, then the mail goes with the written file attached; the
// mail's failure does not make the export fail.
TEST_F(ExportMailTest, AnExportSendsTheWrittenFile) {
  // One row is enough to get past the empty-table return, which would write, start and send
  // nothing.
  auto table = testing::MakeBuyTable(
      {{"{M1}", 1, "Lampe", rtl::EncodeDateTime(2024, 5, 1, 12, 0, 0, 0), true, 1, 19.99, nullptr, false}});
  ExportPageOptions page = testing::PageFor(*table, root_ / "Export", "Käufe");
  page.ChkExportAddAccount = true;
  page.ChkExportExecuteApplication = true;
  page.EdtExportExecuteApplicationName = "buchhaltung";
  page.ChkExportSendMail = true;
  page.EdtExportSendMailAdress = "steuer@example.org";
  RecordingMail mail;
  // Makes the mail report a failure, so the ASSERT_TRUE below shows that the export's result does
  // not depend on it.
  mail.answer = "Zeitüberschreitung";
  ASSERT_TRUE(ExportTransactions(TransactionKind::Buy, page, *table, "bert", mail, Protocol()));
  // The account "bert" and "_" come before the base name, and ".csv" is added because "Käufe" has
  // no dot.
  const std::string file = root_ / "Export/bert_Käufe.csv";
  ASSERT_EQ(mail.sent.size(), 1u);
  EXPECT_EQ(mail.sent[0].subject, "eBay-Käufe: bert_Käufe.csv");
  EXPECT_EQ(mail.sent[0].attachment_path, file);
  // Looks for the quoted title in the file itself, which shows that the attached path leads to the
  // exported row.
  EXPECT_NE(test_support::ReadFileBytes(file).find("\"Lampe\""), std::string::npos);
  // The test sets no program parameters; the file as second element comes from the placeholder in
  // those the page already holds.
  EXPECT_EQ(starts_, (std::vector<std::vector<std::string>>{{"buchhaltung", file}}));
  // The order of the lines matters: export, program, mail, then the mail's failure.
  EXPECT_EQ(protocol_, (std::vector<std::string>{"Exportiere »" + file + "«", "Starte Anwendung »buchhaltung«",
                                                 "Sende E-Mail an steuer@example.org",
                                                 "Fehler beim E-Mail-Versand: Zeitüberschreitung"}));
}

}  // namespace
}  // namespace orvelle::app
