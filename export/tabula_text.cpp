/*
 * Runs an export into a file and keeps the exporter's settings in an ini file. Execute drives the
 * first part: BeforeExecute checks the name and may swap file_name_ for a dated one,
 * ExportToStream fills a temporary file that Commit puts in the target's place, and AfterExecute
 * records the name used and brings the caller's back. Both hooks rely on append_date_time_ staying
 * the same between them. Each SaveProperties and LoadProperties calls its base class first and
 * then handles its own keys, which must be spelled alike in both.
 */
#include "export/tabula_text.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/rtl/buffered_write_stream.h"
#include "platform/rtl/replacing_file_stream.h"
#include "export/tabula_ini_file.h"
#include "export/tabula_locale.h"
#include "export/wide_text.h"
#include "platform/desktop/shell.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_datetime.h"
#include "platform/rtl/text.h"

namespace orvelle::tabula {

namespace {

constexpr std::string_view kGeneral = "GENERAL";

// Creates `folder` and its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& folder) {
  struct stat st {};
  if (folder.empty()) return true;
  // An existing path ends the recursion here; it counts as success only if it is a directory, so a
  // plain file of that name makes the export fail.
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = folder.find_last_of('/');
  // Parents come first, since mkdir creates one level only. For "/a/b/c" with just "/a" present,
  // the calls go down to "/a", then create "/a/b" and "/a/b/c" on the way back.
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(folder.substr(0, slash))) return false;
  // EEXIST is no failure: another process may have created the folder since the stat above. The
  // stat below then checks that it really is a directory.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Slashed(std::string_view path) {
  std::string s(path);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// The folder of `path` without its closing "/" (but "/" itself for the root); "" without a folder.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Replaces `list` with the values of `section`, undoing WriteLines: the key and the first "=" are
// cut off, so "line0=a=b" gives "a=b". The cut uses the byte offset from find; `pos` only tells
// whether there is a "=" at all. An entry without one stays whole.
void ReadLines(TQIniFile& ini, std::string_view section, rtl::StringList& list) {
  list.Clear();
  ini.ReadSectionValues(section, list);
  for (int i = 0; i < list.Count(); ++i) {
    const std::string entry = list[i];
    const std::size_t pos = WideTextPos("=", entry);
    if (pos > 0) list.SetStrings(i, entry.substr(entry.find('=') + 1));
  }
}

void WriteLines(TQIniFile& ini, std::string_view section, const rtl::StringList& list) {
  // Without erasing first, a shorter list would leave old lines behind: after saving five lines
  // and then two, line2 to line4 would come back on the next load.
  ini.EraseSection(section);
  for (int i = 0; i < list.Count(); ++i) ini.WriteString(section, "line" + std::to_string(i), list[i]);
}

}  // namespace

std::string ApplyFileNameTemplate(std::string_view file_name, std::string_view tmpl) {
  if (tmpl.empty()) return AddDateTimeStamp(file_name);
  const std::string path = Slashed(file_name);
  const std::string ext = FileExtension(path);
  const std::size_t slash = path.rfind('/');
  // The folder keeps its closing "/", so the parts can simply be joined at the end.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!ext.empty()) {
    const std::size_t at = name.find(ext);
    if (at != std::string::npos) name.erase(at, ext.size());
  }
  // The file's own name goes in only after the date-time formatting; otherwise letters in it such
  // as "d" or "m" would be read as codes. For the name "sales", "{FileName}_yyyy" first becomes
  // "{$$$}_yyyy", then "{$$$}_" with the year, then "sales_" with the year.
  std::string t = rtl::StringReplace(tmpl, "{filename}", "{$$$}",
                                     rtl::ReplaceFlags::ReplaceAll | rtl::ReplaceFlags::IgnoreCase);
  t = rtl::FormatDateTime(t, rtl::Now());
  t = rtl::StringReplace(t, "{$$$}", name, rtl::ReplaceFlags::ReplaceAll);
  return folder + t + ext;
}

// ---------------------------------------------------------------------------------------------------------------
// TTabulaText

void TTabulaText::BeforeExecute() {
  TTabula::BeforeExecute();
  // The check comes before file_name_ is touched, so a refused name leaves the caller's FileName
  // as it was. It sees the name without the template applied.
  if (!IsValidFileName(file_name_)) throw ETabulaError(GetExportLocale().LoadStr(kTextInvalidFileName));
  if (append_date_time_) {
    old_file_name_ = file_name_;
    file_name_ = ApplyFileNameTemplate(file_name_, file_name_template_);
  }
}

// Copies the name before restoring it, as file_name_ still holds the dated name here. Execute
// calls this after a failure too, so that the next export does not start from an already dated
// name.
void TTabulaText::AfterExecute() {
  exported_file_name_ = Slashed(file_name_);
  if (append_date_time_) file_name_ = old_file_name_;
}

void TTabulaText::Execute() {
  // Stays outside the try: when the name check throws, old_file_name_ has not been set for this
  // run, and AfterExecute would put a stale or empty name into FileName.
  BeforeExecute();
  try {
    // Taken after BeforeExecute, so the folder and the file are those of the dated name when there
    // is one.
    const std::string target = Slashed(file_name_);
    const std::string folder = FolderPart(target);
    if (!folder.empty() && !ForceDirectories(folder)) {
      throw ETabulaError(rtl::Format(GetExportLocale().LoadStr(kTextFolderNotCreatable), folder));
    }
    {
      rtl::ReplacingFileStream file(target);
      // The export's many small texts reach the file in blocks of 64 KiB, one write() each. After a failure the
      // temporary file is dropped whole, so what the block still holds then is of no use.
      rtl::BufferedWriteStream buffered(file);
      ExportToStream(buffered);
      // The order matters: Commit before Flush would put a file in place that still lacks the last
      // block.
      buffered.Flush();
      file.Commit();
    }
    // Called once the block above has closed the streams. ShowResult reads exported_file_name_,
    // which AfterExecute sets only below; this works because ShowResult is posted and not run
    // here.
    StartShowResult();
  } catch (...) {
    AfterExecute();
    throw;
  }
  AfterExecute();
}

// The two flags are independent, so a file can be both opened and printed. The names come from
// virtual getters, which lets a derived exporter show another file than the one it prints.
void TTabulaText::ShowResult() {
  if (Aborted()) return;
  if (show_file_) desktop::OpenDocument(GetShowFileName());
  if (print_file_) desktop::PrintDocument(GetPrintFileName());
}

void TTabulaText::SaveProperties(TQIniFile& ini) {
  TTabula::SaveProperties(ini);
  // Holds the caller's name only outside an export; between BeforeExecute and AfterExecute the
  // dated name would be stored.
  ini.WriteString(kGeneral, "FileName", file_name_);
  ini.WriteBool(kGeneral, "ShowFile", show_file_);
  ini.WriteBool(kGeneral, "PrintFile", print_file_);
  ini.WriteBool(kGeneral, "AppendDateTimeToFileName", append_date_time_);
  ini.WriteString(kGeneral, "FileNameTemplate", file_name_template_);
}

void TTabulaText::LoadProperties(TQIniFile& ini) {
  TTabula::LoadProperties(ini);
  // The current value is passed as the default, so a key the ini file lacks leaves that setting
  // unchanged.
  file_name_ = ini.ReadString(kGeneral, "FileName", file_name_);
  show_file_ = ini.ReadBool(kGeneral, "ShowFile", show_file_);
  print_file_ = ini.ReadBool(kGeneral, "PrintFile", print_file_);
  append_date_time_ = ini.ReadBool(kGeneral, "AppendDateTimeToFileName", append_date_time_);
  file_name_template_ = ini.ReadString(kGeneral, "FileNameTemplate", file_name_template_);
}

// ---------------------------------------------------------------------------------------------------------------
// TTabulaAdvancedText

void TTabulaAdvancedText::SaveProperties(TQIniFile& ini) {
  TTabulaText::SaveProperties(ini);
  WriteLines(ini, "HEADER", Header());
  WriteLines(ini, "FOOTER", Footer());
}

// Unlike the single settings, the lines have no default: ReadLines clears each list first, so
// header and footer lines set before loading are lost.
void TTabulaAdvancedText::LoadProperties(TQIniFile& ini) {
  TTabulaText::LoadProperties(ini);
  ReadLines(ini, "HEADER", Header());
  ReadLines(ini, "FOOTER", Footer());
}

// ---------------------------------------------------------------------------------------------------------------
// TTabulaFormatText

void TTabulaFormatText::PublishSettings(TTabulaOwnerSettings& s) const {
  TTabulaAdvancedText::PublishSettings(s);
  // The cast lets this const method hand out the modifiable Captions and UserFormats. The settings
  // receive addresses and not copies, so they must not be used after the lists and formats they
  // point to are gone.
  auto* self = const_cast<TTabulaFormatText*>(this);
  s.Captions = &self->Captions();
  s.Formats = &Formats();
  s.UserFormats = &self->UserFormats();
}

void TTabulaFormatText::SaveProperties(TQIniFile& ini) {
  TTabulaAdvancedText::SaveProperties(ini);
  ini.WriteBool(kGeneral, "AllowCaptions", AllowCaptions());
  WriteLines(ini, "CAPTIONS", Captions());
  const TTabulaFormats& f = Formats();
  constexpr std::string_view kFormats = "FORMATS";
  ini.WriteString(kFormats, "Integer", f.IntegerFormat());
  ini.WriteString(kFormats, "Float", f.FloatFormat());
  ini.WriteString(kFormats, "Date", f.DateFormat());
  ini.WriteString(kFormats, "Time", f.TimeFormat());
  ini.WriteString(kFormats, "DateTime", f.DateTimeFormat());
  ini.WriteString(kFormats, "Currency", f.CurrencyFormat());
  ini.WriteString(kFormats, "BooleanTrue", f.BooleanTrue());
  ini.WriteString(kFormats, "BooleanFalse", f.BooleanFalse());
  ini.WriteString(kFormats, "NullString", f.NULLString());
  // Separators have their own write and read pair; LoadProperties must use ReadFormatSeparator for
  // the same keys.
  ini.WriteFormatSeparator(kFormats, "DecimalSeparator", f.DecimalSeparator());
  ini.WriteFormatSeparator(kFormats, "ThousandSeparator", f.ThousandSeparator());
  ini.WriteFormatSeparator(kFormats, "DateSeparator", f.DateSeparator());
  ini.WriteFormatSeparator(kFormats, "TimeSeparator", f.TimeSeparator());
  ini.WriteBool(kFormats, "KeepOriginalFormat", f.KeepOriginalFormat());
  WriteLines(ini, "USER_FORMATS", UserFormats());
}

void TTabulaFormatText::LoadProperties(TQIniFile& ini) {
  TTabulaAdvancedText::LoadProperties(ini);
  SetAllowCaptions(ini.ReadBool(kGeneral, "AllowCaptions", AllowCaptions()));
  // Cleared first, so captions set before loading do not survive it. WriteLines stored the entries
  // under the keys line0, line1 and so on, hence the prefixes to strip after reading.
  Captions().Clear();
  ini.ReadSectionValues("CAPTIONS", Captions());
  StripNamePrefixes(Captions());
  TTabulaFormats& f = Formats();
  constexpr std::string_view kFormats = "FORMATS";
  f.SetIntegerFormat(ini.ReadString(kFormats, "Integer", f.IntegerFormat()));
  f.SetFloatFormat(ini.ReadString(kFormats, "Float", f.FloatFormat()));
  f.SetDateFormat(ini.ReadString(kFormats, "Date", f.DateFormat()));
  f.SetTimeFormat(ini.ReadString(kFormats, "Time", f.TimeFormat()));
  f.SetDateTimeFormat(ini.ReadString(kFormats, "DateTime", f.DateTimeFormat()));
  f.SetCurrencyFormat(ini.ReadString(kFormats, "Currency", f.CurrencyFormat()));
  f.SetBooleanTrue(ini.ReadString(kFormats, "BooleanTrue", f.BooleanTrue()));
  f.SetBooleanFalse(ini.ReadString(kFormats, "BooleanFalse", f.BooleanFalse()));
  f.SetNULLString(ini.ReadString(kFormats, "NullString", f.NULLString()));
  f.SetDecimalSeparator(ini.ReadFormatSeparator(kFormats, "DecimalSeparator", f.DecimalSeparator()));
  f.SetThousandSeparator(ini.ReadFormatSeparator(kFormats, "ThousandSeparator", f.ThousandSeparator()));
  f.SetDateSeparator(ini.ReadFormatSeparator(kFormats, "DateSeparator", f.DateSeparator()));
  f.SetTimeSeparator(ini.ReadFormatSeparator(kFormats, "TimeSeparator", f.TimeSeparator()));
  f.SetKeepOriginalFormat(ini.ReadBool(kFormats, "KeepOriginalFormat", f.KeepOriginalFormat()));
  UserFormats().Clear();
  ini.ReadSectionValues("USER_FORMATS", UserFormats());
  StripNamePrefixes(UserFormats());
}

}  // namespace orvelle::tabula
