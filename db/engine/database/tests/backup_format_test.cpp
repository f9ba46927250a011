// The backup file's fields: what the writer puts down an independent Python reader reads back, the reader's bounds,
// the stored strings' cut and the stored file names a restore accepts.
#include "db/engine/database/backup_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/files/engine_file.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/little_endian.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db {
namespace {

using engine_testing::EngineErrorOf;

// The size limit handed to the readers, 1,099,511,627,776 bytes. ReadingIsBounded stores exactly
// this size, which is accepted, and one byte more, which is refused.
constexpr int64_t kMaximumFileSize = int64_t{1} << 40;

std::string Shortest(double value) {
  char text[64];
  // std::to_chars gives the shortest digits that read back as the same double and writes no
  // closing NUL, so the string has to end at result.ptr. 46000.75 becomes "46000.75"; a whole
  // number would come out without ".0".
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

// `characters` times "ä" (two bytes each).
std::string TwoByteText(int characters) {
  std::string text;
  for (int i = 0; i < characters; ++i) text += "\xC3\xA4";
  return text;
}

class BackupFormatTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  // An engine file on `name`, created new or opened.
  std::unique_ptr<TZODAVEEngineFile> Create(const std::string& name) {
    auto file = std::make_unique<TZODAVEEngineFile>(engine_);
    file->SetFileName(Path(name));
    file->CreateFile();
    return file;
  }
  std::unique_ptr<TZODAVEEngineFile> Open(const std::string& name) {
    auto file = std::make_unique<TZODAVEEngineFile>(engine_);
    file->SetFileName(Path(name));
    file->OpenFile();
    return file;
  }

  test_support::TempDir dir_{"orvelle-backup-format"};
  TZODAVEEngineManager engine_;
};

TEST_F(BackupFormatTest, APythonReaderReadsWhatTheWriterWrote) {
  std::string data_bytes, index_bytes, blob_bytes;
  // The values stay within 0 to 250 and repeat every 251 bytes (0, 7, 14 and so on to 245, then
  // 1). 251 is prime, so the pattern does not line up with blocks of a power of two, and a block
  // lost or swapped in a copy changes the bytes.
  for (int i = 0; i < 150000; ++i) data_bytes.push_back(static_cast<char>((i * 7) % 251));
  index_bytes.assign(4096, 'i');
  for (int i = 0; i < 70000; ++i) blob_bytes.push_back(static_cast<char>(i % 13));
  test_support::WriteFileBytes(Path("orders.dat"), data_bytes);
  test_support::WriteFileBytes(Path("orders.idx"), index_bytes);
  test_support::WriteFileBytes(Path("orders.blb"), blob_bytes);
  test_support::WriteFileBytes(Path("empty.dat"), "");
  test_support::WriteFileBytes(Path("empty.idx"), index_bytes);

  // A description of 200 two-byte characters is stored as its first 127 (254 bytes).
  const std::string description = TwoByteText(200);
  // engine_version is not set here, yet both readers below must find it. The signature is the
  // engine's own digest, which has to match the kDefaultSignature string passed to the Python
  // reader.
  TZODAVEBackupHeader header{.signature = MD5DigestBytes(engine_.SignatureDigest()),
                             .backup_time = 46000.75,
                             .description = description,
                             .table_names = {"orders", "empty"}};
  struct Copy {
    const char* file;
    uint8_t level;
  };
  {
    // The order of the calls is the file's layout: the header, then for each table a section head
    // followed at once by the copy of its data file, then an entry and a copy for each further
    // file. The block ends before the Python reader starts, so the backup's file object is gone by
    // then.
    const auto backup = Create("db.bak");
    WriteBackupHeader(*backup, header);
    const auto copy = [&](const Copy& c) {
      const auto source = Open(c.file);
      source->CopyTo(*backup, c.level, {}, 5);
    };
    // The sizes stored are those of the source files, not of their compressed copies. A section
    // with BLOB fields has a third file; the "empty" section below has a count of 0 and ends after
    // its index.
    WriteBackupSectionHead(*backup, {.data_file_name = "orders.dat", .blob_field_count = 2,
                                     .data_file_size = static_cast<int64_t>(data_bytes.size())});
    copy({"orders.dat", 6});
    WriteBackupFileEntry(*backup, {.file_name = "orders.idx", .file_size = 4096});
    copy({"orders.idx", 1});
    WriteBackupFileEntry(*backup, {.file_name = "orders.blb", .file_size = static_cast<int64_t>(blob_bytes.size())});
    copy({"orders.blb", 9});
    WriteBackupSectionHead(*backup, {.data_file_name = "empty.dat", .blob_field_count = 0, .data_file_size = 0});
    copy({"empty.dat", 0});
    WriteBackupFileEntry(*backup, {.file_name = "empty.idx", .file_size = 4096});
    copy({"empty.idx", 0});
  }

  test_support::TempDir out{"orvelle-backup-format-out"};
  const test_support::PythonResult read = test_support::RunPython(
      {.script = test_support::PythonScriptFile(test_support::TestDataPath("backup_reader.py")),
       .args = {Path("db.bak"), out.path(), std::string(TZODAVEEngineManager::kDefaultSignature)}});
  ASSERT_TRUE(test_support::PythonSucceeded(read));
  // Files are numbered by section and place in it, so 0.2 is the BLOB file of the first table, and
  // the reader unpacks it under that name in the out folder. The description has 254 bytes because
  // a cut at 255 would split its 128th character.
  const std::string expected = "signature ok\nversion 45100\ntime " + Shortest(46000.75) + "\ndescription " +
                               description.substr(0, 254) +
                               "\nname orders\nname empty\n"
                               "section 0 blobs 2\n"
                               "file 0.0 orders.dat 150000 level 6\n"
                               "file 0.1 orders.idx 4096 level 1\n"
                               "file 0.2 orders.blb 70000 level 9\n"
                               "section 1 blobs 0\n"
                               "file 1.0 empty.dat 0 level 0\n"
                               "file 1.1 empty.idx 4096 level 0\n";
  EXPECT_EQ(read.out, expected);
  EXPECT_EQ(test_support::ReadFileBytes(out / "0.0"), data_bytes);
  EXPECT_EQ(test_support::ReadFileBytes(out / "0.1"), index_bytes);
  EXPECT_EQ(test_support::ReadFileBytes(out / "0.2"), blob_bytes);
  EXPECT_EQ(test_support::ReadFileBytes(out / "1.0"), "");
  EXPECT_EQ(test_support::ReadFileBytes(out / "1.1"), index_bytes);

  // Our own reader agrees, and skips the copies by their sizes.
  const auto backup = Open("db.bak");
  // Each read starts where the one before stopped, so these calls must follow the file's order,
  // the signature first and the rest of the header behind it.
  EXPECT_TRUE(IsBackupSignature(ReadBackupSignature(*backup), engine_.SignatureDigest()));
  TZODAVEBackupHeader read_back;
  ReadBackupHeaderAfterSignature(*backup, read_back, "db.bak", "db");
  EXPECT_EQ(read_back.engine_version, kBackupEngineVersion);
  EXPECT_EQ(read_back.backup_time, 46000.75);
  EXPECT_EQ(read_back.description, description.substr(0, 254));
  EXPECT_EQ(read_back.table_names, header.table_names);
  TZODAVEEngineFile sink(engine_);
  const TZODAVEBackupSectionHead head = ReadBackupSectionHead(*backup, kMaximumFileSize, "db.bak", "db");
  EXPECT_EQ(head.data_file_name, "orders.dat");
  EXPECT_EQ(head.blob_field_count, 2);
  EXPECT_EQ(head.data_file_size, 150000);
  // sink is not named or opened; it only moves the backup past a copy, given the unpacked size
  // from the head. A skip that ended one byte off would garble the name read next.
  sink.SkipFrom(*backup, head.data_file_size);
  for (const char* name : {"orders.idx", "orders.blb"}) {
    const TZODAVEBackupFileEntry entry = ReadBackupFileEntry(*backup, kMaximumFileSize, "db.bak", "db");
    EXPECT_EQ(entry.file_name, name);
    sink.SkipFrom(*backup, entry.file_size);
  }
  EXPECT_EQ(ReadBackupSectionHead(*backup, kMaximumFileSize, "db.bak", "db").data_file_name, "empty.dat");
}

// Little-endian fields for hand-made backups.
std::string Int32(int32_t value) {
  uint8_t bytes[4];
  PutLittleEndian<int32_t>(bytes, value);
  // The length is passed because most of the bytes are NULs: Int32(1) is 01 00 00 00, which a
  // plain C string would end after one byte.
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}
std::string Int64(int64_t value) {
  uint8_t bytes[8];
  PutLittleEndian<int64_t>(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), 8);
}
// A stored string is one length byte and the text, so "t.dat" is 05 and five characters. REQUIRES:
// at most 255 bytes; at 256 the length byte would wrap to 0.
std::string Text(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

TEST_F(BackupFormatTest, ReadingIsBounded) {
  // The fixed start of a header, 34 bytes: signature (16, not checked in this test), version (8),
  // time (8, where zero bits are the double 0.0) and the description "d" (2).
  const std::string header_start = std::string(16, 's') + Int64(45100) + Int64(0) + Text("d");
  struct Case {
    const char* name;
    std::string bytes;
    uint16_t error;  // 0: read without error.
  };
  const std::string one_table = header_start + Int32(1) + Text("t");
  // The table count may be 0 to 4,096; 4,096 zero bytes are that many empty names. The counts -1
  // and 4,097 have no names behind them and still expect ZODAVE_BADSIGNATURE, not ZODAVE_READERR,
  // so the count must be checked before the first name is read. The section cut short has 4 of the
  // size's 8 bytes.
  const Case cases[] = {
      {.name = "no tables", .bytes = header_start + Int32(0), .error = 0},
      {.name = "most tables", .bytes = header_start + Int32(4096) + std::string(4096, '\0'), .error = 0},
      {.name = "negative table count", .bytes = header_start + Int32(-1), .error = ZODAVE_BADSIGNATURE},
      {.name = "too many tables", .bytes = header_start + Int32(4097), .error = ZODAVE_BADSIGNATURE},
      {.name = "names cut short", .bytes = header_start + Int32(2) + Text("t"), .error = ZODAVE_READERR},
      {.name = "header cut short", .bytes = std::string(16, 's') + Int64(45100), .error = ZODAVE_READERR},
      {.name = "section", .bytes = one_table + Text("t.dat") + Int32(1) + Int64(kMaximumFileSize), .error = 0},
      {.name = "negative BLOB field count", .bytes = one_table + Text("t.dat") + Int32(-1) + Int64(0),
       .error = ZODAVE_BADSIGNATURE},
      {.name = "negative size", .bytes = one_table + Text("t.dat") + Int32(0) + Int64(-1),
       .error = ZODAVE_BADSIGNATURE},
      {.name = "size above the largest file", .bytes = one_table + Text("t.dat") + Int32(0) +
                                                       Int64(kMaximumFileSize + 1),
       .error = ZODAVE_BADSIGNATURE},
      {.name = "section cut short", .bytes = one_table + Text("t.dat") + Int32(0) + Int32(0),
       .error = ZODAVE_READERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::WriteFileBytes(Path("made.bak"), c.bytes);
    const auto backup = Open("made.bak");
    TZODAVEBackupHeader header;
    const uint16_t error = EngineErrorOf([&] {
      ReadBackupSignature(*backup);
      ReadBackupHeaderAfterSignature(*backup, header, "made.bak", "db");
      // Only the cases with exactly one table carry a section behind the header.
      if (header.table_names.size() == 1) ReadBackupSectionHead(*backup, kMaximumFileSize, "made.bak", "db");
    });
    EXPECT_EQ(error, c.error);
    if (error == ZODAVE_BADSIGNATURE) {
      EXPECT_EQ(engine_.LastErrorContext().table_name, "made.bak");
      EXPECT_EQ(engine_.LastErrorContext().database_name, "db");
    }
  }
}

TEST_F(BackupFormatTest, SignaturesOfTheEngineAndTheDefaultAreAccepted) {
  TMD5Digest other;
  MD5String("OTHER", other);
  TMD5Digest default_digest;
  MD5String("VWRMDL_CPS", default_digest);
  EXPECT_TRUE(IsBackupSignature(MD5DigestBytes(other), other));
  // The default's digest is accepted although the engine's own signature is another one.
  EXPECT_TRUE(IsBackupSignature(MD5DigestBytes(default_digest), other));
  TMD5Digest third;
  MD5String("THIRD", third);
  EXPECT_FALSE(IsBackupSignature(MD5DigestBytes(third), other));
}

TEST_F(BackupFormatTest, StringsAreCutAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string text;
    size_t stored_bytes;
  };
  // A length byte holds at most 255. The last row has 253 + 3 = 256 bytes, one too many, and the
  // three-byte character goes as a whole: 253 bytes stay, not 255 with a broken character at the
  // end.
  const Case cases[] = {
      {.name = "short", .text = "Kunden", .stored_bytes = 6},
      {.name = "exactly 255 bytes", .text = std::string(255, 'a'), .stored_bytes = 255},
      {.name = "longer", .text = std::string(300, 'a'), .stored_bytes = 255},
      {.name = "two-byte characters", .text = TwoByteText(200), .stored_bytes = 254},
      {.name = "a three-byte character across 255", .text = std::string(253, 'a') + "\xE2\x82\xAC",
       .stored_bytes = 253},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stored = BackupString(c.text);
    EXPECT_EQ(stored.size(), c.stored_bytes);
    EXPECT_EQ(stored, c.text.substr(0, c.stored_bytes));
  }
}

TEST_F(BackupFormatTest, OnlyABareNameOfTheSectionsTableIsAStoredFileName) {
  struct Case {
    const char* stored;
    bool accepted;
  };
  // Only the letter case may differ from the table's name plus the extension. The other rows fail
  // for a folder part with either slash, for another table or extension, or for text too much or
  // too little.
  const Case cases[] = {
      {"x.dat", true},       {"X.DAT", true},        {"x.idx", false},       {"y.dat", false},
      {"../x.dat", false},   {"/x.dat", false},      {"a\\..\\x.dat", false}, {"a/x.dat", false},
      {"x", false},          {".dat", false},        {"", false},             {".", false},
      {"..", false},         {"x.dat.dat", false},   {"xx.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(IsStoredFileName(c.stored, "x", ".dat"), c.accepted);
  }
  // The explicit length 6 keeps the NUL, at which a C string would end. The table name passed is
  // "x" and that NUL, so name and extension match and the NUL itself is what must be refused.
  const std::string with_nul("x\0.dat", 6);
  EXPECT_FALSE(IsStoredFileName(with_nul, std::string_view(with_nul).substr(0, 2), ".dat"));
  // 251 + 4 = 255 bytes is the longest name accepted, also the most that a stored string's length
  // byte can express. One byte more is refused even though the name matches its table.
  EXPECT_TRUE(IsStoredFileName(std::string(251, 'n') + ".dat", std::string(251, 'n'), ".dat"));
  EXPECT_FALSE(IsStoredFileName(std::string(252, 'n') + ".dat", std::string(252, 'n'), ".dat"));
}

}  // namespace
}  // namespace orvelle::db
