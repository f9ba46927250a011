// The file exporters: TTabulaText (an export into a file), TTabulaAdvancedText (header and footer lines) and
// TTabulaFormatText (captions and formats), the bases of the ASCII exporter.
//
// Execute:
//   1. FileName must hold only valid characters ("Der Name der Ergebnisdatei ist ungultig" otherwise); with
//      AppendDateTimeToFileName the dated name (ApplyFileNameTemplate) is used for this export.
//   2. The folder of the file is created with its missing parents ("Verzeichnis "%s" nicht gefunden und nicht
//      erstellbar" when that fails).
//   3. The export is written to a temporary file in that folder, in blocks of 64 KiB (one write() each), which
//      replaces the target only when the export succeeded; a failed export leaves no partial file and an existing
//      target unharmed.
//   4. After success ShowResult (open and/or print the file) is posted to the main loop; it runs once the caller
//      is back in its loop, and shows nothing after an aborted export.
//   ExportedFileName is the name written (every "\" turned into "/"); FileName is the caller's name again afterwards.
//
// Thread safety: one thread at a time (the main thread for ShowResult).
#pragma once

#include <string>
#include <string_view>

#include "export/tabula.h"

namespace orvelle::tabula {

// The dated file name: `file_name`'s folder, then `tmpl` with every "{filename}" (any case) replaced by the file's
// own name (without extension) and every date-time code formatted with the current local time, then the extension.
// An empty template puts the short date-and-time stamp before the extension (AddDateTimeStamp).
std::string ApplyFileNameTemplate(std::string_view file_name, std::string_view tmpl);

class TTabulaText : public TTabula {
 public:
  explicit TTabulaText(rtl::Component* owner = nullptr) : TTabula(owner) {}

  const std::string& FileName() const { return file_name_; }
  void SetFileName(std::string value) { file_name_ = std::move(value); }
  const std::string& ExportedFileName() const { return exported_file_name_; }
  const std::string& FileNameTemplate() const { return file_name_template_; }
  void SetFileNameTemplate(std::string value) { file_name_template_ = std::move(value); }
  bool ShowFile() const { return show_file_; }
  void SetShowFile(bool value) { show_file_ = value; }
  bool PrintFile() const { return print_file_; }
  void SetPrintFile(bool value) { print_file_ = value; }
  bool AppendDateTimeToFileName() const { return append_date_time_; }
  void SetAppendDateTimeToFileName(bool value) { append_date_time_ = value; }

  // Exports into FileName (see above). Raises ETabulaError for the name and folder checks, the stream errors of
  // the file, and whatever the export raises.
  void Execute() override;

  // The file ShowResult opens and prints: the file the last export wrote.
  virtual std::string GetShowFileName() const { return exported_file_name_; }
  virtual std::string GetPrintFileName() const { return exported_file_name_; }

 protected:
  void BeforeExecute() override;
  void AfterExecute() override;
  void ShowResult() override;
  void SaveProperties(TQIniFile& ini) override;
  void LoadProperties(TQIniFile& ini) override;

 private:
  std::string file_name_;
  std::string old_file_name_;        // FileName before the template was applied.
  std::string exported_file_name_;
  std::string file_name_template_;
  bool show_file_ = false;
  bool print_file_ = false;
  bool append_date_time_ = false;
};

class TTabulaAdvancedText : public TTabulaText {
 public:
  explicit TTabulaAdvancedText(rtl::Component* owner = nullptr) : TTabulaText(owner) {}

 protected:
  void SaveProperties(TQIniFile& ini) override;
  void LoadProperties(TQIniFile& ini) override;
};

class TTabulaFormatText : public TTabulaAdvancedText {
 public:
  explicit TTabulaFormatText(rtl::Component* owner = nullptr) : TTabulaAdvancedText(owner) {}

  // Captions, Formats and UserFormats reach the columns from here on down.
  void PublishSettings(TTabulaOwnerSettings& settings) const override;

 protected:
  void SaveProperties(TQIniFile& ini) override;
  void LoadProperties(TQIniFile& ini) override;
};

}  // namespace orvelle::tabula
