// TQIniFile: the settings text of an exporter, over the runtime's in-memory INI object, as a file or a stream.
//
// Layout of the text (CR LF line ends; section and key names compare without case):
//   [IniVersion]            always the first section
//   Number=400              the format version (a text without it counts as 0)
//   [GENERAL]               GoToFirstRecord=1, ExportEmpty=1, ..., FileName=..., AllowCaptions=1
//   [FIELDS]                field0=<name> ... one key per exported field, numbered from 0
//   [HEADER] / [FOOTER]     line0=<text> ...
//   [CAPTIONS]              line0=<name>=<caption> ...
//   [FORMATS]               Integer=..., Float=..., Date=..., Time=..., DateTime=..., Currency=..., BooleanTrue=...,
//                           BooleanFalse=..., NullString=..., DecimalSeparator=#44 ..., KeepOriginalFormat=0
//   [USER_FORMATS]          line0=<name>=<pattern> ...
//   [ASCII]                 ExportType=1, Comma=;, Quote=", QuoteStrings=1, QuoteCaptions=1, Spacing=1,
//                           Encoding=3, AutoCalcColWidth=0, TrimCaptionsToDataLength=1
//   [ALIGN] / [WIDTH]       line0=<name>=<alignment or width> ...
// Booleans are "1"/"0" (read as integers, not 0 is true); separators "#" + decimal code; Comma and Quote a
// character 33..127 as itself, any other as "#" + decimal code.
//
// The file form is written as UTF-8 with BOM and an empty line after each section, replacing the file atomically;
// the stream form in Windows-1252 without BOM and without empty lines. Reading accepts either encoding and a BOM.
//
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/ini_file.h"

namespace orvelle::rtl {
class Stream;
class StringList;
}  // namespace orvelle::rtl

namespace orvelle::tabula {

class TQIniFile {
 public:
  // The file form for reading: filled from `file_name` when it exists; version 0.
  static std::unique_ptr<TQIniFile> Create(const std::string& file_name);
  // The stream form: empty until LoadFromStream; version 0. `stream` is borrowed and must outlive the object.
  static std::unique_ptr<TQIniFile> Create(rtl::Stream& stream);
  // The file form for writing: filled from the file when it exists (other sections stay); the version section is
  // written at once.
  static std::unique_ptr<TQIniFile> CreateWritingVersion(const std::string& file_name, std::int32_t version);
  // The stream form for writing; the version section is written at once.
  static std::unique_ptr<TQIniFile> CreateWritingVersion(rtl::Stream& stream, std::int32_t version);

  TQIniFile(const TQIniFile&) = delete;
  TQIniFile& operator=(const TQIniFile&) = delete;

  std::int32_t Version() const { return version_; }
  void SetVersion(std::int32_t version) { version_ = version; }
  void WriteVersionSection();
  // Version := Number of IniVersion (0 when missing or not an integer).
  void ReadVersionSection();

  bool SectionExists(std::string_view section) const { return ini_.SectionExists(section); }
  bool ValueExists(std::string_view section, std::string_view key) const { return ini_.ValueExists(section, key); }
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    return ini_.ReadString(section, key, def);
  }
  void WriteString(std::string_view section, std::string_view key, std::string_view value) {
    ini_.WriteString(section, key, value);
  }
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    return ini_.ReadInteger(section, key, def);
  }
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    ini_.WriteInteger(section, key, value);
  }
  bool ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ini_.ReadBool(section, key, def);
  }
  void WriteBool(std::string_view section, std::string_view key, bool value) { ini_.WriteBool(section, key, value); }
  void EraseSection(std::string_view section) { ini_.EraseSection(section); }
  void DeleteKey(std::string_view section, std::string_view key) { ini_.DeleteKey(section, key); }
  // The section's entries as key=value lines in file order.
  void ReadSectionValues(std::string_view section, rtl::StringList& values) const {
    ini_.ReadSectionValues(section, values);
  }

  // "#" and the decimal code of `value`.
  void WriteFormatSeparator(std::string_view section, std::string_view key, char32_t value);
  // "#<code>" gives that code (the default when the rest is no number); one other text its first character;
  // nothing the default.
  char32_t ReadFormatSeparator(std::string_view section, std::string_view key, char32_t def) const;

  // Stream form: replaces the content with the rest of the stream.
  void LoadFromStream();
  // Stream form: writes the content at the stream's position, without empty lines.
  void SaveToStream();
  // File form: writes the whole content to the file (atomically). Raises EFCreateError / EWriteError.
  void UpdateFile() { ini_.UpdateFile(); }

  const std::string& FileName() const { return ini_.FileName(); }
  rtl::IniFile& GetIniObject() { return ini_; }

 private:
  explicit TQIniFile(const std::string& file_name);
  explicit TQIniFile(rtl::Stream* stream);

  rtl::IniFile ini_;            // The content.
  rtl::Stream* stream_;         // Borrowed: the stream of the stream form; null for the file form.
  std::int32_t version_ = 0;    // The format version.
};

}  // namespace orvelle::tabula
