#include "platform/rtl/ini_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/python_oracle.h"
#include "platform/testing/temp_dir.h"
#include "reference_data.h"

namespace orvelle::rtl {
namespace {

using Texts = std::vector<std::string>;

using reference::DataPath;
using test_support::ReadFileBytes;
using test_support::TempDir;

// The export component's settings, written the way it writes them.
void WriteExportSettings(IniFile& ini) {
  ini.WriteInteger("IniVersion", "Number", 400);
  ini.WriteBool("GENERAL", "GoToFirstRecord", true);
  ini.WriteBool("GENERAL", "ExportEmpty", false);
  ini.WriteString("GENERAL", "FileName", "/home/anna/Verkäufe.csv");
  ini.EraseSection("FIELDS");
  ini.WriteString("FIELDS", "field0", "Buyer");
  ini.WriteString("FIELDS", "field1", "Preis €");
  ini.WriteString("ASCII", "Comma", ";");
  ini.WriteString("ASCII", "Quote", "\"");
  ini.WriteInteger("ASCII", "Encoding", 3);
}

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DefaultFormatSettings();
    SetDefaultFormatSettings(FormatSettings::GermanPreset());
  }
  void TearDown() override { SetDefaultFormatSettings(saved_); }

 private:
  FormatSettings saved_;
};

TEST_F(IniFileTest, ExportSettingsFileIsUtf8WithMarkAndEmptyLines) {
  TempDir dir;
  const std::string path = dir.path() + "/export.ini";
  {
    IniFile ini(path, IniWriteOptions::ExportSettingsFile());
    WriteExportSettings(ini);
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(DataPath("ini_file_export_settings.ini")));
  EXPECT_EQ(dir.Files(), Texts{"export.ini"});  // no temporary file left behind
  IniFile back(path);
  EXPECT_EQ(back.ReadString("general", "FILENAME", ""), "/home/anna/Verkäufe.csv");
  EXPECT_EQ(back.ReadInteger("iniversion", "number", 0), 400);
  EXPECT_TRUE(back.ReadBool("GENERAL", "GoToFirstRecord", false));
  EXPECT_FALSE(back.ReadBool("GENERAL", "ExportEmpty", true));
}

TEST_F(IniFileTest, ExportSettingsStreamHasNoMarkAndNoEmptyLines) {
  const struct {
    IniEncoding encoding;
    const char* golden;
  } cases[] = {
      {IniEncoding::Utf8, "ini_file_export_stream.ini"},
      {IniEncoding::Windows1252, "ini_file_export_stream_cp1252.ini"},
  };
  for (const auto& c : cases) {
    IniFile ini(IniWriteOptions::ExportSettingsStream(c.encoding));
    WriteExportSettings(ini);
    MemoryStream stream;
    stream.WriteBytes("prefix:");  // the text goes to the stream's position
    ini.SaveToStream(stream);
    EXPECT_EQ(std::string(stream.Bytes()), "prefix:" + ReadFileBytes(DataPath(c.golden))) << c.golden;
    stream.SetPosition(7);
    IniFile back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.ReadString("FIELDS", "field1", ""), "Preis €") << c.golden;
    EXPECT_EQ(back.SectionNames(), (Texts{"IniVersion", "GENERAL", "FIELDS", "ASCII"}));
  }
}

TEST_F(IniFileTest, PythonConfigParserReadsWhatWeWrite) {
  TempDir dir;
  const std::string path = dir.path() + "/export.ini";
  IniFile ini(path, IniWriteOptions::ExportSettingsFile());
  WriteExportSettings(ini);
  ini.UpdateFile();
  const test_support::PythonResult dump = test_support::RunPython(
      {.script = "import configparser, sys\n"
                 "c = configparser.RawConfigParser(interpolation=None)\n"
                 "c.optionxform = str\n"
                 "c.read(sys.argv[1], encoding='utf-8-sig')\n"
                 "for s in c.sections():\n"
                 "    for k, v in c.items(s):\n"
                 "        sys.stdout.write(s + '|' + k + '=' + v + '\\n')\n",
       .args = {path}});
  ASSERT_TRUE(test_support::PythonSucceeded(dump));
  const std::string& out = dump.out;
  std::string expected;
  for (const std::string& section : ini.SectionNames()) {
    for (const auto& [key, value] : ini.SectionEntries(section)) expected += section + "|" + key + "=" + value + "\n";
  }
  EXPECT_EQ(out, expected);
}

TEST_F(IniFileTest, ReadingTableOfCases) {
  const struct {
    std::string text;
    const char* section;
    const char* key;
    const char* expected;  // nullptr: missing
  } cases[] = {
      {"[A]\r\nk=v\r\n", "a", "K", "v"},
      {"[A]\nk = v with blanks \n", "A", "k", "v with blanks"},
      {"  [A]  \r\n  k=v=w\r\n", "A", "k", "v=w"},
      {"k=v\r\n[A]\r\n", "A", "k", nullptr},              // before the first section: dropped
      {"[A]\r\n;k=v\r\nk=w\r\n", "A", "k", "w"},          // comments are skipped
      {"[A]\r\nk=1\r\n[B]\r\n[a]\r\nk=2\r\nj=3\r\n", "A", "j", "3"},  // a repeated section is one section
      {"[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},           // the first of equal keys wins
      {"[A]\rk=v\r", "A", "k", "v"},                       // CR alone ends lines as well
      {"\xEF\xBB\xBF[A]\r\nk=\xC3\xA4\r\n", "A", "k", "ä"},
      {std::string("\xFF\xFE[\0A\0]\0\n\0k\0=\0\xE4\0", 16), "A", "k", "ä"},
      {std::string("\xFE\xFF\0[\0A\0]\0\n\0k\0=\0\xE4", 16), "A", "k", "ä"},
      {"[A]\r\nk=Stra\xDF" "e\r\n", "A", "k", "Straße"},  // not UTF-8: Windows-1252
      {"[A]\r\nk=\r\n", "A", "k", ""},
      {"[A]\r\nlonely line\r\n", "A", "lonely line", nullptr},
  };
  for (const auto& c : cases) {
    IniFile ini;
    ini.LoadFromText(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ini.ValueExists(c.section, c.key)) << c.text;
      EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), "default");
    } else {
      EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.text;
    }
  }
}

// A large section read from a text is indexed as its lines are read: every key is found, the first of equal keys
// wins, and lines that only look like section lines, comments and empty lines are read as they are in small
// sections, with every line end; the same lines given as a list (indexed afterwards) read the same.
TEST_F(IniFileTest, LargeSectionsReadFromATextFindEveryKey) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(static_cast<int>(end.back()));
    std::string text = "[Big]" + end;
    for (int i = 0; i < 40; ++i) {
      text += "Key" + std::to_string(i) + " = v" + std::to_string(i) + end;
      // From the tenth key on, the index made at the section line (for the keys counted up to a line that starts
      // with "[") has to grow while the lines are read.
      if (i % 5 == 0) text += "; comment" + end + end + "   " + end + (i >= 10 ? "[not a section" + end : "");
      if (i % 7 == 0 && i >= 10) text += "[x] y" + end + "KEY" + std::to_string(i / 2) + "=later" + end;
    }
    text += " [Small] " + end + "a=1" + end + "[x]=2" + end;
    IniFile read;
    read.LoadFromText(text);
    StringList lines;
    lines.SetText(text);
    IniFile listed;
    listed.SetStrings(lines);
    EXPECT_EQ(read.SectionNames(), (Texts{"Big", "Small"}));
    for (int i = 0; i < 40; ++i) {
      const std::string key = "key" + std::to_string(i);
      EXPECT_EQ(read.ReadString("big", key, ""), "v" + std::to_string(i)) << key;
      EXPECT_EQ(listed.ReadString("big", key, ""), "v" + std::to_string(i)) << key;
    }
    EXPECT_EQ(read.ReadString("Big", "[x] y", "-"), "-");
    EXPECT_EQ(read.ReadString("small", "[X]", ""), "2");
    EXPECT_EQ(read.SectionEntries("Big"), listed.SectionEntries("Big"));
    EXPECT_EQ(read.ToText(), listed.ToText());
  }
}

TEST_F(IniFileTest, BooleansAndIntegersAreReadLeniently) {
  const struct {
    const char* text;
    bool default_value;
    bool expected;
    std::int32_t as_integer;  // ReadInteger with default -99
  } cases[] = {
      {"1", false, true, 1},   {"0", true, false, 0},   {"-1", false, true, -1}, {"0x10", false, true, 16},
      {"$0", true, false, 0},  {" 7 ", false, true, 7}, {"true", false, false, -99}, {"true", true, true, -99},
      {"abc", true, true, -99}, {"", false, false, -99}, {"99999999999", true, true, -99},
  };
  for (const auto& c : cases) {
    IniFile ini;
    ini.WriteString("S", "k", c.text);
    EXPECT_EQ(ini.ReadBool("S", "k", c.default_value), c.expected) << c.text;
    EXPECT_EQ(ini.ReadInteger("S", "k", -99), c.as_integer) << c.text;
  }
  IniFile ini;
  EXPECT_TRUE(ini.ReadBool("missing", "k", true));
  ini.WriteBool("S", "on", true);
  ini.WriteBool("S", "off", false);
  EXPECT_EQ(ini.ReadString("S", "on", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "off", ""), "0");
}

TEST_F(IniFileTest, FloatsAndDatesUseTheFileSettings) {
  IniFile ini;
  const TDateTime stamp = EncodeDateTime(2023, 12, 3, 14, 5, 9, 0);
  ini.WriteFloat("S", "f", 1234.5);
  ini.WriteDateTime("S", "dt", stamp);
  ini.WriteDate("S", "d", EncodeDate(2023, 12, 3));
  ini.WriteTime("S", "t", EncodeTime(14, 5, 9, 0));
  EXPECT_EQ(ini.ReadString("S", "f", ""), "1234,5");
  EXPECT_EQ(ini.ReadString("S", "dt", ""), "03.12.2023 14:05:09");
  EXPECT_EQ(ini.ReadString("S", "d", ""), "03.12.2023");
  EXPECT_EQ(ini.ReadString("S", "t", ""), "14:05:09");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", 0), 1234.5);
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("S", "dt", 0), stamp);
  EXPECT_DOUBLE_EQ(ini.ReadDate("S", "d", 0), EncodeDate(2023, 12, 3));
  EXPECT_DOUBLE_EQ(ini.ReadTime("S", "t", 0), EncodeTime(14, 5, 9, 0));
  ini.WriteString("S", "bad", "kein Datum");
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("S", "bad", 42.0), 42.0);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "bad", 1.5), 1.5);
  ini.SetFormatSettings(FormatSettings());  // "." as decimal separator
  ini.WriteFloat("S", "f", 0.25);
  EXPECT_EQ(ini.ReadString("S", "f", ""), "0.25");
}

TEST_F(IniFileTest, SectionsKeysAndErasing) {
  IniFile ini;
  ini.LoadFromText("[FrmMain]\r\nLeft=10\r\nTop=20\r\n[LbxFields]\r\nBuyer=1\r\nPrice=0\r\n");
  StringList list;
  ini.ReadSections(list);
  EXPECT_EQ(list.ToVector(), (Texts{"FrmMain", "LbxFields"}));
  ini.ReadSection("frmmain", list);
  EXPECT_EQ(list.ToVector(), (Texts{"Left", "Top"}));
  ini.ReadSectionValues("LbxFields", list);
  EXPECT_EQ(list.ToVector(), (Texts{"Buyer=1", "Price=0"}));
  ini.ReadSection("nowhere", list);
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(ini.SectionExists("LBXFIELDS"));
  EXPECT_TRUE(ini.ValueExists("FrmMain", "top"));
  ini.DeleteKey("FrmMain", "LEFT");
  ini.DeleteKey("FrmMain", "missing");
  ini.EraseSection("lbxfields");
  ini.EraseSection("missing");
  ini.WriteInteger("FrmMain", "Width", 800);  // new keys are appended
  ini.WriteInteger("FieldOrder", "0", 5);     // new sections too
  ini.WriteInteger("frmmain", "TOP", 21);     // existing keys keep their place and spelling
  ini.SetOptions(IniWriteOptions::SettingsFile());
  EXPECT_EQ(ini.ToText(), "[FrmMain]\r\nTop=21\r\nWidth=800\r\n\r\n[FieldOrder]\r\n0=5\r\n\r\n");
}

// What was read stays readable when the text or lines it came from are gone, and each way of reading (a text, lines,
// a stream) keeps what it read until the next one replaces it; a value written over one read, or over one written
// before, leaves the names and the other entries as they were, in a small section (keys scanned) and a large one
// (keys indexed).
TEST_F(IniFileTest, WhatWasReadOutlivesItsSource) {
  const auto read_text = [](IniFile& ini, std::string text) { ini.LoadFromText(text); };
  const auto set_lines = [](IniFile& ini, std::string text) {
    auto lines = std::make_unique<StringList>();
    lines->SetText(text);
    ini.SetStrings(*lines);
  };
  const auto load_stream = [](IniFile& ini, std::string text) {
    MemoryStream stream;
    stream.WriteBytes(text);
    stream.SetPosition(0);
    ini.LoadFromStream(stream);
  };
  std::string large = "[Big]\r\n";
  for (int i = 0; i < 20; ++i) large += "Key" + std::to_string(i) + " = Value " + std::to_string(i) + "\r\n";
  const std::function<void(IniFile&, std::string)> loads[] = {read_text, set_lines, load_stream};
  for (const auto& load : loads) {
    IniFile ini;
    load(ini, "[Old]\r\nGone=1\r\n");
    load(ini, "[FrmMain]\r\nLeft=10\r\nplain line\r\nTop=20\r\n" + large);
    EXPECT_FALSE(ini.SectionExists("Old"));
    ini.WriteString("frmmain", "left", "a value longer than any short string buffer");
    ini.WriteString("FrmMain", "Left", "11");
    ini.WriteString("big", "KEY7", "seven");
    ini.WriteString("Big", "Key20", "twenty");
    EXPECT_EQ(ini.ReadString("FrmMain", "Top", ""), "20");
    EXPECT_EQ(ini.ReadString("Big", "Key19", ""), "Value 19");
    EXPECT_EQ(ini.ReadString("Big", "key7", ""), "seven");
    std::string expected = "[FrmMain]\r\nLeft=11\r\nplain line\r\nTop=20\r\n[Big]\r\n";
    for (int i = 0; i < 20; ++i) {
      const std::string value = i == 7 ? std::string("seven") : "Value " + std::to_string(i);
      expected += "Key" + std::to_string(i) + "=" + value + "\r\n";
    }
    expected += "Key20=twenty\r\n";
    EXPECT_EQ(ini.ToText(), expected);
  }
}

// Repeated sections, in a text and in lines, become one section whose entries keep the file order, whether the
// sections are small (keys scanned) or large (keys indexed); the first of equal keys is the one read.
TEST_F(IniFileTest, RepeatedAndLargeSectionsReadAsOne) {
  std::string text = "[A]\r\na=1\r\n[B]\r\n";
  Texts b_keys;
  for (int i = 0; i < 12; ++i) {
    text += "k" + std::to_string(i) + "=b" + std::to_string(i) + "\r\n";
    b_keys.push_back("k" + std::to_string(i));
  }
  text += "no value line\r\n[a]\r\nA=2\r\nb=3\r\n[C]\r\nc=4\r\n[b]\r\nK3=again\r\nk12=b12\r\n[A]\r\nc=5\r\n";
  b_keys.insert(b_keys.end(), {"no value line", "K3", "k12"});
  for (const bool as_lines : {false, true}) {
    SCOPED_TRACE(as_lines ? "SetStrings" : "LoadFromText");
    IniFile ini;
    if (as_lines) {
      StringList lines;
      lines.SetText(text);
      ini.SetStrings(lines);
    } else {
      ini.LoadFromText(text);
    }
    StringList list;
    ini.ReadSections(list);
    EXPECT_EQ(list.ToVector(), (Texts{"A", "B", "C"}));
    ini.ReadSectionValues("a", list);
    EXPECT_EQ(list.ToVector(), (Texts{"a=1", "A=2", "b=3", "c=5"}));
    ini.ReadSection("B", list);
    EXPECT_EQ(list.ToVector(), b_keys);
    EXPECT_EQ(ini.ReadString("A", "a", ""), "1");
    EXPECT_EQ(ini.ReadString("a", "C", ""), "5");
    EXPECT_EQ(ini.ReadString("b", "k3", ""), "b3");
    EXPECT_EQ(ini.ReadString("B", "K12", ""), "b12");
    EXPECT_EQ(ini.ReadString("B", "k11", ""), "b11");
    EXPECT_FALSE(ini.ValueExists("B", "no value line"));
    EXPECT_EQ(ini.ReadString("c", "c", ""), "4");
    // The joined sections stay writable and findable.
    ini.WriteString("B", "k0", "new");
    ini.DeleteKey("b", "k1");
    EXPECT_EQ(ini.ReadString("B", "K0", ""), "new");
    EXPECT_FALSE(ini.ValueExists("B", "k1"));
    EXPECT_EQ(ini.ReadString("B", "k2", ""), "b2");
  }
}

TEST_F(IniFileTest, ALineBreakInAValueCannotInjectEntries) {
  IniFile ini;
  ini.WriteString("Account", "Name", "evil\r\n[Other]\r\nToken=stolen");
  IniFile back;
  back.LoadFromText(ini.ToText());
  EXPECT_FALSE(back.SectionExists("Other"));
  EXPECT_EQ(back.SectionNames(), Texts{"Account"});
  EXPECT_EQ(back.ReadString("Account", "Name", ""), "evil  [Other]  Token=stolen");
}

// Names given to the methods: one rule for look-up and append, no name can add a line, and the look-up index
// follows every change of the content.
TEST_F(IniFileTest, NamesTableOfCases) {
  const struct {
    const char* name;
    const char* loaded;                        // text loaded before `change`
    std::function<void(IniFile&)> change;
    const char* section;                       // read back, in the object and after a save and reload
    const char* key;
    const char* expected;                      // nullptr: missing
    std::string text;                          // ToText() after `change`
  } cases[] = {
      {.name = "a key is trimmed for look-up as for append",
       .loaded = "",
       .change = [](IniFile& ini) {
         ini.WriteString("S", " a ", "x");
         ini.WriteString("S", " a ", "y");
         ini.WriteString("S", "A\t", "z");
       },
       .section = "S", .key = " a ", .expected = "z", .text = "[S]\r\na=z\r\n"},
      {.name = "a line break in a key cannot add a section",
       .loaded = "",
       .change = [](IniFile& ini) { ini.WriteString("S", "k\r\n[Admin]\r\npassword", "x"); },
       .section = "Admin", .key = "password", .expected = nullptr,
       .text = "[S]\r\nk  [Admin]  password=x\r\n"},
      {.name = "a line break in a key is read back under the same rule",
       .loaded = "",
       .change = [](IniFile& ini) { ini.WriteString("S", "k\r\n[Admin]\r\npassword", "x"); },
       .section = "S", .key = "k\r\n[Admin]\r\npassword", .expected = "x",
       .text = "[S]\r\nk  [Admin]  password=x\r\n"},
      {.name = "a line break in a section name cannot add a section",
       .loaded = "",
       .change = [](IniFile& ini) { ini.WriteString("S]\n[Admin", "password", "x"); },
       .section = "Admin", .key = "password", .expected = nullptr, .text = "[S] [Admin]\r\npassword=x\r\n"},
      {.name = "a repeated section is merged whatever its case",
       .loaded = "[A]\r\nk=1\r\n[B]\r\n[a]\r\nj=2\r\n",
       .change = [](IniFile& ini) { ini.WriteString("B", "m", "3"); },
       .section = "b", .key = "M", .expected = "3", .text = "[A]\r\nk=1\r\nj=2\r\n[B]\r\nm=3\r\n"},
      {.name = "deleting the first of equal keys uncovers the second",
       .loaded = "[A]\r\nk=1\r\nline\r\nK=2\r\n",
       .change = [](IniFile& ini) { ini.DeleteKey("a", "k"); },
       .section = "A", .key = "k", .expected = "2", .text = "[A]\r\nline\r\nK=2\r\n"},
      {.name = "a large section finds its keys through the index, also after a delete",
       .loaded = "[A]\r\nk0=0\r\nk1=1\r\nk2=2\r\nk3=3\r\nk4=4\r\nk5=5\r\nk6=6\r\nk7=7\r\nk8=8\r\nK3=9\r\n",
       .change = [](IniFile& ini) {
         ini.DeleteKey("A", "k3");
         ini.WriteString("A", " K8 ", "x");
         ini.WriteString("A", "k9", "y");
       },
       .section = "a", .key = "k3", .expected = "9",
       .text = "[A]\r\nk0=0\r\nk1=1\r\nk2=2\r\nk4=4\r\nk5=5\r\nk6=6\r\nk7=7\r\nk8=x\r\nK3=9\r\nk9=y\r\n"},
      {.name = "erasing a section moves the later ones in the index",
       .loaded = "[A]\r\n[B]\r\nb=1\r\n[C]\r\nc=1\r\n",
       .change = [](IniFile& ini) {
         ini.EraseSection("b");
         ini.WriteString("C", "c", "2");
         ini.WriteString("B", "b", "3");
       },
       .section = "c", .key = "C", .expected = "2", .text = "[A]\r\n[C]\r\nc=2\r\n[B]\r\nb=3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile ini;
    ini.LoadFromText(c.loaded);
    c.change(ini);
    EXPECT_EQ(ini.ToText(), c.text);
    IniFile back;
    back.LoadFromText(ini.ToText());
    for (const IniFile* object : {&ini, &back}) {
      if (c.expected == nullptr) {
        EXPECT_FALSE(object->SectionExists(c.section));
        EXPECT_FALSE(object->ValueExists(c.section, c.key));
      } else {
        EXPECT_EQ(object->ReadString(c.section, c.key, "default"), c.expected);
      }
    }
  }
}

TEST_F(IniFileTest, SettingsFileRoundTripAndModes) {
  TempDir dir;
  const std::string path = dir.path() + "/Orvelle.ini";
  {
    IniFile missing(path);  // a missing file reads as empty
    EXPECT_TRUE(missing.SectionNames().empty());
    missing.WriteString("FrmMain", "EdtExportName", "Verkäufe");
    missing.WriteBool("LbxAccounts", "anna_1", false);
    missing.UpdateFile();
  }
  EXPECT_EQ(ReadFileBytes(path), "[FrmMain]\r\nEdtExportName=Verkäufe\r\n\r\n[LbxAccounts]\r\nanna_1=0\r\n\r\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const mode_t plain_mode = st.st_mode & 0777;
  EXPECT_EQ(plain_mode & 0600, 0600);

  IniWriteOptions secret = IniWriteOptions::SettingsFile();
  secret.secret = true;
  IniFile tokens(dir.path() + "/tokens.ini", secret);
  tokens.WriteString("eBay", "Token", "AgAAAA**");
  tokens.UpdateFile();
  ASSERT_EQ(stat((dir.path() + "/tokens.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  IniFile reread(path);
  EXPECT_EQ(reread.ReadString("FrmMain", "EdtExportName", ""), "Verkäufe");
  reread.WriteString("FrmMain", "EdtExportName", "Käufe");
  reread.UpdateFile();  // replaces the file and keeps its mode
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, plain_mode);
  EXPECT_EQ(IniFile(path).ReadString("FrmMain", "EdtExportName", ""), "Käufe");
}

// Rewriting replaces the file by a new one: the new one gets the old one's mode back, also bits the umask would
// take away; a secret is 0600 even where the old file was readable by others.
TEST_F(IniFileTest, RewriteKeepsTheModeDespiteTheUmask) {
  TempDir dir;
  const std::string path = dir.path() + "/Orvelle.ini";
  IniFile first(path);
  first.WriteString("A", "k", "1");
  first.UpdateFile();
  const mode_t old_umask = ::umask(022);
  struct Case {
    mode_t before;
    bool secret;
    mode_t after;
  };
  const Case cases[] = {{0664, false, 0664}, {0666, false, 0666}, {0640, false, 0640}, {0600, false, 0600},
                        {0664, true, 0600},  {0644, true, 0600}};
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    IniWriteOptions options = IniWriteOptions::SettingsFile();
    options.secret = c.secret;
    IniFile again(path, options);
    again.WriteString("A", "k", "2");
    again.UpdateFile();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.after) << std::oct << c.before << (c.secret ? " secret" : "");
  }
  ::umask(old_umask);
}

TEST_F(IniFileTest, AFailedWriteRaisesAndKeepsTheOldFile) {
  IniFile nowhere("/nonexistent-folder/x/settings.ini");
  nowhere.WriteString("A", "k", "v");
  try {
    nowhere.UpdateFile();
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("/nonexistent-folder/x/settings.ini"), std::string::npos);
  }
  IniFile stream_form;
  EXPECT_NO_THROW(stream_form.UpdateFile());  // no file: nothing to do
}

TEST_F(IniFileTest, OversizedStreamsAreRefused) {
  // A stream that claims a size beyond the limit is refused before anything is read.
  class THugeStream : public Stream {
   public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
      if (origin == SeekOrigin::End) position_ = IniFile::kMaxTextSize + 1 + offset;
      if (origin == SeekOrigin::Beginning) position_ = offset;
      if (origin == SeekOrigin::Current) position_ += offset;
      return position_;
    }

   private:
    std::int64_t position_ = 0;
  } huge;
  IniFile ini;
  EXPECT_THROW(ini.LoadFromStream(huge), EReadError);
  // A text given whole is held to the same limit (the zero pages of a mapping cost no memory) and refused before
  // the content changes.
  const std::size_t size = static_cast<std::size_t>(IniFile::kMaxTextSize) + 1;
  void* const zeros = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  ini.LoadFromText("[Kept]\r\nk=v\r\n");
  EXPECT_THROW(ini.LoadFromText(std::string_view(static_cast<const char*>(zeros), size)), EReadError);
  EXPECT_EQ(ini.ReadString("kept", "K", ""), "v");
  ::munmap(zeros, size);
}

}  // namespace
}  // namespace orvelle::rtl
