// INI text as this class writes it (see ini_file.h for reading):
//
//   [mark]               EF BB BF when write_bom (UTF-8 only)
//   [Section1] CR LF
//   key=value CR LF      one line per entry, in order; an entry read without "=" is written as its text alone
//   CR LF                when blank_line_after_section
//   [Section2] CR LF
//   ...
//
// The whole text is encoded at once (UTF-8 or Windows-1252). An empty object writes an empty text (a mark alone when
// write_bom).
#include "platform/rtl/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/string_list_text.h"
#include "platform/rtl/text.h"
#include "platform/rtl/unicode.h"

namespace orvelle::rtl {
namespace {

constexpr const char* kTooLarge = "Stream read error: settings text too large";

// Writes all of `data` to `fd`; false with errno on failure.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The value read by `parse` (a float, date, time or date-time reader of parse.h) from `text`; the default where
// there is no text or it does not parse.
double ParsedOr(const std::optional<std::string>& text, bool (*parse)(std::string_view, double&, const FormatSettings&),
                const FormatSettings& settings, double default_value) {
  double value = 0;
  return (text && parse(*text, value, settings)) ? value : default_value;
}

// CR and LF would end the line they are written in and start one of their own (another key, a section): in a
// value or a name each becomes a blank.
std::string WithoutLineBreaks(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return clean;
}

// `text` without the bytes <= 0x20 at its ends, as Trim.
std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// About the number of entry lines from `p` (a line's start) on, up to the next line that may be a section line
// (its first byte above 0x20 is '['): the room for the entries a section read from a text is about to get. Lines
// without "[" are counted sixteen bytes at a time, so empty lines and comments among them count as well (the
// room is then a little large); a line with "[" counts unless it is empty, a comment or a possible section line.
// The count stops at every possible section line, so each byte of a text is counted at most once.
std::size_t EntryLinesAhead(std::string_view text, std::size_t p) {
  std::size_t lines = 0;
  while (p < text.size()) {
    const LineEnds plain = CountLineEndsBefore(text, p, '[');
    lines += plain.count;
    p = plain.next_line;  // the line with the "[", or the last line
    while (p < text.size() && static_cast<unsigned char>(text[p]) <= 0x20) ++p;  // blanks, line ends, empty lines
    if (p == text.size() || text[p] == '[') break;
    if (text[p] != ';') ++lines;
    p = FindLineBreak(text, p);
  }
  return lines;
}

// A copy of `text` in a block of its own (which does not move with the object that holds it).
std::unique_ptr<char[]> CopyOf(std::string_view text) {
  std::unique_ptr<char[]> copy = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

// A section name as the text holds it.
std::string SectionName(std::string_view name) { return WithoutLineBreaks(name); }

// A key as the text holds it: trimmed like a key read from a line.
std::string KeyName(std::string_view key) { return Trim(WithoutLineBreaks(key)); }


}  // namespace

IniWriteOptions IniWriteOptions::ExportSettingsFile() {
  IniWriteOptions o;
  o.write_bom = true;
  o.blank_line_after_section = true;
  return o;
}

IniWriteOptions IniWriteOptions::ExportSettingsStream(IniEncoding encoding) {
  IniWriteOptions o;
  o.write_bom = false;
  o.blank_line_after_section = false;
  o.encoding = encoding;
  return o;
}

IniWriteOptions IniWriteOptions::SettingsFile() {
  IniWriteOptions o;
  o.write_bom = false;
  o.blank_line_after_section = true;
  return o;
}

IniFile::IniFile(IniWriteOptions options) : options_(options), settings_(DefaultFormatSettings()) {}

IniFile::IniFile(std::string file_name, IniWriteOptions options)
    : file_name_(std::move(file_name)), options_(options), settings_(DefaultFormatSettings()) {
  struct stat st {};
  if (::stat(file_name_.c_str(), &st) != 0) return;  // a missing file is an empty one
  FileStream stream(file_name_, FileMode::OpenRead);
  LoadFromStream(stream);
}

IniFile::~IniFile() = default;

// ---------------------------------------------------------------------------------------------------------------
// Look-up

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  const std::string clean = SectionName(name);
  const auto found = section_index_.Find(clean, [this](std::size_t i) -> std::string_view { return sections_[i].name; });
  return found ? &sections_[*found] : nullptr;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

IniFile::Section& IniFile::ProvideSection(std::string_view name) { return ProvideCleanSection(SectionName(name)); }

IniFile::Section& IniFile::ProvideCleanSection(std::string_view clean) {
  if (sections_.size() + 1 >= NoCaseIndex::kMaxPositions) throw EOverflowError("Too many settings sections");
  const std::size_t position = section_index_.Add(
      clean, sections_.size(), [this](std::size_t i) -> std::string_view { return sections_[i].name; });
  if (position == sections_.size()) {
    std::unique_ptr<char[]> own = CopyOf(clean);
    const std::string_view name(own.get(), clean.size());
    sections_.push_back(Section{name, std::move(own), EntryList(&memory_), {}});
  }
  return sections_[position];
}

IniFile::Section& IniFile::AppendReadSection(std::string_view clean) {
  return sections_.emplace_back(Section{clean, nullptr, EntryList(&memory_), {}});
}

const IniFile::Entry* IniFile::FindEntry(const Section& section, std::string_view key) const {
  const std::string clean = KeyName(key);
  if (section.entries.size() <= kKeysScanned) {
    for (const Entry& e : section.entries) {
      if (e.has_value && SameText(KeyOf(e), clean)) return &e;
    }
    return nullptr;
  }
  if (!section.key_index) return nullptr;
  const auto found = section.key_index->Find(
      clean, [this, &section](std::size_t i) { return KeyOf(section.entries[i]); });
  return found ? &section.entries[*found] : nullptr;
}

const IniFile::Entry* IniFile::FindEntry(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s == nullptr ? nullptr : FindEntry(*s, key);
}

IniFile::Entry IniFile::ReadEntry(std::string_view key, std::string_view value, bool has_value) const {
  Entry entry;
  entry.at = static_cast<std::uint32_t>(key.data() - text_.get());
  entry.value_at = static_cast<std::uint32_t>(value.data() - text_.get());
  entry.key_size = static_cast<std::uint32_t>(key.size());
  entry.has_value = has_value;
  entry.value_size = static_cast<std::uint32_t>(value.size());
  entry.kept = false;
  return entry;
}

void IniFile::Keep(Entry& entry, std::string_view key, std::string_view value) {
  if (key.size() > kMaxNameSize || value.size() > kMaxNameSize) {
    throw EOverflowError("Settings entry too long");
  }
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(key.size() + value.size());
  std::memcpy(block.get(), key.data(), key.size());
  std::memcpy(block.get() + key.size(), value.data(), value.size());
  if (entry.kept) {
    kept_[entry.at] = std::move(block);
  } else {
    kept_.push_back(std::move(block));
    entry.at = static_cast<std::uint32_t>(kept_.size() - 1);
    entry.kept = true;
  }
  entry.value_at = static_cast<std::uint32_t>(key.size());
  entry.key_size = static_cast<std::uint32_t>(key.size());
  entry.value_size = static_cast<std::uint32_t>(value.size());
}

void IniFile::ReleaseKept(const Section& section) {
  for (const Entry& e : section.entries) {
    if (e.kept) kept_[e.at].reset();
  }
}

void IniFile::AppendEntry(Section& section, std::string_view key, std::string_view value) {
  if (section.entries.size() + 1 >= NoCaseIndex::kMaxPositions) throw EOverflowError("Too many settings entries");
  Entry& entry = section.entries.emplace_back();
  entry.has_value = true;
  entry.kept = false;
  try {
    Keep(entry, key, value);
  } catch (...) {
    section.entries.pop_back();
    throw;
  }
  EntryAppended(section);
}

void IniFile::EntryAppended(Section& section) const {
  // The first of equal keys is the one found; a later one is kept in the text only. Up to kKeysScanned entries
  // nothing is indexed, so the index (none, or one made room in ahead) is empty when the section outgrows that.
  if (section.entries.size() == kKeysScanned + 1) {
    for (std::size_t i = 0; i < section.entries.size(); ++i) IndexEntry(section, i);
  } else if (section.entries.size() > kKeysScanned + 1) {
    IndexEntry(section, section.entries.size() - 1);
  }
}

void IniFile::IndexEntry(Section& section, std::size_t position) const {
  if (!section.entries[position].has_value) return;
  if (!section.key_index) section.key_index = std::make_unique<NoCaseIndex>();
  section.key_index->Add(KeyOf(section.entries[position]), position,
                         [this, &section](std::size_t i) { return KeyOf(section.entries[i]); });
}

void IniFile::RebuildKeyIndex(Section& section) const {
  section.key_index.reset();
  if (section.entries.size() <= kKeysScanned) return;
  IndexKeys(section);
}

void IniFile::IndexKeys(Section& section) const {
  section.key_index = std::make_unique<NoCaseIndex>();
  const EntryList& entries = section.entries;
  section.key_index->AddPositions(
      entries.size(), [&entries](std::size_t i) -> bool { return entries[i].has_value; },
      [this, &entries](std::size_t i) { return KeyOf(entries[i]); });
}

void IniFile::IndexReadText(const TextReader& reader) {
  // Each section line appended a section; a name that came before is read as the first section of that name,
  // which takes the later one's entries in file order.
  section_index_.Clear();
  std::vector<std::pair<std::size_t, std::size_t>> repeats;  // (position, position of the first of its name)
  section_index_.AddAll(
      reader.sections, [this](std::size_t i) -> std::string_view { return sections_[i].name; },
      [&repeats](std::size_t position, std::size_t first) { repeats.emplace_back(position, first); });
  if (repeats.empty()) {
    for (Section* section : reader.large) IndexKeys(*section);
  } else {
    std::vector<bool> repeated(sections_.size(), false);
    for (const auto& [position, first] : repeats) {
      EntryList& from = sections_[position].entries;
      EntryList& to = sections_[first].entries;
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
      from.clear();
      repeated[position] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      if (repeated[i]) continue;
      if (kept != i) sections_[kept] = std::move(sections_[i]);
      ++kept;
    }
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(kept), sections_.end());
    RebuildSectionIndex();
    for (Section& section : sections_) RebuildKeyIndex(section);
  }
}

void IniFile::RebuildSectionIndex() {
  section_index_.Clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    section_index_.Add(sections_[i].name, i, [this](std::size_t j) -> std::string_view { return sections_[j].name; });
  }
}

std::optional<std::string> IniFile::Lookup(std::string_view section, std::string_view key) const {
  const Entry* e = FindEntry(section, key);
  if (e == nullptr) return std::nullopt;
  return std::string(ValueOf(*e));
}

// ---------------------------------------------------------------------------------------------------------------
// Values

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  std::optional<std::string> v = Lookup(section, key);
  return v ? *v : std::string(default_value);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section& s = ProvideSection(section);
  const std::string v = WithoutLineBreaks(value);
  if (const Entry* e = FindEntry(s, key)) {
    Entry& entry = s.entries[static_cast<std::size_t>(e - s.entries.data())];
    Keep(entry, KeyOf(entry), v);
    return;
  }
  const std::string clean_key = KeyName(key);
  AppendEntry(s, clean_key, v);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t default_value) const {
  std::optional<std::string> v = Lookup(section, key);
  return v ? StrToIntDef(Trim(*v), default_value) : default_value;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, IntToStr(value));
}

std::int64_t IniFile::ReadInt64(std::string_view section, std::string_view key, std::int64_t default_value) const {
  std::optional<std::string> v = Lookup(section, key);
  return v ? StrToInt64Def(Trim(*v), default_value) : default_value;
}

void IniFile::WriteInt64(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, IntToStr(value));
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double default_value) const {
  return ParsedOr(Lookup(section, key), TryStrToFloat, settings_, default_value);
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, FloatToStr(value, settings_));
}

TDateTime IniFile::ReadDate(std::string_view section, std::string_view key, TDateTime default_value) const {
  return ParsedOr(Lookup(section, key), TryStrToDate, settings_, default_value);
}

void IniFile::WriteDate(std::string_view section, std::string_view key, TDateTime value) {
  WriteString(section, key, DateToStr(value, settings_));
}

TDateTime IniFile::ReadTime(std::string_view section, std::string_view key, TDateTime default_value) const {
  return ParsedOr(Lookup(section, key), TryStrToTime, settings_, default_value);
}

void IniFile::WriteTime(std::string_view section, std::string_view key, TDateTime value) {
  WriteString(section, key, TimeToStr(value, settings_));
}

TDateTime IniFile::ReadDateTime(std::string_view section, std::string_view key, TDateTime default_value) const {
  return ParsedOr(Lookup(section, key), TryStrToDateTime, settings_, default_value);
}

void IniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value) {
  WriteString(section, key, DateTimeToStr(value, settings_));
}

// ---------------------------------------------------------------------------------------------------------------
// Structure

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != nullptr;
}

void IniFile::ReadSection(std::string_view section, StringList& keys) const {
  keys.BeginUpdate();
  keys.Clear();
  if (const Section* s = FindSection(section)) {
    for (const Entry& e : s->entries) keys.Add(KeyOf(e));
  }
  keys.EndUpdate();
}

void IniFile::ReadSections(StringList& sections) const {
  sections.BeginUpdate();
  sections.Clear();
  for (const Section& s : sections_) sections.Add(s.name);
  sections.EndUpdate();
}

std::string IniFile::EntryLine(const Entry& entry) const {
  std::string line(KeyOf(entry));
  if (entry.has_value) {
    line += '=';
    line += ValueOf(entry);
  }
  return line;
}

void IniFile::ReadSectionValues(std::string_view section, StringList& values) const {
  values.BeginUpdate();
  values.Clear();
  if (const Section* s = FindSection(section)) {
    for (const Entry& e : s->entries) values.Add(EntryLine(e));
  }
  values.EndUpdate();
}

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.emplace_back(s.name);
  return names;
}

std::vector<std::pair<std::string, std::string>> IniFile::SectionEntries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  if (const Section* s = FindSection(section)) {
    for (const Entry& e : s->entries) entries.emplace_back(KeyOf(e), ValueOf(e));
  }
  return entries;
}

void IniFile::EraseSection(std::string_view section) {
  const auto found = section_index_.Find(SectionName(section),
                                         [this](std::size_t i) -> std::string_view { return sections_[i].name; });
  if (!found) return;
  ReleaseKept(sections_[*found]);
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(*found));
  RebuildSectionIndex();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (s == nullptr) return;
  const Entry* e = FindEntry(*s, key);
  if (e == nullptr) return;
  if (e->kept) kept_[e->at].reset();
  s->entries.erase(s->entries.begin() + (e - s->entries.data()));
  RebuildKeyIndex(*s);
}

void IniFile::Clear() {
  sections_.clear();
  section_index_.Clear();
  text_.reset();
  kept_.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Text

void IniFile::GetStrings(StringList& lines) const {
  lines.BeginUpdate();
  lines.Clear();
  for (const Section& s : sections_) {
    lines.Add("[" + std::string(s.name) + "]");
    for (const Entry& e : s.entries) lines.Add(EntryLine(e));
    if (options_.blank_line_after_section) lines.Add("");
  }
  lines.EndUpdate();
}

void IniFile::SetStrings(const StringList& lines) {
  // The lines are kept one after the other in one block, each read as the line it is.
  std::size_t size = 0;
  for (int i = 0; i < lines.Count(); ++i) size += lines[i].size();
  if (size > kMaxTextSize || static_cast<std::size_t>(lines.Count()) >= NoCaseIndex::kMaxPositions) {
    throw EReadError(kTooLarge);
  }
  Clear();
  text_ = std::make_unique_for_overwrite<char[]>(size);
  TextReader reader;
  std::size_t at = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    std::memcpy(text_.get() + at, line.data(), line.size());
    ReadLine(std::string_view(text_.get() + at, line.size()), reader);
    at += line.size();
  }
  IndexReadText(reader);
}

bool IniFile::ReadLine(std::string_view line, TextReader& reader) {
  line = TrimmedView(line);
  if (line.empty() || line.front() == ';') return false;
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    const std::string_view name = line.substr(1, line.size() - 2);  // a line holds no CR or LF
    IndexPending(reader);
    reader.sections.push_back({NoCaseIndex::Hash(name), static_cast<std::uint32_t>(sections_.size())});
    reader.current = &AppendReadSection(name);
    return true;
  }
  Section* const current = reader.current;
  if (current == nullptr) return false;  // lines before the first section
  // Keys are short: a plain loop, without a call.
  std::size_t eq = 0;
  while (eq < line.size() && line[eq] != '=') ++eq;
  if (eq == line.size()) {
    current->entries.push_back(ReadEntry(line, line.substr(line.size()), false));
  } else {
    const std::string_view key = TrimmedView(line.substr(0, eq));
    current->entries.push_back(ReadEntry(key, TrimmedView(line.substr(eq + 1)), true));
    // The key is hashed while its line is at hand.
    if (current->key_index) IndexLater(reader, key);
  }
  // A section without an index made in advance that outgrows the scan is indexed once the text is read.
  if (current->entries.size() == kKeysScanned + 1 && !current->key_index) reader.large.push_back(current);
  return false;
}

void IniFile::IndexLater(TextReader& reader, std::string_view key) const {
  const Section& section = *reader.current;
  NoCaseIndex& index = *section.key_index;
  const NoCaseIndex::Hashed add{NoCaseIndex::Hash(key), static_cast<std::uint32_t>(section.entries.size() - 1)};
  if (add.position >= reader.room) {  // a line that starts with "[" was an entry, not counted ahead
    IndexPending(reader);
    reader.room = 2 * std::size_t{add.position} + 1;
    index.Reserve(reader.room, [this, &section](std::size_t i) { return KeyOf(section.entries[i]); });
  }
  index.Prefetch(add.hash);
  NoCaseIndex::Hashed& slot = reader.pending[reader.pending_count % TextReader::kPending];
  if (reader.pending_count >= TextReader::kPending) {
    index.AddReserved(slot, [this, &section](std::size_t i) { return KeyOf(section.entries[i]); });
  }
  slot = add;
  ++reader.pending_count;
}

void IniFile::IndexPending(TextReader& reader) const {
  if (reader.pending_count == 0) return;
  const Section& section = *reader.current;
  const std::size_t count = reader.pending_count;
  const std::size_t first = count > TextReader::kPending ? count - TextReader::kPending : 0;
  for (std::size_t n = first; n < count; ++n) {
    section.key_index->AddReserved(reader.pending[n % TextReader::kPending],
                                   [this, &section](std::size_t i) { return KeyOf(section.entries[i]); });
  }
  reader.pending_count = 0;
}

std::string IniFile::ToText() const {
  std::string text;
  for (const Section& s : sections_) {
    text += '[';
    text += s.name;
    text += "]\r\n";
    for (const Entry& e : s.entries) {
      text += KeyOf(e);
      if (e.has_value) {
        text += '=';
        text += ValueOf(e);
      }
      text += "\r\n";
    }
    if (options_.blank_line_after_section) text += "\r\n";
  }
  if (options_.encoding == IniEncoding::Windows1252) return EncodeCodePage(text, CodePage::Windows1252);
  if (options_.write_bom) return "\xEF\xBB\xBF" + text;
  return text;
}

void IniFile::LoadFromText(std::string_view bytes) {
  if (bytes.size() > kMaxTextSize) throw EReadError(kTooLarge);
  LoadText(CopyOf(bytes), bytes.size());
}

void IniFile::LoadText(std::unique_ptr<char[]> bytes, std::size_t size) {
  // Plain UTF-8 is read where it lies; any other form is decoded first.
  const std::string_view text(bytes.get(), size);
  if (DetectBom(text) == BomEncoding::None && IsValidUtf8(text)) {
    ReadText(std::move(bytes), size);
  } else {
    const std::string decoded = DecodeTextFile(text);
    ReadText(CopyOf(decoded), decoded.size());
  }
}

void IniFile::ReadText(std::unique_ptr<char[]> kept, std::size_t size) {
  // Lines end at CR LF, LF or CR, as StringList::SetText splits them.
  // A text of at most kMaxTextSize bytes decodes to at most three times as many, and has fewer lines than
  // NoCaseIndex::kMaxPositions.
  assert(size <= std::size_t{UINT32_MAX});
  Clear();
  text_ = std::move(kept);
  const std::string_view text(text_.get(), size);
  TextReader reader;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t line_end = FindLineBreak(text, p);
    const bool section_line = ReadLine(text.substr(p, line_end - p), reader);
    p = line_end;
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
    if (section_line) {
      // Room for the section's entries at once; a section that will outgrow the scan gets its index now, each key
      // added as its line is read.
      Section& section = *reader.current;
      const std::size_t entries = EntryLinesAhead(text, p);
      section.entries.reserve(entries);
      if (entries > kKeysScanned) {
        section.key_index = std::make_unique<NoCaseIndex>();
        section.key_index->Reserve(entries, [](std::size_t) { return std::string_view(); });
        reader.room = entries;
      }
    }
  }
  IndexPending(reader);
  IndexReadText(reader);
}

void IniFile::LoadFromStream(Stream& stream) {
  const std::int64_t rest = stream.Size() - stream.Position();
  if (rest > kMaxTextSize) throw EReadError(kTooLarge);
  // Read into a buffer that is not cleared first: the text is read where it lies.
  const std::size_t size = rest > 0 ? static_cast<std::size_t>(rest) : 0;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(size);
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = stream.Read(buffer.get() + done, static_cast<std::int64_t>(size - done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  LoadText(std::move(buffer), done);
}

void IniFile::SaveToStream(Stream& stream) const { stream.WriteBytes(ToText()); }

void IniFile::UpdateFile() const {
  if (file_name_.empty()) return;
  const std::string text = ToText();
  const std::string folder = FolderOf(file_name_);

  // Keep the mode of an existing file unless it holds a secret.
  mode_t mode = options_.secret ? 0600 : options_.file_mode;
  bool keep_mode = options_.secret;
  struct stat st {};
  if (!options_.secret && ::stat(file_name_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    keep_mode = true;
  }

  std::random_device random;
  std::string temp_name;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_name = file_name_ + ".tmp" + std::to_string(random() % 1000000);
    fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    throw EFCreateError("Cannot create file \"" + file_name_ + "\". " + SystemErrorMessage(error));
  }
  // The umask may have taken bits of an existing file's mode away: the new file gets that mode back exactly; a
  // secret stays 0600 whatever the umask.
  if (keep_mode) ::fchmod(fd, mode);
  if (!WriteAll(fd, text) || ::fdatasync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp_name.c_str());
    throw EWriteError("Stream write error: \"" + file_name_ + "\". " + SystemErrorMessage(error));
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp_name.c_str());
    throw EWriteError("Stream write error: \"" + file_name_ + "\". " + SystemErrorMessage(error));
  }
  if (::rename(temp_name.c_str(), file_name_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_name.c_str());
    throw EFCreateError("Cannot create file \"" + file_name_ + "\". " + SystemErrorMessage(error));
  }
  // Make the rename itself durable.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace orvelle::rtl
