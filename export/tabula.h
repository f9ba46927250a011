// TTabula: the base of every exporter. It holds what is exported and how (source, exported fields, record range,
// captions, formats, per-column settings), owns the columns, the export row and the formats, and runs the record
// loop that the concrete exporters specialise through the virtual steps below.
//
// One export (DoExport, through ExportToStream):
//   check the source ("nicht zugewiesen", "geschlossen", "leer") - nothing is written before this passes
//   DisableSourceControls ........................................ EnableSourceControls runs last on every path
//   BeginExport (columns, row, separators, a list view's counts,
//     OnBeginExport)                                                abort: end
//   CalcColWidths                                                   abort: end
//   ................................................................ EndExport runs from here on every path
//   WriteCaptionRow when AllowCaptions                              abort: EndExport
//   SourceFirst when GoToFirstRecord; BeforeExportRecords           abort: EndExport
//   skip SkipRecCount records (OnSkippedRecord 1, 2, ...)           abort: EndExport
//   per record: FillExportRow (OnCustomFormat, OnGetExportText per cell), OnBeforeExportRow, WriteDataRow and
//     OnExportedRecord (0, 1, ...), then SourceNext; an abort is looked at before each record and OnStopExport
//     may take it back; the loop yields the processor every few milliseconds (rtl::YieldPacer)
//   AfterExportRecords; EndExport (OnEndExport)
// The process-wide separators hold the formats' ones from BeginExport to the end of the export and are put back as
// they were before it on every path.
//
// Ownership: the exporter owns its lists, formats, columns, row and validator; DataSet, CustomSource, ListView,
// DBGrid and StringGrid are borrowed (each one that is destroyed clears its reference through Notification).
//
// Thread safety: an export runs wholly on the calling thread. Abort() may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export/file_name_validator.h"
#include "export/format_column_value.h"
#include "export/tabula_columns.h"
#include "export/tabula_formats.h"
#include "export/tabula_row.h"
#include "export/tabula_source.h"
#include "export/tabula_types.h"
#include "export/tabula_writer.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"

namespace orvelle::rtl {
class Stream;
}

namespace orvelle::tabula {

class TQIniFile;
class TqeCustomSource4;

class TTabula : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TTabula", &rtl::Component::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // The version text of the component.
  static constexpr std::string_view kVersion = "4.17.0.0";

  explicit TTabula(rtl::Component* owner = nullptr);
  ~TTabula() override;

  // ---- Source
  TTabulaSource ExportSource() const { return export_source_; }
  void SetExportSource(TTabulaSource value) { export_source_ = value; }
  data::TDataSet* DataSet() const { return dataset_; }
  // A dataset destroyed while it is set clears the reference (the next export reports "nicht zugewiesen").
  void SetDataSet(data::TDataSet* value);
  TqeCustomSource4* CustomSource() const { return custom_source_; }
  void SetCustomSource(TqeCustomSource4* value);
  // The control sources; each one destroyed while it is set clears its reference.
  controls::TListView* ListView() const { return list_view_; }
  void SetListView(controls::TListView* value);
  controls::TDBGrid* DBGrid() const { return db_grid_; }
  void SetDBGrid(controls::TDBGrid* value);
  controls::TStringGrid* StringGrid() const { return string_grid_; }
  void SetStringGrid(controls::TStringGrid* value);
  TTabulaSourceRefs SourceRefs() const {
    return {.kind = export_source_,
            .dataset = dataset_,
            .custom = custom_source_,
            .list_view = list_view_,
            .db_grid = db_grid_,
            .string_grid = string_grid_};
  }

  // ---- Settings lists (owned; the setters copy)
  rtl::StringList& ExportedFields() { return exported_fields_; }
  const rtl::StringList& ExportedFields() const { return exported_fields_; }
  void SetExportedFields(const rtl::StringList& value) { exported_fields_.Assign(value); }
  rtl::StringList& Header() { return header_; }
  rtl::StringList& Footer() { return footer_; }
  rtl::StringList& Captions() { return captions_; }
  void SetCaptions(const rtl::StringList& value) { captions_.Assign(value); }
  rtl::StringList& UserFormats() { return user_formats_; }
  rtl::StringList& ColumnsWidth() { return columns_width_; }
  rtl::StringList& ColumnsAlign() { return columns_align_; }
  rtl::StringList& ColumnsLength() { return columns_length_; }

  TTabulaFormats& Formats() { return formats_; }
  const TTabulaFormats& Formats() const { return formats_; }
  void SetFormats(const TTabulaFormats& value) { formats_.Assign(value); }

  // ---- Scalar settings
  bool AllowCaptions() const { return allow_captions_; }
  void SetAllowCaptions(bool value) { allow_captions_ = value; }
  bool CurrentRecordOnly() const { return current_record_only_; }
  void SetCurrentRecordOnly(bool value) { current_record_only_ = value; }
  bool GoToFirstRecord() const { return go_to_first_record_; }
  void SetGoToFirstRecord(bool value) { go_to_first_record_ = value; }
  int ExportRecCount() const { return export_rec_count_; }
  void SetExportRecCount(int value) { export_rec_count_ = value; }
  int SkipRecCount() const { return skip_rec_count_; }
  void SetSkipRecCount(int value) { skip_rec_count_ = value; }
  bool OnlyVisibleFields() const { return only_visible_fields_; }
  void SetOnlyVisibleFields(bool value) { only_visible_fields_ = value; }
  bool AutoCalcStrType() const { return auto_calc_str_type_; }
  void SetAutoCalcStrType(bool value) { auto_calc_str_type_ = value; }
  bool AutoCalcColWidth() const { return auto_calc_col_width_; }
  void SetAutoCalcColWidth(bool value) { auto_calc_col_width_ = value; }
  int CaptionRow() const { return caption_row_; }
  void SetCaptionRow(int value) { caption_row_ = value; }
  bool ExportEmpty() const { return export_empty_; }
  void SetExportEmpty(bool value) { export_empty_ = value; }
  const std::string& Title() const { return title_; }
  void SetTitle(std::string value) { title_ = std::move(value); }
  std::string About() const { return "Orvelle tabular export engine"; }
  std::string Version() const { return std::string(kVersion); }

  TTabulaCharsetType CharsetType() const { return charset_type_; }
  virtual void SetCharsetType(TTabulaCharsetType value) { charset_type_ = value; }

  // ---- State
  bool Aborted() const { return aborted_.load(); }
  int RecordCounter() const { return record_counter_; }
  TTabulaColumns& Columns() { return columns_; }
  TTabulaRow& ExportRow() { return export_row_; }
  const TTabulaFileNameValidator& FileNameValidator() const { return validator_; }

  // ---- Operations
  // Exports to the exporter's natural target (a file for the text exporters); nothing in the base.
  virtual void Execute() {}
  // Exports into `stream` (from its position) with a writer made by CreateWriter. Failures propagate after the
  // end steps ran.
  void ExportToStream(rtl::Stream& stream);
  // Requests the end of a running export (any thread).
  virtual void Abort();

  // Settings text (see tabula_ini_file.h). Loading a missing file changes nothing.
  void LoadPropertiesFromFile(const std::string& file_name);
  void LoadPropertiesFromStream(rtl::Stream& stream);
  void SavePropertiesToFile(const std::string& file_name);
  void SavePropertiesToStream(rtl::Stream& stream);

  // The text normaliser applied to captions and cells (unchanged in the base).
  virtual std::string NormalString(std::string_view s) const { return std::string(s); }
  // NormalString of the cell's value, then GetColData.
  std::string GetExportedValue(const TTabulaCol& cell);
  // The settings this exporter class publishes to its columns.
  virtual void PublishSettings(TTabulaOwnerSettings& settings) const;
  // Both parts of `path` hold only valid characters.
  bool IsValidFileName(std::string_view path) const { return validator_.IsValidFileName(path); }

  // Each entry whose text after the first "=" holds another "=" is replaced by that text ("Price=Amount=0.00"
  // becomes "Amount=0.00").
  static void StripNamePrefixes(rtl::StringList& list);

  // ---- Events
  TNotifyEvent OnBeginExport;
  TNotifyEvent OnEndExport;
  TExportedRecordEvent OnFetchedRecord;
  TExportedRecordEvent OnSkippedRecord;
  TExportedRecordEvent OnExportedRecord;
  TTabulaStopEvent OnStopExport;
  TGetExportTextEvent OnGetExportText;
  TBeforeExportRowEvent OnBeforeExportRow;
  TOnCustomFormat OnCustomFormat;

 protected:
  // ---- The steps of an export, for the concrete exporters
  virtual std::unique_ptr<TTabulaWriter> CreateWriter(rtl::Stream& stream);
  virtual void BeforeExecute() {}
  virtual void AfterExecute() {}
  virtual void AfterColumnsFilled() {}
  virtual void BeginExport();
  virtual void CalcColWidths();
  virtual void BeforeExportRecords() {}
  virtual void AfterExportRecords() { formats_.RestoreSeparators(); }
  virtual void EndExport();
  virtual bool EndOfSource() { return SourceEof(SourceRefs(), record_counter_, skip_rec_count_, export_rec_count_); }
  virtual std::string GetCaptionRow();
  virtual void WriteCaptionRow() {}
  virtual void FillExportRow();
  virtual std::string GetDataRow();
  virtual void WriteDataRow() {}
  virtual std::string GetColCaption(int index);
  // The text of a data cell of column `column_index`; unchanged in the base.
  virtual std::string GetColData(std::string value, int column_index);
  virtual void SaveProperties(TQIniFile& ini);
  virtual void LoadProperties(TQIniFile& ini);
  virtual void ShowResult() {}
  virtual void FillExportCol(int index);

  // The record loop; the only caller is ExportToStream.
  void DoExport();
  // The writer of the running export; null outside one.
  TTabulaWriter* GetWriter() const { return writer_; }
  // The stop query after an abort request: OnStopExport may answer true to go on (clearing the request).
  bool CanContinue();
  // Shows the result (ShowResult) from the main loop once the caller returns to it: posted as a deferred call,
  // dropped when the exporter is destroyed first.
  void StartShowResult();
  void ClearAborted() { aborted_ = false; }

  // Source operations on the exporter's own source; SourceFirst and RestoreSourcePosition reset the counter.
  void SourceFirst();
  void SourceNext();
  void SourceSkip(int n);

  void Notification(rtl::Component* component, rtl::TOperation operation) override;

  int record_counter_ = 0;  // Records moved over since the counter was last reset.

 private:
  void RunRecords();  // DoExport from the caption line to AfterExportRecords
  // A list view's SkipRecCount and a positive ExportRecCount become at most its item count (BeginExport).
  void LimitCountsToItems(int item_count);
  // The five source references (null where not set), for the free-notification links.
  std::array<rtl::Component*, 5> SourceComponents() const;
  // Points `reference` at `value`, moving the free-notification link with it.
  template <typename Source>
  void SetSourceReference(Source*& reference, Source* value);

  TTabulaColumns columns_;
  TTabulaFormats formats_;
  TTabulaRow export_row_;
  TTabulaSource export_source_ = esDataSet;
  data::TDataSet* dataset_ = nullptr;           // Borrowed; cleared when it is destroyed.
  TqeCustomSource4* custom_source_ = nullptr;   // Borrowed; cleared when it is destroyed.
  controls::TListView* list_view_ = nullptr;     // Borrowed; cleared when it is destroyed.
  controls::TDBGrid* db_grid_ = nullptr;         // Borrowed; cleared when it is destroyed.
  controls::TStringGrid* string_grid_ = nullptr; // Borrowed; cleared when it is destroyed.
  rtl::StringList exported_fields_;
  std::string title_;
  rtl::StringList header_;
  rtl::StringList captions_;
  bool allow_captions_ = true;
  rtl::StringList footer_;
  rtl::StringList user_formats_;
  rtl::StringList columns_width_;
  rtl::StringList columns_align_;
  rtl::StringList columns_length_;
  bool current_record_only_ = false;
  bool go_to_first_record_ = true;
  int export_rec_count_ = 0;
  int skip_rec_count_ = 0;
  bool only_visible_fields_ = false;
  bool auto_calc_str_type_ = false;
  bool auto_calc_col_width_ = false;
  int caption_row_ = -1;
  bool export_empty_ = true;
  std::atomic<bool> aborted_{false};
  TTabulaFileNameValidator validator_;
  TTabulaWriter* writer_ = nullptr;             // Only while ExportToStream runs; owned by it.
  TTabulaCharsetType charset_type_ = ectUTF8;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // Posted result calls hold it weakly.
  // The formats' settings while FillExportRow runs; held, so an event handler that changes the formats or the
  // process-wide settings cannot pull the record away (it is fetched again after each handler).
  std::shared_ptr<const rtl::FormatSettings> row_settings_;
  std::size_t last_row_size_ = 0;                          // Length of the last data row (a reserve hint).
  ColumnPatterns column_patterns_;  // The number patterns of this export's columns, parsed once (BeginExport clears).
  std::string cell_text_;           // The text of the cell being filled; exchanged with the cell's old one, so
  rtl::Variant cell_value_;         // that neither allocates again. The same for its value.
};

}  // namespace orvelle::tabula
