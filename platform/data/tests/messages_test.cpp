// The framework's German message texts, word for word, and the operations that raise them.
#include <gtest/gtest.h>

#include <functional>

#include "mem_fixture.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields/string_fields.h"
#include "platform/data/params.h"
#include "platform/data/provider_support.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::MakeTable;

// Message constants are compared with literal texts first, then real operations are run to see
// that they raise those texts with the names filled in. Failing actions are stored as functions in
// a table, so one loop can catch EDatabaseError and compare its text. The last test checks how a
// provider turns a caught exception into an EUpdateError, using a class that implements the
// interface with neutral answers.
TEST(MessagesTest, QuotedTextsAreExact) {
  const std::pair<const char*, const char*> texts[] = {
      {msg::kFieldNotFound, "Das Feld '%s' wurde nicht gefunden"},
      {msg::kFieldNameMissing, "Feldname fehlt"},
      {msg::kInvalidFieldSize, "Ungültige Feldgröße"},
      {msg::kParameterNotFound, "Parameter '%s' nicht gefunden"},
      {msg::kUnknownFieldType, "Typ für Feld '%s' ist unbekannt"},
      {msg::kUnsupportedFieldType, "Der Typ von Feld '%s' wird nicht unterstützt"},
      {msg::kDuplicateIndexName, "Doppelter Indexname '%s'"},
      {msg::kNoIndexForFields, "Kein Index für die Felder '%s' vorhanden"},
      {msg::kIndexNotFound, "Index '%s' wurde nicht gefunden"},
      {msg::kDataSetOpen, "Operation bei geöffneter Datenmenge nicht ausführbar"},
      {msg::kDataSetClosed, "Operation bei geschlossener Datenmenge nicht ausführbar"},
      {msg::kRecordChanged, "Datensatz nicht gefunden oder von einem anderen Benutzer geändert"},
  };
  for (const auto& [have, want] : texts) EXPECT_STREQ(have, want);
  EXPECT_EQ(FormatMessage(msg::kFieldNotFound, {"Preis"}), "Das Feld 'Preis' wurde nicht gefunden");
  // A placeholder without an argument becomes empty text instead of raising an error.
  EXPECT_EQ(FormatMessage("%s und %s", {"a"}), "a und ");
}

TEST(MessagesTest, OperationsRaiseThem) {
  auto ds = MakeTable(FiveRows());
  struct Case {
    const char* name;
    std::function<void()> action;
    const char* message;
  };
  // Errors raised through a dataset start with its name, as in 'Tbl: '. A field or parameter list
  // that stands alone has no dataset, so its message comes without a prefix.
  const Case cases[] = {
      {"field by name", [&] { ds->FieldByName("Preis"); }, "Tbl: Das Feld 'Preis' wurde nicht gefunden"},
      {"size of open field", [&] { ds->FieldByName("Name").SetSize(5); },
       "Tbl: Operation bei geöffneter Datenmenge nicht ausführbar"},
      {"string size", [&] { TStringField f; f.SetSize(0); }, "Ungültige Feldgröße"},
      {"parameter", [&] { TParams p; p.ParamByName("X"); }, "Parameter 'X' nicht gefunden"},
      {"index", [&] { ds->IndexDefs().Find("Idx"); }, "Tbl: Index 'Idx' wurde nicht gefunden"},
      {"unsupported type",
       [&] {
         // A separate dataset is needed because the failure occurs in Open, and its name proves
         // that the prefix is that of the failing object.
         TMemDataSet other("Other");
         other.FieldDefs().Add("V", ftVariant);
         other.Open();
       },
       "Other: Der Typ von Feld 'V' wird nicht unterstützt"},
      {"no definitions", [&] { TMemDataSet empty("Leer"); empty.Open(); }, "Leer: Keine Felddefinitionen vorhanden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.action();
      // Reached only when the action did not throw; the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A provider-support implementation that keeps every operation of the interface at its base answer.
class MinimalProvider : public IProviderSupport {
 public:
  // These overrides do nothing and return fixed answers. PSGetUpdateException, PSGetQuoteChar,
  // PSIsSQLBased and PSGetDefaultOrder are left inherited, since their base answers are what the
  // test checks.
  int PSExecuteStatement(std::string_view, const TParams*, std::unique_ptr<TDataSet>*) override { return 0; }
  bool PSInTransaction() const override { return false; }
  void PSStartTransaction() override {}
  void PSEndTransaction(bool) override {}
  void PSReset() override {}
  bool PSUpdateRecord(TUpdateKind, TDataSet&) override { return false; }
};

TEST(MessagesTest, UpdateErrorsCarryTheirContext) {
  std::exception_ptr inner = std::make_exception_ptr(EDatabaseError("Schlüsselverletzung"));
  // This stands for the preceding error in a chain; its code 9729 is chosen to be recognizable in
  // the result.
  EUpdateError first("erster", "Kontext", 9729, 0, nullptr);
  MinimalProvider provider;
  // The new error takes its text from the inner exception. Of the preceding error only the code
  // survives, as PreviousError: 9729 arrives there, while ErrorCode is 0 and 'Kontext' is not
  // carried over.
  std::unique_ptr<EUpdateError> e = provider.PSGetUpdateException(inner, &first);
  EXPECT_STREQ(e->what(), "Schlüsselverletzung");
  EXPECT_EQ(e->Context(), "");
  EXPECT_EQ(e->ErrorCode(), 0);
  EXPECT_EQ(e->PreviousError(), 9729);
  // Equal exception pointers mean the same exception object, not a copy with the same text.
  EXPECT_EQ(e->OriginalException(), inner);
  EXPECT_EQ(provider.PSGetQuoteChar(), "\"");
  EXPECT_FALSE(provider.PSIsSQLBased());
  EXPECT_EQ(provider.PSGetDefaultOrder(), nullptr);
}

}  // namespace
}  // namespace orvelle::data
