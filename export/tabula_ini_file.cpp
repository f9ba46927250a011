/*
 * Keeps an exporter's settings in an in-memory INI object and moves them to and from a file or a
 * borrowed stream. The factories choose the form, and the writing ones store the version at once.
 * Stream content moves only through LoadFromStream and SaveToStream, which do nothing in the file
 * form because stream_ is null there.
 */
#include "export/tabula_ini_file.h"

#include <charconv>

#include "export/wide_text.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/streams.h"

namespace orvelle::tabula {

namespace {
constexpr std::string_view kVersionSection = "IniVersion";
constexpr std::string_view kVersionKey = "Number";
}  // namespace

TQIniFile::TQIniFile(const std::string& file_name)
    : ini_(file_name, rtl::IniWriteOptions::ExportSettingsFile()), stream_(nullptr) {}

TQIniFile::TQIniFile(rtl::Stream* stream)
    : ini_(rtl::IniWriteOptions::ExportSettingsStream(rtl::IniEncoding::Windows1252)), stream_(stream) {}

std::unique_ptr<TQIniFile> TQIniFile::Create(const std::string& file_name) {
  // Plain new, because the constructors are private and std::make_unique could not reach them.
  return std::unique_ptr<TQIniFile>(new TQIniFile(file_name));
}

std::unique_ptr<TQIniFile> TQIniFile::Create(rtl::Stream& stream) {
  return std::unique_ptr<TQIniFile>(new TQIniFile(&stream));
}

std::unique_ptr<TQIniFile> TQIniFile::CreateWritingVersion(const std::string& file_name, std::int32_t version) {
  auto ini = Create(file_name);
  // Set before WriteVersionSection, which writes the member and takes no argument.
  ini->version_ = version;
  ini->WriteVersionSection();
  return ini;
}

std::unique_ptr<TQIniFile> TQIniFile::CreateWritingVersion(rtl::Stream& stream, std::int32_t version) {
  auto ini = Create(stream);
  ini->version_ = version;
  ini->WriteVersionSection();
  return ini;
}

void TQIniFile::WriteVersionSection() { ini_.WriteInteger(kVersionSection, kVersionKey, version_); }

void TQIniFile::ReadVersionSection() {
  version_ = rtl::StrToIntDef(ini_.ReadString(kVersionSection, kVersionKey, "0"), 0);
}

void TQIniFile::WriteFormatSeparator(std::string_view section, std::string_view key, char32_t value) {
  // A comma (code 44) becomes "#44"; 0 becomes "#0", which ReadFormatSeparator gives back as 0 and
  // not as its default.
  ini_.WriteString(section, key, "#" + std::to_string(static_cast<std::uint32_t>(value)));
}

char32_t TQIniFile::ReadFormatSeparator(std::string_view section, std::string_view key, char32_t def) const {
  const std::string t = ini_.ReadString(section, key, CharText(def));
  // A lone "#" has size 1, so it skips the code branch and stands for the character itself.
  if (t.size() > 1 && t[0] == '#') {
    std::uint32_t code = 0;
    const char* first = t.data() + 1;
    const char* last = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(first, last, code);
    // The whole rest must be a number: "#44" gives 44, while "#4x" stops before the end and gives
    // the default, as does a code above the Unicode limit 0x10FFFF.
    if (ec != std::errc() || ptr != last || code > 0x10FFFF) return def;
    return static_cast<char32_t>(code);
  }
  if (!t.empty()) return FirstChar(t);
  return def;
}

void TQIniFile::LoadFromStream() {
  if (stream_ != nullptr) ini_.LoadFromStream(*stream_);
}

void TQIniFile::SaveToStream() {
  if (stream_ != nullptr) ini_.SaveToStream(*stream_);
}

}  // namespace orvelle::tabula
