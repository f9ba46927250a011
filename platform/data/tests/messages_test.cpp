// The framework's German message texts, word for word, and the operations that raise them.
#include <gtest/gtest.h>

#include <functional>

#include "mem_fixture.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields/string_fields.h"
#include "platform/data/data_link.h"
#include "platform/data/params.h"

namespace orvelle::data {
namespace {

using testing::FiveRows;
using testing::MakeTable;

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
  EXPECT_EQ(FormatMessage("%s und %s", {"a"}), "a und ");
}

TEST(MessagesTest, OperationsRaiseThem) {
  auto ds = MakeTable(FiveRows());
  struct Case {
    const char* name;
    std::function<void()> action;
    const char* message;
  };
  const Case cases[] = {
      {"field by name", [&] { ds->FieldByName("Preis"); }, "Tbl: Das Feld 'Preis' wurde nicht gefunden"},
      {"size of open field", [&] { ds->FieldByName("Name").SetSize(5); },
       "Tbl: Operation bei geöffneter Datenmenge nicht ausführbar"},
      {"string size", [&] { TStringField f; f.SetSize(0); }, "Ungültige Feldgröße"},
      {"parameter", [&] { TParams p; p.ParamByName("X"); }, "Parameter 'X' nicht gefunden"},
      {"index", [&] { ds->IndexDefs().Find("Idx"); }, "Tbl: Index 'Idx' wurde nicht gefunden"},
      {"unsupported type",
       [&] {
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
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(LifecycleTest, FailedOpenLeavesTheDataSetClosed) {
  TMemDataSet ds("T");
  ds.FieldDefs().Add("V", ftVariant);
  int after_open = 0;
  ds.AfterOpen = [&](TDataSet&) { ++after_open; };
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.State(), dsInactive);
  EXPECT_EQ(after_open, 0);
  ds.FieldDefs().Clear();
  ds.FieldDefs().Add("I", ftInteger);
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(after_open, 1);
}

TEST(LifecycleTest, OpenCloseEventsAndBeforeCloseCancelsNothingPending) {
  auto ds = MakeTable(FiveRows());
  std::vector<std::string> log;
  ds->BeforeClose = [&](TDataSet& d) { log.push_back(std::string("BeforeClose ") + (d.State() == dsEdit ? "edit" : "browse")); };
  ds->AfterClose = [&](TDataSet&) { log.push_back("AfterClose"); };
  ds->BeforeOpen = [&](TDataSet&) { log.push_back("BeforeOpen"); };
  ds->AfterOpen = [&](TDataSet&) { log.push_back("AfterOpen"); };
  ds->AfterScroll = [&](TDataSet&) { log.push_back("AfterScroll"); };
  ds->Edit();
  ds->FieldByName("Name").SetAsString("verworfen");
  ds->Close();
  ds->Open();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeClose edit", "AfterClose", "BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "Anna") << "closing drops an unposted edit";
}

TEST(LifecycleTest, OldAndNewValuesDuringAnEdit) {
  auto ds = MakeTable(FiveRows());
  ds->Edit();
  ds->FieldByName("Name").SetAsString("Anne");
  EXPECT_EQ(ds->FieldByName("Name").OldValue().AsString(), "Anna");
  EXPECT_EQ(ds->FieldByName("Name").NewValue().AsString(), "Anne");
  ds->Post();
  ds->Append();
  EXPECT_TRUE(ds->FieldByName("Name").OldValue().IsNull()) << "a new record has no old values";
  ds->Cancel();
}

TEST(LifecycleTest, DestroyingAnOpenDataSetWithLinksIsSafe) {
  auto ds = MakeTable(FiveRows());
  TDataSource source(ds.get());
  ds->Edit();
  ds.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);
}

}  // namespace
}  // namespace orvelle::data
