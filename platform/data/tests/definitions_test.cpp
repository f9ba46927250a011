// Field and index definitions: default sizes, naming errors, field creation, the Updated flag and the index
// search by field list.
#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/fields/string_fields.h"
#include "platform/data/index_defs.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::data {
namespace {

// Runs the action and returns the message of the database error it raises. A missing error yields
// "(no error)", which then shows up as a text mismatch; exceptions of other types pass through to
// the test.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(FieldDefsTest, DefaultSizePerType) {
  TMemDataSet ds("T");
  TFieldDef& def = ds.FieldDefs().AddFieldDef();
  const std::pair<TFieldType, int> cases[] = {
      {ftString, 20}, {ftFixedChar, 20}, {ftWideString, 20}, {ftBytes, 16}, {ftVarBytes, 16}, {ftBCD, 4},
      {ftArray, 10},  {ftGuid, 38},      {ftInteger, 0},     {ftMemo, 0},   {ftDateTime, 0},
  };
  for (const auto& [type, size] : cases) {
    SCOPED_TRACE(FieldTypeName(type));
    // A size of 99 is set first so that an expected 0, as for ftInteger, proves that SetDataType()
    // resets the size and did not merely leave it at its initial value. It also removes the size
    // left by the previous case.
    def.SetSize(99);
    def.SetDataType(type);
    EXPECT_EQ(def.Size(), size);
    EXPECT_EQ(def.Precision(), 0);
  }
  def.SetDataType(ftString);
  def.SetSize(0);
  EXPECT_EQ(def.Size(), 0) << "a size of 0 is accepted without a check";
}

TEST(FieldDefsTest, AddFindAndErrors) {
  TMemDataSet ds("Tbl");
  TFieldDefs& defs = ds.FieldDefs();
  int changes = 0;
  defs.OnChange = [&](TFieldDefs&) { ++changes; };
  defs.Add("Id", ftInteger, 0, true);
  defs.Add("Name", ftString, 40);
  EXPECT_EQ(changes, 2) << "one notification per Add";
  EXPECT_EQ(ErrorText([&] { defs.Add("", ftString); }), "Tbl: Feldname fehlt");
  EXPECT_EQ(defs.Count(), 2) << "nothing added";
  // Names are compared without regard to case, so "name" collides with the existing "Name". The
  // message quotes the name as it was passed.
  EXPECT_EQ(ErrorText([&] { defs.Add("name", ftString); }), "Tbl: Doppelter Feldname 'name'");
  EXPECT_EQ(ErrorText([&] { defs.Find("Nope"); }), "Tbl: Das Feld 'Nope' wurde nicht gefunden");
  EXPECT_EQ(defs.Find("NAME").Size(), 40);
  EXPECT_TRUE(defs.Find("Id").Required());
  // FieldNo counts from 1 and IndexOf from 0, so the second definition gives 2 here and 1 below.
  EXPECT_EQ(defs.Find("Name").FieldNo(), 2);
  EXPECT_EQ(defs.IndexOf("name"), 1);
  // FindDef answers null for an unknown name, where Find raises an error.
  EXPECT_EQ(defs.FindDef("x"), nullptr);

  TMemDataSet copy("Copy");
  copy.FieldDefs().Assign(defs);
  ASSERT_EQ(copy.FieldDefs().Count(), 2);
  EXPECT_EQ(copy.FieldDefs()[1].Name(), "Name");
  EXPECT_EQ(copy.FieldDefs()[1].DataType(), ftString);
  EXPECT_TRUE(copy.FieldDefs()[0].Required());
}

TEST(FieldDefsTest, CreateFieldTakesTheDefinitionsValues) {
  TMemDataSet ds("Tbl");
  TFieldDef& def = ds.FieldDefs().Add("Code", ftString, 12, true);
  // The new attributes are combined with the existing ones instead of replacing them, so whatever
  // Add() had set is kept.
  def.SetAttributes(def.Attributes() | TFieldAttributes{faReadonly, faFixed});
  TField& field = def.CreateField(ds);
  EXPECT_EQ(field.FieldName(), "Code");
  EXPECT_EQ(field.Size(), 12);
  EXPECT_TRUE(field.Required());
  EXPECT_TRUE(field.ReadOnly());
  // The cast to a reference throws if ftString did not create a string field. FixedChar comes from
  // the faFixed attribute set above.
  EXPECT_TRUE(dynamic_cast<TStringField&>(field).FixedChar());
  EXPECT_EQ(field.DataSet(), &ds);
  // The second argument replaces the definition's name for the created field.
  TField& renamed = ds.FieldDefs().Add("Other", ftInteger).CreateField(ds, "Alias");
  EXPECT_EQ(renamed.FieldName(), "Alias");

  // A definition of type ftCursor can be added, but no field class belongs to it. The error
  // therefore comes only when the field is created, and FieldClass() tests as false.
  TFieldDef& odd = ds.FieldDefs().Add("Cur", ftCursor);
  EXPECT_EQ(ErrorText([&] { odd.CreateField(ds); }), "Tbl: Typ für Feld 'Cur' ist unbekannt");
  EXPECT_FALSE(static_cast<bool>(odd.FieldClass()));
  EXPECT_TRUE(static_cast<bool>(def.FieldClass()));
}

TEST(FieldDefsTest, UpdateRereadsTheDefinitionsOnce) {
  TMemDataSet ds("Tbl");
  // A field added by hand before opening is persistent. Here the definitions are derived from the
  // fields, the reverse of the `plain` table below, whose fields are created from its definitions.
  ds.Fields().Add<TStringField>("Name", 30);
  EXPECT_FALSE(ds.FieldDefs().Updated());
  ds.FieldDefs().Update();
  EXPECT_TRUE(ds.FieldDefs().Updated());
  ASSERT_EQ(ds.FieldDefs().Count(), 1) << "definitions from the persistent fields";
  EXPECT_EQ(ds.FieldDefs()[0].Size(), 30);
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1) << "persistent fields stay after closing";

  TMemDataSet plain("Plain");
  plain.FieldDefs().Add("A", ftInteger);
  plain.Open();
  EXPECT_TRUE(plain.DefaultFields());
  EXPECT_EQ(plain.FieldCount(), 1);
  plain.Close();
  EXPECT_EQ(plain.FieldCount(), 0) << "default fields go with the close";
  // Opening has already created the default field A from the definition, so creating it a second
  // time collides with that one.
  EXPECT_EQ(ErrorText([&] { plain.Open(); plain.FieldDefs().Find("A").CreateField(plain); }),
            "Plain: Doppelter Feldname 'A'");
}

TEST(IndexDefsTest, GetIndexForFieldsExactThenPrefix) {
  TMemDataSet ds("Tbl");
  TIndexDefs& defs = ds.IndexDefs();
  defs.Add("ByNameCity", "Name;City", {});
  defs.Add("ByNameX", "NameX", {});
  defs.Add("ByCity", "City", {ixCaseInsensitive});
  defs.Add("Expr", "", {ixExpression});
  // Update() leaves this flag set after reading the definitions; here the list is entered by hand,
  // so the test sets it itself.
  defs.SetUpdated(true);
  struct Case {
    const char* fields;
    bool case_insensitive;
    const char* found;  // nullptr: none
  };
  // "Name" finds "Name;City" because a ";" follows the matching part; "Nam" fails because an "e"
  // follows. The flag asks for an index with ixCaseInsensitive and does not affect how field names
  // are spelled: "name;city" matches without it, while "Name" with it finds nothing because
  // ByNameCity lacks the option.
  const Case cases[] = {
      {"Name", false, "ByNameCity"},  // prefix followed by ";", never "NameX"
      {"name;city", false, "ByNameCity"},
      {"NameX", false, "ByNameX"},
      {"Nam", false, nullptr},
      {"City", true, "ByCity"},
      {"Name", true, nullptr},
      {"", false, nullptr},  // expression indexes never match
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    TIndexDef* def = defs.GetIndexForFields(c.fields, c.case_insensitive);
    if (c.found == nullptr) {
      EXPECT_EQ(def, nullptr);
    } else {
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(def->Name(), c.found);
    }
  }
  // GetIndexForFields answers null when nothing fits; this call makes the same case an error that
  // names the fields.
  EXPECT_EQ(ErrorText([&] { defs.FindIndexForFields("Street"); }), "Tbl: Kein Index für die Felder 'Street' vorhanden");
  EXPECT_EQ(ErrorText([&] { defs.Find("Nope"); }), "Tbl: Index 'Nope' wurde nicht gefunden");
  EXPECT_EQ(ErrorText([&] { defs.Add("bycity", "X", {}); }), "Tbl: Doppelter Indexname 'bycity'");
}

TEST(IndexDefsTest, OptionsAndDisplayName) {
  TMemDataSet ds("Tbl");
  TIndexDef& def = ds.IndexDefs().AddIndexDef();
  def.SetOptions({ixPrimary, ixUnique});
  // The index has no name yet, so a primary index shows this placeholder; once "Prim" is set
  // below, the name is shown instead.
  EXPECT_EQ(def.DisplayName(), "<Primary>");
  def.SetDescFields("A");
  EXPECT_TRUE(def.Options().Contains(ixDescending));
  // Setting an expression switches ixExpression on, and setting fields afterwards switches it off
  // again, so the order of these calls decides which kind of index results.
  def.SetExpression("UPPER(A)");
  EXPECT_TRUE(def.Options().Contains(ixExpression));
  def.SetFields("A;B");
  EXPECT_FALSE(def.Options().Contains(ixExpression));
  def.SetName("Prim");
  EXPECT_EQ(def.DisplayName(), "Prim");
  TMemDataSet other("Other");
  other.IndexDefs().Assign(ds.IndexDefs());
  EXPECT_EQ(other.IndexDefs()[0].Fields(), "A;B");
  // `def` belongs to `ds`, so this compares the copied options with the source's after all the
  // changes above.
  EXPECT_EQ(other.IndexDefs()[0].Options(), def.Options());
}

}  // namespace
}  // namespace orvelle::data
