/*
 * Renders a query manager as indented name=value text, in which most fields appear only when they
 * differ from their initial value. DumpQueryManager creates one DumpWriter and passes it to
 * WriteQuery, which visits the fields in a fixed order and hands lists to the item writers. Merge
 * queries and subqueries go through WriteQuery again with the same writer, so nesting shows only
 * as deeper indentation. The writer's text and indent level are the only state that changes; the
 * query itself is read through const references.
 */
#include "db/sql/statement/query_dump.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "db/lib/expr/expr_tree.h"
#include "db/sql/statement/statement_objects.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

// The name tables are indexed by the numeric value of the enum, so their order must follow the
// enum's declaration. Value 2 gives jtLeftOuter here; an enumerator inserted before it would shift
// every later name unless the table changes too.
constexpr std::array<std::string_view, 5> kJoinTypeNames = {"jtNone", "jtInner", "jtLeftOuter", "jtRightOuter",
                                                            "jtFullOuter"};
constexpr std::array<std::string_view, 7> kMergeTypeNames = {"mtNone",         "mtUnion",  "mtUnionAll",
                                                             "mtIntersect",    "mtIntersectAll", "mtExcept",
                                                             "mtExceptAll"};
// The first entry of this table and of the merge and calculation tables is repeated as a literal
// at the Name calls. Both spellings must agree, otherwise the initial value would start to appear
// in each dump.
constexpr std::array<std::string_view, 3> kSubSelectTypeNames = {"stNone", "stSubSelect", "stInsertSelect"};
constexpr std::array<std::string_view, 10> kCalculationNames = {"rcNone", "rcSum",    "rcRunSum",    "rcMin",
                                                                "rcMax",  "rcAvg",    "rcStdDev",    "rcStdDevSum",
                                                                "rcCount", "rcList"};

// The array size N is deduced from the table, so adding a name needs no change here. A value past
// the end gives "?" instead of reading outside the array, and a negative one becomes a huge index
// in the cast and ends up there too.
template <std::size_t N, class Enum>
std::string_view EnumName(const std::array<std::string_view, N>& names, Enum value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view("?");
}

// A byte written as \xNN.
std::string HexByte(unsigned char byte) {
  // Five characters hold the backslash, the x, two digits and the terminating zero that snprintf
  // writes. The returned string takes only the first four, so byte 10 becomes \x0A.
  std::array<char, 5> text{};
  std::snprintf(text.data(), text.size(), "\\x%02X", byte);
  return std::string(text.data(), 4);
}

// Bytes below 32 and 127 escaped; everything else (UTF-8 included) as it is.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 would be negative,
    // count as below 32 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      out += HexByte(byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Lists the members in ascending byte order, so equal sets give equal text however they were
// filled. Unlike Escaped it also escapes bytes from 127 up: a lone high byte from a set is not a
// valid UTF-8 sequence.
std::string CharSetText(const TZODAVECharSet& set) {
  std::string out;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    if (!set.Contains(static_cast<uint8_t>(byte))) continue;
    if (byte >= 32 && byte < 127) {
      out += static_cast<char>(byte);
    } else {
      out += HexByte(static_cast<unsigned char>(byte));
    }
  }
  return out;
}

// Writes the lines at the current indentation; Only* write a field when it differs from its initial value.
class DumpWriter {
 public:
  // Callable only on an rvalue, since it moves the collected text out; hence the std::move in
  // DumpQueryManager. The writer should not be used after it.
  std::string Text() && { return std::move(text_); }

  void Line(std::string_view line) {
    // The indent counts levels, not blanks: level 2 puts four blanks before the line.
    text_.append(static_cast<std::size_t>(indent_) * 2, ' ');
    text_ += line;
    text_ += '\n';
  }
  void Field(std::string_view name, std::string_view value) { Line(std::string(name) + "=" + std::string(value)); }
  // The raw value is compared before escaping, so initial values are given unescaped. With the
  // default initial value, empty text is left out.
  void Text(std::string_view name, std::string_view value, std::string_view initial = {}) {
    if (value != initial) Field(name, Escaped(value));
  }
  // Only the value opposite to the initial one is ever written. A flag that starts as true, such
  // as WantLiveResult, therefore shows up only as False.
  void Bool(std::string_view name, bool value, bool initial = false) {
    if (value != initial) Field(name, value ? "True" : "False");
  }
  // The 64-bit parameter accepts the narrower integer fields without loss. Where the initial value
  // is -1, a zero counts as set and is written.
  void Int(std::string_view name, int64_t value, int64_t initial = 0) {
    if (value != initial) Field(name, std::to_string(value));
  }
  // Meant for enum names: they come from the constant tables, so unlike Text this does not escape
  // them.
  void Name(std::string_view name, std::string_view value, std::string_view initial) {
    if (value != initial) Field(name, value);
  }
  // An empty holder writes nothing. Otherwise the tree is turned back into SQL text, which can
  // differ in form from the literal stored beside it.
  void Tree(std::string_view name, const TZODAVEExprTreeHolder& tree) {
    if (tree.get() != nullptr) Field(name, Escaped(ExpressionToSQLText(tree.get())));
  }
  // A null list is left out, but an existing empty list still writes its heading, so the dump
  // tells the two apart. List below skips empty lists instead.
  void Strings(std::string_view name, const rtl::StringList* list) {
    if (list == nullptr) return;
    Line(name);
    ++indent_;
    for (int i = 0; i < list->Count(); ++i) Line(Escaped((*list)[i]));
    --indent_;
  }
  // Writes name, then item(writer, object) for every object of a list that is not empty.
  template <class T, class ItemWriter>
  void List(std::string_view name, const TZODAVEObjectList& list, ItemWriter item) {
    if (list.Count() == 0) return;
    Line(name);
    ++indent_;
    for (int32_t i = 0; i < list.Count(); ++i) {
      // Items are numbered from 1 although the list index starts at 0. Relative to the heading,
      // the number stands two blanks in and the item's own fields four, because the indent is
      // raised once for the list and once per item.
      Line("[" + std::to_string(i + 1) + "]");
      ++indent_;
      item(*this, ListItem<T>(list, i));
      --indent_;
    }
    --indent_;
  }
  // Writes name, then the block an item writer fills, two blanks deeper.
  template <class BlockWriter>
  void Block(std::string_view name, BlockWriter block) {
    // The heading is written even when the block adds no lines, so an object whose fields all hold
    // initial values is still visible as present.
    Line(name);
    ++indent_;
    block(*this);
    --indent_;
  }

 private:
  std::string text_;  // The lines so far.
  int indent_ = 0;    // Blank pairs before each line.
};

// Joins name their target by output order and alias, for example "2 c", instead of dumping the
// table again. Writing the whole table here would lead back into its own joins and could recurse
// without end. A join without a target gives "none".
std::string TableReference(const TZODAVESourceTable* table) {
  if (table == nullptr) return "none";
  return std::to_string(table->OutputOrder()) + " " + table->AliasName();
}

// The order of the calls in this and the other item writers is the order of the lines in the dump,
// so moving one changes the text for the same statement. The names are plain strings and do not
// follow a renamed member by themselves.
void WriteResultField(DumpWriter& w, const TZODAVEResultField& f) {
  w.Text("FieldName", f.FFieldName);
  w.Int("FieldNum", f.FFieldNum);
  w.Text("AliasName", f.FAliasName);
  w.Int("DataType", f.FDataType);
  w.Int("SubType", f.FSubType);
  w.Int("DataSize", f.FDataSize);
  w.Int("DataDecimals", f.FDataDecimals);
  w.Text("ResultName", f.FResultName);
  // Starts as true, so a line appears only when the flag has been cleared.
  w.Bool("AutoResultName", f.FAutoResultName, true);
  w.Int("ResultNum", f.FResultNum);
  w.Int("ResultDataType", f.FResultDataType);
  w.Int("ResultSubType", f.FResultSubType);
  w.Int("ResultDataSize", f.FResultDataSize);
  w.Int("ResultDataDecimals", f.FResultDataDecimals);
  w.Bool("IsExpression", f.FIsExpression);
  w.Name("CalculationType", EnumName(kCalculationNames, f.FCalculationType), "rcNone");
  w.Int("CountNum", f.FCountNum);
  w.Int("SumNum", f.FSumNum);
  w.Bool("CountAll", f.FCountAll);
  w.Text("ListSeparator", f.FListSeparator);
  w.Bool("IsHidden", f.FIsHidden);
  w.Bool("IsAggregateExpression", f.FIsAggregateExpression);
  w.Text("ExpressionLiteral", f.FExpressionLiteral);
  w.Tree("ExpressionTokens", f.FExpressionTokens);
  w.Text("ResultExpressionLiteral", f.FResultExpressionLiteral);
  w.Tree("ResultExpressionTokens", f.FResultExpressionTokens);
}

void WriteUpdateField(DumpWriter& w, const TZODAVEUpdateField& f) {
  w.Text("FieldName", f.FFieldName);
  w.Int("FieldNum", f.FFieldNum);
  w.Text("AliasName", f.FAliasName);
  w.Int("DataType", f.FDataType);
  w.Int("SubType", f.FSubType);
  w.Int("DataSize", f.FDataSize);
  w.Int("DataDecimals", f.FDataDecimals);
  w.Text("ExpressionLiteral", f.FExpressionLiteral);
  w.Tree("ExpressionTokens", f.FExpressionTokens);
}

void WriteUpdateValue(DumpWriter& w, const TZODAVEUpdateValue& v) {
  w.Text("ExpressionLiteral", v.FExpressionLiteral);
  w.Tree("ExpressionTokens", v.FExpressionTokens);
}

// A value and its Set flag are written independently. With FRequired false and FRequiredSet true
// the only line is RequiredSet=True, which separates a column explicitly given the initial value
// from one where nothing was said.
void WriteCreateField(DumpWriter& w, const TZODAVECreateField& f) {
  w.Text("FieldName", f.FFieldName);
  w.Text("NewFieldName", f.FNewFieldName);
  w.Int("FieldNum", f.FFieldNum);
  w.Int("DataType", f.FDataType);
  w.Int("SubType", f.FSubType);
  w.Int("Length", f.FLength);
  w.Int("Decimals", f.FDecimals);
  w.Text("Description", f.FDescription);
  w.Bool("DescriptionSet", f.FDescriptionSet);
  w.Bool("Required", f.FRequired);
  w.Bool("RequiredSet", f.FRequiredSet);
  w.Int("CharCase", f.FCharCase);
  w.Bool("CharCaseSet", f.FCharCaseSet);
  w.Int("Compression", f.FCompression);
  w.Bool("CompressionSet", f.FCompressionSet);
  w.Text("MinimumValue", f.FMinimumValue);
  w.Bool("MinimumValueSet", f.FMinimumValueSet);
  w.Text("MaximumValue", f.FMaximumValue);
  w.Bool("MaximumValueSet", f.FMaximumValueSet);
  w.Text("DefaultValue", f.FDefaultValue);
  w.Bool("DefaultValueSet", f.FDefaultValueSet);
  w.Bool("AddField", f.FAddField);
  w.Bool("RedefineField", f.FRedefineField);
  w.Bool("DropField", f.FDropField);
  w.Int("AtPos", f.FAtPos);
  w.Text("ExpressionLiteral", f.FExpressionLiteral);
  w.Tree("ExpressionTokens", f.FExpressionTokens);
  w.Text("NewExpressionLiteral", f.FNewExpressionLiteral);
  w.Tree("NewExpressionTokens", f.FNewExpressionTokens);
  w.Bool("OnlyIfExists", f.FOnlyIfExists);
  w.Bool("OnlyIfNotExists", f.FOnlyIfNotExists);
}

void WriteCreateIndexField(DumpWriter& w, const TZODAVECreateIndexField& f) {
  w.Text("FieldName", f.FFieldName);
  w.Bool("Descending", f.FDescending);
  w.Text("ExpressionLiteral", f.FExpressionLiteral);
  w.Tree("ExpressionTokens", f.FExpressionTokens);
}

// Serves both the CreateIndexes list and the single CreateTextIndex block, so a line added here
// appears in both places.
void WriteCreateIndex(DumpWriter& w, const TZODAVECreateIndex& index) {
  w.Text("IndexName", index.FIndexName);
  // A list inside an item: the same writer carries on at its current indent, and the index fields
  // land four blanks deeper than the index's own lines.
  w.List<TZODAVECreateIndexField>("FieldsList", index.FFieldsList, WriteCreateIndexField);
  w.Bool("Unique", index.FUnique);
  w.Bool("CaseInsensitive", index.FCaseInsensitive);
  w.Int("CompressionLevel", index.FCompressionLevel);
  w.Bool("NoKeyStats", index.FNoKeyStats);
  w.Bool("AddIndex", index.FAddIndex);
  w.Bool("RedefineIndex", index.FRedefineIndex);
  w.Bool("DropIndex", index.FDropIndex);
  w.Bool("TextIndex", index.FTextIndex);
  w.Int("Line", index.FLine);
  w.Int("Column", index.FColumn);
}

void WriteOrderByField(DumpWriter& w, const TZODAVEOrderByField& f) {
  w.Text("FieldName", f.FFieldName);
  w.Text("AliasName", f.FAliasName);
  w.Int("FieldNum", f.FFieldNum);
  w.Bool("Descending", f.FDescending);
  w.Text("ExpressionLiteral", f.FExpressionLiteral);
  w.Tree("ExpressionTokens", f.FExpressionTokens);
}

void WriteGroupByField(DumpWriter& w, const TZODAVEGroupByField& f) {
  w.Text("FieldName", f.FFieldName);
  w.Text("AliasName", f.FAliasName);
  w.Int("FieldNum", f.FFieldNum);
  w.Text("ExpressionLiteral", f.FExpressionLiteral);
  w.Tree("ExpressionTokens", f.FExpressionTokens);
}

void WriteJoinExpression(DumpWriter& w, const TZODAVEJoinExpression& j) {
  // Written through Field and not Name, so the join type appears even when it is jtNone, and every
  // join has at least its type and target lines.
  w.Field("JoinType", EnumName(kJoinTypeNames, j.FJoinType));
  w.Field("TargetTable", TableReference(j.FTargetTable));
  w.Tree("JoinTokens", j.FJoinTokens);
}

void WriteJoin(DumpWriter& w, const TZODAVEJoin& j) {
  w.Field("JoinType", EnumName(kJoinTypeNames, j.FJoinType));
  w.Field("TargetTable", TableReference(j.FTargetTable));
  w.Tree("JoinTokens", j.FJoinTokens);
}

// Also used for the extra tables. It reads the table through its accessors, not its members, so
// what is shown is whatever those return.
void WriteSourceTable(DumpWriter& w, const TZODAVESourceTable& t) {
  w.Int("JoinOrder", t.JoinOrder());
  w.Int("OutputOrder", t.OutputOrder());
  w.Text("DatabaseName", t.DatabaseName());
  w.Text("TableName", t.TableName());
  w.Text("AliasName", t.AliasName());
  w.Bool("Exclusive", t.Exclusive());
  // Joins are made by preparation; a parsed statement has none, so the list is only written when there are some.
  w.List<TZODAVEJoin>("Joins", t.Joins(), WriteJoin);
  // JoinScanTokens returns a bare pointer and not a tree holder, so Tree cannot take it; the null
  // test and the escaping are repeated by hand.
  if (t.JoinScanTokens() != nullptr) w.Field("JoinScanTokens", Escaped(ExpressionToSQLText(t.JoinScanTokens())));
  w.Int("Line", t.Line());
  w.Int("Column", t.Column());
}

}  // namespace

// The query manager's friend: reads its private fields for the dump.
struct TZODAVEQueryDumpAccess {
  // Has the same signature as the item writers, which lets WriteQuery pass itself to List for
  // nested queries. It must stay a member of this struct, because the private fields are reachable
  // only through the friendship.
  static void WriteQuery(DumpWriter& w, const TZODAVEQueryManager& q);
};

// Each call starts with a fresh writer at indent zero. The result ends with a line break, since
// every line is closed with one.
std::string DumpQueryManager(const TZODAVEQueryManager& query) {
  DumpWriter writer;
  TZODAVEQueryDumpAccess::WriteQuery(writer, query);
  return std::move(writer).Text();
}

void TZODAVEQueryDumpAccess::WriteQuery(DumpWriter& w, const TZODAVEQueryManager& q) {
  // Written unconditionally, so a query with nothing but initial values still gives one line, and
  // every nested query starts with its type.
  w.Field("QueryType", StatementTypeText(q.FQueryType));
  w.Name("SubSelectType", EnumName(kSubSelectTypeNames, q.FSubSelectType), "stNone");
  w.Name("MergeType", EnumName(kMergeTypeNames, q.FMergeType), "mtNone");
  w.Bool("UsingParentheses", q.FUsingParentheses);
  w.Bool("IdentityOnly", q.FIdentityOnly);
  w.Bool("DistinctResult", q.FDistinctResult);
  w.List<TZODAVEResultField>("ResultFields", q.FResultFields, WriteResultField);
  w.Bool("SelectAllColumns", q.FSelectAllColumns);
  w.Bool("HasExpressions", q.FHasExpressions);
  w.Bool("HasAggregateCalcs", q.FHasAggregateCalcs);
  w.Bool("WantLiveResult", q.FWantLiveResult, true);
  // The initial value is -1, so a limit of 0 rows is written as MaxNumOfRows=0, while an unset
  // limit leaves no line. TopRows, RangeStart, RangeEnd and LastAutoInc work the same way.
  w.Int("MaxNumOfRows", q.FMaxNumOfRows, -1);
  w.Text("ResultTableName", q.FResultTableName);
  w.List<TZODAVESourceTable>("SourceTables", q.FSourceTables, WriteSourceTable);
  w.List<TZODAVESourceTable>("ExtraTables", q.FExtraTables, WriteSourceTable);
  w.List<TZODAVEJoinExpression>("JoinExpressions", q.FJoinExpressions, WriteJoinExpression);
  w.Bool("JoinedResult", q.FJoinedResult);
  w.Bool("HasWhereExpression", q.FHasWhereExpression);
  w.Tree("WhereExpressionTokens", q.FWhereExpressionTokens);
  w.Bool("GroupedResult", q.FGroupedResult);
  w.List<TZODAVEGroupByField>("GroupByFields", q.FGroupByFields, WriteGroupByField);
  w.Bool("HasHavingExpression", q.FHasHavingExpression);
  w.Bool("HavingResult", q.FHavingResult);
  w.Tree("HavingExpressionTokens", q.FHavingExpressionTokens);
  w.Bool("OrderedResult", q.FOrderedResult);
  w.Bool("AutoOrderedResult", q.FAutoOrderedResult);
  w.List<TZODAVEOrderByField>("OrderByFields", q.FOrderByFields, WriteOrderByField);
  w.Bool("OrderByCaseInsensitive", q.FOrderByCaseInsensitive);
  // Recursion goes as deep as the queries are nested and ends at a query whose two query lists are
  // empty. Each level adds four blanks, two for the list and two for the item.
  w.List<TZODAVEQueryManager>("MergeQueries", q.FMergeQueries, WriteQuery);
  w.List<TZODAVEQueryManager>("SubQueries", q.FSubQueries, WriteQuery);
  w.Int("TopRows", q.FTopRows, -1);
  w.Int("RangeStart", q.FRangeStart, -1);
  w.Int("RangeEnd", q.FRangeEnd, -1);
  w.Int("LocaleID", q.FLocaleID);
  w.Bool("LocaleIDSet", q.FLocaleIDSet);
  w.Bool("Encrypted", q.FEncrypted);
  w.Text("EncryptionPassword", q.FEncryptionPassword);
  w.Bool("EncryptedSet", q.FEncryptedSet);
  w.Bool("NoJoinOptimizations", q.FNoJoinOptimizations);
  w.Bool("JoinOptimizeCosts", q.FJoinOptimizeCosts);
  w.Bool("NoWhereJoins", q.FNoWhereJoins);
  w.List<TZODAVEUpdateField>("UpdateFields", q.FUpdateFields, WriteUpdateField);
  w.List<TZODAVEUpdateValue>("UpdateValues", q.FUpdateValues, WriteUpdateValue);
  w.Int("CommitInterval", q.FCommitInterval);
  w.Bool("CommitIntervalSet", q.FCommitIntervalSet);
  w.Bool("CommitFlush", q.FCommitFlush);
  w.Text("StatementText", q.FStatementText);

  w.Text("NewResultTableName", q.FNewResultTableName);
  w.Text("ResultIndexName", q.FResultIndexName);
  w.Bool("ResultExclusive", q.FResultExclusive);
  w.Text("ResultFile", q.FResultFile);
  // Views the single character in place, with an explicit length because no terminating zero
  // follows it. A comma is left out as the initial value; a tab gives Delimiter=\x09.
  w.Text("Delimiter", std::string_view(&q.FDelimiter, 1), ",");
  w.Bool("Headers", q.FHeaders);
  w.Strings("Fields", q.FFields.get());
  // The initial values spelled out here and below must match those the query manager starts with.
  // If one changes there alone, every untouched statement begins to show the field.
  w.Text("DateFormat", q.FDateFormat, "yyyy-mm-dd");
  w.Text("TimeFormat", q.FTimeFormat, "hh:mm:ss.zzz ampm");
  w.Text("DecSeparator", std::string_view(&q.FDecSeparator, 1), ".");
  w.Bool("ForceIndexRebuild", q.FForceIndexRebuild);
  w.Bool("OnlyIfExists", q.FOnlyIfExists);
  w.Bool("OnlyIfNotExists", q.FOnlyIfNotExists);
  w.Bool("UniqueIndex", q.FUniqueIndex);
  w.Bool("NoCaseIndex", q.FNoCaseIndex);
  w.List<TZODAVECreateField>("CreateFields", q.FCreateFields, WriteCreateField);
  w.List<TZODAVECreateIndex>("CreateIndexes", q.FCreateIndexes, WriteCreateIndex);
  // The text index is optional, so it is tested before it is dereferenced. Being a single object
  // it uses Block, and its lines follow the heading directly without a [1] level.
  if (q.FCreateTextIndex) {
    w.Block("CreateTextIndex", [&](DumpWriter& inner) { WriteCreateIndex(inner, *q.FCreateTextIndex); });
  }
  w.Strings("StopWords", q.FStopWords.get());
  w.Bool("StopWordsSet", q.FStopWordsSet);
  // A default-constructed set stands for the initial value. A set that was given but equals it
  // leaves no line here, and only SpaceCharsSet shows that it was given.
  if (q.FSpaceChars != TZODAVECharSet{}) w.Field("SpaceChars", CharSetText(q.FSpaceChars));
  w.Bool("SpaceCharsSet", q.FSpaceCharsSet);
  if (q.FIncludeChars != TZODAVECharSet{}) w.Field("IncludeChars", CharSetText(q.FIncludeChars));
  w.Bool("IncludeCharsSet", q.FIncludeCharsSet);
  w.Text("Description", q.FDescription);
  w.Bool("DescriptionSet", q.FDescriptionSet);
  // An explicit 4096 leaves no IndexPageSize line; IndexPageSizeSet then carries the difference.
  // The block size and version fields follow the same pattern.
  w.Int("IndexPageSize", q.FIndexPageSize, 4096);
  w.Bool("IndexPageSizeSet", q.FIndexPageSizeSet);
  w.Int("BlobBlockSize", q.FBlobBlockSize, 512);
  w.Bool("BlobBlockSizeSet", q.FBlobBlockSizeSet);
  w.Int("UserMajorVersion", q.FUserMajorVersion, 1);
  w.Bool("UserMajorVersionSet", q.FUserMajorVersionSet);
  w.Int("UserMinorVersion", q.FUserMinorVersion);
  w.Bool("UserMinorVersionSet", q.FUserMinorVersionSet);
  w.Int("LastAutoInc", q.FLastAutoInc, -1);
  w.Bool("StructureAltered", q.FStructureAltered);
  w.Bool("NoBackups", q.FNoBackups);
  w.Strings("TransactionTables", q.FTransactionTables.get());

  w.Bool("IsLiveResult", q.FIsLiveResult);
  w.Bool("InPlaceResult", q.FInPlaceResult);
  // These are the two trees that ExecuteUpdate and ExecuteDelete evaluate on a row; both must hold
  // before the row is changed. An absent tree leaves no line.
  w.Tree("ScanExpressionTokens", q.FScanExpressionTokens);
  w.Tree("TempScanExpressionTokens", q.FTempScanExpressionTokens);
}

}  // namespace orvelle::db
