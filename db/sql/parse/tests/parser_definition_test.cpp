// The parser of the definition, maintenance, transfer and transaction statements: what every statement kind and
// option fills in (through the query dump), the column types, names and texts cut at a character boundary,
// statements refused with their exact message and position (also with the caller's offsets), integers that do not
// fit their field, checked constant texts, and the application's own table creation scripts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/lib/base/engine_error.h"
#include "db/lib/expr/expr_tree.h"
#include "db/sql/statement/query_dump.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/statement/statement_objects.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db {
namespace {

// One statement handle on the in-memory database of a test engine.
struct ParserRig {
  // Declared before the statement, because members are initialised in that order and the handle is
  // created on this engine's database.
  sql_testing::StatementRig engine;
  // A reference to a handle that Create returns. A test uses it for all its rows, so each prepare
  // also has to clear what the previous text left behind.
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(*engine.database);

  // The parsed statement's query manager. REQUIRES: a prepare succeeded.
  const TZODAVEQueryManager& Query() const { return *statement.QueryManager(); }
};

// The engine error a prepare raises, if any.
std::optional<EZODAVEEngineError> PrepareError(TZODAVEStatementManager& statement, std::string_view text,
                                               int32_t line_offset = 1, int32_t column_offset = 1) {
  // Turns a raised engine error into a value, so a test can compare its code, message and
  // position; an empty result means the text was accepted. With both offsets at 1 the reported
  // position is the one in the text itself, counted from 1.
  return sql_testing::ErrorOf([&] { statement.ParseStatement(text, line_offset, column_offset); });
}

// Both views point at string literals, which live as long as the program, so the rows copy no
// text.
struct AcceptedCase {
  // Written as a raw string, so the backslash in db\t reaches the parser as it stands and quotes
  // need no escape.
  std::string_view sql;
  // Compared as a whole. Values left at their default have no line in it, so a row also shows what
  // the statement does not set: CHARCASE NOCHANGE leaves CharCaseSet without a CharCase line, and
  // NULLABLE leaves RequiredSet without Required. A new line in the dump's format therefore
  // touches many rows.
  std::string_view dump;  // DumpQueryManager of the parsed statement.
};

// Every statement kind of the definition, maintenance, transfer and transaction statements with each of its options
// (and the edge cases the grammar makes: INDEX PAGE SIZE inside the parentheses, keywords as bracketed or quoted
// names, an empty text index list, REDEFINE with and without a new name, ALTER TABLE with table options only).
TEST(DefinitionParser, AcceptedStatementsAndTheirDumps) {
  // The index positions follow a rule that is easy to miss. Inside CREATE TABLE they give the
  // first word of the clause: column 56 is PRIMARY, column 51 is CONSTRAINT. For CREATE INDEX they
  // give the token after the keywords the dispatch consumed: idx at column 14 for "CREATE INDEX
  // idx", but the word INDEX at column 15 for "CREATE UNIQUE INDEX". A column's UNIQUE makes an
  // index named after the column, while a primary key shows no name, even with CONSTRAINT pk.
  const std::vector<AcceptedCase> cases = {
      {R"sql(CREATE TABLE t (a INTEGER))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
StatementText=CREATE TABLE t (a INTEGER)
CreateFields
  [1]
    FieldName=a
    DataType=6
    ExpressionLiteral=a
    ExpressionTokens=a
)dump"},
      {R"sql(CREATE TABLE IF NOT EXISTS db\t (a INTEGER);)sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=db/t
StatementText=CREATE TABLE IF NOT EXISTS db\t (a INTEGER);
OnlyIfNotExists=True
CreateFields
  [1]
    FieldName=a
    DataType=6
    ExpressionLiteral=a
    ExpressionTokens=a
)dump"},
      {R"sql(CREATE TABLE t (a VARCHAR(10) DESCRIPTION 'd' NOT NULL PRIMARY KEY DEFAULT 'x' MIN 'a' MAX 'z' CHARCASE UPPER COMPRESS 3))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
StatementText=CREATE TABLE t (a VARCHAR(10) DESCRIPTION 'd' NOT NULL PRIMARY KEY DEFAULT 'x' MIN 'a' MAX 'z' CHARCASE UPPER COMPRESS 3)
CreateFields
  [1]
    FieldName=a
    DataType=1
    Length=10
    Description=d
    DescriptionSet=True
    Required=True
    RequiredSet=True
    CharCase=2
    CharCaseSet=True
    Compression=3
    CompressionSet=True
    MinimumValue=a
    MinimumValueSet=True
    MaximumValue=z
    MaximumValueSet=True
    DefaultValue=x
    DefaultValueSet=True
    ExpressionLiteral=a
    ExpressionTokens=a
CreateIndexes
  [1]
    FieldsList
      [1]
        FieldName=a
        ExpressionLiteral=a
        ExpressionTokens=a
    Line=1
    Column=56
)dump"},
      {R"sql(CREATE TABLE t (a INTEGER NULLABLE UNIQUE DEFAULT -5 MINIMUM +1.5 MAXIMUM CURRENT_DATE, b VARCHAR(5) CHARCASE LOWER, c VARCHAR(5) DEFAULT - 'x' CHARCASE NOCHANGE))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
StatementText=CREATE TABLE t (a INTEGER NULLABLE UNIQUE DEFAULT -5 MINIMUM +1.5 MAXIMUM CURRENT_DATE, b VARCHAR(5) CHARCASE LOWER, c VARCHAR(5) DEFAULT - 'x' CHARCASE NOCHANGE)
CreateFields
  [1]
    FieldName=a
    DataType=6
    RequiredSet=True
    MinimumValue=+1.5
    MinimumValueSet=True
    MaximumValue=CURRENT_DATE
    MaximumValueSet=True
    DefaultValue=-5
    DefaultValueSet=True
    ExpressionLiteral=a
    ExpressionTokens=a
  [2]
    FieldName=b
    DataType=1
    Length=5
    CharCase=1
    CharCaseSet=True
    ExpressionLiteral=b
    ExpressionTokens=b
  [3]
    FieldName=c
    DataType=1
    Length=5
    CharCaseSet=True
    DefaultValue=-x
    DefaultValueSet=True
    ExpressionLiteral=c
    ExpressionTokens=c
CreateIndexes
  [1]
    IndexName=a
    FieldsList
      [1]
        FieldName=a
        ExpressionLiteral=a
        ExpressionTokens=a
    Unique=True
    Line=1
    Column=36
)dump"},
      {R"sql(CREATE TABLE t (a INTEGER, b INTEGER PRIMARY KEY, CONSTRAINT pk NOCASE PRIMARY KEY (a DESC, b ASCENDING) COMPRESS DUPBYTE NOKEYSTATS))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
StatementText=CREATE TABLE t (a INTEGER, b INTEGER PRIMARY KEY, CONSTRAINT pk NOCASE PRIMARY KEY (a DESC, b ASCENDING) COMPRESS DUPBYTE NOKEYSTATS)
CreateFields
  [1]
    FieldName=a
    DataType=6
    ExpressionLiteral=a
    ExpressionTokens=a
  [2]
    FieldName=b
    DataType=6
    ExpressionLiteral=b
    ExpressionTokens=b
CreateIndexes
  [1]
    FieldsList
      [1]
        FieldName=b
        ExpressionLiteral=b
        ExpressionTokens=b
    Line=1
    Column=38
  [2]
    FieldsList
      [1]
        FieldName=a
        Descending=True
        ExpressionLiteral=a
        ExpressionTokens=a
      [2]
        FieldName=b
        ExpressionLiteral=b
        ExpressionTokens=b
    CaseInsensitive=True
    CompressionLevel=1
    NoKeyStats=True
    Line=1
    Column=51
)dump"},
      {R"sql(CREATE TABLE t (a VARCHAR(20), b MEMO TEXT INDEX (a, b) STOP WORDS 'the a  an' SPACE CHARS ' -' + '/' INCLUDE CHARS 'äx' DESCRIPTION 'Shop' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1031 ENCRYPTED WITH 'secret' USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 100))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
LocaleID=1031
LocaleIDSet=True
Encrypted=True
EncryptionPassword=secret
EncryptedSet=True
StatementText=CREATE TABLE t (a VARCHAR(20), b MEMO TEXT INDEX (a, b) STOP WORDS 'the a  an' SPACE CHARS ' -' + '/' INCLUDE CHARS 'äx' DESCRIPTION 'Shop' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1031 ENCRYPTED WITH 'secret' USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 100)
CreateFields
  [1]
    FieldName=a
    DataType=1
    Length=20
    ExpressionLiteral=a
    ExpressionTokens=a
  [2]
    FieldName=b
    DataType=3
    SubType=22
    ExpressionLiteral=b
    ExpressionTokens=b
CreateTextIndex
  FieldsList
    [1]
      FieldName=a
      ExpressionLiteral=a
      ExpressionTokens=a
    [2]
      FieldName=b
      ExpressionLiteral=b
      ExpressionTokens=b
  TextIndex=True
  Line=1
  Column=39
StopWords
  the
  a
  
  an
StopWordsSet=True
SpaceChars= -/
SpaceCharsSet=True
IncludeChars=x\xA4\xC3
IncludeCharsSet=True
Description=Shop
DescriptionSet=True
IndexPageSize=8192
IndexPageSizeSet=True
BlobBlockSize=1024
BlobBlockSizeSet=True
UserMajorVersion=3
UserMajorVersionSet=True
UserMinorVersion=2
UserMinorVersionSet=True
LastAutoInc=100
StructureAltered=True
)dump"},
      // The text index texts are computed while parsing.
      {R"sql(CREATE TABLE t (a MEMO TEXT INDEX (a) STOP WORDS LOWER('THE') + ' ' + REPEAT('a', 3) INCLUDE CHARS #95 + '-'))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
StatementText=CREATE TABLE t (a MEMO TEXT INDEX (a) STOP WORDS LOWER('THE') + ' ' + REPEAT('a', 3) INCLUDE CHARS #95 + '-')
CreateFields
  [1]
    FieldName=a
    DataType=3
    SubType=22
    ExpressionLiteral=a
    ExpressionTokens=a
CreateTextIndex
  FieldsList
    [1]
      FieldName=a
      ExpressionLiteral=a
      ExpressionTokens=a
  TextIndex=True
  Line=1
  Column=24
StopWords
  the
  aaa
StopWordsSet=True
IncludeChars=-_
IncludeCharsSet=True
)dump"},
      {R"sql(CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
StatementText=CREATE TABLE t (a INTEGER INDEX PAGE SIZE 8192)
CreateFields
  [1]
    FieldName=a
    DataType=6
    ExpressionLiteral=a
    ExpressionTokens=a
IndexPageSize=8192
IndexPageSizeSet=True
)dump"},
      {R"sql(CREATE TABLE t (a INTEGER TEXT INDEX ()))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
StatementText=CREATE TABLE t (a INTEGER TEXT INDEX ())
CreateFields
  [1]
    FieldName=a
    DataType=6
    ExpressionLiteral=a
    ExpressionTokens=a
CreateTextIndex
  TextIndex=True
  Line=1
  Column=27
)dump"},
      {R"sql(CREATE TABLE t ([SELECT] INTEGER, "WHERE" VARCHAR(5), [INDEX] DATE ENCRYPTED WITH ''))sql",
       R"dump(QueryType=CREATE TABLE
ResultTableName=t
EncryptedSet=True
StatementText=CREATE TABLE t ([SELECT] INTEGER, "WHERE" VARCHAR(5), [INDEX] DATE ENCRYPTED WITH '')
CreateFields
  [1]
    FieldName=SELECT
    DataType=6
    ExpressionLiteral=[SELECT]
    ExpressionTokens=[SELECT]
  [2]
    FieldName=WHERE
    DataType=1
    Length=5
    ExpressionLiteral="WHERE"
    ExpressionTokens="WHERE"
  [3]
    FieldName=INDEX
    DataType=2
    ExpressionLiteral=[INDEX]
    ExpressionTokens=[INDEX]
)dump"},
      {R"sql(CREATE INDEX idx ON t (a DESC) COMPRESS FULL NOKEYSTATS)sql",
       R"dump(QueryType=CREATE INDEX
ResultTableName=t
StatementText=CREATE INDEX idx ON t (a DESC) COMPRESS FULL NOKEYSTATS
CreateIndexes
  [1]
    IndexName=idx
    FieldsList
      [1]
        FieldName=a
        Descending=True
        ExpressionLiteral=a
        ExpressionTokens=a
    CompressionLevel=3
    NoKeyStats=True
    Line=1
    Column=14
)dump"},
      {R"sql(CREATE UNIQUE INDEX IF NOT EXISTS idx ON t (a, b) COMPRESS TRAILBYTE)sql",
       R"dump(QueryType=CREATE INDEX
ResultTableName=t
StatementText=CREATE UNIQUE INDEX IF NOT EXISTS idx ON t (a, b) COMPRESS TRAILBYTE
OnlyIfNotExists=True
UniqueIndex=True
CreateIndexes
  [1]
    IndexName=idx
    FieldsList
      [1]
        FieldName=a
        ExpressionLiteral=a
        ExpressionTokens=a
      [2]
        FieldName=b
        ExpressionLiteral=b
        ExpressionTokens=b
    Unique=True
    CompressionLevel=2
    Line=1
    Column=15
)dump"},
      {R"sql(CREATE NOCASE INDEX idx ON t (a) COMPRESS NONE)sql",
       R"dump(QueryType=CREATE INDEX
ResultTableName=t
StatementText=CREATE NOCASE INDEX idx ON t (a) COMPRESS NONE
NoCaseIndex=True
CreateIndexes
  [1]
    IndexName=idx
    FieldsList
      [1]
        FieldName=a
        ExpressionLiteral=a
        ExpressionTokens=a
    CaseInsensitive=True
    Line=1
    Column=15
)dump"},
      {R"sql(CREATE UNIQUE NOCASE INDEX idx ON t (a ASC, b DESCENDING))sql",
       R"dump(QueryType=CREATE INDEX
ResultTableName=t
StatementText=CREATE UNIQUE NOCASE INDEX idx ON t (a ASC, b DESCENDING)
UniqueIndex=True
NoCaseIndex=True
CreateIndexes
  [1]
    IndexName=idx
    FieldsList
      [1]
        FieldName=a
        ExpressionLiteral=a
        ExpressionTokens=a
      [2]
        FieldName=b
        Descending=True
        ExpressionLiteral=b
        ExpressionTokens=b
    Unique=True
    CaseInsensitive=True
    Line=1
    Column=15
)dump"},
      {R"sql(ALTER TABLE t ADD c INTEGER AT 1)sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE t ADD c INTEGER AT 1
CreateFields
  [1]
    FieldName=c
    DataType=6
    AddField=True
    AtPos=1
    ExpressionLiteral=c
    ExpressionTokens=c
)dump"},
      {R"sql(ALTER TABLE t ADD COLUMN IF NOT EXISTS c INTEGER AT 0 NOT NULL DEFAULT 0)sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE t ADD COLUMN IF NOT EXISTS c INTEGER AT 0 NOT NULL DEFAULT 0
CreateFields
  [1]
    FieldName=c
    DataType=6
    Required=True
    RequiredSet=True
    DefaultValue=0
    DefaultValueSet=True
    AddField=True
    ExpressionLiteral=c
    ExpressionTokens=c
    OnlyIfNotExists=True
)dump"},
      {R"sql(ALTER TABLE t REDEFINE c d VARCHAR(20))sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE t REDEFINE c d VARCHAR(20)
CreateFields
  [1]
    FieldName=c
    NewFieldName=d
    DataType=1
    Length=20
    RedefineField=True
    ExpressionLiteral=c
    ExpressionTokens=c
    NewExpressionLiteral=d
    NewExpressionTokens=d
)dump"},
      {R"sql(ALTER TABLE t REDEFINE c VARCHAR(20))sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE t REDEFINE c VARCHAR(20)
CreateFields
  [1]
    FieldName=c
    DataType=1
    Length=20
    RedefineField=True
    ExpressionLiteral=c
    ExpressionTokens=c
)dump"},
      {R"sql(ALTER TABLE t REDEFINE COLUMN IF EXISTS c d AT 2 DESCRIPTION 'x')sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE t REDEFINE COLUMN IF EXISTS c d AT 2 DESCRIPTION 'x'
CreateFields
  [1]
    FieldName=c
    NewFieldName=d
    Description=x
    DescriptionSet=True
    RedefineField=True
    AtPos=2
    ExpressionLiteral=c
    ExpressionTokens=c
    NewExpressionLiteral=d
    NewExpressionTokens=d
    OnlyIfExists=True
)dump"},
      {R"sql(ALTER TABLE t DROP c, DROP COLUMN IF EXISTS d, DROP e INTEGER)sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE t DROP c, DROP COLUMN IF EXISTS d, DROP e INTEGER
CreateFields
  [1]
    FieldName=c
    DropField=True
    ExpressionLiteral=c
    ExpressionTokens=c
  [2]
    FieldName=d
    DropField=True
    ExpressionLiteral=d
    ExpressionTokens=d
    OnlyIfExists=True
  [3]
    FieldName=e
    DataType=6
    DropField=True
    ExpressionLiteral=e
    ExpressionTokens=e
)dump"},
      {R"sql(ALTER TABLE t ADD PRIMARY KEY (a), REDEFINE UNIQUE PRIMARY KEY (b), DROP CONSTRAINT pk PRIMARY KEY)sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE t ADD PRIMARY KEY (a), REDEFINE UNIQUE PRIMARY KEY (b), DROP CONSTRAINT pk PRIMARY KEY
CreateIndexes
  [1]
    FieldsList
      [1]
        FieldName=a
        ExpressionLiteral=a
        ExpressionTokens=a
    AddIndex=True
    Line=1
    Column=19
  [2]
    FieldsList
      [1]
        FieldName=b
        ExpressionLiteral=b
        ExpressionTokens=b
    Unique=True
    RedefineIndex=True
    Line=1
    Column=45
  [3]
    DropIndex=True
    Line=1
    Column=74
)dump"},
      {R"sql(ALTER TABLE t DESCRIPTION 'x')sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE t DESCRIPTION 'x'
Description=x
DescriptionSet=True
)dump"},
      {R"sql(ALTER TABLE IF EXISTS t ADD a INTEGER, DROP b, DESCRIPTION 'x' NOBACKUP)sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
StatementText=ALTER TABLE IF EXISTS t ADD a INTEGER, DROP b, DESCRIPTION 'x' NOBACKUP
OnlyIfExists=True
CreateFields
  [1]
    FieldName=a
    DataType=6
    AddField=True
    ExpressionLiteral=a
    ExpressionTokens=a
  [2]
    FieldName=b
    DropField=True
    ExpressionLiteral=b
    ExpressionTokens=b
Description=x
DescriptionSet=True
NoBackups=True
)dump"},
      {R"sql(ALTER TABLE t LOCALE [ANSI Standard] ENCRYPTED WITH 'k' USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 7)sql",
       R"dump(QueryType=ALTER TABLE
ResultTableName=t
LocaleIDSet=True
Encrypted=True
EncryptionPassword=k
EncryptedSet=True
StatementText=ALTER TABLE t LOCALE [ANSI Standard] ENCRYPTED WITH 'k' USER MINOR VERSION 2 USER MAJOR VERSION 3 LAST AUTOINC 7
UserMajorVersion=3
UserMajorVersionSet=True
UserMinorVersion=2
UserMinorVersionSet=True
LastAutoInc=7
StructureAltered=True
)dump"},
      {R"sql(DROP TABLE IF EXISTS db\t;)sql",
       R"dump(QueryType=DROP TABLE
ResultTableName=db/t
StatementText=DROP TABLE IF EXISTS db\t;
OnlyIfExists=True
)dump"},
      {R"sql(EMPTY TABLE t)sql",
       R"dump(QueryType=EMPTY TABLE
ResultTableName=t
StatementText=EMPTY TABLE t
)dump"},
      {R"sql(VERIFY TABLE IF EXISTS t)sql",
       R"dump(QueryType=VERIFY TABLE
ResultTableName=t
StatementText=VERIFY TABLE IF EXISTS t
OnlyIfExists=True
)dump"},
      {R"sql(UPGRADE TABLE t)sql",
       R"dump(QueryType=UPGRADE TABLE
ResultTableName=t
StatementText=UPGRADE TABLE t
)dump"},
      {R"sql(REPAIR TABLE IF EXISTS t FORCEINDEXREBUILD)sql",
       R"dump(QueryType=REPAIR TABLE
ResultTableName=t
StatementText=REPAIR TABLE IF EXISTS t FORCEINDEXREBUILD
ForceIndexRebuild=True
OnlyIfExists=True
)dump"},
      {R"sql(OPTIMIZE TABLE t ON idx NOBACKUP)sql",
       R"dump(QueryType=OPTIMIZE TABLE
ResultTableName=t
StatementText=OPTIMIZE TABLE t ON idx NOBACKUP
ResultIndexName=idx
NoBackups=True
)dump"},
      {R"sql(OPTIMIZE TABLE t)sql",
       R"dump(QueryType=OPTIMIZE TABLE
ResultTableName=t
StatementText=OPTIMIZE TABLE t
)dump"},
      {R"sql(RENAME TABLE IF EXISTS t TO u)sql",
       R"dump(QueryType=RENAME TABLE
ResultTableName=t
StatementText=RENAME TABLE IF EXISTS t TO u
NewResultTableName=u
OnlyIfExists=True
)dump"},
      {R"sql(DROP INDEX IF EXISTS t.idx)sql",
       R"dump(QueryType=DROP INDEX
ResultTableName=t
StatementText=DROP INDEX IF EXISTS t.idx
ResultIndexName=idx
OnlyIfExists=True
)dump"},
      {R"sql(DROP INDEX t)sql",
       R"dump(QueryType=DROP INDEX
ResultTableName=t
StatementText=DROP INDEX t
)dump"},
      {R"sql(EXPORT TABLE t TO x)sql",
       R"dump(QueryType=EXPORT TABLE
ResultTableName=t
StatementText=EXPORT TABLE t TO x
ResultFile=x
)dump"},
      {R"sql(EXPORT TABLE IF EXISTS t EXCLUSIVE TO "/tmp/out.csv" DELIMITER ';' WITH HEADERS COLUMNS (a, [b c], "d") DATE 'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ',')sql",
       R"dump(QueryType=EXPORT TABLE
ResultTableName=t
StatementText=EXPORT TABLE IF EXISTS t EXCLUSIVE TO "/tmp/out.csv" DELIMITER ';' WITH HEADERS COLUMNS (a, [b c], "d") DATE 'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ','
ResultExclusive=True
ResultFile=/tmp/out.csv
Delimiter=;
Headers=True
Fields
  a
  b c
  d
DateFormat=dd.mm.yyyy
TimeFormat=hh:mm
DecSeparator=,
OnlyIfExists=True
)dump"},
      {R"sql(IMPORT TABLE t FROM [c:\data\in.txt] DELIMITER #9 WITH HEADERS)sql",
       R"dump(QueryType=IMPORT TABLE
ResultTableName=t
StatementText=IMPORT TABLE t FROM [c:\data\in.txt] DELIMITER #9 WITH HEADERS
ResultFile=c:/data/in.txt
Delimiter=\x09
Headers=True
)dump"},
      {R"sql(IMPORT TABLE IF EXISTS t EXCLUSIVE FROM x COLUMNS (a) DATE 'yyyy' TIME 'hh' DECIMAL '.')sql",
       R"dump(QueryType=IMPORT TABLE
ResultTableName=t
StatementText=IMPORT TABLE IF EXISTS t EXCLUSIVE FROM x COLUMNS (a) DATE 'yyyy' TIME 'hh' DECIMAL '.'
ResultExclusive=True
ResultFile=x
Fields
  a
DateFormat=yyyy
TimeFormat=hh
OnlyIfExists=True
)dump"},
      {R"sql(START TRANSACTION)sql",
       R"dump(QueryType=START TRANSACTION
StatementText=START TRANSACTION
)dump"},
      {R"sql(START TRANSACTION WITH a, db\b)sql",
       R"dump(QueryType=START TRANSACTION
StatementText=START TRANSACTION WITH a, db\b
TransactionTables
  a
  db/b
)dump"},
      {R"sql(ROLLBACK)sql",
       R"dump(QueryType=ROLLBACK
StatementText=ROLLBACK
)dump"},
      {R"sql(ROLLBACK WORK;)sql",
       R"dump(QueryType=ROLLBACK
StatementText=ROLLBACK WORK;
)dump"},
      {R"sql(COMMIT)sql",
       R"dump(QueryType=COMMIT
StatementText=COMMIT
)dump"},
      {R"sql(COMMIT WORK FLUSH;)sql",
       R"dump(QueryType=COMMIT
CommitFlush=True
StatementText=COMMIT WORK FLUSH;
)dump"},
  };
  // One handle serves all rows, so their order matters a little: the CREATE NOCASE INDEX row comes
  // after a CREATE UNIQUE INDEX row, and its dump would show UniqueIndex=True if the flag survived
  // from one prepare to the next.
  ParserRig rig;
  // Some values change between text and dump. The characters of SPACE CHARS and INCLUDE CHARS come
  // out in byte order: #95 + '-' gives "-_", and the three bytes of 'äx' (C3 A4 78) give x, A4,
  // C3. STOP WORDS are split at each single space, so the two spaces in 'the a  an' leave an empty
  // word between "a" and "an".
  for (const AcceptedCase& row : cases) {
    // Adds the statement to each failure message in this pass of the loop; without it a failed row
    // could not be told from the others.
    SCOPED_TRACE(row.sql);
    // Default, minimum and maximum are kept as text with their sign and are not evaluated: "+1.5"
    // keeps its plus, "- 'x'" becomes "-x" and CURRENT_DATE stays a word. The text index options
    // are different: LOWER('THE') is already "the" in the dump.
    const auto error = PrepareError(rig.statement, row.sql);
    // Has to be an ASSERT: Query() may be used only after a successful prepare. It ends the whole
    // test, so the rows after a refused one are not tried. The message is read from the error on
    // failure only, when there is one.
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    // StatementText in the dump is the source from its first keyword to the end, with a closing
    // ";" if there is one. Names are shown without brackets or quotes in FieldName, while
    // ExpressionLiteral keeps them: [SELECT] gives SELECT in the first and [SELECT] in the second.
    EXPECT_EQ(DumpQueryManager(rig.Query()), row.dump);
  }
}

// Each column type gives the item its engine data type and sub-type, its length (a string's size without the
// terminator, the size of BYTES and VARBYTES) and a DECIMAL's scale.
TEST(DefinitionParser, ColumnTypesGiveTypeLengthAndScale) {
  // The zero defaults are expectations too: a row that gives two values, such as SMALLINT, also
  // demands sub-type, length and scale 0.
  struct Case {
    // The type as written after the column name, with its arguments. One row is in lower case,
    // which shows that type words are matched without regard to case.
    std::string_view type;
    uint8_t data_type;
    uint8_t sub_type = 0;
    uint16_t length = 0;
    uint8_t decimals = 0;
  };
  // The values in a row are data type, sub-type, length and scale. DECIMAL(10,2) expects scale 2
  // and length 0, so the precision 10 is read but not kept here, and FLOAT(10,2) keeps neither
  // number. GUID has length 38 without an argument. INTEGER IDENTITY and AUTOINC expect the same
  // pair, 6 and 29. CHAR(512), BINARY(512) and WIDECHAR(256) are the longest accepted; the
  // rejected statements below try 513 and 257.
  const std::vector<Case> cases = {
      {"SMALLINT", 5},           {"WORD", 12},
      {"INTEGER", 6},            {"INT", 6},
      {"INTEGER IDENTITY", 6, 29}, {"INT IDENTITY", 6, 29},
      {"LARGEINT", 18},          {"AUTOINC", 6, 29},
      {"DECIMAL(10,2)", 8, 0, 0, 2}, {"NUMERIC(5,4)", 8, 0, 0, 4},
      {"DECIMAL", 8},            {"FLOAT", 7},
      {"FLOAT(10,2)", 7},        {"FLOAT(7)", 7},
      {"MONEY", 7, 21},          {"CHARACTER(5)", 1, 31, 5},
      {"CHAR(512)", 1, 31, 512}, {"VARCHAR(1)", 1, 0, 1},
      {"WIDECHAR(256)", 1, 32, 256}, {"GUID", 1, 50, 38},
      {"BYTES(4)", 9, 0, 4},     {"BINARY(512)", 9, 0, 512},
      {"VARBYTES(16)", 15, 0, 16}, {"VARBINARY(2)", 15, 0, 2},
      {"DATE", 2},               {"TIME", 10},
      {"TIMESTAMP", 11},         {"BOOLEAN", 4},
      {"BOOL", 4},               {"BIT", 4},
      {"BLOB", 3},               {"LONGVARBINARY", 3},
      {"LONGVARCHAR", 3, 22},    {"MEMO", 3, 22},
      {"GRAPHIC", 3, 26},        {"varchar(20)", 1, 0, 20},
  };
  ParserRig rig;
  for (const Case& row : cases) {
    // The view is copied into a string first, because "+" does not join a string and a string_view
    // here. The first row gives "CREATE TABLE t (c SMALLINT)".
    const std::string sql = "CREATE TABLE t (c " + std::string(row.type) + ")";
    SCOPED_TRACE(sql);
    const auto error = PrepareError(rig.statement, sql);
    // Ends the test on a refused type, since the lines below read the parsed statement.
    ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
    // Checked before item 0 is read. It also shows that each prepare starts with an empty column
    // list: with the handle reused, columns left from the previous row would make the count larger
    // than 1.
    ASSERT_EQ(rig.Query().CreateFields().Count(), 1);
    // A reference into the parsed statement, so it is good only until the next prepare on this
    // handle; it is therefore taken afresh in each pass.
    const auto& field = ListItem<TZODAVECreateField>(rig.Query().CreateFields(), 0);
    EXPECT_EQ(field.FDataType, row.data_type);
    EXPECT_EQ(field.FSubType, row.sub_type);
    EXPECT_EQ(field.FLength, row.length);
    // Zero for each type but the three decimal rows with a scale, and among these DECIMAL without
    // arguments also expects 0.
    EXPECT_EQ(field.FDecimals, row.decimals);
  }
}

// Names are cut to 60 bytes and descriptions, defaults, minimum and maximum texts to 100, never inside a UTF-8
// character: a two-byte character that would end at byte 61 (101) is left out whole.
TEST(DefinitionParser, NamesAndTextsAreCutAtACharacterBoundary) {
  // 59 letters, one two-byte character and four more letters, 65 bytes in all. The character takes
  // bytes 60 and 61, so a plain cut at 60 would keep its first half; the expected result is the 59
  // letters.
  const std::string name = std::string(59, 'c') + "\xC3\xA4" + "tail";
  // The same with the limit of 100: the character takes bytes 100 and 101 of 105, so 99 letters
  // remain.
  const std::string text = std::string(99, 'd') + "\xC3\xA4" + "tail";
  ParserRig rig;
  // The first column carries the long name in quotes and the long text in all four places that are
  // cut. The second has the name in brackets with an "x" added, so the two names differ as written
  // but are equal once cut; the parser accepts that.
  const std::string sql = "CREATE TABLE t (\"" + name + "\" CHAR(1) DESCRIPTION '" + text + "' DEFAULT '" + text +
                          "' MIN '" + text + "' MAX '" + text + "', [" + name + "x] INTEGER UNIQUE)";
  const auto error = PrepareError(rig.statement, sql);
  ASSERT_FALSE(error.has_value()) << error->ErrorMessage();
  // Both columns are there although their cut names are the same, so the parser itself does not
  // compare column names at this point.
  ASSERT_EQ(rig.Query().CreateFields().Count(), 2);
  const auto& field = ListItem<TZODAVECreateField>(rig.Query().CreateFields(), 0);
  EXPECT_EQ(field.FFieldName, std::string(59, 'c'));
  // The literal keeps the source text whole, with its quotes. The cut applies to the stored name
  // and not to the text it came from.
  EXPECT_EQ(field.FExpressionLiteral, "\"" + name + "\"");
  // Goes through the four members by pointer, so one check covers them all; the failing member is
  // not named in the message.
  for (const std::string* cut : {&field.FDescription, &field.FDefaultValue, &field.FMinimumValue,
                                 &field.FMaximumValue}) {
    EXPECT_EQ(*cut, std::string(99, 'd'));
  }
  // The single index comes from the UNIQUE on the second column; the first column has no key of
  // its own.
  ASSERT_EQ(rig.Query().CreateIndexes().Count(), 1);
  const auto& index = ListItem<TZODAVECreateIndex>(rig.Query().CreateIndexes(), 0);
  // The index takes its name from the column. Had it been taken from the uncut text, it would be
  // 66 bytes long.
  EXPECT_EQ(index.FIndexName, std::string(59, 'c'));
  EXPECT_TRUE(index.FUnique);
}

// The rows use designated initialisers, which C++ requires in the order of the members. Moving a
// member here would break the rows that name it.
struct RejectedCase {
  std::string_view sql;
  // Compared in full, including the "in ... SQL statement" at the end, which comes from the error
  // context the dispatch sets from the leading keywords.
  std::string_view message;  // The parser's message.
  // Position in the caller's source, so with the offsets already added. Both numbers count from 1.
  int32_t line = 1;
  int32_t column = 1;
  int32_t line_offset = 1;   // Where the text starts in the caller's source.
  // Counts on the first line of the text only. For DROP TABLE 't' with offset 7, column 12 becomes
  // 12 + 7 - 1 = 18, while the error on the third line of the other row keeps its column 3.
  int32_t column_offset = 1;
};

TEST(DefinitionParser, RejectsWithTheExactMessageAndPosition) {
  // The column is that of the offending token. If the text ends too early, the message starts with
  // "Missing" and the column is one past the last character: "ALTER TABLE t ADD c" has 19
  // characters and fails at 20. The integers are the first that do not fit: 256 for 8 bits, 65536
  // for 16, 2147483648 for signed and 4294967296 for unsigned 32 bits. "AT -1" fails at the sign,
  // because "-" is a token of its own and not part of the number.
  const std::vector<RejectedCase> cases = {
      // Table options stand inside the parentheses.
      {.sql = "CREATE TABLE t (a INTEGER) INDEX PAGE SIZE 8192",
       .message = "Expected end of statement but instead found INDEX in CREATE TABLE SQL statement",
       .column = 28},
      // After a comma INDEX is a column name, so PAGE is where its type should be.
      {.sql = "CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
       .message = "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement",
       .column = 34},
      {.sql = "CREATE UNIQUE idx ON t (a)",
       .message = "Expected INDEX but instead found idx in CREATE UNIQUE SQL statement",
       .column = 15},
      {.sql = "CREATE NOCASE idx ON t (a)",
       .message = "Expected INDEX but instead found idx in CREATE NOCASE SQL statement",
       .column = 15},
      {.sql = "EXPORT TABLE t TO 'out.csv'",
       .message = "Expected file name but instead found 'out.csv' in EXPORT TABLE SQL statement",
       .column = 19},
      {.sql = "IMPORT TABLE t EXCLUSIVE FROM 'in.csv'",
       .message = "Expected file name but instead found 'in.csv' in IMPORT TABLE SQL statement",
       .column = 31},
      // The verifier's texts for lengths and scales (a length at the column, a scale at the scale).
      {.sql = "CREATE TABLE t (a VARCHAR(0))",
       .message = "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement",
       .column = 17},
      {.sql = "CREATE TABLE t (a INTEGER, b CHAR(513))",
       .message = "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement",
       .column = 28},
      {.sql = "CREATE TABLE t (b BYTES(0))",
       .message = "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement",
       .column = 17},
      {.sql = "ALTER TABLE t ADD w WIDECHAR(257)",
       .message = "Length argument must be greater than 0 and less than or equal to 512 in ALTER TABLE SQL statement",
       .column = 19},
      {.sql = "CREATE TABLE t (a DECIMAL(10,5))",
       .message = "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in "
                  "CREATE TABLE SQL statement",
       .column = 30},
      // Offsets of the caller's source are added: the error on the text's line 3 is the caller's line 5.
      {.sql = "CREATE TABLE t (\r\n  a INTEGER,\r\n  b VARCHAR(0))",
       .message = "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement",
       .line = 5, .column = 3, .line_offset = 3, .column_offset = 7},
      // On the text's first line the column offset counts too.
      {.sql = "DROP TABLE 't'",
       .message = "Expected table name but instead found 't' in DROP TABLE SQL statement",
       .line = 3, .column = 18, .line_offset = 3, .column_offset = 7},
      // Integers that do not fit their field.
      {.sql = "CREATE TABLE t (a INTEGER COMPRESS 256)",
       .message = "Expected Integer but instead found 256 in CREATE TABLE SQL statement", .column = 36},
      {.sql = "CREATE TABLE t (a INTEGER USER MAJOR VERSION 65536)",
       .message = "Expected Integer but instead found 65536 in CREATE TABLE SQL statement", .column = 46},
      {.sql = "CREATE TABLE t (a INTEGER INDEX PAGE SIZE 2147483648)",
       .message = "Expected Integer but instead found 2147483648 in CREATE TABLE SQL statement", .column = 43},
      {.sql = "CREATE TABLE t (a INTEGER BLOB BLOCK SIZE 99999999999999999999)",
       .message = "Expected Integer but instead found 99999999999999999999 in CREATE TABLE SQL statement",
       .column = 43},
      {.sql = "ALTER TABLE t LAST AUTOINC 4294967296",
       .message = "Expected Integer but instead found 4294967296 in ALTER TABLE SQL statement", .column = 28},
      {.sql = "ALTER TABLE t ADD c INTEGER AT 65536",
       .message = "Expected Integer but instead found 65536 in ALTER TABLE SQL statement", .column = 32},
      {.sql = "ALTER TABLE t ADD c INTEGER AT -1",
       .message = "Expected Integer but instead found - in ALTER TABLE SQL statement", .column = 32},
      // Words that must follow.
      {.sql = "CREATE TABLE IF EXISTS t (a INTEGER)",
       .message = "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement", .column = 17},
      {.sql = "CREATE TABLE IF NOT t (a INTEGER)",
       .message = "Expected EXISTS but instead found t in CREATE TABLE SQL statement", .column = 21},
      {.sql = "DROP TABLE IF t",
       .message = "Expected EXISTS but instead found t in DROP TABLE SQL statement", .column = 15},
      {.sql = "CREATE TABLE t a INTEGER",
       .message = "Expected ( but instead found a in CREATE TABLE SQL statement", .column = 16},
      {.sql = "CREATE TABLE t (a INTEGER NOT DEFAULT 1)",
       .message = "Expected NULL but instead found DEFAULT in CREATE TABLE SQL statement", .column = 31},
      {.sql = "CREATE TABLE t (a INTEGER PRIMARY (a))",
       .message = "Expected KEY but instead found ( in CREATE TABLE SQL statement", .column = 35},
      {.sql = "CREATE TABLE t (a VARCHAR(5) CHARCASE MIXED)",
       .message = "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement",
       .column = 39},
      {.sql = "CREATE TABLE t (a INTEGER DEFAULT (1))",
       .message = "Expected default expression but instead found ( in CREATE TABLE SQL statement", .column = 35},
      // After a sign any token is taken, but the end of the text is no token.
      {.sql = "CREATE TABLE t (a INTEGER DEFAULT -",
       .message = "Missing default expression in CREATE TABLE SQL statement", .column = 36},
      {.sql = "CREATE TABLE t (a INTEGER MIN NULL)",
       .message = "Expected minimum expression but instead found NULL in CREATE TABLE SQL statement", .column = 31},
      {.sql = "CREATE TABLE t (a INTEGER MAXIMUM x)",
       .message = "Expected maximum expression but instead found x in CREATE TABLE SQL statement", .column = 35},
      {.sql = "CREATE TABLE t (a INTEGER COMPRESS FULL)",
       .message = "Expected Integer but instead found FULL in CREATE TABLE SQL statement", .column = 36},
      {.sql = "CREATE TABLE t (a INTEGER, UNIQUE KEY (a))",
       .message = "Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement", .column = 35},
      {.sql = "CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
       .message = "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL statement",
       .column = 53},
      {.sql = "CREATE TABLE t (a INTEGER USER VERSION 2)",
       .message = "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", .column = 32},
      {.sql = "CREATE TABLE t (a INTEGER ENCRYPTED WITH secret)",
       .message = "Expected String but instead found secret in CREATE TABLE SQL statement", .column = 42},
      {.sql = "CREATE TABLE t (a INTEGER ENCRYPTED 'secret')",
       .message = "Expected WITH but instead found 'secret' in CREATE TABLE SQL statement", .column = 37},
      {.sql = "CREATE TABLE t (a INTEGER TEXT (a))",
       .message = "Expected INDEX but instead found ( in CREATE TABLE SQL statement", .column = 32},
      {.sql = "CREATE TABLE t (a INTEGER LAST 5)",
       .message = "Expected AUTOINC but instead found 5 in CREATE TABLE SQL statement", .column = 32},
      // A column is a column reference.
      {.sql = "CREATE TABLE t (1 INTEGER)",
       .message = "Expected column name but instead found 1 in CREATE TABLE SQL statement", .column = 17},
      {.sql = "CREATE INDEX i ON t ('a')",
       .message = "Expected column name but instead found 'a' in CREATE INDEX SQL statement", .column = 22},
      {.sql = "CREATE INDEX 'i' ON t (a)",
       .message = "Expected index name but instead found 'i' in CREATE INDEX SQL statement", .column = 14},
      {.sql = "CREATE INDEX i t (a)",
       .message = "Expected ON but instead found t in CREATE INDEX SQL statement", .column = 16},
      {.sql = "CREATE INDEX i ON t (a) NOKEYSTATS COMPRESS FULL",
       .message = "Expected end of statement but instead found COMPRESS in CREATE INDEX SQL statement",
       .column = 36},
      {.sql = "ALTER TABLE t DROP CONSTRAINT pk KEY",
       .message = "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", .column = 34},
      {.sql = "ALTER TABLE t ADD c",
       .message = "Missing SQL data type in ALTER TABLE SQL statement", .column = 20},
      // REDEFINE takes one new name; a third name is left over.
      {.sql = "ALTER TABLE t REDEFINE c d e",
       .message = "Expected end of statement but instead found e in ALTER TABLE SQL statement", .column = 28},
      {.sql = "ALTER TABLE t ADD a INTEGER NOBACKUP DESCRIPTION 'x'",
       .message = "Expected end of statement but instead found DESCRIPTION in ALTER TABLE SQL statement",
       .column = 38},
      {.sql = "CREATE TABLE t (a INTEGER NOBACKUP)",
       .message = "Expected ) but instead found NOBACKUP in CREATE TABLE SQL statement", .column = 27},
      {.sql = "RENAME TABLE t u",
       .message = "Expected TO but instead found u in RENAME TABLE SQL statement", .column = 16},
      {.sql = "OPTIMIZE TABLE t ON 'i'",
       .message = "Expected index name but instead found 'i' in OPTIMIZE TABLE SQL statement", .column = 21},
      {.sql = "DROP INDEX t.'i'",
       .message = "Expected index name but instead found 'i' in DROP INDEX SQL statement", .column = 14},
      {.sql = "REPAIR TABLE t NOBACKUP",
       .message = "Expected end of statement but instead found NOBACKUP in REPAIR TABLE SQL statement",
       .column = 16},
      {.sql = "EXPORT TABLE t INTO x",
       .message = "Expected TO but instead found INTO in EXPORT TABLE SQL statement", .column = 16},
      {.sql = "IMPORT TABLE t TO x",
       .message = "Expected FROM but instead found TO in IMPORT TABLE SQL statement", .column = 16},
      {.sql = "EXPORT TABLE t TO x WITH COLUMNS (a)",
       .message = "Expected HEADERS but instead found COLUMNS in EXPORT TABLE SQL statement", .column = 26},
      {.sql = "EXPORT TABLE t TO x COLUMNS (a, 'b')",
       .message = "Expected column name but instead found 'b' in EXPORT TABLE SQL statement", .column = 33},
      {.sql = "EXPORT TABLE t TO x DATE yyyy",
       .message = "Expected date format string but instead found yyyy in EXPORT TABLE SQL statement",
       .column = 26},
      {.sql = "IMPORT TABLE t FROM x TIME \"hh\"",
       .message = "Expected time format string but instead found \"hh\" in IMPORT TABLE SQL statement",
       .column = 28},
      {.sql = "EXPORT TABLE t TO x DECIMAL ',' DATE 'yyyy'",
       .message = "Expected end of statement but instead found DATE in EXPORT TABLE SQL statement", .column = 33},
      {.sql = "START TRANSACTION WITH",
       .message = "Missing table name in START TRANSACTION SQL statement", .column = 23},
      {.sql = "COMMIT FLUSH WORK",
       .message = "Expected end of statement but instead found WORK in COMMIT SQL statement", .column = 14},
      {.sql = "ROLLBACK; ROLLBACK",
       .message = "Expected end of statement but instead found ROLLBACK in ROLLBACK SQL statement", .column = 11},
  };
  // Reused after each refusal, so a row also depends on the handle being able to start again after
  // an error left the previous statement half parsed.
  ParserRig rig;
  // Several rows are about order rather than words: NOKEYSTATS before COMPRESS, NOBACKUP before
  // DESCRIPTION, DECIMAL before DATE and FLUSH before WORK each leave the later option unread, and
  // it is then reported as found where the end of the statement was expected.
  for (const RejectedCase& row : cases) {
    SCOPED_TRACE(row.sql);
    // Passes the row's offsets, unlike the other tests, which use the default of 1.
    const auto error = PrepareError(rig.statement, row.sql, row.line_offset, row.column_offset);
    // The error is read through the optional below, so a statement that was accepted by mistake
    // has to end the test here.
    ASSERT_TRUE(error.has_value());
    // The same code whether the parser or the verifier raised the error, so a caller cannot tell
    // the two apart by it.
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    EXPECT_EQ(error->ErrorMessage(), row.message);
    EXPECT_EQ(error->ErrorLine(), row.line);
    EXPECT_EQ(error->ErrorColumn(), row.column);
    // The kind was already known when the error came, for example CREATE TABLE, but a refused text
    // leaves the handle with statement type 0 and not with that kind.
    EXPECT_EQ(rig.statement.StatementType(), 0);
  }
}

// DELIMITER and DECIMAL take a constant plain text of one single-byte first character; the texts of the text
// index options are computed at once and must be texts. The verifier's checks say what is wrong.
TEST(DefinitionParser, SeparatorsAndTextIndexTextsAreCheckedConstantTexts) {
  // The two groups differ in what they compute. DECIMAL UPPER(',') is refused because a separator
  // has to be a constant as written, while a text index option may be an expression, as long as it
  // gives a text. For 1 + 2 the error is at column 58, the "+", since the operator is the root of
  // the expression. REPEAT('ab', 2 * 300) would give 2 * 600 = 1200 bytes, over the limit of 512.
  const std::vector<RejectedCase> cases = {
      {.sql = "EXPORT TABLE t TO x DELIMITER 5",
       .message = "Expected NULL, String expression but instead found 5 in EXPORT TABLE SQL statement", .column = 31},
      {.sql = "EXPORT TABLE t TO x DELIMITER a",
       .message = "Expected NULL, String expression but instead found a in EXPORT TABLE SQL statement", .column = 31},
      {.sql = "EXPORT TABLE t TO x DELIMITER ?",
       .message = "Invalid expression ? found  in EXPORT TABLE SQL statement", .column = 31},
      {.sql = "IMPORT TABLE t FROM x DECIMAL UPPER(',')",
       .message = "Expected constant value but instead found UPPER in IMPORT TABLE SQL statement", .column = 31},
      // '' is NULL: there is no first character.
      {.sql = "IMPORT TABLE t FROM x DELIMITER ''",
       .message = "Expected NULL, String expression but instead found '' in IMPORT TABLE SQL statement",
       .column = 33},
      // The separator is one byte: a character of two bytes is not cut.
      {.sql = "EXPORT TABLE t TO x DELIMITER '\xC2\xA7'",
       .message = "Expected single-byte character but instead found '\xC2\xA7' in EXPORT TABLE SQL statement",
       .column = 31},
      {.sql = "CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS 5)",
       .message = "Expected NULL, String expression but instead found 5 in CREATE TABLE SQL statement", .column = 53},
      {.sql = "CREATE TABLE t (a INTEGER TEXT INDEX (a) SPACE CHARS a)",
       .message = "Expected NULL, String expression but instead found a in CREATE TABLE SQL statement", .column = 54},
      {.sql = "CREATE TABLE t (a INTEGER TEXT INDEX (a) INCLUDE CHARS 1 + 2)",
       .message = "Expected NULL, String expression but instead found + in CREATE TABLE SQL statement", .column = 58},
      {.sql = "CREATE TABLE t (a INTEGER TEXT INDEX (a) SPACE CHARS NULL)",
       .message = "Expected NULL, String expression but instead found NULL in CREATE TABLE SQL statement",
       .column = 54},
      // A value the evaluator cannot compute is the statement's error at that expression.
      {.sql = "CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS REPEAT('ab', 2 * 300))",
       .message = "String result of 1200 bytes exceeds 512 bytes in CREATE TABLE SQL statement", .column = 53},
      {.sql = "CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS ?)",
       .message = "Invalid expression ? found  in CREATE TABLE SQL statement", .column = 53},
  };
  // The handle is shared by the rows here as well, so a value computed for one statement must not
  // show up in the next.
  ParserRig rig;
  for (const RejectedCase& row : cases) {
    SCOPED_TRACE(row.sql);
    // Called without offsets: all rows here are single-line texts with positions in the text
    // itself.
    const auto error = PrepareError(rig.statement, row.sql);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ZODAVE_SQLPARSE);
    // The rows for "?" have two spaces after "found". The message text ends in a space and the
    // context adds another, and the comparison is exact, so changing either breaks these rows.
    EXPECT_EQ(error->ErrorMessage(), row.message);
    EXPECT_EQ(error->ErrorLine(), row.line);
    // Points at the start of the option's expression, or at its operator if that is the root, and
    // not at the word DELIMITER or STOP WORDS before it.
    EXPECT_EQ(error->ErrorColumn(), row.column);
  }
}

// A text index text is computed while parsing, so its tree is bounded: a chain of additions deeper than the
// runtime's tree limit is refused at its root (the last "+") instead of recursing along it.
TEST(DefinitionParser, ATooDeepTextIndexTextIsRefusedAtItsRoot) {
  // Builds a text with the given number of 'a' terms. Additions group from the left, so each term
  // after the first puts one more level on the tree: three terms give ('a'+'a')+'a', which is
  // three levels deep.
  const auto statement_with = [](int terms) {
    std::string text = "CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS 'a'";
    for (int i = 1; i < terms; ++i) text += "+'a'";
    return text + ")";
  };
  ParserRig rig;
  // One term more than the limit gives a tree one level too deep, the smallest chain that has to
  // be refused.
  const std::string deep = statement_with(kMaxExprTreeDepth + 1);
  const auto error = PrepareError(rig.statement, deep);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ErrorMessage(), "Invalid expression + found  in CREATE TABLE SQL statement");
  // The root of a chain grouped from the left is its last operator. rfind counts from 0 and
  // columns from 1, hence the added 1.
  EXPECT_EQ(error->ErrorColumn(), static_cast<int32_t>(deep.rfind('+')) + 1);
  // The counterpart one level below the limit: it parses, and does so on the handle that has just
  // refused the deep text. A chain of exactly the limit is not tried here.
  EXPECT_FALSE(PrepareError(rig.statement, statement_with(kMaxExprTreeDepth - 1)).has_value());
}

// Every statement of the application's three table creation scripts, joined line by line with CR LF as the query
// component does and split at ";", parses.
TEST(DefinitionParser, TheApplicationsCreationScriptsParse) {
  // Puts CR LF between the lines and none after the last, so a text ends with the ";" of its last
  // line. An empty line in the list becomes two line ends in a row.
  const auto join = [](const std::vector<std::string_view>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += "\r\n";
      text += lines[i];
    }
    return text;
  };
  // Uses both meanings of COMPRESS: a number after a column, as in "MEMO COMPRESS 0", and a word
  // after a key or an index, as in "COMPRESS FULL". The USER options follow the primary key
  // without a comma and stand before the ")", the place where the grammar takes table options.
  const std::vector<std::string_view> accounts = {
      "CREATE TABLE Accounts (",
      "  Id CHAR(38),",
      "  Account CHAR(60),",
      "  Token MEMO COMPRESS 0,",
      "  SID CHAR(255),",
      "  DatTokenExp TIMESTAMP,",
      "  DatLastSell TIMESTAMP,",
      "  DatLastBuy TIMESTAMP,",
      "  eBayAdditionalMinutes WORD,",
      "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL",
      "  USER MAJOR VERSION 5",
      "  USER MINOR VERSION 0",
      ");",
      "",
      "CREATE INDEX Account ON Accounts (Account) COMPRESS FULL;"};
  // Its index covers two columns and has no COMPRESS, so the script goes through the path where
  // the index options are left out.
  const std::vector<std::string_view> sell_log = {
      "CREATE TABLE SellLog (",
      "  Id CHAR(38),",
      "  SellId CHAR(38),",
      "  ItemId CHAR(38),",
      "  TransactionId CHAR(38),",
      "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL",
      "  USER MAJOR VERSION 1",
      "  USER MINOR VERSION 0",
      ");",
      "",
      "CREATE INDEX ItemIdTransactionId ON SellLog (ItemId, TransactionId);"};
  // The same form as the sell log with other table and column names; all three scripts hold one
  // table and one index.
  const std::vector<std::string_view> buy_log = {
      "CREATE TABLE BuyLog (",
      "  Id CHAR(38),",
      "  BuyId CHAR(38),",
      "  ItemId CHAR(38),",
      "  TransactionId CHAR(38),",
      "  UNIQUE PRIMARY KEY (Id) COMPRESS FULL",
      "  USER MAJOR VERSION 1",
      "  USER MINOR VERSION 0",
      ");",
      "",
      "CREATE INDEX ItemIdTransactionId ON BuyLog (ItemId, TransactionId);"};

  ParserRig rig;
  // Holds pointers, so the lists of lines are not copied. The handle is shared by all three
  // scripts.
  for (const auto* script : {&accounts, &sell_log, &buy_log}) {
    const std::string text = join(*script);
    std::vector<uint8_t> kinds;
    std::size_t start = 0;
    while (start < text.size()) {
      // Without a further ";" find returns npos, the largest value of its type, and min turns it
      // into the end of the text. The split looks at the character alone, so it would also cut at
      // a ";" inside a quoted text; these scripts have none.
      const std::size_t end = std::min(text.find(';', start), text.size());
      const std::string piece = text.substr(start, end - start);
      // Steps over the ";", which is therefore not part of the piece; the parser accepts a
      // statement without it. After the last piece start is at or past the end of the text and the
      // loop stops.
      start = end + 1;
      // Skips a piece made of blanks and line ends, which would otherwise be refused as a
      // statement without a first word. The second piece of each script begins with two line ends
      // but goes on with CREATE INDEX, so it is kept.
      if (piece.find_first_not_of(" \r\n") == std::string::npos) continue;
      SCOPED_TRACE(piece);
      const auto error = PrepareError(rig.statement, piece);
      // An EXPECT, unlike in the loops above: nothing here reads the parsed query, so the
      // remaining pieces are still tried after a failure.
      EXPECT_FALSE(error.has_value()) << error->ErrorMessage();
      // Recorded for a refused piece as well. Its type would be 0, so the comparison below would
      // fail too and show which of the statements is missing.
      kinds.push_back(rig.statement.StatementType());
    }
    // Checks the number of statements and their order in one step: a piece lost or cut in two by
    // the split changes the list, even if each piece parsed.
    EXPECT_EQ(kinds, (std::vector<uint8_t>{kStatementCreateTable, kStatementCreateIndex}));
  }
}

}  // namespace
}  // namespace orvelle::db
