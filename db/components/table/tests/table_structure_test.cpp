// The table component's structure operations against the engine: CreateTable of the application's Accounts table
// (its definition records checked with Python's struct) and of the in-memory SELL table, read back through a second
// component; the primary index rules; the hidden key fields; AlterTable's field numbering; the limits; and the
// database held only for the duration of each operation, also when the engine call fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/components/session/database.h"
#include "db/components/table/table.h"
#include "db/components/tests/support/component_checks.h"
#include "db/components/tests/support/engine_environment.h"
#include "db/components/tests/support/table_fixture.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/field.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using data::TFieldType;
using testing::DatabaseErrorOf;
using testing::TTableFixture;

::testing::Environment* const table_structure_engine_environment = testing::RegisterEngineEnvironment();

// One row serves both as input to Define and as the expected result in ExpectFieldDefs, so a
// single list describes a round trip. Members left out mean an optional field with default
// attributes.
struct FieldRow {
  std::string name;
  TFieldType type;
  int size;
  bool required = false;
  TZODAVEFieldAttributes attributes{};
};

// Index counterpart of FieldRow. An empty name is used for the primary index. What is read back
// can differ from what was declared, in order, spelling or descending fields, so some tests keep
// two lists.
struct IndexRow {
  std::string name;
  std::string fields;
  data::TIndexOptions options;
  std::string desc_fields{};
  TIndexCompression compression = TIndexCompression::icNone;
  bool no_key_statistics = false;
};

// Fills only the component's definition lists; the table itself comes into being with the later
// CreateWithDefaults. Row order matters, because the fields are numbered from 1 in the order they
// are added.
void Define(TZODAVETable& table, const std::vector<FieldRow>& fields, const std::vector<IndexRow>& indexes) {
  for (const FieldRow& f : fields) table.FieldDefs().Add(f.name, f.type, f.size, f.required, f.attributes);
  for (const IndexRow& i : indexes) {
    table.IndexDefs().Add(i.name, i.fields, i.options, i.desc_fields, i.compression, i.no_key_statistics);
  }
}

// Compares by position, so the expected rows must stand in stored order. The count is asserted
// first to keep Items within range; that assertion leaves only this helper, and the calling test
// goes on.
void ExpectFieldDefs(const TZODAVETable& table, const std::vector<FieldRow>& expected) {
  ASSERT_EQ(table.FieldDefs().Count(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const TZODAVEFieldDef& def = table.FieldDefs().Items(static_cast<int>(i));
    // Expects numbers without gaps, the first row being field 1. A table that lost a field through
    // AlterTable keeps its gap and would fail here.
    EXPECT_EQ(def.FieldNo(), static_cast<int>(i + 1));
    EXPECT_EQ(def.Name(), expected[i].name);
    EXPECT_EQ(def.DataType(), expected[i].type);
    EXPECT_EQ(def.Size(), expected[i].size);
    EXPECT_EQ(def.Required(), expected[i].required);
    EXPECT_EQ(def.Description(), expected[i].attributes.Description);
    EXPECT_EQ(def.DefaultValue(), expected[i].attributes.DefaultValue);
    EXPECT_EQ(def.Compression(), expected[i].attributes.Compression);
  }
}

// Also compares by position, which is how the tests check that the primary index comes first,
// whatever its place in the declaration.
void ExpectIndexDefs(const TZODAVETable& table, const std::vector<IndexRow>& expected) {
  ASSERT_EQ(table.IndexDefs().Count(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The primary index has an empty name, so the trace shows a placeholder to keep a failure
    // message readable.
    SCOPED_TRACE(expected[i].name.empty() ? "<primary>" : expected[i].name);
    const TZODAVEIndexDef& def = table.IndexDefs().Items(static_cast<int>(i));
    EXPECT_EQ(def.Name(), expected[i].name);
    EXPECT_EQ(def.Fields(), expected[i].fields);
    EXPECT_EQ(def.DescFields(), expected[i].desc_fields);
    EXPECT_EQ(def.Options(), expected[i].options);
    EXPECT_EQ(def.Compression(), expected[i].compression);
    EXPECT_EQ(def.NoKeyStatistics(), expected[i].no_key_statistics);
  }
}

// The application's Accounts table: the Id as a 38-byte GUID text, the account name of 60 characters at four
// bytes each, the token memo stored uncompressed, the sign-in session id, three time stamps and a word.
const std::vector<FieldRow> kAccountsFields = {
    {"Id", data::ftString, 38},
    {"Account", data::ftFixedChar, 240},
    {"Token", data::ftMemo, 0, false, {.Compression = 0}},
    {"SID", data::ftFixedChar, 255},
    {"DatTokenExp", data::ftDateTime, 0},
    {"DatLastSell", data::ftDateTime, 0},
    {"DatLastBuy", data::ftDateTime, 0},
    {"eBayAdditionalMinutes", data::ftWord, 0},
};
const std::vector<IndexRow> kAccountsIndexes = {
    {"", "Id", {data::ixPrimary, data::ixUnique}, "", TIndexCompression::icFull},
    {"Account", "Account", {}, "", TIndexCompression::icFull},
};

class TableStructureTest : public TTableFixture {};

// Checks one table in two independent ways: through a second component, and by reading the file's
// bytes in Python. An error that writing and reading had in common would cancel out in the first
// check but show in the second.
TEST_F(TableStructureTest, AccountsTableIsCreatedAndReadBack) {
  TZODAVETable& create = NewTable("Accounts");
  Define(create, kAccountsFields, kAccountsIndexes);
  CreateWithDefaults(create, /*user_major_version=*/5);

  TZODAVETable& read = NewTable("Accounts");
  EXPECT_TRUE(read.Exists());
  // Only the index definitions are updated explicitly, yet the field list is compared next, so
  // this call has to leave the field definitions filled as well.
  read.IndexDefs().Update();
  ExpectFieldDefs(read, kAccountsFields);
  ExpectIndexDefs(read, kAccountsIndexes);
  EXPECT_EQ(read.UserMajorVersion(), 5);
  EXPECT_EQ(read.UserMinorVersion(), 0);
  EXPECT_EQ(Database().RefCount(), 0) << "every operation gave the database back";

  // The stored definition records, read with Python's struct: a 512-byte header, then 768 bytes per field.
  const std::string script = R"(
import os, struct, sys
folder = sys.argv[1]
name = [f for f in os.listdir(folder) if f.lower() == 'accounts.dat'][0]
data = open(os.path.join(folder, name), 'rb').read()
count, = struct.unpack_from('<H', data, 47)
major, minor = struct.unpack_from('<HH', data, 193)
print(count, major, minor)
for i in range(count):
    base = 512 + 768 * i
    num, = struct.unpack_from('<H', data, base)
    n = data[base + 2]
    field_name = data[base + 3:base + 3 + n].decode('utf-8')
    dtype, stype, length = struct.unpack_from('<BBH', data, base + 164)
    compression = data[base + 479]
    print(num, field_name, dtype, stype, length, compression)
)";
  // The table's folder reaches the script as its first argument, and the file name is matched
  // without regard to case. Records start at 512 + 768 * i: Token, the third field, has i = 2 and
  // starts at 2048, so its compression byte is read at 2048 + 479 = 2527.
  const std::string out = test_support::PythonOutput(script, {}, {Dir().path()});
  // The first line holds the field count and the user version, 5.0 as passed to
  // CreateWithDefaults. The others give number, name, type, subtype, length and compression.
  // ftString and ftFixedChar share type 1 and differ in the subtype, 0 against 31; fields declared
  // without a size store length 0.
  EXPECT_EQ(out,
            "8 5 0\n"
            "1 Id 1 0 38 0\n"
            "2 Account 1 31 240 0\n"
            "3 Token 3 22 0 0\n"
            "4 SID 1 31 255 0\n"
            "5 DatTokenExp 11 0 0 0\n"
            "6 DatLastSell 11 0 0 0\n"
            "7 DatLastBuy 11 0 0 0\n"
            "8 eBayAdditionalMinutes 12 0 0 0\n");
}

// The in-memory SELL table: 68 fields, text sizes of four bytes per character, at most 512.
std::vector<FieldRow> SellFields() {
  // For example, 38 characters give 152 bytes and 128 give exactly 512, while the 255 of Variation
  // would give 1020 and is cut to 512.
  const auto text = [](int characters) { return std::min(characters * 4, 512); };
  const struct {
    const char* name;
    TFieldType type;
    // Zero marks a type that takes no size, such as a number, a time stamp or a memo.
    int characters;
  } rows[] = {
      {"Id", data::ftFixedChar, 38}, {"SalesRecordNumber", data::ftInteger, 0}, {"ItemId", data::ftFixedChar, 38},
      {"TransactionId", data::ftFixedChar, 38}, {"OrderId", data::ftFixedChar, 39}, {"Title", data::ftFixedChar, 80},
      {"Variation", data::ftString, 255}, {"EndTime", data::ftDateTime, 0}, {"BuyerUserId", data::ftFixedChar, 60},
      {"IsPaid", data::ftBoolean, 0}, {"PaidTime", data::ftDateTime, 0}, {"IsShipped", data::ftBoolean, 0},
      {"ShippedTime", data::ftDateTime, 0}, {"SellerUserId", data::ftFixedChar, 60}, {"Quantity", data::ftSmallint, 0},
      {"TransactionPrice", data::ftFloat, 0}, {"TransactionPN", data::ftFloat, 0}, {"Gesamt", data::ftFloat, 0},
      {"GesamtN", data::ftFloat, 0}, {"Betrag", data::ftFloat, 0}, {"BetragN", data::ftFloat, 0},
      {"USt", data::ftFloat, 0}, {"SalesTaxPercent", data::ftFloat, 0}, {"ShippingServiceCost", data::ftFloat, 0},
      {"ShippingSCN", data::ftFloat, 0}, {"SSAddCost", data::ftFloat, 0}, {"Currency", data::ftFixedChar, 3},
      {"EMail", data::ftFixedChar, 50}, {"Name", data::ftFixedChar, 64}, {"CompanyName", data::ftFixedChar, 100},
      {"Street1", data::ftFixedChar, 100}, {"Street2", data::ftFixedChar, 100}, {"PostalCode", data::ftFixedChar, 12},
      {"CityName", data::ftFixedChar, 64}, {"StateOrProvince", data::ftString, 128}, {"Country", data::ftFixedChar, 25},
      {"CountryCode", data::ftString, 2}, {"Phone", data::ftString, 20}, {"Phone2", data::ftString, 20},
      {"NameSh", data::ftFixedChar, 64}, {"CompanyNameSh", data::ftFixedChar, 100},
      {"Street1Sh", data::ftFixedChar, 100}, {"Street2Sh", data::ftFixedChar, 100},
      {"PostalCodeSh", data::ftFixedChar, 12}, {"CityNameSh", data::ftFixedChar, 64},
      {"StateOrProvinceSh", data::ftString, 128}, {"CountrySh", data::ftFixedChar, 25},
      {"CountryCodeSh", data::ftString, 2}, {"PhoneSh", data::ftString, 20}, {"Phone2Sh", data::ftString, 20},
      {"SKU", data::ftFixedChar, 50}, {"ShippingService", data::ftFixedChar, 51},
      {"PaymentMethod", data::ftFixedChar, 25}, {"PayPalId", data::ftString, 20}, {"PayPalFee", data::ftFloat, 0},
      {"FinalValueFee", data::ftFloat, 0}, {"eBayPlus", data::ftBoolean, 0}, {"ListingType", data::ftFixedChar, 1},
      {"EIASToken", data::ftString, 64}, {"IsUpdate", data::ftBoolean, 0}, {"PuI_Inhaber", data::ftString, 15},
      {"PuI_IBAN", data::ftString, 31}, {"PuI_BIC", data::ftString, 12}, {"PuI_Bank", data::ftString, 25},
      {"PuI_RefNr", data::ftString, 25}, {"BuyerCheckoutMsg", data::ftMemo, 0}, {"CancelStatus", data::ftString, 30},
      {"CancelReason", data::ftString, 30},
  };
  std::vector<FieldRow> fields;
  for (const auto& row : rows) fields.push_back({row.name, row.type, row.characters == 0 ? 0 : text(row.characters)});
  return fields;
}

TEST_F(TableStructureTest, InMemorySellTableIsCreatedAndReadBack) {
  const std::vector<FieldRow> fields = SellFields();
  // Guards the hand-written list: a row lost or doubled by an edit stops the test here, before a
  // table is created from it.
  ASSERT_EQ(fields.size(), 68u);
  TZODAVETable& create = NewTable("SELL", "Memory");
  Define(create, fields, {});
  CreateWithDefaults(create);

  // A separate component on the same in-memory database must find the table, so its structure
  // cannot live only in the component that created it.
  TZODAVETable& read = NewTable("SELL", "Memory");
  read.IndexDefs().Update();
  ExpectFieldDefs(read, fields);
  // No index definitions: the engine's automatic primary index over the record identifier.
  ExpectIndexDefs(read, {{"", "RecordID", {data::ixPrimary, data::ixUnique}}});
  read.Open();
  // The automatic primary index appears as one entry in IndexDefs but is not counted by the
  // cursor, hence 0 here against one definition above.
  EXPECT_EQ(read.Handle()->IndexCount(), 0) << "NumberOfIndexes 0";
  EXPECT_TRUE(read.Handle()->AutoPrimaryIndex());
  // RecordID, the field behind that index, is not among the visible fields, so the count stays at
  // the 68 declared.
  EXPECT_EQ(read.FieldCount(), 68);
  read.Close();
}

// Each case declares indexes over the same two fields, creates a table and compares what a second
// component reads back. An empty error text means that creation must succeed.
TEST_F(TableStructureTest, PrimaryIndexRulesAndHiddenKeyFields) {
  const std::vector<FieldRow> fields = {{"A", data::ftInteger, 0}, {"B", data::ftString, 20}};
  const data::TIndexOptions primary{data::ixPrimary, data::ixUnique};
  struct Case {
    const char* label;
    std::vector<IndexRow> declared;
    std::string error;
    // Looked at only when creation succeeds, so the failing case leaves it empty.
    std::vector<IndexRow> read_back;
  };
  // The third case declares no primary, so the automatic one on RecordID is expected in front of
  // both declared indexes. Hidden field names match in any case and come back in the engine's
  // spelling: recordhash becomes RecordHash. Its ByID is descending without naming fields, which
  // makes both of its fields descending, B;RecordID. The last case names B alone, and A stays
  // ascending.
  const Case cases[] = {
      {"primary declared second moves first",
       {{"ByB", "B", {}}, {"", "A", primary}},
       "",
       {{"", "A", primary}, {"ByB", "B", {}}}},
      {"two primary indexes", {{"", "A", primary}, {"P2", "B", primary}}, "Only one primary index allowed per table",
       {}},
      {"hidden key fields in any case round trip",
       {{"ByHash", "recordhash;B", {}}, {"ByID", "B;RECORDID", {data::ixDescending}}},
       "",
       {{"", "RecordID", primary},
        {"ByHash", "RecordHash;B", {}},
        {"ByID", "B;RecordID", {data::ixDescending}, "B;RecordID"}}},
      {"descending fields kept", {{"", "A", primary}, {"Mixed", "A;B", {data::ixDescending}, "B"}}, "",
       {{"", "A", primary}, {"Mixed", "A;B", {data::ixDescending}, "B"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new name per case, T1 to T4, keeps a table made by one case from colliding with the next
    // creation.
    const std::string name = "T" + std::to_string(++n);
    TZODAVETable& create = NewTable(name);
    Define(create, fields, c.declared);
    EXPECT_EQ(DatabaseErrorOf([&] { CreateWithDefaults(create); }), c.error);
    // Holds for both outcomes: the database must be released whether creation succeeded or threw.
    EXPECT_EQ(Database().RefCount(), 0);
    TZODAVETable& read = NewTable(name);
    // A refused creation must leave no table behind, so existence mirrors the absence of an error.
    EXPECT_EQ(read.Exists(), c.error.empty());
    if (!c.error.empty()) continue;
    read.IndexDefs().Update();
    ExpectIndexDefs(read, c.read_back);
  }
}

// Oversized definition lists must be refused with the component's own message, leaving neither a
// table nor a held database.
TEST_F(TableStructureTest, DefinitionListsBeyondTheEngineArraysAreRejectedFirst) {
  struct Case {
    const char* label;
    int fields;
    int secondary_indexes;
    bool primary;
    std::string error;
  };
  // 31 secondary indexes are too many with or without a declared primary, and the message is the
  // same in both cases.
  const Case cases[] = {
      {"1025 fields", 1025, 0, false, "Too many field definitions for table 'Big'"},
      {"31 secondary indexes", 2, 31, false, "Too many index definitions for table 'Big'"},
      {"primary and 31 secondary", 2, 31, true, "Too many index definitions for table 'Big'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TZODAVETable& table = NewTable("Big");
    for (int i = 0; i < c.fields; ++i) table.FieldDefs().Add("F" + std::to_string(i), data::ftInteger, 0);
    if (c.primary) table.IndexDefs().Add("", "F0", {data::ixPrimary, data::ixUnique});
    // Index names are distinct and F1 exists in each case, so the number of definitions is the
    // only thing to object to.
    for (int i = 0; i < c.secondary_indexes; ++i) table.IndexDefs().Add("I" + std::to_string(i), "F1", {});
    EXPECT_EQ(DatabaseErrorOf([&] { CreateWithDefaults(table); }), c.error);
    EXPECT_FALSE(table.Exists());
    EXPECT_EQ(Database().RefCount(), 0);
  }
}

// Stores one row, then alters the structure and checks both the numbers and the values. Field
// numbers tie a definition to its stored column, so C must keep 3 although it moves to second
// place in the list.
TEST_F(TableStructureTest, AlterTableKeepsFieldNumbersAndNumbersNewFieldsAfterTheHighest) {
  TZODAVETable& table = NewTable("Kunden");
  Define(table, {{"A", data::ftInteger, 0}, {"B", data::ftString, 10}, {"C", data::ftString, 10}},
         {{"", "A", {data::ixPrimary, data::ixUnique}}});
  CreateWithDefaults(table);
  table.Open();
  table.Append();
  table.FieldByName("A").SetAsInteger(7);
  table.FieldByName("B").SetAsString("bee");
  table.FieldByName("C").SetAsString("cee");
  table.Post();
  table.Close();

  // Read the structure, drop B, add D and E: C keeps number 3 (and its values), D and E become 4 and 5.
  table.FieldDefs().Update();
  ASSERT_EQ(table.FieldDefs().Count(), 3);
  // Delete takes a zero-based list position, so 1 removes B, which has field number 2.
  table.FieldDefs().Delete(1);
  table.FieldDefs().Add("D", data::ftString, 10);
  table.FieldDefs().Add("E", data::ftInteger, 0);
  // Runs after the field edits and must not reload the field list; otherwise B would return and D
  // and E would be lost before AlterTable sees them.
  table.IndexDefs().Update();
  // The 2 among the leading arguments is the new user major version, checked through the second
  // component below.
  table.AlterTable(0, 2, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "", /*SuppressBackups=*/true);
  std::vector<int> numbers;
  for (int i = 0; i < table.FieldDefs().Count(); ++i) numbers.push_back(table.FieldDefs().Items(i).FieldNo());
  // B's number 2 stays vacant instead of going to D, so a new field cannot be taken for the
  // dropped one.
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4, 5}));

  TZODAVETable& read = NewTable("Kunden");
  read.Open();
  EXPECT_EQ(read.FieldCount(), 4);
  EXPECT_EQ(read.FieldByName("A").AsInteger(), 7);
  EXPECT_EQ(read.FieldByName("C").AsString(), "cee");
  // Fields added by the alteration have no value in rows that existed before it.
  EXPECT_TRUE(read.FieldByName("D").IsNull());
  EXPECT_TRUE(read.FieldByName("E").IsNull());
  EXPECT_EQ(read.FindField("B"), nullptr);
  EXPECT_EQ(read.UserMajorVersion(), 2);
  read.Close();
}

// Runs failing operations one after another on the same table. After each of them the component
// must hold no database and carry no flags, and the next case relies on that state.
TEST_F(TableStructureTest, FailingEngineCallsGiveTheDatabaseBack) {
  TZODAVETable& table = NewTable("Artikel");
  Define(table, {{"Nr", data::ftInteger, 0}, {"Text", data::ftString, 20}}, {{"", "Nr", {data::ixPrimary}}});
  CreateWithDefaults(table);
  struct Case {
    const char* label;
    std::function<void()> action;
    // Tells an error raised by the engine from one raised earlier by the component: the index over
    // an unknown field is refused without an engine error.
    bool engine_error;
  };
  // The actions run later, in this order, and their effects add up. In the taken-name case the
  // first AddIndex succeeds and only the second fails, so ByText stays on the table.
  const Case cases[] = {
      {"create over an existing table", [&] { CreateWithDefaults(table); }, true},
      {"index over an unknown field", [&] { table.AddIndex("X", "Nope", {}); }, false},
      {"index of a taken name", [&] {
         table.AddIndex("ByText", "Text", {});
         table.AddIndex("ByText", "Text", {});
       }, true},
      {"drop an unknown index", [&] { table.DeleteIndex("Missing"); }, true},
      {"rename onto an existing table", [&] {
         TZODAVETable& other = NewTable("Other");
         Define(other, {{"X", data::ftInteger, 0}}, {});
         CreateWithDefaults(other);
         table.RenameTable("Other");
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool engine_error = false;
    // The inner catch only notes the exception type; the bare throw passes the same exception on,
    // so that DatabaseErrorOf can still return its message.
    const std::string message = DatabaseErrorOf([&] {
      try {
        c.action();
      } catch (const EZODAVEEngineError&) {
        engine_error = true;
        throw;
      }
    });
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(engine_error, c.engine_error) << message;
    EXPECT_EQ(Database().RefCount(), 0) << "the database-use flag was cleared";
    EXPECT_EQ(table.DBFlags(), 0);
    // The closed component must also have let go of its database pointer, not just lowered the
    // reference count.
    EXPECT_EQ(table.Database(), nullptr);
  }
  // While an index is built on the closed table the database is held by the index flag, and only then.
  table.Open();
  // Gives the index build records to work through, since at least one progress call is required
  // below. Text is left unset, so the three keys are null.
  for (int i = 1; i <= 3; ++i) {
    table.Append();
    table.FieldByName("Nr").SetAsInteger(i);
    table.Post();
  }
  table.Close();
  int progress_calls = 0;
  // Called from within AddIndex while the table is closed, so the single reference counted here
  // can only come from the index operation.
  table.OnIndexProgress = [&](TZODAVEDataSet& sender, uint16_t) {
    ++progress_calls;
    EXPECT_EQ(&sender, &table);
    EXPECT_TRUE(table.DBFlag(kDBFlagIndexDefs));
    EXPECT_EQ(Database().RefCount(), 1);
  };
  // Uses a new name because ByText is still there from the taken-name case.
  table.AddIndex("ByText2", "Text", {}, "", TIndexCompression::icFull, false);
  // Without this check the expectations inside the handler could go unevaluated and the test would
  // still pass.
  EXPECT_GT(progress_calls, 0);
  EXPECT_EQ(Database().RefCount(), 0);
  // The table is still usable: no temporary cursor holds it exclusively.
  table.Open();
  EXPECT_EQ(table.FieldCount(), 2);
  table.Close();
}

}  // namespace
}  // namespace orvelle::db
