// IniFile: settings held in memory as sections of key=value entries, read from and written to a file or a stream.
//
// Text format (lines end in CR LF when written; CR LF, LF or CR are accepted when read):
//   [Section]          a section; its entries follow until the next section line
//   Key=Value          an entry; key and value are trimmed of bytes <= 0x20; the value is the rest of the line
//   ; comment          skipped, as are empty lines and lines before the first section
//   other text         kept as a line without "=": listed by ReadSection and ReadSectionValues and written back
//                      as it was, but never found as a key
// Section and key names compare without ASCII case; sections and entries keep the order of the file, new ones are
// appended. A section that appears twice is read as one. Sections, and the keys of each section, are found through
// an index, so loading and each look-up take time linear in the text, not in the number of sections or keys.
// Names given to the methods follow the rules of the text: a key is trimmed like a key read from a line, and CR or
// LF in a section or key name becomes a blank (a name can never start a line of its own); the same rule serves
// look-up and append. Reading accepts a UTF-8 byte-order mark and UTF-16 LE/BE
// with their marks; without one, well-formed UTF-8 is read as UTF-8 and anything else as Windows-1252.
//
// Value forms: integers in decimal (reading also accepts "$"/"0x" hexadecimal); booleans written "1" and "0" and
// read as integers (not 0 is true; a text that is no integer gives the default); floats, dates, times and
// date-times written with FloatToStr / DateToStr / TimeToStr / DateTimeToStr of the file's FormatSettings and read
// back with the matching parsers (a text that does not parse gives the default).
//
// Writing (IniWriteOptions): the byte-order mark, the encoding, the empty line after each section and the file
// mode; the factory functions give the three forms the program uses. The file form writes the whole text to a
// temporary file in the same folder, syncs it and renames it over the file, so a crash leaves the old or the new
// file, never a mixture.
//
// Thread safety: an IniFile is used by one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/no_case_index.h"

namespace orvelle::rtl {

class Stream;
class StringList;

// The text encodings an IniFile writes.
enum class IniEncoding : std::uint8_t {
  Utf8,         // UTF-8 (with or without its mark, by write_bom)
  Windows1252,  // the ANSI code page; characters it lacks become "?"; never a mark
};

struct IniWriteOptions {
  bool write_bom = false;                  // Start with EF BB BF (UTF-8 only).
  bool blank_line_after_section = true;    // An empty line after each section's entries.
  IniEncoding encoding = IniEncoding::Utf8;
  bool secret = false;                     // The file holds a secret: written with mode 0600.
  mode_t file_mode = 0644;                 // Mode of a new file that holds no secret (less the umask); a file
                                           // that exists keeps its mode exactly when it is rewritten.

  // The export component's settings file: UTF-8 with mark, an empty line after each section.
  static IniWriteOptions ExportSettingsFile();
  // The export component's settings stream: no mark, no empty lines, in `encoding`.
  static IniWriteOptions ExportSettingsStream(IniEncoding encoding = IniEncoding::Utf8);
  // The program's settings file: UTF-8 without mark, an empty line after each section.
  static IniWriteOptions SettingsFile();
};

class IniFile {
 public:
  // The largest text that is read (a file, the rest of a stream, a text or the lines given); a longer one raises
  // EReadError. Sections, and the entries of a section, are at most NoCaseIndex::kMaxPositions - 1 (a text read
  // cannot hold more; the program adding one more raises EOverflowError).
  static constexpr std::int64_t kMaxTextSize = std::int64_t{64} << 20;

  // An empty in-memory object without file (stream form: LoadFromStream / SaveToStream).
  explicit IniFile(IniWriteOptions options = IniWriteOptions::ExportSettingsStream());
  // The file form: reads `file_name` when it exists (raises EFOpenError / EReadError when it exists but cannot be
  // read); UpdateFile writes it back.
  explicit IniFile(std::string file_name, IniWriteOptions options = IniWriteOptions::SettingsFile());
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  ~IniFile();

  // The file of the file form ("" for the stream form).
  const std::string& FileName() const { return file_name_; }
  const IniWriteOptions& Options() const { return options_; }
  void SetOptions(const IniWriteOptions& options) { options_ = options; }
  // The settings for floats and dates: a copy of the process-wide defaults taken at construction, unless set.
  const FormatSettings& Settings() const { return settings_; }
  void SetFormatSettings(FormatSettings settings) { settings_ = std::move(settings); }

  // Plain values. Read: the value of the entry, or `default_value` when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view default_value) const;
  // Sets the value, appending the section and the key when missing. CR and LF in the value and in the names become
  // blanks (they would start lines of their own in the text); the value is kept untrimmed until the text is read
  // back.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t default_value) const;
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  std::int64_t ReadInt64(std::string_view section, std::string_view key, std::int64_t default_value) const;
  void WriteInt64(std::string_view section, std::string_view key, std::int64_t value);
  bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;
  void WriteBool(std::string_view section, std::string_view key, bool value);
  double ReadFloat(std::string_view section, std::string_view key, double default_value) const;
  void WriteFloat(std::string_view section, std::string_view key, double value);
  TDateTime ReadDate(std::string_view section, std::string_view key, TDateTime default_value) const;
  void WriteDate(std::string_view section, std::string_view key, TDateTime value);
  TDateTime ReadTime(std::string_view section, std::string_view key, TDateTime default_value) const;
  void WriteTime(std::string_view section, std::string_view key, TDateTime value);
  TDateTime ReadDateTime(std::string_view section, std::string_view key, TDateTime default_value) const;
  void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);

  // Structure.
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Replaces `keys` with the keys of the section in file order (empty when it is missing).
  void ReadSection(std::string_view section, StringList& keys) const;
  // Replaces `sections` with the section names in file order.
  void ReadSections(StringList& sections) const;
  // Replaces `values` with the section's entries as "key=value" lines in file order.
  void ReadSectionValues(std::string_view section, StringList& values) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::pair<std::string, std::string>> SectionEntries(std::string_view section) const;
  // Removes the section with its entries; a missing one is ignored.
  void EraseSection(std::string_view section);
  // Removes the key from the section; a missing one is ignored.
  void DeleteKey(std::string_view section, std::string_view key);
  // Removes everything.
  void Clear();

  // The whole content as lines: "[name]", its entries, and an empty line after each section when the options ask.
  void GetStrings(StringList& lines) const;
  // Replaces the content with `lines` parsed as the text format.
  void SetStrings(const StringList& lines);
  // The whole content as written text (encoding, mark and empty lines by the options).
  std::string ToText() const;
  // Replaces the content with the decoded text (any mark or encoding, see above).
  void LoadFromText(std::string_view bytes);

  // Replaces the content with the rest of `stream` (raises EReadError beyond kMaxTextSize).
  void LoadFromStream(Stream& stream);
  // Writes ToText() at the stream's position.
  void SaveToStream(Stream& stream) const;
  // File form: writes the content to the file (see "Writing"). Raises EFCreateError / EWriteError with the path
  // and the system's message; the old file is then unchanged. The stream form does nothing.
  void UpdateFile() const;

 private:
  // Names and values are held as offsets, so that an entry takes 16 bytes: into the text last read (text_) for an
  // entry read, into its own block of kept_ (the key, then the value) for one the program wrote. Reading a file
  // copies no name and no value.
  struct Entry {
    std::uint32_t at;              // Offset of the key in text_; for a kept entry, its block's position in kept_.
    std::uint32_t value_at;        // Offset of the value in text_, or in the block of a kept entry.
    std::uint32_t key_size : 31;   // Of the trimmed key ("" never: a line without "=" keeps its text as the key).
    std::uint32_t has_value : 1;   // The line had "=" (written as key=value, else as key alone).
    std::uint32_t value_size : 31;  // Of the trimmed value.
    std::uint32_t kept : 1;        // Key and value lie in the block kept_[at].
  };
  // The largest key or value the program writes (a larger one raises EOverflowError). A text read is shorter.
  static constexpr std::size_t kMaxNameSize = (std::size_t{1} << 31) - 1;
  std::string_view KeyOf(const Entry& entry) const {
    return {(entry.kept ? kept_[entry.at].get() : text_.get() + entry.at), entry.key_size};
  }
  std::string_view ValueOf(const Entry& entry) const {
    return {(entry.kept ? kept_[entry.at].get() : text_.get()) + entry.value_at, entry.value_size};
  }
  // An entry read: `key` and `value` lie in text_.
  Entry ReadEntry(std::string_view key, std::string_view value, bool has_value) const;
  // Keys of a section up to this count are found by scanning its entries; a larger section is indexed.
  static constexpr std::size_t kKeysScanned = 8;
  // The entries of a section, in file order; they come from the object's memory_, so that a file of many small
  // sections needs no call of the general allocator for each.
  using EntryList = std::pmr::vector<Entry>;
  struct Section {
    std::string_view name;       // As first read or written (into text_, or into own_name).
    std::unique_ptr<char[]> own_name;  // The name of a section the program wrote; none for one read.
    EntryList entries;           // In file order.
    std::unique_ptr<NoCaseIndex> key_index;  // Each key with a value -> position of its first entry in `entries`;
                                             // none while there are no more than kKeysScanned entries.
  };
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  // The section named `name`, appended when missing.
  Section& ProvideSection(std::string_view name);
  // The same for a name known to hold no CR or LF (one read from a line).
  Section& ProvideCleanSection(std::string_view clean);
  // A new section named `clean` (a name read from a line), appended without a look-up; IndexReadText joins
  // repeated names once the text is read.
  Section& AppendReadSection(std::string_view clean);
  const Entry* FindEntry(const Section& section, std::string_view key) const;
  const Entry* FindEntry(std::string_view section, std::string_view key) const;
  // Appends the entry key=value and indexes it.
  void AppendEntry(Section& section, std::string_view key, std::string_view value);
  // Makes `key` and `value` the entry's own, in one block of kept_ (its old block, if any, is replaced); either may
  // lie in the old block.
  void Keep(Entry& entry, std::string_view key, std::string_view value);
  // Frees the blocks the entries of `section` keep.
  void ReleaseKept(const Section& section);
  // Indexes the entry just appended (all of them when the section has just outgrown the scan).
  void EntryAppended(Section& section) const;
  // What reading a text keeps besides the content until its sections are indexed.
  struct TextReader {
    static constexpr std::size_t kPending = 16;  // Keys read ahead of their insertion into the index.
    Section* current = nullptr;                   // The section the lines are in; none before the first one.
    std::vector<NoCaseIndex::Hashed> sections;    // The hash and position of each section line, in file order.
    // The sections without an index made in advance that have outgrown the scan, in the order they did; the last
    // one may be `current`.
    std::vector<Section*> large;
    // The last keys of `current` read into its index made in advance, not yet added to it: key n of the section
    // is at n % kPending while it waits; pending_count counts every key read into the section.
    NoCaseIndex::Hashed pending[kPending];
    std::size_t pending_count = 0;
    std::size_t room = 0;  // The keys the index of `current` made in advance has room for.
  };
  // Adds the line `line` of a text being read, without indexing it. True when the line was a section line
  // (`reader.current` is then that new section).
  bool ReadLine(std::string_view line, TextReader& reader);
  // Hashes `key`, the key of the entry just read into `reader.current`, whose index was made in advance; its slot
  // is fetched now and filled kPending keys later (or by IndexPending).
  void IndexLater(TextReader& reader, std::string_view key) const;
  // Adds the keys of `reader.current` still waiting to its index.
  void IndexPending(TextReader& reader) const;
  // After the lines of a text were read: joins each repeated section into the first of its name (its entries
  // follow that one's, in file order) and indexes the sections and the keys of each large section at once.
  void IndexReadText(const TextReader& reader);
  // Replaces the content with the text read from `bytes` (of `size` bytes), any mark or encoding; keeps the text
  // that the names and values then point into.
  void LoadText(std::unique_ptr<char[]> bytes, std::size_t size);
  // Replaces the content with the UTF-8 `text` of `size` bytes, which the object keeps.
  void ReadText(std::unique_ptr<char[]> text, std::size_t size);
  // Indexes the entry at `position` when it has a value and no earlier entry has its key.
  void IndexEntry(Section& section, std::size_t position) const;
  void RebuildKeyIndex(Section& section) const;
  // Makes the key index of `section` from its entries, each key with a value in order.
  void IndexKeys(Section& section) const;
  void RebuildSectionIndex();
  // The entry as a line of the text: "key=value", or the key alone for a line without "=".
  std::string EntryLine(const Entry& entry) const;
  std::optional<std::string> Lookup(std::string_view section, std::string_view key) const;

  std::string file_name_;          // File of the file form; "" for the stream form.
  IniWriteOptions options_;        // How the text is written.
  FormatSettings settings_;        // Float and date forms.
  std::unique_ptr<char[]> text_;   // The text last read: the offsets of the entries read are into it.
  std::vector<std::unique_ptr<char[]>> kept_;  // Key and value of each entry the program wrote (null once erased).
  std::pmr::unsynchronized_pool_resource memory_;  // Sections and entry lists; freed blocks are reused.
  std::pmr::deque<Section> sections_{&memory_};     // The content in file order; a deque, so that a file of many
                                                   // sections is read without moving the sections read so far.
  NoCaseIndex section_index_;      // Each section name -> its position in `sections_`.
};

}  // namespace orvelle::rtl
