/*
 * Checks a string list from the outside: editing by position, ordering, name and value pairs,
 * conversion to and from text, object ownership and change notification. Each test builds its own
 * lists, so what they share is the collation locale, which the fixture sets before each test body
 * runs. Larger topics are tables of cases driven by one loop, with ToVector() showing the
 * resulting items. Written delimited text and streams are also read back into a second list, so a
 * change to either direction must keep the two in step.
 */
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

using Texts = std::vector<std::string>;

class StringListTest : public ::testing::Test {
 protected:
  // The sorted results below rest on German order, where "Äpfel" falls between "apfel" and
  // "banane". A Swedish locale would put it after "zebra".
  void SetUp() override { SetCollationLocale("de_DE"); }
};


// An object that counts how often it is freed.
class TCounted : public Object {
 public:
  // The counter is borrowed and must outlive the object, because the destructor writes through the
  // pointer.
  explicit TCounted(int* frees) : frees_(frees) {}
  ~TCounted() override { ++*frees_; }

 private:
  int* frees_;
};

TEST_F(StringListTest, SortedListsOrderByLocaleWithoutCase) {
  StringList list;
  list.SetSorted(true);
  for (const char* s : {"zebra", "Äpfel", "apfel", "Birne", "banane", "Apfel"}) list.Add(s);
  // dupIgnore (the default): "Apfel" equals "apfel" without case and is not added again.
  EXPECT_EQ(list.ToVector(), (Texts{"apfel", "Äpfel", "banane", "Birne", "zebra"}));
  int index = -1;
  // On a hit the index is that of the item. On a miss it is the insert position: "Kiwi" belongs
  // after "Birne" at 3, which gives 4.
  EXPECT_TRUE(list.Find("BIRNE", index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list.Find("Kiwi", index));
  EXPECT_EQ(index, 4);  // where it would go
  EXPECT_EQ(list.IndexOf("ZEBRA"), 4);
  EXPECT_EQ(list.IndexOf("kiwi"), -1);
  // Sorted lists refuse calls that place a text at a chosen index, since that could break the
  // order.
  EXPECT_THROW(list.Insert(0, "x"), EListError);
  EXPECT_THROW(list.SetStrings(0, "x"), EListError);
  EXPECT_THROW(list.Exchange(0, 1), EListError);
}

TEST_F(StringListTest, DuplicatesTableOfCases) {
  const struct {
    TDuplicates mode;
    bool case_sensitive;
    Texts added;
    Texts expected;  // empty with `raises`
    bool raises;
  } cases[] = {
      {dupIgnore, false, {"b", "a", "B"}, {"a", "b"}, false},
      {dupAccept, false, {"b", "a", "B"}, {"a", "B", "b"}, false},  // inserted before the first equal one
      {dupError, false, {"b", "a", "B"}, {}, true},
      {dupError, true, {"b", "a", "B"}, {"a", "b", "B"}, false},  // with case "B" is another text (after "b")
      {dupIgnore, true, {"x", "x"}, {"x"}, false},
  };
  for (const auto& c : cases) {
    StringList list;
    // The comparison and duplicate rules are set while the list is empty, so they apply from the
    // first Add on.
    list.SetCaseSensitive(c.case_sensitive);
    list.SetDuplicates(c.mode);
    list.SetSorted(true);
    if (c.raises) {
      try {
        // The first two texts go in. The third, "B", equals "b" without case and must throw, so
        // the failure line after the loop is reached only when no error came.
        for (const std::string& s : c.added) list.Add(s);
        ADD_FAILURE() << "no duplicate error";
      } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "String list does not allow duplicates");
      }
      // There is no list to compare after an error; `expected` is empty in such a case only as a
      // filler.
      continue;
    }
    for (const std::string& s : c.added) list.Add(s);
    EXPECT_EQ(list.ToVector(), c.expected);
  }
}

TEST_F(StringListTest, UnsortedListsKeepOrderAndAcceptDuplicates) {
  StringList list;
  list.AddStrings(Texts{"b", "a", "b"});
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf("B"), 0);
  list.Insert(1, "x");
  // The target index counts after the item is taken out: b,x,a,b becomes x,a,b, and position 3 is
  // then the end.
  list.Move(0, 3);
  EXPECT_EQ(list.ToVector(), (Texts{"x", "a", "b", "b"}));
  list.Exchange(0, 1);
  list.Delete(3);
  EXPECT_EQ(list.ToVector(), (Texts{"a", "x", "b"}));
  // Switching sorting on reorders the items already present.
  list.SetSorted(true);
  EXPECT_EQ(list.ToVector(), (Texts{"a", "b", "x"}));
}

TEST_F(StringListTest, IndexErrorsNameTheIndex) {
  StringList list;
  list.AddStrings(Texts{"a"});
  const struct {
    // The calls are wrapped so that each one runs inside the try block of the loop. They share one
    // list and must leave it unchanged when they throw, because the last check still expects "a"
    // at index 0.
    std::function<void()> act;
    const char* message;
  } cases[] = {
      {[&] { (void)list.Strings(1); }, "List index out of bounds (1)"},
      {[&] { (void)list.Objects(-1); }, "List index out of bounds (-1)"},
      {[&] { list.Delete(5); }, "List index out of bounds (5)"},
      {[&] { list.Insert(2, "z"); }, "List index out of bounds (2)"},
  };
  for (const auto& c : cases) {
    try {
      c.act();
      ADD_FAILURE() << c.message;
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  list.Insert(1, "end");  // Count() itself is a valid insert position
  EXPECT_EQ(list.ToVector(), (Texts{"a", "end"}));
}

TEST_F(StringListTest, NamesAndValues) {
  StringList list;
  list.AddStrings(Texts{"Width=640", "Title=a=b", "plain", "Height="});
  const struct {
    int index;
    const char* name;
    const char* value;
  } cases[] = {
      {0, "Width", "640"}, {1, "Title", "a=b"}, {2, "", ""}, {3, "Height", ""},
  };
  // The first separator splits the text, so "Title=a=b" has the value "a=b". Without a separator
  // both parts are empty, which differs from "Height=", where the name is present.
  for (const auto& c : cases) {
    EXPECT_EQ(list.Names(c.index), c.name);
    EXPECT_EQ(list.ValueFromIndex(c.index), c.value);
  }
  EXPECT_EQ(list.Values("width"), "640");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.IndexOfName("TITLE"), 1);
  EXPECT_EQ(list.IndexOfName("plain"), -1);
  // An existing name is changed in place, and an unknown one is appended at the end.
  list.SetValues("Width", "800");
  list.SetValues("Depth", "3");
  list.SetValues("Title", "");  // an empty value deletes
  EXPECT_EQ(list.ToVector(), (Texts{"Width=800", "plain", "Height=", "Depth=3"}));
  // "Height=" has moved from index 3 to 2, because "Title" was deleted above.
  list.SetValueFromIndex(2, "10");
  EXPECT_EQ(list[2], "Height=10");
  list.SetNameValueSeparator(':');
  list.Add("Key:Value");
  EXPECT_EQ(list.Values("key"), "Value");
}

TEST_F(StringListTest, TextJoinsWithCrLfAndSplitsAtAnyLineBreak) {
  // A break ends a line and does not start another, so "a\r\nb\r\n" has two lines. Empty text has
  // no line, but a lone break has one empty line.
  const struct {
    std::string text;
    Texts lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"\r\n", {""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR are two breaks
  };
  for (const auto& c : cases) {
    StringList list;
    list.SetText(c.text);
    EXPECT_EQ(list.ToVector(), c.lines) << c.text;
  }
  StringList three;
  three.AddStrings(Texts{"a", "", "b"});
  // Each item is followed by CR LF, the last one included, so the empty middle item shows as two
  // breaks in a row.
  EXPECT_EQ(three.Text(), "a\r\n\r\nb\r\n");
  EXPECT_EQ(StringList().Text(), "");
}

TEST_F(StringListTest, DelimitedTextTableOfCases) {
  // A lone empty item is written as a pair of quotes, because empty text reads back as no items.
  // In strict mode a blank needs no quotes, but the delimiter still does.
  const struct {
    Texts items;
    char delimiter;
    bool strict;
    std::string text;
  } cases[] = {
      {{"a", "b", "c"}, ',', false, "a,b,c"},
      {{"a b", "c"}, ',', false, "\"a b\",c"},
      {{"a b", "c"}, ',', true, "a b,c"},
      {{"say \"hi\"", "x,y"}, ',', false, "\"say \"\"hi\"\"\",\"x,y\""},
      {{""}, ',', false, "\"\""},
      {{"a", "", "b"}, ';', false, "a;;b"},
      {{"Grüße", "x;y"}, ';', true, "Grüße;\"x;y\""},
  };
  for (const auto& c : cases) {
    StringList list;
  list.AddStrings(c.items);
    list.SetDelimiter(c.delimiter);
    list.SetStrictDelimiter(c.strict);
    EXPECT_EQ(list.DelimitedText(), c.text);
    StringList back;
    back.SetDelimiter(c.delimiter);
    // Reading needs the settings used for writing: "a b,c" is two items when strict and three
    // otherwise.
    back.SetStrictDelimiter(c.strict);
    back.SetDelimitedText(c.text);
    EXPECT_EQ(back.ToVector(), c.items) << c.text;
  }
}

TEST_F(StringListTest, SettingDelimitedTextWithBlanks) {
  const struct {
    std::string text;
    bool strict;
    Texts items;
  } cases[] = {
      {"a b,c", false, {"a", "b", "c"}},  // blanks separate items unless strict
      {"a b,c", true, {"a b", "c"}},
      {"  a , b  ", false, {"a", "b"}},
      {"a,", false, {"a", ""}},  // a delimiter at the end adds an empty item
      {"\"x\"\"y\",z", false, {"x\"y", "z"}},
      {"\"open", false, {"open"}},  // an unclosed quote runs to the end
      {"", false, {}},
  };
  for (const auto& c : cases) {
    StringList list;
    list.SetStrictDelimiter(c.strict);
    list.SetDelimitedText(c.text);
    EXPECT_EQ(list.ToVector(), c.items) << c.text;
  }
  StringList comma;
  comma.SetDelimiter(';');
  comma.SetStrictDelimiter(true);
  // Comma text uses a comma and the non-strict rules whatever the list is set to, so the blank
  // separates "a" and "b" here.
  comma.SetCommaText("a b,\"c,d\"");
  EXPECT_EQ(comma.ToVector(), (Texts{"a", "b", "c,d"}));
  EXPECT_EQ(comma.CommaText(), "a,b,\"c,d\"");
  EXPECT_EQ(comma.Delimiter(), ';');  // CommaText leaves the list's own settings alone
  EXPECT_TRUE(comma.StrictDelimiter());
}

TEST_F(StringListTest, OwnedObjectsAreFreedOnceBorrowedOnesNever) {
  int frees = 0;
  {
    StringList owner(true);
    owner.AddObject("a", new TCounted(&frees));
    owner.AddObject("b", new TCounted(&frees));
    owner.AddObject("c", new TCounted(&frees));
    owner.Delete(0);
    EXPECT_EQ(frees, 1);
    // Replacing an owned object frees the old one, here that of "b".
    owner.SetObjects(0, new TCounted(&frees));
    EXPECT_EQ(frees, 2);
    StringList copy;
    copy.Assign(owner);  // borrowed pointers
    EXPECT_NE(copy.Objects(0), nullptr);
    StringList owning_copy(true);
    // The texts are copied, but the object slots stay null.
    owning_copy.Assign(owner);  // an owning list takes no objects it would free twice
    EXPECT_EQ(owning_copy.Objects(0), nullptr);
    EXPECT_EQ(owning_copy.ToVector(), (Texts{"b", "c"}));
  }
  // Four objects were made: two were freed above, and the owner's destructor frees the replacement
  // and that of "c". The two copies add nothing to the count.
  EXPECT_EQ(frees, 4);
  auto kept = std::make_unique<TCounted>(&frees);
  {
    StringList borrower;
    borrower.AddObject("k", kept.get());
    EXPECT_EQ(borrower.IndexOfObject(kept.get()), 0);
    borrower.Clear();
  }
  // Neither Clear() nor the destructor of the borrower freed the object; `kept` still holds it.
  EXPECT_EQ(frees, 4);
}

TEST_F(StringListTest, CustomSortAndAssign) {
  StringList list;
  list.AddStrings(Texts{"ccc", "a", "bb"});
  list.CustomSort([](const StringList& l, int i, int j) {
    // The sizes are cast before subtracting, as an unsigned difference would wrap: "a" against
    // "ccc" must give -2.
    return static_cast<int>(l[i].size()) - static_cast<int>(l[j].size());
  });
  EXPECT_EQ(list.ToVector(), (Texts{"a", "bb", "ccc"}));
  StringList sorted;
  sorted.SetSorted(true);
  sorted.SetDuplicates(dupError);
  sorted.Add("m");
  StringList target;
  // Assign takes over the sorting and duplicate settings along with the texts.
  target.Assign(sorted);
  EXPECT_TRUE(target.Sorted());
  EXPECT_EQ(target.Duplicates(), dupError);
  EXPECT_TRUE(target.Equals(sorted));
  Persistent other;
  EXPECT_THROW(target.Assign(other), EAssignError);
}

TEST_F(StringListTest, ChangeHooksFireOncePerUpdate) {
  StringList list;
  int changes = 0;
  int changings = 0;
  list.on_change = [&](StringList&) { ++changes; };
  list.on_changing = [&](StringList&) { ++changings; };
  list.Add("a");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(changings, 1);
  // Replacing the whole text counts as one update, although three lines are added, so both
  // counters go from 1 to 2.
  list.SetText("x\r\ny\r\nz");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changings, 2);
}

TEST_F(StringListTest, StreamsDetectTheEncoding) {
  // Texts with zero bytes carry an explicit length, since a plain literal would end at the first
  // zero. Literals are split before "e" because it would otherwise be read as part of the hex
  // escape.
  const struct {
    std::string bytes;
    Texts lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e\r\n", {"Grüße"}},
      {std::string("\xFF\xFE" "a\0\r\0\n\0\xFC\0", 10), {"a", "ü"}},
      {std::string("\xFE\xFF\0a\0\n\0\xE4", 8), {"a", "ä"}},
      {"Stra\xDF" "e", {"Straße"}},  // not UTF-8: Windows-1252
  };
  for (const auto& c : cases) {
    MemoryStream stream(c.bytes);
    StringList list;
    list.LoadFromStream(stream);
    EXPECT_EQ(list.ToVector(), c.lines);
  }
  StringList list;
  list.AddStrings(Texts{"Grüße", "x"});
  const struct {
    TextEncoding encoding;
    std::string bytes;
  } written[] = {
      {TextEncoding::Utf8, "Gr\xC3\xBC\xC3\x9F" "e\r\nx\r\n"},
      {TextEncoding::Utf8Bom, "\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e\r\nx\r\n"},
      {TextEncoding::Windows1252, "Gr\xFC\xDF" "e\r\nx\r\n"},
      {TextEncoding::Utf16LeBom, std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0\r\0\n\0x\0\r\0\n\0", 22)},
  };
  for (const auto& w : written) {
    MemoryStream stream;
    list.SaveToStream(stream, w.encoding);
    EXPECT_EQ(std::string(stream.Bytes()), w.bytes);
    // Writing leaves the position at the end, so the stream is rewound before loading. The
    // encoding is not passed on: the loader has to find it from the bytes.
    stream.SetPosition(0);
    StringList back;
    back.LoadFromStream(stream);
    EXPECT_TRUE(back.Equals(list));
  }
}

}  // namespace
}  // namespace orvelle::rtl
