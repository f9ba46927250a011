// StringList: a list of texts, each with an optional object, kept in insertion order or sorted.
//
// Comparison. CompareStrings decides the order and equality of texts: with CaseSensitive the locale-aware
// AnsiCompareStr, without it the locale-aware AnsiCompareText (the default); subclasses may override it (and Find
// and Sort). IndexOf, Find, Sort and the duplicate check all use it; names in Names/Values compare without case.
//
// Sorted lists keep ascending order: Add and AddObject insert at the place Find reports; Insert, SetStrings and
// Exchange raise EListError "Operation not allowed on sorted list". Duplicates decides what Add does with a text
// that is already present: dupIgnore returns the present index, dupAccept adds it, dupError raises EListError
// "String list does not allow duplicates". As on the platform, the duplicate check applies to sorted lists only.
//
// Objects. Each item may carry a borrowed Object*. With OwnsObjects the list owns them instead: Delete, Clear, a
// replacing SetObjects and the destructor free them.
//
// Text. Text joins the items with CR LF after each (also after the last); SetText splits at CR LF, LF or CR.
// DelimitedText joins with Delimiter (default ','), quoting with QuoteChar (default '"', doubled inside) the items
// that contain the quote, the delimiter or (unless StrictDelimiter) a byte <= ' '; a list of one empty item gives two
// quotes. SetDelimitedText reads that form back (without StrictDelimiter, bytes <= ' ' also separate items, and
// blanks around delimiters are skipped; a delimiter at the very end adds an empty item). CommaText is DelimitedText with
// ',' and '"' and without StrictDelimiter.
//
// Index errors raise EListError "List index out of bounds (%d)".
//
// Thread safety: a list is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/object.h"

namespace orvelle::rtl {

class Stream;
class StringList;

// What Add does with a text a sorted list already holds.
enum class TDuplicates : std::uint8_t { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

// Compares the items at index1 and index2 of `list` for CustomSort: < 0, 0 or > 0.
using StringListSortCompare = std::function<int(const StringList& list, int index1, int index2)>;

// How SaveToStream / SaveToFile write the text.
enum class TextEncoding : std::uint8_t {
  Utf8,         // UTF-8 without byte-order mark
  Utf8Bom,      // UTF-8 with the byte-order mark EF BB BF
  Utf16LeBom,   // UTF-16 little-endian with its byte-order mark FF FE
  Windows1252,  // the ANSI code page (what it lacks becomes "?")
};

class StringList : public Persistent {
 public:
  static constexpr ClassInfo kClassInfo{"TStringList", &Persistent::kClassInfo, &CreateInstance<StringList>};
  const ClassInfo& GetClassInfo() const override { return kClassInfo; }

  StringList() = default;
  explicit StringList(bool owns_objects) : owns_objects_(owns_objects) {}
  // Frees the objects when OwnsObjects.
  ~StringList() override;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // The text at `index`. Raises EListError when out of bounds.
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  // Replaces the text at `index`. Raises EListError when out of bounds or the list is sorted.
  void SetStrings(int index, std::string_view text);
  // The object at `index` (nullptr when none). Raises EListError when out of bounds.
  Object* Objects(int index) const;
  // Replaces the object at `index`; with OwnsObjects the old one is freed and the new one owned.
  void SetObjects(int index, Object* object);

  // Appends `text` (sorted lists: inserts at its place, see Duplicates). Returns its index.
  virtual int Add(std::string_view text);
  virtual int AddObject(std::string_view text, Object* object);
  // Adds every item (with its object, borrowed) of `other`.
  void AddStrings(const StringList& other);
  void AddStrings(const std::vector<std::string>& texts);
  // Inserts at `index` (0..Count()). Raises EListError when out of bounds or the list is sorted.
  virtual void Insert(int index, std::string_view text);
  virtual void InsertObject(int index, std::string_view text, Object* object);
  // Removes the item at `index` (freeing its object with OwnsObjects). Raises EListError when out of bounds.
  virtual void Delete(int index);
  // Removes every item.
  virtual void Clear();
  // Swaps two items. Raises EListError when out of bounds or the list is sorted.
  void Exchange(int index1, int index2);
  // Moves the item at cur_index to new_index. Raises EListError when out of bounds or the list is sorted.
  void Move(int cur_index, int new_index);

  // The first index whose text equals `text` by CompareStrings (binary search in sorted lists), or -1.
  virtual int IndexOf(std::string_view text) const;
  // The first index that holds `object`, or -1.
  int IndexOfObject(const Object* object) const;
  // The first index whose name (text before NameValueSeparator) equals `name` by CompareStrings, or -1.
  int IndexOfName(std::string_view name) const;
  // Binary search for `text` by CompareStrings. True when found, with `index` the match (with dupAccept the first
  // of equal items); false with `index` the position where it would be inserted.
  // REQUIRES: the list is in ascending CompareStrings order (it is when Sorted).
  virtual bool Find(std::string_view text, int& index) const;
  // Sorts ascending by CompareStrings (stable for equal texts).
  virtual void Sort();
  // Sorts by `compare` (stable).
  virtual void CustomSort(const StringListSortCompare& compare);
  // < 0, 0 or > 0: the order of two texts in this list (see "Comparison").
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

  bool Sorted() const { return sorted_; }
  // Switching Sorted on sorts the list.
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return case_sensitive_; }
  // Changing it re-sorts a sorted list.
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return owns_objects_; }
  void SetOwnsObjects(bool value) { owns_objects_ = value; }

  // Name=value items.
  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char separator) { name_value_separator_ = separator; }
  // The text before the first separator of item `index`; empty when the item has no separator.
  std::string Names(int index) const;
  // The text after the first separator of the item named `name`; empty when no item has that name.
  std::string Values(std::string_view name) const;
  // Sets the value of the item named `name`, appending "name=value" when none has it; an empty value deletes the
  // item.
  void SetValues(std::string_view name, std::string_view value);
  // The text after the first separator of item `index` (empty when it has none).
  std::string ValueFromIndex(int index) const;
  // Replaces the value part of item `index`; an empty value deletes the item.
  void SetValueFromIndex(int index, std::string_view value);

  // See "Text" above.
  std::string Text() const;
  void SetText(std::string_view text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char quote) { quote_char_ = quote; }
  bool StrictDelimiter() const { return strict_delimiter_; }
  void SetStrictDelimiter(bool value) { strict_delimiter_ = value; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // Replaces the content with the lines of the rest of `stream`. A UTF-8 or UTF-16 (LE or BE) byte-order mark
  // selects the encoding; without one, well-formed UTF-8 is read as UTF-8 and anything else as Windows-1252.
  // Reads at most kMaxLoadSize bytes; a longer rest raises EReadError.
  void LoadFromStream(Stream& stream);
  // Writes Text() at the stream's position in `encoding`.
  void SaveToStream(Stream& stream, TextEncoding encoding = TextEncoding::Utf8) const;
  // LoadFromStream / SaveToStream over a FileStream; raises EFOpenError / EFCreateError.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path, TextEncoding encoding = TextEncoding::Utf8) const;
  static constexpr std::int64_t kMaxLoadSize = std::int64_t{256} << 20;

  // Change hooks: on_changing before and on_change after every change, except inside BeginUpdate/EndUpdate, whose
  // outermost EndUpdate calls on_change once.
  std::function<void(StringList&)> on_change;
  std::function<void(StringList&)> on_changing;
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // Copies texts and objects of another StringList, and its Sorted, Duplicates, CaseSensitive, NameValueSeparator,
  // Delimiter, QuoteChar and StrictDelimiter. The objects stay owned where they are: a list with OwnsObjects takes
  // none (its items get nullptr) so that nothing is freed twice. Other sources go to Persistent::Assign.
  void Assign(const Persistent& source) override;
  // True when both lists hold the same texts in the same order (byte-wise).
  bool Equals(const StringList& other) const;
  // The texts as a vector.
  std::vector<std::string> ToVector() const;

 protected:
  void Changing();
  void Changed();
  [[noreturn]] static void IndexError(int index);
  // Inserts without checks of sorting or duplicates.
  void InsertItem(int index, std::string_view text, Object* object);

 private:
  struct Item {
    std::string text;          // The item's text.
    Object* object = nullptr;  // Borrowed, or owned when owns_objects_.
  };
  void CheckIndex(int index) const;  // raises EListError unless 0 <= index < Count()
  void CheckNotSorted() const;       // raises EListError for sorted lists
  void SortItems(const std::function<int(const Item&, const Item&)>& compare);

  std::vector<Item> items_;         // The items in list order.
  bool sorted_ = false;             // Keep ascending CompareStrings order.
  TDuplicates duplicates_ = dupIgnore;
  bool case_sensitive_ = false;     // CompareStrings with case.
  bool owns_objects_ = false;       // Objects are freed with their items.
  char name_value_separator_ = '=';
  char delimiter_ = ',';
  char quote_char_ = '"';
  bool strict_delimiter_ = false;   // Only the delimiter separates items in SetDelimitedText.
  int update_count_ = 0;            // Depth of BeginUpdate.
};

}  // namespace orvelle::rtl
