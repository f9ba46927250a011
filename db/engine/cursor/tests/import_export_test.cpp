// Delimited text import and export: the import's chunked window over its file, the value texts of both
// directions, and whole files through a cursor, read and written by Python's csv module as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/delimited_values.h"
#include "db/engine/cursor/import_chunks.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

// ----- The chunked window -----

// A file of `bytes` read at most `step` bytes per call (a short read is no end of file).
ImportChunks::Source StringSource(const std::string& bytes, std::size_t& offset, int32_t step) {
  // The returned reader holds references to bytes and offset, not copies, so both must outlive the
  // ImportChunks it feeds. The callers therefore declare the file text and the offset before the
  // window.
  return [&bytes, &offset, step](void* buffer, int32_t count) {
    // The smallest of what is left of the file, the room asked for and step. Seven bytes at step
    // 3, asked for into a window of 8, come as 3, 3 and 1, and the call after that gives 0, the
    // one sign of the end of the file.
    const std::size_t n = std::min({bytes.size() - offset, static_cast<std::size_t>(count),
                                    static_cast<std::size_t>(step)});
    // Copying from offset and then advancing it makes the shared counter the file position, so the
    // next call goes on where this one stopped.
    std::memcpy(buffer, bytes.data() + offset, n);
    offset += n;
    return static_cast<int32_t>(n);
  };
}

// Reads `bytes` line by line as the import does: after each CR LF, when the window holds no further CR LF and more
// of the file follows, the window moves on to the start of the next line. Returns the text seen, or "TOO LONG"
// when a line does not fit into the window.
std::string ReadAsImport(const std::string& bytes, int32_t chunk_size, int32_t step, int32_t* chunks_read) {
  // Holds the position in bytes for the source; it has to live as long as chunks, which reads
  // through it on every move of the window.
  std::size_t offset = 0;
  ImportChunks chunks(StringSource(bytes, offset, step), chunk_size);
  chunks.ReadFirst();
  *chunks_read = 1;
  std::string seen;
  std::size_t pos = 0;
  for (;;) {
    // Looks at the byte just past the held text. The window has to end in a zero after the first
    // read and after each move, so the check stands at the top of the loop and not once before it.
    EXPECT_EQ(chunks.Text().data()[chunks.Held()], '\0');
    const std::size_t end = chunks.Text().find("\r\n", pos);
    // No CR LF from pos on means one of two things. In the last chunk the rest is a final line
    // without a line end. In an earlier chunk pos is 0 here, because the step below moves the
    // window whenever no line end follows, so a full window holds only part of one line and that
    // line cannot fit.
    if (end == std::string_view::npos) {
      if (!chunks.IsLast()) return "TOO LONG";
      seen += chunks.Text().substr(pos);
      // The count is compared with the whole file, a dropped byte-order mark included, although
      // seen leaves the mark out. It also shows that nothing of the file was left unread.
      EXPECT_EQ(chunks.BytesRead(), static_cast<int64_t>(bytes.size()));
      return seen;
    }
    // The 2 takes the CR LF along, so the joined text can be compared with the file byte for byte.
    seen += chunks.Text().substr(pos, end + 2 - pos);
    pos = end + 2;
    // Moves only when the rest of the window has no complete line. For "ab\r\ncde\r\nfg" and a
    // window of 8, the first window holds "ab\r\ncde\r". After line one pos is 4 and the LF is
    // missing, so the 4 bytes from pos on are kept and "\nfg" is read behind them: two chunks.
    if (!chunks.IsLast() && !chunks.HasLineEndAfter(pos)) {
      chunks.ReadNext(pos);
      // The kept text now starts the window, so pos has to go back to 0; the old value would skip
      // the beginning of the line just kept.
      pos = 0;
      ++*chunks_read;
    }
  }
}

// Runs each small file through ReadAsImport with a window of 8 bytes, where one byte more or less
// decides whether the window moves, and compares both the text seen and the number of windows
// read.
TEST(ImportChunks, EdgeCases) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string file;
    int32_t chunk_size;
    std::string seen;  // What the import reads; "TOO LONG" when a line does not fit.
    // Windows read, the first included. It is compared only for files that can be read to their
    // end.
    int32_t chunks;
  };
  // Two counts worth tracing. "abcdef\r\n" fills the 8 bytes, so the window cannot know that the
  // file is over and a second, empty one is read: 2. The mark plus "abcdef\r\ngh" is 13 bytes;
  // once the mark is dropped the window is filled up to 8 again and holds the first line whole.
  // Without that refill it would hold only "abcde" and the line would seem too long.
  const Case cases[] = {
      {"empty file", "", 8, "", 1},
      {"one line without a line end", "abc", 8, "abc", 1},
      {"lines filling the window exactly", "abc\r\nde\r\n", 8, "abc\r\nde\r\n", 2},
      {"a line as long as the window", "abcdef\r\n", 8, "abcdef\r\n", 2},
      {"a line longer than the window", "abcdefg\r\n", 8, "TOO LONG", 1},
      {"CR LF split, line fits", "ab\r\ncde\r\nfg", 8, "ab\r\ncde\r\nfg", 2},
      {"byte-order mark dropped", bom + "ab\r\n", 8, "ab\r\n", 1},
      {"byte-order mark, window filled up again", bom + "abcdef\r\ngh", 8, "abcdef\r\ngh", 2},
      {"byte-order mark alone", bom, 8, "", 1},
      {"a mark later in the file stays", "a\r\n" + bom, 8, "a\r\n" + bom, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t chunks = 0;
    // The window size is passed as the step too, so the source never cuts a request short here;
    // short reads are left to the tests below.
    EXPECT_EQ(ReadAsImport(c.file, c.chunk_size, c.chunk_size, &chunks), c.seen);
    if (c.seen != "TOO LONG") {
      EXPECT_EQ(chunks, c.chunks);
    }
  }
}

// A window counts as the last only when the source could not fill it. A file that ends exactly at
// the window's edge therefore needs one more read before IsLast turns true.
TEST(ImportChunks, TheLastChunkIsTheOneTheFileCouldNotFill) {
  // One byte below the window of 8, exactly one window, one byte over, and exactly two windows.
  for (const std::size_t size : {7U, 8U, 9U, 16U}) {
    SCOPED_TRACE(size);
    const std::string file(size, 'x');
    std::size_t offset = 0;
    // With step 3 a window of 8 is filled by reads of 3, 3 and 2. A window that took the first
    // short read for the end of the file would report IsLast for all four sizes.
    ImportChunks chunks(StringSource(file, offset, 3), 8);
    chunks.ReadFirst();
    EXPECT_EQ(chunks.IsLast(), size < 8);
    EXPECT_EQ(chunks.Held(), std::min<std::size_t>(size, 8));
    chunks.ReadNext(chunks.Held());  // Nothing kept.
    // With 16 bytes the second window is full as well, so even now the end is not known. With 8
    // bytes the second window is empty and is the last.
    EXPECT_EQ(chunks.IsLast(), size < 16);
    // What the second window gets: nothing for 7 and 8 bytes, 1 byte for 9, and all 8 for 16.
    EXPECT_EQ(chunks.Held(), size <= 8 ? 0 : std::min<std::size_t>(size - 8, 8));
    // BytesRead adds up over both windows and is not the size of the current one: 9 for the file
    // of 9 bytes, though only 1 is held.
    EXPECT_EQ(chunks.BytesRead(), static_cast<int64_t>(std::min<std::size_t>(size, 16)));
  }
}

// Compares random files, window sizes and read sizes with the file itself: whatever the cuts, the
// lines read must join up to the file without its byte-order mark.
TEST(ImportChunks, RandomLinesReadBackWhole) {
  // A fixed seed gives the same 200 files on each run, so a failure can be repeated.
  std::mt19937 random(28);
  for (int round = 0; round < 200; ++round) {
    // Windows of 8 to 47 bytes. The lower bound also leaves room for the 4 bytes of "tail" below.
    const int32_t chunk_size = 8 + static_cast<int32_t>(random() % 40);
    std::string file = round % 3 == 0 ? "\xEF\xBB\xBF" : "";
    // Where the text after the mark begins: 3 in each third round, else 0. The expected text is
    // cut off here, since the window drops the mark.
    const std::size_t body_start = file.size();
    const int lines = static_cast<int>(random() % 30);
    for (int i = 0; i < lines; ++i) {
      // The remainder is at most chunk_size - 2, so a line with its CR LF is never longer than the
      // window and "TOO LONG" cannot come up. With a window of 8 the longest line is 6 letters and
      // CR LF. A length of 0 gives an empty line, which has to survive too.
      file.append(random() % static_cast<unsigned>(chunk_size - 1), static_cast<char>('a' + i % 26));
      file += "\r\n";
    }
    // About half of the files end without a CR LF, which takes the other way out of ReadAsImport
    // than an empty rest does.
    if (random() % 2 == 0) file += "tail";
    SCOPED_TRACE(file);
    int32_t chunks = 0;
    // Steps of 1 to 9 bytes split the mark, the CR LF pairs and the refills at changing places.
    EXPECT_EQ(ReadAsImport(file, chunk_size, 1 + static_cast<int32_t>(random() % 9), &chunks),
              file.substr(body_start));
  }
}

// ----- Value texts -----

TZODAVEFieldDefinition Definition(uint8_t type, int32_t data_size, uint8_t decimals = 0) {
  // Sets only what the value conversions are tested with. For a string, data_size counts the
  // closing zero as well: of "aäb", 4 bytes long, a size of 4 keeps "aä" (3 bytes) and the zero.
  TZODAVEFieldDefinition definition;
  definition.FieldNum = 1;
  definition.FieldName = "Value";
  definition.DataType = type;
  definition.DataSize = data_size;
  definition.DataDecimals = decimals;
  return definition;
}

// The value's bytes as they lie in memory. T decides the width, so callers spell the type out, as
// in int16_t{-32768}; a plain -32768 would give four bytes for a field of two.
template <typename T>
std::vector<uint8_t> Bytes(T value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// The text padded with zeros to the field's size. The text must not be longer than size, as the
// copy is bounded by the text alone.
std::vector<uint8_t> TextBytes(std::string_view text, std::size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// 0001-01-01 is day 1 (Python's date.toordinal()).
constexpr int32_t kChristmasEve2023 = 738878;
// 64 bits wide on purpose of the product below: 738878 days times 86,400,000 is
// 63,839,059,200,000, far beyond int32_t, yet small enough for a double to hold exactly.
constexpr int64_t kMSecsPerDay = 86400000;

// Takes each text into its stored bytes and the expected bytes back into text. The two texts may
// differ: "tRuE" comes back as "True", and strings come back in quotes with inner quotes doubled.
TEST(DelimitedValues, ImportAndExportTexts) {
  // The comma is the decimal separator here, so the delimiter has to be another byte. The time
  // format has no milliseconds, while the ISO one below does.
  const DelimitedTextFormats german{.delimiter = ';', .date_format = "dd.mm.yyyy", .time_format = "hh:mm:ss",
                                    .decimal_separator = ','};
  const DelimitedTextFormats iso{.delimiter = ',', .date_format = "yyyy-mm-dd", .time_format = "hh:mm:ss.zzz",
                                 .decimal_separator = '.'};
  struct Case {
    const char* name;
    TZODAVEFieldDefinition definition;
    DelimitedTextFormats formats;
    std::string text;             // Imported.
    bool converts;
    std::vector<uint8_t> value;   // Stored (when it converts).
    std::string exported;         // The value written back.
  };
  // 13:45:30 is 46,800,000 + 2,700,000 + 30,000 = 49,530,000 milliseconds. The large integer is
  // 2^53 + 1, which a double cannot hold, so a conversion by way of floating point would show. The
  // integers stand at the edges of their types: -32768 and 65535.
  const Case cases[] = {
      {"date", Definition(kDataTypeDate, 4), german, "24.12.2023", true, Bytes(kChristmasEve2023), "24.12.2023"},
      {"date, ISO", Definition(kDataTypeDate, 4), iso, "2023-12-24", true, Bytes(kChristmasEve2023), "2023-12-24"},
      {"no such day", Definition(kDataTypeDate, 4), german, "31.02.2023", false, {}, ""},
      {"time", Definition(kDataTypeTime, 4), german, "13:45:30", true, Bytes(int32_t{49530000}), "13:45:30"},
      {"time with milliseconds", Definition(kDataTypeTime, 4), iso, "13:45:30.250", true, Bytes(int32_t{49530250}),
       "13:45:30.250"},
      {"timestamp", Definition(kDataTypeTimeStamp, 8), german, "24.12.2023 13:45:30", true,
       Bytes(static_cast<double>(kChristmasEve2023 * kMSecsPerDay + 49530000)), "24.12.2023 13:45:30"},
      {"float, decimal comma", Definition(kDataTypeFloat, 8), german, "1234,5", true, Bytes(1234.5), "1234,5"},
      {"float, negative", Definition(kDataTypeFloat, 8), iso, "-0.125", true, Bytes(-0.125), "-0.125"},
      {"float that is no number", Definition(kDataTypeFloat, 8), iso, "1.2.3", false, {}, ""},
      {"integer", Definition(kDataTypeInteger, 4), iso, "-42", true, Bytes(int32_t{-42}), "-42"},
      {"integer that is no number", Definition(kDataTypeInteger, 4), iso, "4x2", false, {}, ""},
      {"small integer", Definition(kDataTypeSmallInt, 2), iso, "-32768", true, Bytes(int16_t{-32768}), "-32768"},
      {"word", Definition(kDataTypeWord, 2), iso, "65535", true, Bytes(uint16_t{65535}), "65535"},
      {"large integer", Definition(kDataTypeLargeInt, 8), iso, "9007199254740993", true,
       Bytes(int64_t{9007199254740993}), "9007199254740993"},
      {"boolean in any case", Definition(kDataTypeBoolean, 2), iso, "tRuE", true, Bytes(uint16_t{1}), "True"},
      {"boolean false", Definition(kDataTypeBoolean, 2), iso, "FALSE", true, Bytes(uint16_t{0}), "False"},
      {"boolean that is none", Definition(kDataTypeBoolean, 2), iso, "yes", false, {}, ""},
      {"string", Definition(kDataTypeString, 11), iso, "Grüße", true, TextBytes("Grüße", 11), "\"Grüße\""},
      {"string with quotes", Definition(kDataTypeString, 16), iso, "say \"hi\"", true, TextBytes("say \"hi\"", 16),
       "\"say \"\"hi\"\"\""},
      {"string cut at a character boundary", Definition(kDataTypeString, 4), iso, "aäb", true,
       TextBytes("aä", 4), "\"aä\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> value;
    ASSERT_EQ(TextToFieldValue(c.definition, c.text, c.formats, value), c.converts);
    // A text that does not convert has no stored value, so there is nothing to write back.
    if (!c.converts) continue;
    // The converted value may be longer than the bytes expected. Only the leading bytes are
    // compared, and this check keeps that range inside the vector.
    ASSERT_GE(value.size(), c.value.size());
    EXPECT_EQ(std::vector<uint8_t>(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(c.value.size())),
              c.value);
    std::string text;
    // Writes back the expected bytes and not the ones just converted, so each direction is tested
    // by itself.
    ASSERT_TRUE(FieldValueToText(c.definition, c.value.data(), c.formats, text));
    EXPECT_EQ(text, c.exported);
  }
}

// Stored values outside the range a text can show must be refused, not written as some other day
// or time. The time case is 86,400,000, one more than the day's last millisecond, 86,399,999.
TEST(DelimitedValues, ValuesWithoutText) {
  const DelimitedTextFormats iso{.date_format = "yyyy-mm-dd", .time_format = "hh:mm:ss"};
  struct Case {
    const char* name;
    TZODAVEFieldDefinition definition;
    std::vector<uint8_t> value;
  };
  const Case cases[] = {
      {"date before day 1", Definition(kDataTypeDate, 4), Bytes(int32_t{0})},
      {"time beyond the day", Definition(kDataTypeTime, 4), Bytes(static_cast<int32_t>(kMSecsPerDay))},
      {"negative time", Definition(kDataTypeTime, 4), Bytes(int32_t{-1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "old";
    EXPECT_FALSE(FieldValueToText(c.definition, c.value.data(), iso, text));
  }
}

// The limit counts bytes, not characters, and the cut moves back rather than leave half of a
// character at the end.
TEST(DelimitedValues, OnlyTheFirst512BytesCountCutAtACharacterBoundary) {
  const std::string ascii(600, 'a');
  EXPECT_EQ(ImportValueText(ascii), std::string(512, 'a'));
  // 511 ASCII bytes and a two-byte character: the character would end at byte 513, so it goes.
  const std::string straddling = std::string(511, 'a') + "ä" + "b";
  // A plain cut at 512 would keep the first byte of the "ä" alone, which is not valid UTF-8; so
  // 511 bytes remain.
  EXPECT_EQ(ImportValueText(straddling), std::string(511, 'a'));
  // Here the "ä" takes bytes 511 and 512 and ends exactly at the limit, so it stays and only the
  // "b" goes.
  const std::string fitting = std::string(510, 'a') + "ä" + "b";
  EXPECT_EQ(ImportValueText(fitting), std::string(510, 'a') + "ä");
  EXPECT_EQ(ImportValueText("short"), "short");
}

// The two checks have different sets: a single quote may separate decimals but not values, since
// it opens a quoted value in the import.
TEST(DelimitedValues, SeparatorBytes) {
  for (const char c : {',', ';', '\t', '|', '#'}) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_TRUE(IsExportDelimiterByte(c));
  }
  // The import could not read these back: the tokenizer refuses them, skips blanks, or starts a quoted value.
  for (const char c : {'\0', '\r', '\n', '"', '\'', ' ', '\x01', '\x03', '\x04', '\xC3', '\xA7'}) {
    // Traced as a number, because several of these bytes cannot be printed.
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_FALSE(IsExportDelimiterByte(c));
  }
  for (const char c : {'.', ',', '\''}) EXPECT_TRUE(IsDecimalSeparatorByte(c));
  // Bytes from 0x80 up, such as 0xC3, are parts of longer UTF-8 characters, so a single one of
  // them is no separator.
  for (const char c : {'\0', ' ', '\x7F', '\xC3'}) EXPECT_FALSE(IsDecimalSeparatorByte(c));
}

// ----- Whole files through a cursor -----

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;

// The items table: every kind of value a delimited file carries.
enum ItemField : uint16_t {
  // The values are the field numbers, counted from 1. CreateItems lists the fields in the same
  // order and uses number - 1 as the position in its vector, so a new field has to go into both
  // places.
  kId = 1, kName, kPrice, kAmount, kDay, kAt, kStamp, kFlag, kBig, kMemo,
  kFieldCount = kMemo
};

// The items table; with_defaults: Price defaults to 0.5 and Big to 7.
void CreateItems(CursorRig& rig, std::string_view table = "items", bool with_defaults = false) {
  TZODAVECursor& creator = rig.Cursor(table);
  creator.SetExclusive(true);
  TZODAVEFieldDefinition amount = Field(kAmount, "Amount", kDataTypeBcd);
  // Two decimals; WriteItems has to encode its amounts with the same 2.
  amount.Decimals = 2;
  std::vector<TZODAVEFieldDefinition> fields{
      Field(kId, "ID", kDataTypeInteger),       Field(kName, "Name", kDataTypeString, 30),
      Field(kPrice, "Price", kDataTypeFloat),   amount,
      Field(kDay, "Day", kDataTypeDate),        Field(kAt, "At", kDataTypeTime),
      Field(kStamp, "Stamp", kDataTypeTimeStamp), Field(kFlag, "Flag", kDataTypeBoolean),
      Field(kBig, "Big", kDataTypeLargeInt),    Field(kMemo, "Memo", kDataTypeBlob, 0, kSubTypeMemo)};
  if (with_defaults) {
    // A default is written with a point whatever formats an import uses; read back with the German
    // formats it is "0,5".
    fields[kPrice - 1].Default = "0.5";
    fields[kBig - 1].Default = "7";
  }
  TZODAVEIndexDefinitions indexes{};
  // Slot 1 holds the one secondary index, which is also what the count of 1 passed to CreateTable
  // stands for; slot 0 stays as it was initialized.
  indexes[1] = engine_testing::Index("ByName", {kName});
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 1, indexes, false);
  // The creator asked for the table exclusively, so it is finished with before the tests open the
  // table through a cursor of their own.
  creator.Destroy();
}

// One item as the test writes it; a missing value is null.
struct Item {
  std::optional<int32_t> id{};
  std::optional<std::string> name{};
  std::optional<double> price{};
  std::optional<int64_t> amount_units{};  // Currency units (x 10,000).
  std::optional<int32_t> day{};           // Day number (0001-01-01 = 1).
  std::optional<int32_t> at{};            // Milliseconds of the day.
  std::optional<double> stamp{};          // Timestamp milliseconds.
  std::optional<bool> flag{};
  std::optional<int64_t> big{};
};

// T must be the type the field stores, since its bytes are copied as they are: int32_t for a date
// or time, uint16_t for a boolean, double for a timestamp.
template <typename T>
void PutValue(TZODAVECursor& cursor, std::vector<uint8_t>& record, uint16_t field, const std::optional<T>& value) {
  // A missing value leaves the field as NewRecord made it, which is how the samples get their
  // nulls.
  if (!value) return;
  // At least as large as the field and as T, and filled with zeros, so neither the copy below nor
  // a read of the field's full size runs past the buffer.
  std::vector<uint8_t> bytes(std::max<int32_t>(cursor.GetFieldDefinition(field).DataSize, sizeof(T)), 0);
  std::memcpy(bytes.data(), &*value, sizeof(T));
  cursor.PutField(field, record.data(), bytes.data());
}

// Writes the items through the record writer (keys in both indexes): their slot numbers.
std::vector<int32_t> WriteItems(TZODAVECursor& cursor, const std::vector<Item>& items) {
  engine_testing::RecordWriter writer(cursor);
  std::vector<int32_t> numbers;
  for (const Item& item : items) {
    std::vector<uint8_t> record = writer.NewRecord();
    PutValue(cursor, record, kId, item.id);
    if (item.name) {
      // Names must stay below 64 bytes, so that the copy fits and a zero follows it.
      std::vector<uint8_t> text(64, 0);
      std::memcpy(text.data(), item.name->data(), item.name->size());
      cursor.PutField(kName, record.data(), text.data());
    }
    PutValue(cursor, record, kPrice, item.price);
    if (item.amount_units) {
      std::vector<uint8_t> bcd(34, 0);
      // Currency counts ten-thousandths: 123400 units are 12.34 and -5000 units are -0.5.
      CurrencyToBcdBytes(rtl::Currency::FromUnits(*item.amount_units), bcd.data(), 2);
      cursor.PutField(kAmount, record.data(), bcd.data());
    }
    PutValue(cursor, record, kDay, item.day);
    PutValue(cursor, record, kAt, item.at);
    PutValue(cursor, record, kStamp, item.stamp);
    // A boolean field stores two bytes, so the bool is widened to 1 or 0 before its bytes are
    // copied.
    if (item.flag) PutValue(cursor, record, kFlag, std::optional<uint16_t>(*item.flag ? 1 : 0));
    PutValue(cursor, record, kBig, item.big);
    numbers.push_back(writer.Write(record));
  }
  // Flushed before the cursor is refreshed, so that the refresh finds the finished rows.
  writer.Flush();
  cursor.ForceRefresh();  // The writer leaves the cursor's range as it was.
  return numbers;
}

// The export's German formats.
constexpr char kDateFormat[] = "dd.mm.yyyy";
// Without milliseconds, so only whole seconds survive an export and import. The sample items keep
// to whole seconds for that reason.
constexpr char kTimeFormat[] = "hh:mm:ss";

// The rows of a delimited file as Python's csv reader gives them, after checking that the file has no byte-order
// mark and that every line ends in CR LF. Cells are joined by \x1f, rows by \x1e.
constexpr char kReadCsv[] = R"(
import csv, io, sys
data = open(sys.argv[1], 'rb').read()
delimiter = sys.argv[2]
if data.startswith(b'\xef\xbb\xbf'): sys.exit('byte-order mark written')
if data and not data.endswith(b'\r\n'): sys.exit('last line without CR LF')
if b'\n' in data.replace(b'\r\n', b''): sys.exit('a line feed without a carriage return')
rows = list(csv.reader(io.StringIO(data.decode('utf-8'), newline=''), delimiter=delimiter))
sys.stdout.write('\x1e'.join('\x1f'.join(row) for row in rows))
)";

// Undoes the joining done by the Python scripts. Empty output means no rows at all, so a single
// row of one empty cell cannot be told from an empty file.
std::vector<std::vector<std::string>> SplitRows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  if (out.empty()) return rows;
  std::size_t row_start = 0;
  for (;;) {
    // When no separator is left find gives npos, and the minimum turns that into the end of the
    // text, so the last row needs no code of its own.
    const std::size_t row_end = std::min(out.find('\x1e', row_start), out.size());
    std::vector<std::string> row;
    std::size_t cell_start = row_start;
    for (;;) {
      // Bounded by the row's end, or the last cell of a row would run on to a separator in the
      // next one.
      const std::size_t cell_end = std::min(out.find('\x1f', cell_start), row_end);
      row.push_back(out.substr(cell_start, cell_end - cell_start));
      // Left only after the cell was stored, so an empty last cell is kept: a row ending in \x1f
      // gives one more, empty cell. The Memo column depends on this.
      if (cell_end >= row_end) break;
      cell_start = cell_end + 1;
    }
    rows.push_back(row);
    if (row_end >= out.size()) break;
    row_start = row_end + 1;
  }
  return rows;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& path, char delimiter) {
  const test_support::PythonResult result =
      test_support::RunPython({.script = kReadCsv, .args = {path, std::string(1, delimiter)}});
  // A failed check does not stop the function; whatever Python printed is still split and goes to
  // the caller's comparison.
  EXPECT_TRUE(test_support::PythonSucceeded(result));
  return SplitRows(result.out);
}

// Pointers to the cursor's definitions of `fields`, in that order.
std::vector<const TZODAVEFieldDefinition*> Columns(TZODAVECursor& cursor, const std::vector<uint16_t>& fields) {
  // Holds pointers to the cursor's own definitions, not copies, so the cursor has to stay open
  // while the result is used.
  std::vector<const TZODAVEFieldDefinition*> columns;
  for (const uint16_t field : fields) columns.push_back(&cursor.GetFieldDefinition(field));
  return columns;
}

// Works because the field numbers run from 1 to kFieldCount without a gap.
std::vector<uint16_t> AllItemFields() {
  std::vector<uint16_t> fields;
  for (uint16_t f = 1; f <= kFieldCount; ++f) fields.push_back(f);
  return fields;
}

// The decimal separator is always a comma. With a comma as delimiter too, only columns without
// fractions may be exported, as the call with Name and ID does.
int32_t Export(TZODAVECursor& cursor, const std::string& path, const std::vector<uint16_t>& fields,
               bool write_headers, char delimiter = ';') {
  const std::vector<const TZODAVEFieldDefinition*> columns = Columns(cursor, fields);
  return cursor.ExportTable(path, delimiter, static_cast<uint16_t>(columns.size()), columns, kDateFormat,
                            kTimeFormat, ',', write_headers, false);
}

// Row for row the counterpart of SampleTexts: an item added, removed or moved here needs the same
// change there. The second item has quoting and negative numbers to show, the third only an ID,
// and the fourth no ID.
const std::vector<Item>& SampleItems() {
  static const std::vector<Item> items{
      {.id = 1, .name = "Kaffee \"Crema\"", .price = 4.5, .amount_units = 123400, .day = 738878, .at = 49530000,
       .stamp = 738878.0 * 86400000 + 49530000, .flag = true, .big = 9007199254740993},
      {.id = 2, .name = "Grüße; aus Köln", .price = -0.125, .amount_units = -5000, .flag = false},
      {.id = 3},
      {.name = "only, a name", .big = -1},
  };
  return items;
}

// The sample items' texts in a file with the German formats and decimal comma, in field order.
const std::vector<std::vector<std::string>>& SampleTexts() {
  // Worked from the items: 123400 units give "12,34" and -5000 give "-0,5", without a closing
  // zero. Memo is empty in each row because the items never set it.
  static const std::vector<std::vector<std::string>> texts{
      {"1", "Kaffee \"Crema\"", "4,5", "12,34", "24.12.2023", "13:45:30", "24.12.2023 13:45:30", "True",
       "9007199254740993", ""},
      {"2", "Grüße; aus Köln", "-0,125", "-0,5", "", "", "", "False", "", ""},
      {"3", "", "", "", "", "", "", "", "", ""},
      {"", "only, a name", "", "", "", "", "", "", "-1", ""},
  };
  return texts;
}

// Exports the samples twice: once with a header for Python to parse, and once over the same path
// for a comparison of the bytes themselves.
TEST(ExportTable, PythonsCsvReaderReadsTheTableBack) {
  CursorRig rig;
  CreateItems(rig);
  TZODAVECursor& cursor = rig.Cursor("items");
  cursor.OpenCursor();
  WriteItems(cursor, SampleItems());
  const std::string path = rig.Path("items.csv");
  std::vector<uint16_t> progress;
  cursor.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };

  EXPECT_EQ(Export(cursor, path, AllItemFields(), /*write_headers=*/true), 4);
  std::vector<std::vector<std::string>> expected{
      {"ID", "Name", "Price", "Amount", "Day", "At", "Stamp", "Flag", "Big", "Memo"}};
  expected.insert(expected.end(), SampleTexts().begin(), SampleTexts().end());
  EXPECT_EQ(CsvRows(path, ';'), expected);
  // One report after each of the four records, in steps of a quarter.
  EXPECT_EQ(progress, (std::vector<uint16_t>{25, 50, 75, 100}));

  // Columns in another order, no header: strings quoted, the rest bare, nulls as nothing.
  EXPECT_EQ(Export(cursor, path, {kName, kId}, /*write_headers=*/false, ','), 4);
  // Compared as bytes because a csv reader gives the same cells whether a value was quoted or not.
  // In the third line the missing name leaves nothing before the comma, not a pair of quotes.
  EXPECT_EQ(test_support::ReadFileBytes(path),
            "\"Kaffee \"\"Crema\"\"\",1\r\n\"Grüße; aus Köln\",2\r\n,3\r\n\"only, a name\",\r\n");
}

TEST(ExportTable, PhysicalOrderLeavesDeletedSlotsOut) {
  CursorRig rig;
  CreateItems(rig);
  {
    TZODAVECursor& writer_cursor = rig.Cursor("items");
    writer_cursor.OpenCursor();
    const std::vector<int32_t> numbers = WriteItems(writer_cursor, SampleItems());
    // Takes out the second item, so the free slot lies between rows that are still there.
    engine_testing::RecordWriter(writer_cursor).Delete(numbers[1]);
    writer_cursor.Destroy();
  }
  TZODAVECursor& cursor = rig.Cursor("items");
  cursor.SetSourceTable(true);  // Physical order.
  cursor.OpenCursor();
  // Stops here if the cursor moves by an index, since the deleted row would then be missed for
  // another reason.
  ASSERT_TRUE(cursor.IsPhysicalNavigation());
  const std::string path = rig.Path("physical.csv");
  EXPECT_EQ(Export(cursor, path, AllItemFields(), /*write_headers=*/false), 3);
  std::vector<std::vector<std::string>> expected;
  // The samples left after the deletion, by position: first, third and fourth.
  for (const std::size_t i : {0U, 2U, 3U}) expected.push_back(SampleTexts()[i]);
  EXPECT_EQ(CsvRows(path, ';'), expected);
}

TEST(ExportTable, EmptyTableWithHeadersWritesTheHeaderLineOnly) {
  CursorRig rig;
  CreateItems(rig);
  TZODAVECursor& cursor = rig.Cursor("items");
  cursor.OpenCursor();
  const std::string path = rig.Path("empty.csv");
  // The count returned is of records, so the header line alone gives 0. The names in it are not
  // quoted.
  EXPECT_EQ(Export(cursor, path, {kId, kName}, /*write_headers=*/true), 0);
  EXPECT_EQ(test_support::ReadFileBytes(path), "ID;Name\r\n");
}

// Each line is the ID's digits plus 34 bytes (delimiter, quoted name, CR LF), 112,893 bytes in
// all. Comparing each row would show a byte lost or doubled where one piece ends and the next
// begins.
TEST(ExportTable, LargeTablesAreWrittenInPieces) {
  CursorRig rig;
  CreateItems(rig);
  TZODAVECursor& cursor = rig.Cursor("items");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  std::vector<Item> items;
  const std::string name(29, 'n');
  for (int32_t i = 1; i <= 3000; ++i) items.push_back({.id = i, .name = name});  // About 110,000 bytes.
  WriteItems(cursor, items);
  const std::string path = rig.Path("large.csv");
  EXPECT_EQ(Export(cursor, path, {kId, kName}, /*write_headers=*/false), 3000);
  const std::vector<std::vector<std::string>> rows = CsvRows(path, ';');
  // Must hold before the loop, which indexes rows up to 3000.
  ASSERT_EQ(rows.size(), 3000U);
  for (int32_t i = 1; i <= 3000; ++i) {
    ASSERT_EQ(rows[static_cast<std::size_t>(i - 1)], (std::vector<std::string>{std::to_string(i), name}));
  }
}

// Separates choices refused before the target is touched from a value that fails while the rows
// are being written.
TEST(ExportTable, Errors) {
  CursorRig rig;
  CreateItems(rig);
  TZODAVECursor& cursor = rig.Cursor("items");
  cursor.OpenCursor();
  WriteItems(cursor, {{.id = 1, .day = 0}});  // A stored day 0 has no date text.
  // Two definitions, so the case that claims three fields asks for one more than there are.
  const std::vector<const TZODAVEFieldDefinition*> columns = Columns(cursor, {kId, kDay});
  const std::string path = rig.Path("errors.csv");
  struct Case {
    const char* name;
    uint16_t number_of_fields;
    char delimiter;
    char decimal_separator;
    uint16_t code;
    // Whether the old content is gone after the error.
    bool file_touched;
  };
  const Case cases[] = {
      {"no fields", 0, ';', ',', ZODAVE_EXPORTERROR, false},
      {"more fields than definitions", 3, ';', ',', ZODAVE_EXPORTERROR, false},
      {"a delimiter that is no ASCII byte", 2, '\xC3', ',', ZODAVE_EXPORTERROR, false},
      {"a line feed as delimiter", 2, '\n', ',', ZODAVE_EXPORTERROR, false},
      {"a decimal separator that is no ASCII byte", 2, ';', '\xB7', ZODAVE_EXPORTERROR, false},
      {"a value without text", 2, ';', ',', ZODAVE_EXPORTERROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that a changed file can only come from the export under test.
    test_support::WriteFileBytes(path, "before");
    try {
      cursor.ExportTable(path, c.delimiter, c.number_of_fields, columns, kDateFormat, kTimeFormat,
                         c.decimal_separator, false, false);
      ADD_FAILURE() << "no error";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      // Only an error about a value has a field to name; the refused choices do not.
      if (c.file_touched) {
        EXPECT_EQ(e.ErrorFieldName(), "Day");
      }
    }
    // Both sides are booleans: the file still reads "before" exactly when the case says it was not
    // touched.
    EXPECT_EQ(test_support::ReadFileBytes(path) == "before", !c.file_touched);
  }
}

// ----- Import -----

// The texts of `fields` of every record in the cursor's order (null as ""; strings as stored; the rest as the
// export writes them, with the German formats).
std::vector<std::vector<std::string>> TableTexts(TZODAVECursor& cursor, const std::vector<uint16_t>& fields) {
  const DelimitedTextFormats german{.delimiter = ';', .date_format = kDateFormat, .time_format = kTimeFormat,
                                    .decimal_separator = ','};
  std::vector<std::vector<std::string>> rows;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  // Goes in front of the first record, so the first GetNextRecord gives that one wherever the
  // cursor stood before.
  cursor.SetToBegin();
  // Any result but 0 ends the loop, so an error while reading shows up as missing rows.
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    for (const uint16_t field : fields) {
      const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(field);
      // One byte more than the field, left at zero, so a string that fills its field still ends
      // when it is read as a C string below.
      std::vector<uint8_t> value(static_cast<std::size_t>(definition.DataSize) + 1, 0);
      bool is_blank = true;
      cursor.GetField(field, record.data(), is_blank, value.data());
      std::string text;
      // Blobs are given as empty whatever they hold, so a comparison of these texts says nothing
      // about Memo.
      if (is_blank || definition.DataType == kDataTypeBlob) {
        text.clear();
      } else if (definition.DataType == kDataTypeString) {
        text = reinterpret_cast<const char*>(value.data());
      } else {
        EXPECT_TRUE(FieldValueToText(definition, value.data(), german, text));
      }
      row.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

// An array of definitions as the import's callers pass it: 1,024 entries, the first ones filled (0: a column the
// import skips).
struct ImportColumns {
  // Kept at 1,024 entries however few are filled; count alone says how many of them the import may
  // use.
  std::vector<const TZODAVEFieldDefinition*> entries = std::vector<const TZODAVEFieldDefinition*>(1024, nullptr);
  uint16_t count = 0;
};

ImportColumns ColumnsOf(TZODAVECursor& cursor, const std::vector<uint16_t>& fields) {
  ImportColumns columns;
  for (const uint16_t field : fields) {
    // A 0 still takes its place and counts as a column, so the values after it stay matched to
    // their fields.
    columns.entries[columns.count++] = field == 0 ? nullptr : &cursor.GetFieldDefinition(field);
  }
  return columns;
}

// When the header line is read, an ImportColumns with a count of 0 will do, as the names in the
// header then pick the fields. Otherwise the first count entries are matched to the values by
// position.
int32_t Import(TZODAVECursor& cursor, const std::string& path, ImportColumns columns, bool read_headers,
               char delimiter = ';') {
  return cursor.ImportTable(path, delimiter, columns.count, columns.entries, kDateFormat, kTimeFormat, ',',
                            read_headers, false);
}

// An open cursor (exclusive unless said) on a new items table.
TZODAVECursor& NewItems(CursorRig& rig, std::string_view table = "items", bool with_defaults = false,
                        bool exclusive = true) {
  // Creates the table and opens it with a second cursor, so the caller gets a cursor standing on
  // an empty table.
  CreateItems(rig, table, with_defaults);
  TZODAVECursor& cursor = rig.Cursor(table);
  cursor.SetExclusive(exclusive);
  cursor.OpenCursor();
  return cursor;
}

// The fixture: a header naming Name twice, and lines of every kind of value. Lines marked single are read by
// Python with "'" as the quote character. The file starts with a byte-order mark, and its last line has no CR LF.
struct FixtureLine {
  std::string text;
  bool single = false;
};

// Name stands in two columns and the later one wins: line one stores "Kaffee", not "ignored".
// Quotes are doubled inside a quoted value, so '''quoted'' inside' reads as 'quoted' inside.
// Prices are written as the export writes them, or the comparison of texts would fail. The import
// takes both kinds of quotes in one file, while Python's reader is told one for each line.
const std::vector<FixtureLine>& FixtureLines() {
  static const std::vector<FixtureLine> lines{
      {"ID;Name;Price;Name;Day"},
      {"1;\"ignored\";1,5;\"Kaffee \"\"Crema\"\"\";24.12.2023"},
      {"2; 'x';2,25;'It''s single';01.01.1999", true},
      {"3;;;;"},
      {";;;;"},
      {"4;\"a\"; -3;\"Grüße aus Köln ✓\";"},
      {"5;b;0,5;plain;29.02.2000"},
      {"6;\"c\";7;\"a;b\";31.12.9999"},
      {"7;'d';8;'''quoted'' inside';", true},
      {"8;\"e\";9;\"last line\";"},
  };
  return lines;
}

// Python's csv reading of the fixture lines (joined by \x1e on standard input; the single-quoted lines' numbers as
// arguments): the header's names in order of first appearance, then for each data line the text of each name's
// last column.
constexpr char kFixtureRows[] = R"(
import csv, sys
lines = sys.stdin.read().split('\x1e')
single = set(int(i) for i in sys.argv[1:])
def parse(i):
    quote = "'" if i in single else '"'
    return next(csv.reader([lines[i]], delimiter=';', quotechar=quote, skipinitialspace=True))
names = parse(0)
order = []
for n in names:
    if n not in order: order.append(n)
out = ['\x1f'.join(order)]
for i in range(1, len(lines)):
    values = dict(zip(names, parse(i)))
    out.append('\x1f'.join(values.get(n, '') for n in order))
sys.stdout.write('\x1e'.join(out))
)";

// Builds the file for the import and, from the same lines, the input for Python, then compares the
// stored rows with Python's, corrected for the defaults that Python knows nothing of.
TEST(ImportTable, TheFixtureImportsToTheRowsPythonsCsvReaderGives) {
  CursorRig rig;
  TZODAVECursor& cursor = NewItems(rig, "items", /*with_defaults=*/true);
  std::string file = "\xEF\xBB\xBF";
  std::string joined;
  std::vector<std::string> single;
  for (std::size_t i = 0; i < FixtureLines().size(); ++i) {
    const FixtureLine& line = FixtureLines()[i];
    file += line.text;
    if (i + 1 < FixtureLines().size()) file += "\r\n";
    // Python gets the bare lines, without byte-order mark and CR LF, since it parses each line by
    // itself.
    joined += (i == 0 ? "" : "\x1e") + line.text;
    // Numbers count the header as 0, as the script's index into the lines does.
    if (line.single) single.push_back(std::to_string(i));
  }
  const std::string path = rig.Path("fixture.csv");
  test_support::WriteFileBytes(path, file);

  std::vector<uint16_t> progress;
  cursor.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
  // Nine data lines, the one of nothing but delimiters included: it too adds a record.
  EXPECT_EQ(Import(cursor, path, ImportColumns{}, /*read_headers=*/true), 9);
  // The whole file fits into one window, so there is a single report.
  EXPECT_EQ(progress, std::vector<uint16_t>{100});

  const std::vector<std::vector<std::string>> python =
      SplitRows(test_support::PythonOutput(kFixtureRows, joined, single));
  ASSERT_EQ(python.size(), 10U);
  ASSERT_EQ(python[0], (std::vector<std::string>{"ID", "Name", "Price", "Day"}));
  // An empty column, and every column of a line of only delimiters, keeps what InitRecord put there: the default
  // of Price, null elsewhere.
  std::vector<std::vector<std::string>> expected(python.begin() + 1, python.end());
  // Column 2 is Price. Python gives an empty text where the import leaves the default of 0.5,
  // which reads "0,5" in these formats.
  for (std::vector<std::string>& row : expected) {
    if (row[2].empty()) row[2] = "0,5";
  }
  EXPECT_EQ(TableTexts(cursor, {kId, kName, kPrice, kDay}), expected);
  // So are the fields the header does not name.
  for (const std::vector<std::string>& row : TableTexts(cursor, {kAmount, kAt, kStamp, kFlag, kBig})) {
    EXPECT_EQ(row, (std::vector<std::string>{"", "", "", "", "7"}));
  }
}

// Compares the tables and then a second export with the first, byte for byte. The copy is opened
// without exclusive use, so the import runs on a shared table here as well.
TEST(ImportTable, ExportThenImportRoundTrips) {
  CursorRig rig;
  TZODAVECursor& source = NewItems(rig);
  WriteItems(source, SampleItems());
  const std::string first = rig.Path("first.csv");
  ASSERT_EQ(Export(source, first, AllItemFields(), /*write_headers=*/true), 4);

  TZODAVECursor& copy = NewItems(rig, "copy", /*with_defaults=*/false, /*exclusive=*/false);
  EXPECT_EQ(Import(copy, first, ImportColumns{}, /*read_headers=*/true), 4);
  EXPECT_EQ(TableTexts(copy, AllItemFields()), TableTexts(source, AllItemFields()));
  const std::string second = rig.Path("second.csv");
  ASSERT_EQ(Export(copy, second, AllItemFields(), /*write_headers=*/true), 4);
  EXPECT_EQ(test_support::ReadFileBytes(second), test_support::ReadFileBytes(first));
}

TEST(ImportTable, LinesUpToTheWindowsSizeAcrossManyChunks) {
  CursorRig rig;
  TZODAVECursor& cursor = NewItems(rig);
  // 4,000 short lines move the window many times; then a line exactly as long as the window (65,536 bytes with its
  // CR LF) in a column the import skips; then a last line.
  std::string file;
  // Two delimiters a line: the third column, which the import skips, is there but empty.
  for (int32_t i = 1; i <= 4000; ++i) file += std::to_string(i) + ";n" + std::to_string(i) + ";\r\n";
  const std::string prefix = "4001;long;";
  file += prefix + std::string(65536 - prefix.size() - 2, 'x') + "\r\n";
  file += "4002;end;x";
  const std::string path = rig.Path("long.csv");
  test_support::WriteFileBytes(path, file);

  std::vector<uint16_t> progress;
  cursor.OnProgress = [&](uint16_t percent) { progress.push_back(percent); };
  // The short lines take 49,786 bytes, so the first window ends inside the long line. The second
  // window starts at that line and holds it and nothing more, and the third holds the last line.
  EXPECT_EQ(Import(cursor, path, ColumnsOf(cursor, {kId, kName, 0}), /*read_headers=*/false), 4002);
  const std::vector<std::vector<std::string>> rows = TableTexts(cursor, {kId, kName});
  ASSERT_EQ(rows.size(), 4002U);
  for (int32_t i = 1; i <= 4000; ++i) {
    ASSERT_EQ(rows[static_cast<std::size_t>(i - 1)],
              (std::vector<std::string>{std::to_string(i), "n" + std::to_string(i)}));
  }
  EXPECT_EQ(rows[4000], (std::vector<std::string>{"4001", "long"}));
  EXPECT_EQ(rows[4001], (std::vector<std::string>{"4002", "end"}));
  // Reports rise and end at 100.
  ASSERT_GE(progress.size(), 2U);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
}

// Each bad file must stop the import with the number of the faulty line, while the records of the
// lines before it remain in the table.
TEST(ImportTable, ErrorsNameTheirLine) {
  const std::string long_value(65536, 'x');
  std::string many_names;
  // "ID" and 1,024 times ";Name" make 1,025 names, one more than the array of definitions has room
  // for.
  for (int i = 0; i < 1025; ++i) many_names += i == 0 ? "ID" : ";Name";
  std::string short_lines;
  for (int i = 1; i <= 3000; ++i) short_lines += std::to_string(i) + ";a\r\n";
  struct Case {
    const char* name;
    std::string file;
    bool read_headers;
    uint16_t code;
    // Compared for import errors only, so the 0 of the unknown name is never looked at.
    int32_t line;
    std::size_t records_before;  // Appended before the error; they stay.
    uint16_t number_of_fields = 2;
  };
  // The files with a zero byte give their length (17, 11 and 12), because a string made from the
  // bare literal would end at the zero. In one of them the literal is split after \0, since "\02"
  // would be read as a single octal escape.
  const Case cases[] = {
      {"no fields", "1;a\r\n", false, ZODAVE_IMPORTERROR, 1, 0, 0},
      {"an empty header line", "\r\n1;a\r\n", true, ZODAVE_IMPORTERROR, 1, 0, 0},
      {"too many values", "1;a\r\n2;b;c\r\n", false, ZODAVE_IMPORTERROR, 2, 1},
      {"an unclosed quote", "1;a\r\n2;\"b\r\n", false, ZODAVE_IMPORTERROR, 2, 1},
      {"CR without LF", "1;a\r\n2;b\rc\r\n", false, ZODAVE_IMPORTERROR, 2, 1},
      {"a lone LF", "1;a\r\n2;b\n3;c\r\n", false, ZODAVE_IMPORTERROR, 2, 1},
      // Inside quotes too: the tokenizer ends a quoted value at a line feed before its closing quote.
      {"a lone LF inside quotes", "1;a\r\n2;\"b\nc\"\r\n3;d\r\n", false, ZODAVE_IMPORTERROR, 2, 1},
      {"a zero byte in the last chunk", std::string("1;a\r\n2;b\0c\r\n3;d\r\n", 17), false, ZODAVE_IMPORTERROR, 2,
       1},
      {"a zero byte at a line start", std::string("1;a\r\n\0" "2;b\r\n", 11), false, ZODAVE_IMPORTERROR, 2, 1},
      {"a zero byte in an earlier chunk", std::string("1;a\r\n2;b\0c\r\n", 12) + short_lines, false,
       ZODAVE_IMPORTERROR, 2, 1},
      {"invalid UTF-8", "1;a\r\n2;\"b\xC3(\"\r\n", false, ZODAVE_IMPORTERROR, 2, 1},
      {"a value that does not convert", "1;a\r\n2x;b\r\n", false, ZODAVE_IMPORTERROR, 2, 1},
      {"a line longer than the window", short_lines + "3001;" + long_value + "\r\n", false, ZODAVE_IMPORTERROR,
       3001, 3000},
      {"a header of 1,025 names", many_names + "\r\n1;a\r\n", true, ZODAVE_IMPORTERROR, 1, 0, 0},
      {"a name that is no field", "ID;Nme\r\n1;a\r\n", true, ZODAVE_OUTOFRANGE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so the records counted at the end come from this file alone.
    CursorRig rig;
    TZODAVECursor& cursor = NewItems(rig);
    const std::string path = rig.Path("bad.csv");
    test_support::WriteFileBytes(path, c.file);
    ImportColumns columns = ColumnsOf(cursor, {kId, kName});
    // Overrides the two columns set above: with 0 the import has no columns but those a header
    // gives.
    columns.count = c.number_of_fields;
    try {
      Import(cursor, path, columns, c.read_headers);
      ADD_FAILURE() << "no error";
    } catch (const EZODAVEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << e.what();
      if (c.code == ZODAVE_IMPORTERROR) {
        EXPECT_EQ(e.ErrorLine(), c.line) << e.what();
        EXPECT_EQ(e.ErrorTableName(), "items");
      }
    }
    // Counted after the error: the faulty line itself must have added nothing.
    EXPECT_EQ(TableTexts(cursor, {kId}).size(), c.records_before);
  }
}

TEST(ImportTable, ChoicesCheckedBeforeTheFileIsOpened) {
  CursorRig rig;
  TZODAVECursor& cursor = NewItems(rig);
  const std::string path = rig.Path("held.csv");
  // A good line, so an import that went ahead in spite of a refused choice would leave a record
  // for the last check to find.
  test_support::WriteFileBytes(path, "1;a\r\n");
  ImportColumns columns = ColumnsOf(cursor, {kId, kName});
  struct Case {
    const char* name;
    char delimiter;
    char decimal_separator;
    uint16_t number_of_fields;
    uint16_t code;
  };
  const Case cases[] = {
      {"a delimiter that is no ASCII byte", '\xC3', ',', 2, ZODAVE_IMPORTERROR},
      {"CR as delimiter", '\r', ',', 2, ZODAVE_IMPORTERROR},
      {"a decimal separator that is no ASCII byte", ';', '\xB7', 2, ZODAVE_IMPORTERROR},
      {"more fields than the array holds", ';', ',', 1025, ZODAVE_IMPORTERROR},
      {"a file that does not exist", ';', ',', 2, ZODAVE_OSENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the missing file has valid choices, so only there does the import get as far as the
    // system's error.
    const std::string file = c.code == ZODAVE_OSENOENT ? rig.Path("missing.csv") : path;
    EXPECT_EQ(EngineErrorOf([&] {
                cursor.ImportTable(file, c.delimiter, c.number_of_fields, columns.entries, kDateFormat, kTimeFormat,
                                   c.decimal_separator, false, false);
              }),
              c.code);
  }
  EXPECT_TRUE(TableTexts(cursor, {kId}).empty());
}

// The export runs on a path with backslashes, while the checks use the path with slashes; they can
// only meet if both name the same file.
TEST(ImportExport, FilesAreHeldExclusivelyAndBackslashesReadAsSlashes) {
  CursorRig rig;
  TZODAVECursor& cursor = NewItems(rig);
  std::vector<Item> items;
  for (int32_t i = 1; i <= 3000; ++i) items.push_back({.id = i, .name = std::string(29, 'n')});  // Two chunks.
  WriteItems(cursor, items);
  std::string windows_path = rig.Path("held.csv");
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');

  // While the export writes, nobody else opens the file; the import reads it with the same exclusion.
  int32_t refused_opens = 0;
  // The callback runs while the export or import is at work, and tries to open the file from
  // there. The report of 100 is left out, as the attempts are meant for the time before the end.
  cursor.OnProgress = [&](uint16_t percent) {
    if (percent == 100) return;
    // Asks for no more than shared reading, so a refusal shows that the holder shares the file
    // with nobody.
    const TZODAVEFileHandle other = rig.posix.OpenDiskFile(rig.Path("held.csv"), /*read_only=*/true,
                                                           /*exclusive=*/false, false, false);
    if (other == kInvalidFileHandle) {
      ++refused_opens;
    } else {
      ADD_FAILURE() << "opened while held at " << percent << "%";
      // Closed again at once, so that an unexpected success does not disturb the rest of the run.
      EXPECT_TRUE(rig.posix.CloseDiskFile(other));
    }
  };
  EXPECT_EQ(Export(cursor, windows_path, {kId, kName}, /*write_headers=*/false), 3000);
  // The import below adds to the same counter, so the export's share is kept to tell the two
  // apart.
  const int32_t refused_by_export = refused_opens;
  EXPECT_GT(refused_by_export, 0);
  TZODAVECursor& copy = NewItems(rig, "copy");
  // The copied callback still refers to the same counter and rig.
  copy.OnProgress = cursor.OnProgress;
  EXPECT_EQ(Import(copy, windows_path, ColumnsOf(copy, {kId, kName}), /*read_headers=*/false), 3000);
  // More refusals than after the export, so at least one came while the import was reading.
  EXPECT_GT(refused_opens, refused_by_export);

  // A file another user holds is neither emptied by an export nor read by an import.
  cursor.OnProgress = nullptr;
  copy.OnProgress = nullptr;
  const std::string before = test_support::ReadFileBytes(rig.Path("held.csv"));
  // Held for shared reading only: even that is enough to refuse the export and the import, which
  // both want the file to themselves.
  const TZODAVEFileHandle holder =
      rig.posix.OpenDiskFile(rig.Path("held.csv"), /*read_only=*/true, /*exclusive=*/false, false, false);
  ASSERT_NE(holder, kInvalidFileHandle);
  EXPECT_EQ(EngineErrorOf([&] { Export(cursor, windows_path, {kId}, false); }), ZODAVE_OSEACCES);
  // Shows that the refused export did not empty the file before it found out that it could not
  // have it.
  EXPECT_EQ(test_support::ReadFileBytes(rig.Path("held.csv")), before);
  EXPECT_EQ(EngineErrorOf([&] { Import(copy, windows_path, ColumnsOf(copy, {kId, kName}), false); }),
            ZODAVE_OSEACCES);
  // Still the 3,000 records of the first import; the refused one added none.
  EXPECT_EQ(TableTexts(copy, {kId}).size(), 3000U);
  EXPECT_TRUE(rig.posix.CloseDiskFile(holder));
}

}  // namespace
}  // namespace orvelle::db
