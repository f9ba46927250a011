// Schema objects in files, ZIP files and text: round trips, the names a ZIP file gets, CopyFrom, replacing files
// safely, and the limits of reading a ZIP file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/lib/base/little_endian.h"
#include "ebay/runtime/tests/test_schema.h"
#include "ebay/runtime/tests/xml_test_support.h"
#include "ebay/runtime/xwsdl_xml.h"
#include "ebay/runtime/zip_entry.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::ebay {
namespace {

using namespace test;  // NOLINT: the test schema's classes
using test_support::ReadFileBytes;
using test_support::TempDir;
using test_support::WriteFileBytes;

// Saves a filled request object to files, ZIP archives and text, loads it into another object and
// compares the two as XML text. SetUp registers the schema, then fills request_ anew for each
// test, next to a temporary directory that the file names are taken from. Python judges from
// outside in both directions: zipfile and minidom read what was saved here, and archives made by
// zipfile are loaded here. The failure tests look at messages or at the bytes left on disk, while
// ZipEntryTest patches an archive in memory and needs no fixture.
class XmlFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestSchema();
    ASSERT_FALSE(dir_.path().empty());
    request_.DetailLevel()->set_ReturnAll();
    // Umlauts and markup characters make the value depend on both the encoding and the escaping.
    // Its letters exist in windows-1252 and cp850 too, which the round trips use.
    request_.ItemID()->SetValue("Grüße & <mehr>");
    request_.Items()->New()->Seller()->UserID()->SetValue("u1");
    request_.Items()->New()->StartPrice()->SetValue(9.5);
    // Last() is the item added one line above, so the first item has only a seller and the second
    // only a price with its currency.
    request_.Items()->Last()->StartPrice()->currencyID()->set_EUR();
    request_.Tags()->New()->SetValue("a");
    request_.Picture()->LoadFromString(std::string(200, 'p'));
  }

  // Objects are compared through this text, so a difference that XML does not carry goes unnoticed
  // here.
  std::string Text(const TXWSDLClass& object) { return ToUnicodeString(object, "", false, false); }

  TempDir dir_;
  TTestT_GetItemRequest request_;
};

// Python's zipfile on archives, one line each: the entry names, testzip()'s verdict, whether the UTF-8 flag is set,
// the compression method and the root element's name of the first entry as minidom reads it.
std::vector<std::string> ZipOracle(const std::vector<std::string>& paths) {
  // testzip() returns None when the checksums of all entries hold, and bit 0x800 of the flags
  // marks a UTF-8 entry name. A good archive for root Foo therefore prints "Foo.xml None False 8
  // Foo", where 8 is deflate.
  static const char kScript[] = R"(import sys, zipfile, xml.dom.minidom
for path in sys.stdin.read().split("\n"):
    with zipfile.ZipFile(path) as z:
        i = z.infolist()[0]
        root = xml.dom.minidom.parseString(z.read(i)).documentElement.tagName
        print(",".join(z.namelist()), z.testzip(), i.flag_bits & 0x800 != 0, i.compress_type, root)
)";
  std::string input;
  // The separator goes before each path but the first, because a trailing newline would make
  // split() yield an empty path that ZipFile cannot open.
  for (const std::string& p : paths) input += (input.empty() ? "" : "\n") + p;
  return Lines(RunPython(kScript, input));
}

TEST_F(XmlFilesTest, ZipEntriesAreNamedAfterTheRoot) {
  struct Case {
    std::string root;
    std::string entry;
    std::string element;
    std::string utf8_flag;
  };
  // An empty or blank root falls back to the class name, for the entry as well as for the element.
  // Only the name with a non-ASCII letter needs the UTF-8 flag.
  const std::vector<Case> cases = {
      {"  ", "TTestT_GetItemRequest.xml", "TTestT_GetItemRequest", "False"},
      {"", "TTestT_GetItemRequest.xml", "TTestT_GetItemRequest", "False"},
      {"Foo", "Foo.xml", "Foo", "False"},
      {"Bücher", "Bücher.xml", "Bücher", "True"},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    SCOPED_TRACE("root '" + c.root + "'");
    // The size is read before the new path is added, which gives object0.zip, object1.zip and so
    // on. Each archive must survive until Python reads them all after the loop.
    paths.push_back(dir_ / ("object" + std::to_string(paths.size()) + ".zip"));
    SaveToZipFile(request_, paths.back(), c.root, "", "UTF-8", false);
    TTestT_GetItemRequest copy;
    LoadFromZipFile(copy, paths.back());
    EXPECT_EQ(Text(copy), Text(request_));
  }
  const std::vector<std::string> verdicts = ZipOracle(paths);
  ASSERT_EQ(verdicts.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(verdicts[i], cases[i].entry + " None " + cases[i].utf8_flag + " 8 " + cases[i].element);
  }
}

TEST_F(XmlFilesTest, RoundTripsThroughFilesZipFilesAndText) {
  struct Case {
    std::string name;
    std::function<void(TTestT_GetItemRequest&)> round_trip;
  };
  const std::string file = dir_ / "object.xml";
  const std::string zip = dir_ / "object.zip";
  // The cases write different root names, the class name or R, and the loads accept either. Those
  // with the same target overwrite one another's file, so its bytes have to be collected within
  // the loop.
  const std::vector<Case> cases = {
      {"file UTF-8", [&](auto& copy) {
         SaveToFile(request_, file, "", "", "UTF-8", false);
         LoadFromFile(copy, file);
       }},
      {"file UTF-16 with BOM", [&](auto& copy) {
         SaveToFile(request_, file, "R", "", "UTF-16", true);
         LoadFromFile(copy, file);
       }},
      {"file windows-1252", [&](auto& copy) {
         SaveToFile(request_, file, "R", "", "windows-1252", false);
         LoadFromFile(copy, file);
       }},
      {"ZIP file cp850", [&](auto& copy) {
         SaveToZipFile(request_, zip, "R", "", "cp850", false);
         LoadFromZipFile(copy, zip);
       }},
      {"text", [&](auto& copy) { FromUnicodeString(copy, ToUnicodeString(request_, "", true, true)); }},
      {"CopyFrom", [&](auto& copy) { CopyFrom(copy, request_); }},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestT_GetItemRequest copy;
    // Set beforehand to show that a load replaces the whole object instead of merging into it:
    // request_ has no ErrorLanguage, so the copy must end up without one.
    copy.ErrorLanguage()->SetValue("cleared by the load");
    c.round_trip(copy);
    EXPECT_EQ(Text(copy), Text(request_));
    EXPECT_TRUE(copy.ErrorLanguage()->IsNull());
    EXPECT_EQ(copy.Picture()->Value().Bytes(), std::string(200, 'p'));
    // The ZIP case starts with "ZIP", not "file", so only the three plain XML files are collected
    // for minidom.
    if (c.name.starts_with("file")) files.push_back(ReadFileBytes(file));
  }
  for (const std::string& verdict : MinidomVerdicts(files)) EXPECT_EQ(verdict, "ok");
}

TEST_F(XmlFilesTest, CopyFromNeedsTheSameClass) {
  TTestT_ItemType item;
  TTestT_UserType user;
  // The message names the class of the target, not that of the source.
  EXPECT_EQ(ErrorOf([&] { CopyFrom(item, user); }), "TXWSDLClass.CopyFrom : FromObject must be TTestT_ItemType");
  TTestT_GetItemRequestType base;
  EXPECT_EQ(ErrorOf([&] { CopyFrom(base, request_); }),
            "TXWSDLClass.CopyFrom : FromObject must be TTestT_GetItemRequestType");
  // What XML does not carry is not copied.
  TTestT_GetItemRequest copy;
  request_.ErrorLanguage()->SetValue("<x/>");
  request_.ErrorLanguage()->SetValueIsXML(true);
  CopyFrom(copy, request_);
  EXPECT_FALSE(copy.ErrorLanguage()->ValueIsXML());
  EXPECT_TRUE(copy.ErrorLanguage()->IsNull());  // <ErrorLanguage><x/></ErrorLanguage> has no text.
}

TEST_F(XmlFilesTest, AFailedSaveLeavesTheOldFileByteForByte) {
  const std::string file = dir_ / "object.xml";
  const std::string zip = dir_ / "object.zip";
  WriteFileBytes(file, "old xml file");
  WriteFileBytes(zip, "old zip file");
  request_.Tags()->New();  // A null item: the write fails.
  EXPECT_NE(ErrorOf([&] { SaveToFile(request_, file, "", "", "UTF-8", false); }), "");
  EXPECT_NE(ErrorOf([&] { SaveToZipFile(request_, zip, "", "", "UTF-8", false); }), "");
  // Index 1 is the null item added above, after the "a" from SetUp. With it gone the object can be
  // written again, so the next failure is due to the encoding name alone.
  request_.Tags()->Delete(1);
  EXPECT_NE(ErrorOf([&] { SaveToFile(request_, file, "", "", "no-such-encoding", false); }), "");
  EXPECT_EQ(ReadFileBytes(file), "old xml file");
  EXPECT_EQ(ReadFileBytes(zip), "old zip file");
  EXPECT_EQ(dir_.Files().size(), 2u);  // No temporary file is left behind.
  // A successful save replaces a longer file exactly.
  WriteFileBytes(file, std::string(100000, 'x'));
  SaveToFile(request_, file, "", "", "UTF-8", false);
  rtl::MemoryStream expected;
  // The stream gives the reference bytes. Had the file not been cut to its new length, remains of
  // the 100000 old characters would follow them.
  SaveToStream(request_, expected, "", "", "UTF-8", false);
  EXPECT_EQ(ReadFileBytes(file), expected.Bytes());
}

TEST_F(XmlFilesTest, LoadingAMissingOrBrokenFileFails) {
  TTestT_GetItemRequest copy;
  EXPECT_NE(ErrorOf([&] { LoadFromFile(copy, dir_ / "missing.xml"); }), "");
  EXPECT_NE(ErrorOf([&] { LoadFromZipFile(copy, dir_ / "missing.zip"); }), "");
  // ItemID is still open when the end tag of R arrives, so the document is not well formed.
  WriteFileBytes(dir_ / "broken.xml", "<R><ItemID>1</R>");
  EXPECT_EQ(ErrorOf([&] { LoadFromFile(copy, dir_ / "broken.xml"); }),
            "XMLStreamToXWSDLObject : SAX Parsing Exception");
}

TEST_F(XmlFilesTest, ZipFilesWrittenByPythonAreRead) {
  // Stored and deflated, with a second entry that is not read.
  static const char kScript[] = R"(import sys, zipfile
folder = sys.stdin.read()
for method in (0, 8):
    with zipfile.ZipFile(folder + "/python%d.zip" % method, "w", compression=method) as z:
        z.writestr("first.xml", "<R><ItemID>from python %d</ItemID></R>" % method)
        z.writestr("second.xml", "<R><ItemID>second</ItemID></R>")
)";
  // The folder travels on standard input. Method 0 stores and 8 deflates, and the number appears
  // in both the file name and the ItemID, so each load can be matched to its archive.
  RunPython(kScript, dir_.path());
  for (const char* method : {"0", "8"}) {
    SCOPED_TRACE(method);
    TTestT_GetItemRequest copy;
    LoadFromZipFile(copy, dir_ / ("python" + std::string(method) + ".zip"));
    EXPECT_EQ(copy.ItemID()->Value(), "from python " + std::string(method));
  }
}

// Little-endian patches of an archive that ZipSingleEntry wrote.
void Put16(std::string& s, std::size_t at, std::uint16_t v) {
  // The type of v decides how many bytes are overwritten, here two. The caller must keep at + 2
  // within the string, as nothing is checked or extended.
  db::PutLittleEndian(reinterpret_cast<std::uint8_t*>(s.data() + at), v);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  db::PutLittleEndian(reinterpret_cast<std::uint8_t*>(s.data() + at), v);
}

TEST(ZipEntryTest, ReadingRefusesWhatItDoesNotSupport) {
  const std::string data = "<R>" + std::string(1000, 'x') + "</R>";
  const std::string good = ZipSingleEntry("e.xml", data);
  // Proves that the unpatched archive is readable with a limit equal to its exact size, so each
  // failure below comes from its patch or its limit.
  ASSERT_EQ(UnzipFirstEntry(good, data.size()), data);
  // The end record takes 22 bytes, the fixed part of a central header 46 and the name "e.xml" 5.
  // The sum holds only without extra fields and comments, so changing the entry name means
  // changing the 5.
  const std::size_t central = good.size() - 22 - 46 - 5;  // The central header before the end record.
  struct Case {
    std::string name;
    std::function<void(std::string&)> patch;
    std::size_t max_size;
  };
  // Offsets from the central header are flags at 8, method at 10, CRC at 16 and unpacked size at
  // 24; the directory offset sits 6 bytes before the end of the archive. The data has 1007 bytes,
  // so a limit of 1006 is one too small. The wrong size case claims 1008 and raises the limit to
  // match, so that the limit is not what refuses it. Erasing 20 bytes near the front leaves the
  // end record in place but shifts everything it points to.
  const std::vector<Case> cases = {
      {"encrypted", [&](std::string& s) { Put16(s, central + 8, 1); }, data.size()},
      {"unknown method", [&](std::string& s) { Put16(s, central + 10, 12); }, data.size()},
      {"ZIP64 sizes", [&](std::string& s) { Put32(s, central + 24, 0xFFFFFFFF); }, data.size()},
      {"larger than allowed", [](std::string&) {}, data.size() - 1},
      {"wrong size", [&](std::string& s) { Put32(s, central + 24, static_cast<std::uint32_t>(data.size() + 1)); },
       data.size() + 1},
      {"CRC error", [&](std::string& s) { Put32(s, central + 16, 12345); }, data.size()},
      {"truncated", [](std::string& s) { s.erase(10, 20); }, data.size()},
      {"no end record", [](std::string& s) { s.resize(s.size() - 22); }, data.size()},
      {"central directory beyond the end", [&](std::string& s) { Put32(s, s.size() - 6, 0x7FFFFFFF); },
       data.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each patch works on a fresh copy, so damage does not add up and the offsets computed from
    // the good archive stay valid.
    std::string archive = good;
    c.patch(archive);
    try {
      UnzipFirstEntry(archive, c.max_size);
      // Reached only if the read succeeded. An exception of another type is not caught below, and
      // gtest reports it as a failure.
      ADD_FAILURE() << "no error";
    } catch (const rtl::EReadError& e) {
      EXPECT_TRUE(e.Message().starts_with("Invalid ZIP file: ")) << e.Message();
    }
  }
}

}  // namespace
}  // namespace orvelle::ebay
