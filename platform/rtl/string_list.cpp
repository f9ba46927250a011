/*
 * Keeps texts with optional objects in one vector, items_, and edits, searches, sorts and converts
 * them. Additions and insertions end in InsertItem, for which a sorted list first asks Find for
 * the place. Sort, Find, IndexOf and IndexOfName compare through CompareStrings, so stored order
 * and binary search agree. Edits are bracketed by Changing and Changed, which stay silent while
 * update_count_ is above zero. Loading and saving pass through SetText and Text.
 */
#include "platform/rtl/string_list.h"

#include <algorithm>
#include <numeric>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list_text.h"
#include "platform/rtl/text.h"

namespace orvelle::rtl {
namespace {

// Puts `line` in the place of item `index`: a sorted list deletes the item and adds the line where it sorts (one
// change notification), any other list replaces the item's text in place.
void ReplaceLine(StringList& list, int index, const std::string& line) {
  // Delete runs before Add so that the old line cannot count as a duplicate of the new one, for
  // instance when only letter case changes. `line` must not refer to text held by the list, since
  // Delete destroys it before Add reads it.
  if (list.Sorted()) {
    list.BeginUpdate();
    list.Delete(index);
    list.Add(line);
    list.EndUpdate();
  } else {
    list.SetStrings(index, line);
  }
}

}  // namespace

StringList::~StringList() {
  if (owns_objects_) {
    for (Item& item : items_) delete item.object;
  }
}

void StringList::IndexError(int index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void StringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

void StringList::CheckNotSorted() const {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
}

const std::string& StringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void StringList::SetStrings(int index, std::string_view text) {
  CheckNotSorted();
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].text = std::string(text);
  Changed();
}

Object* StringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void StringList::SetObjects(int index, Object* object) {
  CheckIndex(index);
  Item& item = items_[static_cast<std::size_t>(index)];
  // Storing the same pointer again must stop here: an owning list would otherwise free the object
  // and keep a dangling pointer.
  if (item.object == object) return;
  Changing();
  if (owns_objects_) delete item.object;
  item.object = object;
  Changed();
}

int StringList::Add(std::string_view text) { return AddObject(text, nullptr); }

int StringList::AddObject(std::string_view text, Object* object) {
  int index = Count();
  if (sorted_) {
    // Find replaces index with the insertion place. Under dupAccept that is the first equal item,
    // so a new duplicate goes in front of it.
    if (Find(text, index)) {
      switch (duplicates_) {
        case dupIgnore:
          return index;
        case dupError:
          throw EListError("String list does not allow duplicates");
        case dupAccept:
          break;
      }
    }
  }
  InsertItem(index, text, object);
  return index;
}

void StringList::AddStrings(const StringList& other) {
  if (&other == this) {
    // Adding to items_ while iterating over it would invalidate the iterators, hence the copy. An
    // owning list adds nullptr, because two items sharing one object would free it twice.
    const std::vector<Item> copy = items_;
    BeginUpdate();
    for (const Item& item : copy) AddObject(item.text, owns_objects_ ? nullptr : item.object);
    EndUpdate();
    return;
  }
  BeginUpdate();
  for (const Item& item : other.items_) AddObject(item.text, item.object);
  EndUpdate();
}

void StringList::AddStrings(const std::vector<std::string>& texts) {
  BeginUpdate();
  for (const std::string& text : texts) Add(text);
  EndUpdate();
}

void StringList::Insert(int index, std::string_view text) { InsertObject(index, text, nullptr); }

void StringList::InsertObject(int index, std::string_view text, Object* object) {
  CheckNotSorted();
  if (index < 0 || index > Count()) IndexError(index);
  InsertItem(index, text, object);
}

void StringList::InsertItem(int index, std::string_view text, Object* object) {
  Changing();
  // The new Item is complete before insert moves the others, so `text` may view a text already in
  // the list, provided on_changing leaves that alone.
  items_.insert(items_.begin() + index, Item{std::string(text), object});
  Changed();
}

void StringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  // The pointer is saved because erase destroys the item holding it; the object is freed once the
  // list no longer refers to it.
  Object* object = items_[static_cast<std::size_t>(index)].object;
  items_.erase(items_.begin() + index);
  if (owns_objects_) delete object;
  Changed();
}

void StringList::Clear() {
  if (items_.empty()) return;
  Changing();
  // Swapping the items out leaves the list already empty while the objects are destroyed.
  std::vector<Item> old;
  old.swap(items_);
  if (owns_objects_) {
    for (Item& item : old) delete item.object;
  }
  Changed();
}

void StringList::Exchange(int index1, int index2) {
  CheckNotSorted();
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  Changed();
}

void StringList::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  CheckNotSorted();
  CheckIndex(cur_index);
  CheckIndex(new_index);
  Changing();
  Item item = std::move(items_[static_cast<std::size_t>(cur_index)]);
  // new_index is the final position, counted after the removal: moving 0 to 2 in a, b, c, d leaves
  // b, c, d and then gives b, c, a, d.
  items_.erase(items_.begin() + cur_index);
  items_.insert(items_.begin() + new_index, std::move(item));
  Changed();
}

int StringList::CompareStrings(std::string_view a, std::string_view b) const {
  return case_sensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int StringList::IndexOf(std::string_view text) const {
  if (sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(items_[static_cast<std::size_t>(i)].text, text) == 0) return i;
  }
  return -1;
}

int StringList::IndexOfObject(const Object* object) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<std::size_t>(i)].object == object) return i;
  }
  return -1;
}

// Scans from the front even when sorted, because the order covers whole lines, not names alone.
// Items without the separator never match, and CaseSensitive applies to names too.
int StringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& text = items_[static_cast<std::size_t>(i)].text;
    const std::size_t p = text.find(name_value_separator_);
    if (p != std::string::npos && CompareStrings(std::string_view(text).substr(0, p), name) == 0) return i;
  }
  return -1;
}

bool StringList::Find(std::string_view text, int& index) const {
  bool found = false;
  int low = 0;
  int high = Count() - 1;
  // Items before low sort before `text`. Without a match, low ends as the insertion place: looking
  // for d in a, c, e tries index 1, then 2, and ends with low at 2. An empty list gives 0.
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int c = CompareStrings(items_[static_cast<std::size_t>(mid)].text, text);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // high is already mid - 1, so low = mid ends the loop here. With dupAccept the search goes
        // on to the left: for b in a, b, b, c it matches at 1, checks 0 and ends with low at 1.
        if (duplicates_ != dupAccept) low = mid;
      }
    }
  }
  index = low;
  return found;
}

void StringList::SortItems(const std::function<int(const Item&, const Item&)>& compare) {
  if (items_.size() < 2) return;
  Changing();
  std::stable_sort(items_.begin(), items_.end(),
                   [&compare](const Item& a, const Item& b) { return compare(a, b) < 0; });
  Changed();
}

void StringList::Sort() {
  SortItems([this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text); });
}

void StringList::CustomSort(const StringListSortCompare& compare) {
  if (items_.size() < 2) return;
  // The comparison reads the list by index, so sort a permutation and apply it afterwards.
  std::vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  // Entries of order are old indexes: c, a, b sorted by text gives 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  // Items move only from here on, so a comparison that raises leaves the list as it was, with no
  // hook called.
  Changing();
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[static_cast<std::size_t>(i)]));
  items_ = std::move(sorted);
  Changed();
}

void StringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  // Find's binary search relies on the flag, so it is set after the items are in order. Equal
  // texts already present stay.
  if (value) Sort();
  sorted_ = value;
}

void StringList::SetCaseSensitive(bool value) {
  if (case_sensitive_ == value) return;
  case_sensitive_ = value;
  // CompareStrings now follows the new flag; without a new sort, Find could miss items.
  if (sorted_) Sort();
}

std::string StringList::Names(int index) const {
  const std::string& text = Strings(index);
  const std::size_t p = text.find(name_value_separator_);
  return p == std::string::npos ? std::string() : text.substr(0, p);
}

std::string StringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void StringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string line(name);
  line += name_value_separator_;
  line += value;
  if (index < 0) {
    Add(line);
  } else {
    ReplaceLine(*this, index, line);
  }
}

std::string StringList::ValueFromIndex(int index) const {
  const std::string& text = Strings(index);
  const std::size_t p = text.find(name_value_separator_);
  // Only the first separator splits the item: "a=b=c" has the value "b=c".
  return p == std::string::npos ? std::string() : text.substr(p + 1);
}

void StringList::SetValueFromIndex(int index, std::string_view value) {
  if (value.empty()) {
    Delete(index);
    return;
  }
  std::string line = Names(index);
  line += name_value_separator_;
  line += value;
  ReplaceLine(*this, index, line);
}

std::string StringList::Text() const {
  std::string result;
  for (const Item& item : items_) {
    result += item.text;
    result += "\r\n";
  }
  return result;
}

void StringList::SetText(std::string_view text) {
  BeginUpdate();
  // `text` must not view this list's own items, because Clear destroys them before the loop reads
  // it.
  Clear();
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    Add(text.substr(start, p - start));
    // Taking at most one CR and then one LF makes CR LF a single break. So a, CR LF, b, LF, LF, c
    // gives a, b, an empty item and c. A break at the very end adds no item.
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
  EndUpdate();
}

namespace {

// `s` between quotes, each quote doubled.
std::string QuotedStr(std::string_view s, char quote) {
  std::string result(1, quote);
  for (char c : s) {
    result += c;
    if (c == quote) result += c;
  }
  result += quote;
  return result;
}

bool IsBlank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string StringList::DelimitedText() const {
  // Without the quotes, one empty item would give the same empty string as a list without items.
  if (items_.size() == 1 && items_[0].text.empty()) return std::string(2, quote_char_);
  std::string result;
  bool first = true;
  for (const Item& item : items_) {
    if (!first) result += delimiter_;
    first = false;
    const std::string& s = item.text;
    const bool needs_quotes = std::any_of(s.begin(), s.end(), [this](char c) {
      if (c == quote_char_ || c == delimiter_) return true;
      if (strict_delimiter_) return c == '\0';
      return static_cast<unsigned char>(c) <= ' ';
    });
    result += needs_quotes ? QuotedStr(s, quote_char_) : s;
  }
  return result;
}

void StringList::SetDelimitedText(std::string_view text) {
  BeginUpdate();
  try {
    Clear();
    std::size_t p = 0;
    const std::size_t n = text.size();
    auto skip_blanks = [&] {
      if (!strict_delimiter_) {
        while (p < n && IsBlank(text[p])) ++p;
      }
    };
    skip_blanks();
    while (p < n) {
      std::string s;
      if (text[p] == quote_char_) {
        ++p;
        while (p < n) {
          if (text[p] == quote_char_) {
            // Two quotes in a row stand for one and keep the item open; a single one closes it, so
            // "a""b" reads as a"b. Without a closing quote the item runs to the end.
            if (p + 1 < n && text[p + 1] == quote_char_) {
              s += quote_char_;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          s += text[p++];
        }
      } else {
        const std::size_t start = p;
        while (p < n && text[p] != delimiter_ &&
               (strict_delimiter_ || static_cast<unsigned char>(text[p]) > ' ')) {
          ++p;
        }
        s.assign(text.substr(start, p - start));
      }
      Add(s);
      skip_blanks();
      if (p < n && text[p] == delimiter_) {
        // The loop ends after a final delimiter, so the empty item behind it is added here: "a,"
        // gives a and an empty item.
        if (p + 1 == n) Add("");
        ++p;
        skip_blanks();
      }
    }
  } catch (...) {
    // Add can raise, for example with dupError; the count must still come down or the hooks would
    // stay silent.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string StringList::CommaText() const {
  StringList copy;
  // A new list already has the comma settings, so only the items are copied. The copy shares the
  // object pointers and must not own them, or its destructor would free objects this list still
  // holds.
  copy.items_ = items_;
  copy.owns_objects_ = false;
  return copy.DelimitedText();
}

void StringList::SetCommaText(std::string_view text) {
  const char delimiter = delimiter_;
  const char quote = quote_char_;
  const bool strict = strict_delimiter_;
  delimiter_ = ',';
  quote_char_ = '"';
  strict_delimiter_ = false;
  // SetDelimitedText reads the member settings, so they are replaced for the call and restored on
  // both exits, normal and by exception.
  try {
    SetDelimitedText(text);
  } catch (...) {
    delimiter_ = delimiter;
    quote_char_ = quote;
    strict_delimiter_ = strict;
    throw;
  }
  delimiter_ = delimiter;
  quote_char_ = quote;
  strict_delimiter_ = strict;
}

void StringList::LoadFromStream(Stream& stream) {
  const std::int64_t rest = stream.Size() - stream.Position();
  if (rest > kMaxLoadSize) throw EReadError("Stream read error: text too large");
  const std::string bytes = stream.ReadBytes(rest > 0 ? rest : 0);
  // The list is cleared only inside SetText, so a size or read error leaves the old items in
  // place.
  SetText(DecodeTextFile(bytes));
}

void StringList::SaveToStream(Stream& stream, TextEncoding encoding) const {
  stream.WriteBytes(EncodeTextFile(Text(), encoding));
}

void StringList::LoadFromFile(const std::string& path) {
  FileStream stream(path, FileMode::OpenRead);
  LoadFromStream(stream);
}

void StringList::SaveToFile(const std::string& path, TextEncoding encoding) const {
  FileStream stream(path, FileMode::Create);
  SaveToStream(stream, encoding);
}

void StringList::Changing() {
  if (update_count_ == 0 && on_changing) on_changing(*this);
}

void StringList::Changed() {
  if (update_count_ == 0 && on_change) on_change(*this);
}

void StringList::BeginUpdate() {
  // The hook runs at the outermost level only, before the count rises and silences Changing for
  // the edits that follow.
  if (update_count_ == 0 && on_changing) on_changing(*this);
  ++update_count_;
}

void StringList::EndUpdate() {
  // After two nested BeginUpdate calls the count goes from 2 to 1 to 0, and on_change runs at 0
  // alone, even if no item was touched.
  if (update_count_ > 0) --update_count_;
  Changed();
}

void StringList::Assign(const Persistent& source) {
  const auto* other = dynamic_cast<const StringList*>(&source);
  if (other == nullptr) {
    Persistent::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  Clear();
  sorted_ = other->sorted_;
  duplicates_ = other->duplicates_;
  case_sensitive_ = other->case_sensitive_;
  name_value_separator_ = other->name_value_separator_;
  delimiter_ = other->delimiter_;
  quote_char_ = other->quote_char_;
  strict_delimiter_ = other->strict_delimiter_;
  // Items bypass Add, so the source's order and duplicates are taken as they are; the settings
  // governing them were copied above. OwnsObjects and the hooks are not copied.
  items_.reserve(other->items_.size());
  // An owning list cannot take over objects another list holds: it would free them twice.
  for (const Item& item : other->items_) items_.push_back(Item{item.text, owns_objects_ ? nullptr : item.object});
  EndUpdate();
}

bool StringList::Equals(const StringList& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].text != other.items_[i].text) return false;
  }
  return true;
}

std::vector<std::string> StringList::ToVector() const {
  std::vector<std::string> result;
  result.reserve(items_.size());
  for (const Item& item : items_) result.push_back(item.text);
  return result;
}

}  // namespace orvelle::rtl
