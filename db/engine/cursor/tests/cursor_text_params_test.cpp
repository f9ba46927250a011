// The full-text parameter chain of a table: written on close as an independent decoder (Python's struct) reads it,
// read back on the next open, and read in bounded time from damaged chains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/textindex/text_index_words.h"
#include "platform/rtl/string_list.h"
#include "platform/testing/hex.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::TestFields;
using engine_testing::TestIndexes;

constexpr int32_t kPageSize = 1024;
constexpr int32_t kPayload = kPageSize - 13;

// Decodes the chain of an index file: argv[1] the file, argv[2] the page size. Prints one line per stop word (its
// bytes in hex), then "space" and "include" lines listing the members, then "pages N last-right R".
constexpr const char* kDecodeChain = R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
size = int(sys.argv[2])
payload = size - 13
first = struct.unpack_from('<i', data, 162 + 31 * 4)[0]
state = {'page': first, 'pos': 0, 'pages': 1}
def page_at(n):
    off = 25088 + (n - 1) * size
    kind, right = data[off], struct.unpack_from('<i', data, off + 7)[0]
    assert kind == 4, 'page %d is of type %d' % (n, kind)
    return off + 13, right
def take(n):
    base, right = page_at(state['page'])
    if state['pos'] + n > payload:
        assert right != 0, 'chain ends early'
        state['page'], state['pos'] = right, 0
        state['pages'] += 1
        base, right = page_at(state['page'])
    b = data[base + state['pos']:base + state['pos'] + n]
    state['pos'] += n
    return b
count = struct.unpack('<i', take(4))[0]
for _ in range(count):
    n = struct.unpack('<i', take(4))[0]
    print(take(n).hex())
for name in ('space', 'include'):
    assert struct.unpack('<i', take(4))[0] == 32
    bits = take(32)
    print(name, ' '.join(str(c) for c in range(256) if bits[c // 8] >> (c % 8) & 1))
print('pages', state['pages'], 'last-right', page_at(state['page'])[1])
)";

std::string Hex(std::string_view bytes) {
  return test_support::Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string Members(const char* name, const TZODAVECharSet& set) {
  std::string line = name;
  for (int c = 0; c < 256; ++c) {
    if (set.Contains(static_cast<uint8_t>(c))) line += " " + std::to_string(c);
  }
  return line;
}

// A table of 1,024-byte index pages.
void CreateSmallPageTable(CursorRig& rig) {
  TZODAVETableManager& created =
      rig.database->CreateTable("orders", {.index_page_size = kPageSize}, TestFields(false), 0, TestIndexes(),
                                /*is_temporary=*/false, /*use_temporary_flag=*/false, /*is_result_set=*/false);
  rig.database->CloseTable(created, false, false, false, false);
}

TEST(CursorTextParams, TheChainSpansPagesWithoutSplittingAnItem) {
  CursorRig rig;
  CreateSmallPageTable(rig);
  rtl::StringList words;
  for (int i = 0; i < 100; ++i) {
    const std::string number = std::to_string(1000 + i);
    words.Add("word" + number + std::string(12, static_cast<char>('a' + i % 26)));  // 20 bytes.
  }
  words.Add("Gr\xC3\xB6\xC3\x9F" "e");
  words.Add(std::string(1500, 'x'));  // Longer than a payload.
  words.Add("");
  TZODAVECharSet space;
  for (uint8_t c : {' ', ',', '.', '-'}) space.Include(c);
  TZODAVECharSet include;
  for (int c = '0'; c <= 'z'; ++c) include.Include(static_cast<uint8_t>(c));
  include.Include(200);

  TZODAVECursor& cursor = rig.Cursor();
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  cursor.SetTextIndexParams(&words, space, include);
  cursor.CloseCursor();

  // The stop words are kept as a sorted list without duplicates: the chain holds them in its order.
  TZODAVELocaleStringList stored;
  stored.AddStrings(words);
  std::string expected;
  for (int i = 0; i < stored.Count(); ++i) {
    const std::string& word = stored.Strings(i);
    expected += Hex(word.size() > kPayload ? word.substr(0, kPayload) : word) + "\n";
  }
  expected += Members("space", space) + "\n" + Members("include", include) + "\n";
  const std::string out =
      test_support::PythonOutput(kDecodeChain, {}, {rig.Path("orders.idx"), std::to_string(kPageSize)});
  ASSERT_GE(out.size(), expected.size()) << out;
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  // Page 1 ends with the 42nd word's length, its bytes open page 2; the word cut to a payload fills page 4 whole, so
  // the empty word and the sets go to page 5, which links nowhere.
  EXPECT_EQ(out.substr(expected.size()), "pages 5 last-right 0\n");
}

TEST(CursorTextParams, AChainOfOnePageEndsWithARightLinkOf0AndReadsBack) {
  CursorRig rig;
  CreateSmallPageTable(rig);
  rtl::StringList words;
  words.Add("der");
  words.Add("und");
  const TZODAVECharSet space = StringToCharSet(" ;");
  const TZODAVECharSet include = StringToCharSet("abc");
  {
    TZODAVECursor& cursor = rig.Cursor();
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    // Before anything is written, the table has the engine's defaults.
    rtl::StringList defaults;
    TZODAVECharSet default_space;
    TZODAVECharSet default_include;
    TZODAVETextIndexWords::GetDefaultTextIndexParams(defaults, default_space, default_include);
    EXPECT_EQ(cursor.TextStopWords().Count(), defaults.Count());
    EXPECT_EQ(cursor.TextSpaceChars(), default_space);
    EXPECT_EQ(cursor.TextIncludeChars(), default_include);
    cursor.SetTextIndexParams(&words, space, include);
    cursor.Destroy();
  }
  const std::string out =
      test_support::PythonOutput(kDecodeChain, {}, {rig.Path("orders.idx"), std::to_string(kPageSize)});
  EXPECT_NE(out.find("pages 1 last-right 0\n"), std::string::npos) << out;

  TZODAVECursor& reader = rig.Cursor();
  reader.OpenCursor();
  ASSERT_EQ(reader.TextStopWords().Count(), 2);
  EXPECT_EQ(reader.TextStopWords().Strings(0), "der");
  EXPECT_EQ(reader.TextStopWords().Strings(1), "und");
  EXPECT_EQ(reader.TextSpaceChars(), space);
  EXPECT_EQ(reader.TextIncludeChars(), include);
}

// Damages the chain of argv[1] (page size argv[2]) as argv[3] says.
constexpr const char* kDamageChain = R"(import struct, sys
path, size, how = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = bytearray(open(path, 'rb').read())
first = struct.unpack_from('<i', data, 162 + 31 * 4)[0]
off = 25088 + (first - 1) * size
if how == 'loop':
    struct.pack_into('<i', data, off + 7, first)
    struct.pack_into('<i', data, off + 13, 2**31 - 1)
elif how == 'loop-small-words':
    struct.pack_into('<i', data, off + 7, first)
    struct.pack_into('<i', data, off + 13, 251)
    for i in range(251):
        struct.pack_into('<i', data, off + 17 + 4 * i, 0)
elif how == 'negative-count':
    struct.pack_into('<i', data, off + 13, -1)
elif how == 'long-word':
    struct.pack_into('<i', data, off + 17, size)
elif how == 'no-right-link':
    struct.pack_into('<i', data, off + 13, 251)
    for i in range(251):
        struct.pack_into('<i', data, off + 17 + 4 * i, 0)
elif how == 'wrong-type':
    data[off] = 2
elif how == 'set-length':
    struct.pack_into('<i', data, off + 13, 0)
    struct.pack_into('<i', data, off + 17, 31)
open(path, 'wb').write(bytes(data))
)";

TEST(CursorTextParams, ADamagedChainRaisesInsteadOfReadingOn) {
  const std::vector<std::string> damages = {"loop",          "loop-small-words", "negative-count", "long-word",
                                            "no-right-link", "wrong-type",       "set-length"};
  for (const std::string& damage : damages) {
    SCOPED_TRACE(damage);
    CursorRig rig;
    CreateSmallPageTable(rig);
    {
      rtl::StringList words;
      words.Add("der");
      TZODAVECursor& writer = rig.Cursor();
      writer.SetExclusive(true);
      writer.OpenCursor();
      writer.SetTextIndexParams(&words, StringToCharSet(" "), StringToCharSet("a"));
      writer.Destroy();
    }
    ASSERT_TRUE(test_support::PythonSucceeded(test_support::RunPython(
        {.script = kDamageChain, .args = {rig.Path("orders.idx"), std::to_string(kPageSize), damage}})));
    TZODAVECursor& reader = rig.Cursor();
    reader.OpenCursor();
    EXPECT_EQ(EngineErrorOf([&] { reader.GetTextIndexParams(); }), ZODAVE_INDEXCORRUPT);
    EXPECT_EQ(rig.engine.LastErrorContext().table_name, "orders");
  }
}

}  // namespace
}  // namespace orvelle::db
