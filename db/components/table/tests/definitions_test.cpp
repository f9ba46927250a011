// Field and index definitions of the table component: sizes and their checks, adding and its failures, copying to
// and from the framework's definitions, the index setter rules, the index search by field list and the messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/table/field_defs.h"
#include "db/components/table/index_defs.h"
#include "db/components/tests/support/component_checks.h"
#include "platform/data/field.h"
#include "platform/data/fields/string_fields.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::db {
namespace {

using data::TFieldType;
using data::TIndexOptions;
using testing::DatabaseErrorOf;
using enum data::TFieldType;

// Exercises the field and index definition collections in memory, without opening an engine table.
// Where a collection is given a TMemDataSet, that dataset's name opens the error texts about
// missing, duplicate or unknown names; the size error below is compared without such a prefix.
// Most tests run rows of actions and compare the stored values, the error text and the number of
// OnChange calls. Rows that share a collection depend on refused calls leaving it as it was, so a
// failed addition that left an entry behind would show in later counts.
constexpr const char* kInvalidSize = "Ungültige Feldgröße";

// Every value is set to something recognizable, so a test can tell attributes that were kept or
// copied from attributes that were reset. The umlaut text checks that non-ASCII text comes through
// unchanged.
TZODAVEFieldAttributes SampleAttributes() {
  return {.DefaultValue = "7", .MinValue = "1", .MaxValue = "99", .Description = "Größe",
          .CharCase = TFieldCharCase::fcUpperCase, .Compression = 6};
}

// One definition is reused for all rows, so a row starts with whatever type and refused size the
// row before left behind.
TEST(FieldDefinitionsTest, DataTypeSetsTheDefaultSizeAndSizeIsCheckedAfterItIsStored) {
  struct Case {
    const char* name;
    TFieldType type;
    int default_size;
    int size;            // Set after the type.
    const char* error;   // Expected text, or empty.
  };
  // The size has to be checked as a full int: 65536 + 20 is 65556, whose low 16 bits are 20, and a
  // check after narrowing would accept it. The array row shows that a type's own default can be
  // refused when it is set explicitly: SetDataType stores 10, SetSize(10) fails.
  const Case cases[] = {
      {"string", ftString, 20, 512, ""},
      {"string over 512", ftString, 20, 513, kInvalidSize},
      {"string of 0 is not checked", ftString, 20, 0, ""},
      {"negative string", ftString, 20, -1, kInvalidSize},
      {"string that would wrap to 20 in 16 bits", ftString, 20, 65536 + 20, kInvalidSize},
      {"fixed char", ftFixedChar, 20, 1, ""},
      {"wide string", ftWideString, 20, 600, kInvalidSize},
      {"bytes", ftBytes, 16, 512, ""},
      {"varbytes", ftVarBytes, 16, 513, kInvalidSize},
      {"BCD places", ftBCD, 4, 32, ""},
      {"BCD over 32 places", ftBCD, 4, 33, kInvalidSize},
      {"array", ftArray, 10, 10, kInvalidSize},
      {"GUID", ftGuid, 38, 38, ""},
      {"integer takes no size", ftInteger, 0, 4, kInvalidSize},
      {"memo", ftMemo, 0, 0, ""},
      {"unknown type is not checked", ftUnknown, 0, 77, ""},
  };
  TZODAVEFieldDefs defs(nullptr);
  TZODAVEFieldDef& def = defs.AddFieldDef();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 0 shows that the size read next comes from SetDataType. Several rows repeat
    // the type of the row before, so the default has to return even when the type does not change.
    def.SetSize(0);
    def.SetDataType(c.type);
    EXPECT_EQ(def.Size(), c.default_size);
    // DatabaseErrorOf gives an empty text when the call raises no database error, which is what
    // the rows with "" expect.
    EXPECT_EQ(DatabaseErrorOf([&] { def.SetSize(c.size); }), c.error);
    // A caller that catches the error still finds the refused value: after SetSize(513) on a
    // string, Size() is 513.
    EXPECT_EQ(def.Size(), c.size) << "stored before the check";
  }
}

// First the four ways of adding, with and without a position and a number, then refused additions
// against the same four definitions.
TEST(FieldDefinitionsTest, AddingStoresEveryValueOrAddsNothing) {
  data::TMemDataSet table("Accounts");
  TZODAVEFieldDefs defs(&table);
  int notifications = 0;
  defs.OnChange = [&](data::TFieldDefs&) { ++notifications; };
  defs.Add("Id", ftString, 38, true, SampleAttributes());
  defs.Add(9, "Token", ftMemo, 0);
  // Inserting at 0 and then at 1 puts both in front of the two added before: Id, Token becomes
  // First, Id, Token and then First, Second, Id, Token.
  defs.Insert(0, "First", ftInteger, 0);
  defs.Insert(1, 4, "Second", ftFixedChar, 240);
  EXPECT_EQ(notifications, 4) << "one notification per addition";

  struct Expected {
    const char* name;
    int field_no;
    TFieldType type;
    int size;
    bool required;
  };
  const Expected expected[] = {
      {"First", 0, ftInteger, 0, false},
      {"Second", 4, ftFixedChar, 240, false},
      {"Id", 0, ftString, 38, true},
      {"Token", 9, ftMemo, 0, false},
  };
  ASSERT_EQ(defs.Count(), 4);
  for (int i = 0; i < defs.Count(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(defs[i].Name(), expected[i].name);
    EXPECT_EQ(defs[i].FieldNo(), expected[i].field_no) << "a new definition has number 0, never its position";
    EXPECT_EQ(defs[i].DataType(), expected[i].type);
    EXPECT_EQ(defs[i].Size(), expected[i].size);
    EXPECT_EQ(defs[i].Required(), expected[i].required);
  }
  // Found as "ID" although stored as "Id": names are compared without regard to case.
  const TZODAVEFieldDef& id = defs.Find("ID");
  EXPECT_EQ(id.DefaultValue(), "7");
  EXPECT_EQ(id.MinValue(), "1");
  EXPECT_EQ(id.MaxValue(), "99");
  EXPECT_EQ(id.Description(), "Größe");
  EXPECT_EQ(id.CharCase(), TFieldCharCase::fcUpperCase);
  EXPECT_EQ(id.Compression(), 6);

  struct Failure {
    const char* name;
    std::function<void()> add;
    std::string error;
  };
  // The rows cover Add and Insert, since each has to refuse before the collection changes. "token"
  // clashes with "Token", and a date-time field takes no size at all, so 8 is refused.
  const Failure failures[] = {
      {"empty name", [&] { defs.Add("", ftString, 10); }, "Accounts: Feldname fehlt"},
      {"empty name with a number", [&] { defs.Add(3, "", ftString, 10); }, "Accounts: Feldname fehlt"},
      {"empty name inserted", [&] { defs.Insert(0, "", ftString, 10); }, "Accounts: Feldname fehlt"},
      {"taken name", [&] { defs.Add("token", ftString, 10); }, "Accounts: Doppelter Feldname 'token'"},
      {"invalid size", [&] { defs.Insert(2, "Big", ftString, 513); }, kInvalidSize},
      {"size on a type without one", [&] { defs.Add("When", ftDateTime, 8); }, kInvalidSize},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    // Counted afresh for each row, so a refused addition that still notified would be seen in its
    // own row.
    notifications = 0;
    EXPECT_EQ(DatabaseErrorOf(f.add), f.error);
    EXPECT_EQ(defs.Count(), 4) << "nothing added";
    EXPECT_EQ(notifications, 0);
  }
  // The refused Insert at position 2 would have pushed "Id" to position 3 had it left its entry
  // behind.
  EXPECT_EQ(defs[2].Name(), "Id") << "the order is unchanged";
}

// Create is stricter than the setters: it takes the size as given, without a default, and refuses
// a string of size 0, which SetSize lets through.
TEST(FieldDefinitionsTest, CreateChecksTheSizeFirstAndStoresValuesAsGiven) {
  data::TMemDataSet table("T");
  TZODAVEFieldDefs defs(&table);
  TZODAVEFieldDef& def =
      TZODAVEFieldDef::Create(defs, "Account", ftFixedChar, 240, true, SampleAttributes(), /*field_no=*/2);
  EXPECT_EQ(def.FieldNo(), 2);
  EXPECT_EQ(def.Size(), 240) << "no default size";
  EXPECT_TRUE(def.Required());
  EXPECT_EQ(def.Description(), "Größe");
  EXPECT_EQ(DatabaseErrorOf([&] { TZODAVEFieldDef::Create(defs, "X", ftString, 0, false, {}, 3); }), kInvalidSize)
      << "a string of 0 bytes is refused before anything is added";
  // An integer of size 0 passes the size check, so the error seen here comes from the name, again
  // compared without regard to case.
  EXPECT_EQ(DatabaseErrorOf([&] { TZODAVEFieldDef::Create(defs, "account", ftInteger, 0, false, {}, 3); }),
            "T: Doppelter Feldname 'account'");
  EXPECT_EQ(defs.Count(), 1);
}

// Covers three directions: framework to engine definition, engine to engine, and engine to
// framework. They differ in what happens to values that one side does not have.
TEST(FieldDefinitionsTest, AssignmentToAndFromTheFrameworksDefinitions) {
  data::TMemDataSet framework_table("F");
  data::TFieldDef& plain = framework_table.FieldDefs().Add("Amount", ftBCD, 4, true);
  plain.SetPrecision(18);
  plain.SetAttributes(plain.Attributes() | data::TFieldAttributes{data::faReadonly});
  plain.SetInternalCalcField(true);

  TZODAVEFieldDefs defs(nullptr);
  // Starts with another name, type, size and required flag than the source, so that each value
  // taken over is visible as a change, while the sample attributes show what Assign leaves alone.
  TZODAVEFieldDef& def = defs.Add("Old", ftString, 30, false, SampleAttributes());
  def.Assign(plain);
  EXPECT_EQ(def.Name(), "Amount");
  EXPECT_EQ(def.FieldNo(), 1) << "the framework's number";
  EXPECT_EQ(def.DataType(), ftBCD);
  EXPECT_EQ(def.Size(), 4);
  EXPECT_TRUE(def.Attributes().Contains(data::faReadonly));
  EXPECT_TRUE(def.Required());
  EXPECT_EQ(def.EngineAttributes().DefaultValue, "7") << "engine attributes kept";
  EXPECT_EQ(def.EngineAttributes().MaxValue, "99");
  EXPECT_EQ(def.CharCase(), TFieldCharCase::fcUpperCase);
  EXPECT_EQ(def.Compression(), 6);

  TZODAVEFieldDef& copy = defs.AddFieldDef();
  // Belongs to no collection, so it can carry the values of def and then be renamed without
  // meeting a name already in use. The copy in defs is then assigned under the new name.
  TZODAVEFieldDef source_holder(nullptr);
  source_holder.Assign(def);
  source_holder.SetName("Copy");
  copy.Assign(source_holder);
  EXPECT_EQ(copy.Name(), "Copy");
  EXPECT_EQ(copy.Description(), "Größe") << "every value from an engine definition";
  EXPECT_EQ(copy.Size(), 4);

  data::TFieldDef& target = framework_table.FieldDefs().AddFieldDef();
  // Child definitions, the calculated mark and a precision are put on the target beforehand,
  // because AssignTo has to clear them: values left from an earlier use would otherwise describe a
  // field that the source does not define.
  target.ChildDefs().Add("Part", ftInteger);
  target.SetInternalCalcField(true);
  target.SetPrecision(5);
  TZODAVEFieldDef& fixed = defs.Add(12, "Code", ftFixedChar, 8);
  fixed.AssignTo(target);
  EXPECT_EQ(target.Name(), "Code");
  EXPECT_EQ(target.FieldNo(), 12);
  EXPECT_EQ(target.DataType(), ftFixedChar);
  EXPECT_EQ(target.Size(), 8);
  EXPECT_EQ(target.Precision(), 0);
  EXPECT_FALSE(target.InternalCalcField());
  EXPECT_FALSE(target.HasChildDefs());
}

TEST(FieldDefinitionsTest, CreateFieldAndFindMessages) {
  data::TMemDataSet table("Tbl");
  TZODAVEFieldDefs defs(&table);
  TZODAVEFieldDef& code = defs.Add("Code", ftFixedChar, 12, true);
  data::TField& field = code.CreateField(table);
  EXPECT_EQ(field.FieldName(), "Code");
  EXPECT_EQ(field.Size(), 12);
  EXPECT_TRUE(field.Required());
  // The cast to a reference throws when the field is of another class, so a wrong field class
  // fails the test here.
  EXPECT_TRUE(dynamic_cast<data::TStringField&>(field).FixedChar());

  TZODAVEFieldDef& odd = defs.AddFieldDef();
  // Only the name is set. The type stays that of a new definition, for which CreateField has no
  // field class and raises the error.
  odd.SetName("Odd");
  EXPECT_EQ(DatabaseErrorOf([&] { odd.CreateField(table); }), "Tbl: Typ für Feld 'Odd' ist unbekannt");
  // Find raises an error for a missing name, while FindDef returns null and leaves the decision to
  // the caller.
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Find("Nope"); }), "Tbl: Das Feld 'Nope' wurde nicht gefunden");
  EXPECT_EQ(defs.FindDef("nope"), nullptr);
}

// Update has to leave both collections marked as updated, whichever of the two had the mark
// before.
TEST(FieldDefinitionsTest, UpdateHandsTheUpdatedMarkToTheDatasetsOwnDefinitions) {
  data::TMemDataSet table("T");
  table.FieldDefs().Add("A", ftInteger);
  TZODAVEFieldDefs defs(&table);
  // First direction: the dataset's own definitions are current and this collection is not.
  defs.SetUpdated(false);
  table.FieldDefs().SetUpdated(true);
  defs.Update();
  EXPECT_TRUE(defs.Updated()) << "the dataset's definitions were brought up to date";
  EXPECT_TRUE(table.FieldDefs().Updated());
  // Second direction: the marks are swapped, so the call must pass the mark on to the dataset's
  // definitions.
  defs.SetUpdated(true);
  table.FieldDefs().SetUpdated(false);
  defs.Update();
  EXPECT_TRUE(table.FieldDefs().Updated()) << "an updated collection marks the dataset's as updated";
}

// ---------------------------------------------------------------- index definitions

TIndexOptions Opts(std::initializer_list<data::TIndexOption> options) { return TIndexOptions(options); }

// The descending field list and ixDescending influence each other, but not symmetrically: setting
// either can fill in the other, while clearing the list does not take the option away. The
// notification counts also show which calls are no change at all.
TEST(IndexDefinitionsTest, SetterRules) {
  struct Case {
    const char* name;
    std::function<void(TZODAVEIndexDef&)> act;
    std::string fields;
    std::string desc_fields;
    TIndexOptions options;
    int notifications;
  };
  const Case cases[] = {
      {"desc fields add descending", [](TZODAVEIndexDef& d) { d.SetDescFields("B"); }, "A;B", "B",
       Opts({data::ixUnique, data::ixDescending}), 1},
      {"empty desc fields remove nothing",
       [](TZODAVEIndexDef& d) {
         // Adds ixDescending along with the list. The next call empties the list, yet the option
         // stays, and both calls notify.
         d.SetDescFields("B");
         d.SetDescFields("");
       },
       "A;B", "", Opts({data::ixUnique, data::ixDescending}), 2},
      {"descending option copies the fields",
       [](TZODAVEIndexDef& d) { d.SetOptions(Opts({data::ixDescending})); }, "A;B", "A;B",
       Opts({data::ixDescending}), 1},
      {"descending option keeps given desc fields",
       [](TZODAVEIndexDef& d) {
         // Because a list is already there, the option set next does not replace it with all key
         // fields: "A" stays instead of becoming "A;B".
         d.SetDescFields("A");
         d.SetOptions(Opts({data::ixDescending, data::ixCaseInsensitive}));
       },
       "A;B", "A", Opts({data::ixDescending, data::ixCaseInsensitive}), 2},
      {"same options change nothing", [](TZODAVEIndexDef& d) { d.SetOptions(Opts({data::ixUnique})); }, "A;B", "",
       Opts({data::ixUnique}), 0},
      {"same fields change nothing", [](TZODAVEIndexDef& d) { d.SetFields("A;B"); }, "A;B", "",
       Opts({data::ixUnique}), 0},
      {"fields replace an expression",
       [](TZODAVEIndexDef& d) {
         // An empty field list given after an expression still counts as a change, so two
         // notifications are expected for the pair, and ixUnique survives both.
         d.SetExpression("UPPER(A)");
         d.SetFields("");
       },
       "", "", Opts({data::ixUnique}), 2},
      {"new fields", [](TZODAVEIndexDef& d) { d.SetFields("C"); }, "C", "", Opts({data::ixUnique}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEIndexDefs defs(nullptr);
    TZODAVEIndexDef& def = defs.Add("ByAB", "A;B", Opts({data::ixUnique}));
    int notifications = 0;
    // Attached after Add, so that the notification for adding the index is not counted with those
    // of the setters.
    defs.OnChange = [&](data::TIndexDefs&) { ++notifications; };
    c.act(def);
    EXPECT_EQ(def.Fields(), c.fields);
    EXPECT_EQ(def.DescFields(), c.desc_fields);
    EXPECT_EQ(def.Options(), c.options);
    EXPECT_EQ(notifications, c.notifications);
  }
}

// Add applies the setter rules and Create stores what it is given; both refuse a name already
// taken. The second half copies definitions between engine and framework collections.
TEST(IndexDefinitionsTest, AddCreateAndAssign) {
  data::TMemDataSet table("Accounts");
  TZODAVEIndexDefs defs(&table);
  // The primary index has an empty name, and DisplayName supplies a readable one in its place.
  TZODAVEIndexDef& primary =
      defs.Add("", "Id", Opts({data::ixPrimary, data::ixUnique}), "", TIndexCompression::icFull, true);
  EXPECT_EQ(primary.DisplayName(), "<Primary>");
  EXPECT_EQ(primary.Compression(), TIndexCompression::icFull);
  EXPECT_TRUE(primary.NoKeyStatistics());
  TZODAVEIndexDef& by_date = defs.Add("ByDate", "Created;Id", Opts({data::ixCaseInsensitive}), "Created");
  EXPECT_EQ(by_date.Options(), Opts({data::ixCaseInsensitive, data::ixDescending}))
      << "descending list adds ixDescending to the options given";
  EXPECT_EQ(by_date.DescFields(), "Created");
  TZODAVEIndexDef& all_desc = defs.Add("Down", "Account;Id", Opts({data::ixDescending}));
  EXPECT_EQ(all_desc.DescFields(), "Account;Id") << "every key field descending";

  // The empty name counts as taken too, by the primary index, so a second index without a name is
  // refused even though it does not ask to be primary.
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Add("bydate", "Id", {}); }), "Accounts: Doppelter Indexname 'bydate'");
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Add("", "Account", {}); }), "Accounts: Doppelter Indexname ''");
  EXPECT_EQ(DatabaseErrorOf([&] {
              TZODAVEIndexDef::Create(defs, "BYDATE", "Id", {}, "", TIndexCompression::icNone, false);
            }),
            "Accounts: Doppelter Indexname 'BYDATE'");
  EXPECT_EQ(defs.Count(), 3);

  // The same options given to Add filled the descending list with every key field above; here the
  // list stays empty.
  TZODAVEIndexDef& raw =
      TZODAVEIndexDef::Create(defs, "Raw", "A", Opts({data::ixDescending}), "", TIndexCompression::icTrailingByte,
                              true);
  EXPECT_EQ(raw.DescFields(), "") << "Create stores without the setter rules";
  EXPECT_EQ(raw.Compression(), TIndexCompression::icTrailingByte);

  data::TMemDataSet other("F");
  data::TIndexDef& plain = other.IndexDefs().Add("Plain", "X;Y", Opts({data::ixUnique}));
  plain.SetDescFields("Y");
  // Unlike field definitions, which keep their engine attributes, an index definition loses its
  // compression and statistics setting when assigned from the framework: icTrailingByte becomes
  // icNone and true becomes false.
  raw.Assign(plain);
  EXPECT_EQ(raw.Name(), "Plain");
  EXPECT_EQ(raw.Fields(), "X;Y");
  EXPECT_EQ(raw.DescFields(), "Y");
  EXPECT_EQ(raw.Options(), Opts({data::ixUnique, data::ixDescending}));
  EXPECT_EQ(raw.Compression(), TIndexCompression::icNone) << "a framework definition has no compression";
  EXPECT_FALSE(raw.NoKeyStatistics());

  TZODAVEIndexDefs copies(nullptr);
  TZODAVEIndexDef& copy = copies.AddIndexDef();
  // The source is an engine definition this time, so compression and the statistics setting come
  // along.
  copy.Assign(primary);
  EXPECT_EQ(copy.Fields(), "Id");
  EXPECT_EQ(copy.Compression(), TIndexCompression::icFull);
  EXPECT_TRUE(copy.NoKeyStatistics());

  data::TIndexDef& target = other.IndexDefs().AddIndexDef();
  by_date.AssignTo(target);
  EXPECT_EQ(target.Name(), "ByDate");
  EXPECT_EQ(target.Fields(), "Created;Id");
  EXPECT_EQ(target.DescFields(), "Created");
  EXPECT_EQ(target.Options(), by_date.Options());
  TZODAVEIndexDef& engine_target = copies.AddIndexDef();
  primary.AssignTo(engine_target);
  EXPECT_EQ(engine_target.Compression(), TIndexCompression::icFull);

  EXPECT_EQ(DatabaseErrorOf([&] { defs.Find("Nope"); }), "Accounts: Index 'Nope' wurde nicht gefunden");
  // Comparing addresses shows that Find returns the stored definition itself, and that the
  // reference taken from Add still holds after two more indexes were added.
  EXPECT_EQ(&defs.Find("bydate"), &by_date);
}

// Looks up an index by the fields it must start with. A match is the whole list or a prefix that
// ends at a ';', and an exact match wins over a prefix.
TEST(IndexDefinitionsTest, IndexForFields) {
  struct Definition {
    const char* name;
    const char* fields;
    TIndexOptions options;
  };
  struct Case {
    const char* name;
    std::vector<Definition> definitions;
    const char* fields;
    bool case_insensitive;
    const char* found;  // Name of the definition found, or null.
  };
  // "Account" matches "Account;Id" but not "AccountName", since the character after the prefix has
  // to be ';'. In the exact row the longer index comes first in the collection, so taking the
  // first match would return the wrong one.
  const Case cases[] = {
      {"prefix followed by ';'",
       {{"ByName", "AccountName", {}}, {"ByAccount", "Account;Id", {}}},
       "Account", false, "ByAccount"},
      {"never a longer field name", {{"ByName", "AccountName", {}}}, "Account", false, nullptr},
      {"exact before prefix",
       {{"ByAccountId", "Account;Id", {}}, {"ByAccount", "Account", {}}},
       "account", false, "ByAccount"},
      {"whole list as prefix", {{"Two", "A;B", {}}}, "a;b", false, "Two"},
      {"case-insensitive asked", {{"Plain", "A", {}}, {"NoCase", "A", Opts({data::ixCaseInsensitive})}}, "A", true,
       "NoCase"},
      {"case-insensitive missing", {{"Plain", "A", {}}}, "A", true, nullptr},
      {"expression index skipped", {{"Expr", "A", Opts({data::ixExpression})}}, "A", false, nullptr},
      {"longer request", {{"One", "A", {}}}, "A;B", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::TMemDataSet table("T");
    TZODAVEIndexDefs defs(&table);
    for (const Definition& d : c.definitions) {
      TZODAVEIndexDef& def = defs.Add(d.name, d.fields, {});
      // An expression index is built through SetExpression, with the row's field text as the
      // expression; the option in the row merely selects this path.
      if (d.options.Contains(data::ixExpression)) {
        def.SetExpression(d.fields);
        EXPECT_EQ(def.FieldExpression(), d.fields);
      } else {
        def.SetOptions(d.options);
      }
    }
    TZODAVEIndexDef* found = defs.GetIndexForFields(c.fields, c.case_insensitive);
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr);
      // FindIndexForFields is called with the field list alone, so rows that ask for a
      // case-insensitive index are not put to it.
      if (!c.case_insensitive) {
        EXPECT_EQ(DatabaseErrorOf([&] { defs.FindIndexForFields(c.fields); }),
                  std::string("T: Kein Index für die Felder '") + c.fields + "' vorhanden");
      }
    } else {
      // Stops the test before a null result is dereferenced below.
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Name(), c.found);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
