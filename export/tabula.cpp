/*
 * Drives an export from a source to a writer as a fixed order of virtual steps, and saves and
 * loads the settings behind it. ExportToStream sets up the writer, and DoExport puts guards around
 * the run so that cleanup happens on return, abort and exception alike. RunRecords moves through
 * the source; for a record, FillExportCol formats a cell, lets the handlers change it and stores
 * it in the export row, from which GetDataRow can join the line. The steps share aborted_, which
 * is polled between them, and record_counter_, which drives the record limit.
 */
#include "export/tabula.h"

#include <algorithm>
#include <array>
#include <optional>

#include "export/custom_source.h"
#include "export/format_column_value.h"
#include "export/tabula_ini_file.h"
#include "export/tabula_locale.h"
#include "platform/controls/db_grid.h"
#include "platform/controls/list_view.h"
#include "platform/controls/string_grid.h"
#include "platform/data/dataset.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/format.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/rtl/yield_pacer.h"

namespace orvelle::tabula {

namespace {

// Section names are part of the stored settings format, as are the key names below: SaveProperties
// and LoadProperties must use the same strings, or a saved value is not found again.
constexpr std::string_view kGeneral = "GENERAL";
constexpr std::string_view kFields = "FIELDS";

// The localised text behind `text_id` has to take the source's name as its only format argument.
[[noreturn]] void SourceError(std::int32_t text_id, TTabulaSource kind) {
  throw ETabulaError(rtl::Format(GetExportLocale().LoadStr(text_id), ExportSourceName(kind)));
}

}  // namespace

// Member order matters here: export_row_ takes the addresses of columns_ and formats_, which are
// declared before it and so are built first and destroyed after it.
TTabula::TTabula(rtl::Component* owner)
    : rtl::Component(owner), columns_(this), export_row_(&columns_, &formats_) {}

TTabula::~TTabula() {
  // Posted result calls see the token gone and do nothing.
  alive_.reset();
  // The sources are borrowed and may outlive the exporter; a link left in place would let one of
  // them notify a destroyed object.
  for (rtl::Component* source : SourceComponents()) {
    if (source != nullptr) source->RemoveFreeNotification(this);
  }
}

// A new kind of source needs an entry here and a line in Notification, or its link outlives the
// exporter or its pointer outlives the source.
std::array<rtl::Component*, 5> TTabula::SourceComponents() const {
  return {dataset_, custom_source_, list_view_, db_grid_, string_grid_};
}

template <typename Source>
void TTabula::SetSourceReference(Source*& reference, Source* value) {
  // Setting the same source again must not register a second link. Null is a valid value and just
  // drops the old source.
  if (value == reference) return;
  if (reference != nullptr) reference->RemoveFreeNotification(this);
  reference = value;
  if (reference != nullptr) reference->FreeNotification(this);
}

void TTabula::SetDataSet(data::TDataSet* value) { SetSourceReference(dataset_, value); }

void TTabula::SetCustomSource(TqeCustomSource4* value) { SetSourceReference(custom_source_, value); }

void TTabula::SetListView(controls::TListView* value) { SetSourceReference(list_view_, value); }

void TTabula::SetDBGrid(controls::TDBGrid* value) { SetSourceReference(db_grid_, value); }

void TTabula::SetStringGrid(controls::TStringGrid* value) { SetSourceReference(string_grid_, value); }

void TTabula::Notification(rtl::Component* component, rtl::TOperation operation) {
  rtl::Component::Notification(component, operation);
  // Other operations leave the references alone; only a component that is going away may clear
  // one.
  if (operation != rtl::opRemove) return;
  if (component == custom_source_) custom_source_ = nullptr;
  if (component == dataset_) dataset_ = nullptr;
  if (component == list_view_) list_view_ = nullptr;
  if (component == db_grid_) db_grid_ = nullptr;
  if (component == string_grid_) string_grid_ = nullptr;
}

void TTabula::PublishSettings(TTabulaOwnerSettings& s) const {
  // The columns get a pointer to the exporter's own list, not a copy, so it is valid only as long
  // as the exporter; the scalar settings below are copied as they stand now.
  s.ExportedFields = &exported_fields_;
  s.Source = SourceRefs();
  s.OnlyVisibleFields = only_visible_fields_;
  s.AutoCalcStrType = auto_calc_str_type_;
  s.SkipRecCount = skip_rec_count_;
  s.ExportRecCount = export_rec_count_;
  s.CaptionRow = caption_row_;
}

// ---------------------------------------------------------------------------------------------------------------
// The export

void TTabula::ExportToStream(rtl::Stream& stream) {
  std::unique_ptr<TTabulaWriter> writer = CreateWriter(stream);
  writer_ = writer.get();
  // Declared after `writer`, so it is destroyed first: writer_ is null before the writer itself
  // goes, also when DoExport throws.
  struct ClearWriter {
    TTabulaWriter*& writer;
    ~ClearWriter() { writer = nullptr; }
  } clear_writer{writer_};
  DoExport();
}

std::unique_ptr<TTabulaWriter> TTabula::CreateWriter(rtl::Stream& stream) {
  return std::make_unique<TTabulaWriter>(this, &stream);
}

// Only raises a flag. The export looks at it between steps and before a record, so a record
// already begun is finished.
void TTabula::Abort() { aborted_ = true; }

bool TTabula::CanContinue() {
  // The handler starts from the answer that fits the flag. After an abort it gets false; if it
  // sets true, aborted_ is cleared and the loop goes on. Without a handler the abort stands.
  bool can_continue = !aborted_;
  if (OnStopExport) OnStopExport(*this, can_continue);
  aborted_ = !can_continue;
  return can_continue;
}

void TTabula::DoExport() {
  record_counter_ = 0;
  const TTabulaSourceRefs refs = SourceRefs();
  CheckExportSource(refs);
  if (!IsExportSourceActive(refs)) SourceError(kTextSourceClosed, refs.kind);
  if (!export_empty_ && IsExportSourceEmpty(refs)) SourceError(kTextSourceEmpty, refs.kind);

  // Whatever happens from here, the process-wide separators end as they are now and the controls come back.
  SeparatorGuard separators;
  DisableSourceControls(refs);
  // Keeps its own copy of the references, so the controls enabled are the ones that were disabled
  // even if a handler sets another source meanwhile. It is destroyed before `separators`.
  struct EnableAtEnd {
    TTabulaSourceRefs refs;
    ~EnableAtEnd() { EnableSourceControls(refs); }
  } enable_at_end{refs};

  BeginExport();
  if (aborted_) return;
  CalcColWidths();
  if (aborted_) return;
  try {
    // An abort inside returns normally, so it reaches the EndExport after the try block.
    RunRecords();
  } catch (...) {
    // EndExport runs on failure too; the first failure is the one the caller sees.
    try {
      EndExport();
    } catch (...) {
    }
    throw;
  }
  // Outside the try block, so a failure of EndExport itself reaches the caller and does not run it
  // a second time.
  EndExport();
}

void TTabula::RunRecords() {
  if (allow_captions_) {
    WriteCaptionRow();
    // The early returns before the loop skip AfterExportRecords, while an abort inside the loop
    // breaks and still reaches it. The separators are put back by DoExport's guard either way.
    if (aborted_) return;
  }
  if (go_to_first_record_) SourceFirst();
  BeforeExportRecords();
  if (aborted_) return;
  SourceSkip(skip_rec_count_);
  if (aborted_) return;
  // Counting restarts after the skip, because a list view's item is skip_rec_count_ +
  // record_counter_: with 5 skipped, the first exported item is 5 + 0.
  record_counter_ = 0;
  const TTabulaSourceRefs refs = SourceRefs();
  rtl::YieldPacer pacer;
  while (true) {
    if (EndOfSource()) break;
    // Zero means no limit. With a limit of 3 the records at counter 0, 1 and 2 are handled and the
    // loop ends at 3. The counter follows the source, so a record refused by OnBeforeExportRow
    // uses up one place too.
    if (export_rec_count_ != 0 && export_rec_count_ <= record_counter_) break;
    if (aborted_ && !CanContinue()) break;
    bool accept = true;
    FillExportRow();
    if (OnBeforeExportRow) OnBeforeExportRow(*this, export_row_, accept);
    if (accept) {
      WriteDataRow();
      if (OnExportedRecord) OnExportedRecord(*this, record_counter_);
    }
    // Leaves before the source is moved. The one record handled is the one reached after the
    // optional move to the first record and the skip.
    if (current_record_only_) break;
    tabula::SourceNext(refs, record_counter_);
    pacer.Tick();
  }
  AfterExportRecords();
}

void TTabula::BeginExport() {
  column_patterns_.Clear();
  columns_.Clear();
  // The columns come first because the row below gets one cell per column; AfterColumnsFilled lets
  // a concrete exporter adjust them before that.
  columns_.Fill(true);
  AfterColumnsFilled();
  formats_.ApplyParams();
  export_row_.Clear();
  for (int i = 0; i < columns_.Count(); ++i) {
    const std::string& name = columns_[i].Name;
    // Cells are added in column order, so a cell's position equals its column index, as
    // FillExportCol expects. The cell keeps the name as it is, while the index gets it trimmed.
    export_row_.Add(name, i);
    export_row_.AddIndexName(rtl::Trim(name), i);
  }
  export_row_.SortIndex();
  // Drops a request left from an earlier run. It has to come before OnBeginExport, whose handler
  // may already abort this one.
  aborted_ = false;
  if (export_source_ == esListView && list_view_ != nullptr) LimitCountsToItems(list_view_->ItemCount());
  if (OnBeginExport) OnBeginExport(*this);
}

void TTabula::LimitCountsToItems(int item_count) {
  skip_rec_count_ = std::min(skip_rec_count_, item_count);
  // Zero stays zero, since it means no limit. With 10 items, a skip of 25 and a count of 50 both
  // become 10.
  if (export_rec_count_ > 0) export_rec_count_ = std::min(export_rec_count_, item_count);
}

void TTabula::CalcColWidths() {
  if (auto_calc_col_width_) columns_.AutoCalcColWidth(allow_captions_);
}

void TTabula::EndExport() {
  if (OnEndExport) OnEndExport(*this);
}

std::string TTabula::GetCaptionRow() {
  std::string row;
  // Nothing is put between the captions; separators have to come from an override of GetColCaption
  // or of this method.
  for (int i = 0; i < columns_.Count(); ++i) row += GetColCaption(i);
  return row;
}

std::string TTabula::GetColCaption(int index) { return NormalString(columns_[index].Caption); }

void TTabula::FillExportRow() {
  // One look at the process-wide settings per record, not per cell.
  row_settings_ = formats_.SettingsPtr();
  // Drops the settings even when a handler throws. While row_settings_ is null, FillExportCol
  // falls back to the formats' current settings.
  struct Release {
    std::shared_ptr<const rtl::FormatSettings>& settings;
    ~Release() { settings.reset(); }
  } release{row_settings_};
  for (int i = 0; i < columns_.Count(); ++i) FillExportCol(i);
}

void TTabula::FillExportCol(int index) {
  const TTabulaSourceRefs refs = SourceRefs();
  FormatColumnValue(refs, cell_value_, cell_text_, skip_rec_count_, record_counter_, index, formats_, columns_,
                    row_settings_ != nullptr ? *row_settings_ : formats_.Settings(), &column_patterns_);
  bool handled = false;
  // Raised for a dataset source only, not for a DB grid. The column's Number picks the field, not
  // its index in the export.
  if (refs.kind == esDataSet && refs.dataset != nullptr && OnCustomFormat) {
    OnCustomFormat(*this, &refs.dataset->Fields()[columns_[index].Number], cell_text_);
    handled = true;
  }
  // Runs after OnCustomFormat and so has the last word on the text. Both handlers change only the
  // text; cell_value_ stays as it was formatted.
  if (OnGetExportText) {
    OnGetExportText(*this, index, cell_text_);
    handled = true;
  }
  // A handler may have changed the formats: the next cell sees the change, as it would formatting on its own.
  if (handled && row_settings_ != nullptr) row_settings_ = formats_.SettingsPtr();
  // Each column has its own cell, so columns of the same name keep their own values.
  export_row_.ExchangeCell(index, cell_text_, cell_value_);
}

std::string TTabula::GetDataRow() {
  std::string row;
  // Rows tend to be of similar length: after a row of 120 bytes, room for 136 is reserved. A wrong
  // guess only costs another allocation.
  row.reserve(last_row_size_ + 16);
  for (int i = 0; i < export_row_.Count(); ++i) row += GetExportedValue(export_row_[i]);
  last_row_size_ = row.size();
  return row;
}

std::string TTabula::GetExportedValue(const TTabulaCol& cell) {
  // Normalising comes first, so whatever a GetColData override adds around the value is not
  // normalised.
  return GetColData(NormalString(cell.Value), cell.ColumnIndex);
}

std::string TTabula::GetColData(std::string value, int /*column_index*/) { return value; }

void TTabula::StartShowResult() {
  // The posted call may run after the exporter is gone, so it tests this token before touching
  // `this`. Locking it keeps only the token alive, so the exporter must be destroyed on the thread
  // that runs posted calls.
  std::weak_ptr<int> alive = alive_;
  rtl::Post([alive, this] {
    if (alive.lock()) ShowResult();
  });
}

void TTabula::SourceFirst() {
  record_counter_ = 0;
  // The namespace prefix is needed because the plain name would find the member function.
  tabula::SourceFirst(SourceRefs());
}

void TTabula::SourceNext() { tabula::SourceNext(SourceRefs(), record_counter_); }

void TTabula::SourceSkip(int n) {
  tabula::SourceSkip(SourceRefs(), n, record_counter_, [this](int counter) {
    if (OnSkippedRecord) OnSkippedRecord(*this, counter);
  });
}

void TTabula::StripNamePrefixes(rtl::StringList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    const std::string& entry = list[i];
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    // A copy, as `entry` refers into the list being changed. For "Amount=0.00" it is "0.00", which
    // holds no "=", so that entry stays. One call takes off at most one prefix.
    const std::string rest = entry.substr(eq + 1);
    if (rest.find('=') != std::string::npos) list.SetStrings(i, rest);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Settings

void TTabula::SaveProperties(TQIniFile& ini) {
  ini.WriteBool(kGeneral, "GoToFirstRecord", go_to_first_record_);
  ini.WriteBool(kGeneral, "ExportEmpty", export_empty_);
  ini.WriteBool(kGeneral, "CurrentRecordOnly", current_record_only_);
  ini.WriteInteger(kGeneral, "ExportRecCount", export_rec_count_);
  ini.WriteInteger(kGeneral, "SkipRecCount", skip_rec_count_);
  ini.WriteBool(kGeneral, "OnlyVisibleFields", only_visible_fields_);
  ini.WriteBool(kGeneral, "AutocalcStrType", auto_calc_str_type_);
  ini.WriteInteger(kGeneral, "CaptionRow", caption_row_);
  // Without this a shorter list would leave old keys behind: after five fields, saving three would
  // keep field3 and field4, and loading would bring them back.
  ini.EraseSection(kFields);
  for (int i = 0; i < exported_fields_.Count(); ++i) {
    ini.WriteString(kFields, "field" + std::to_string(i), exported_fields_[i]);
  }
}

void TTabula::LoadProperties(TQIniFile& ini) {
  // The current value serves as the default, so a key that is absent leaves its setting unchanged.
  go_to_first_record_ = ini.ReadBool(kGeneral, "GoToFirstRecord", go_to_first_record_);
  export_empty_ = ini.ReadBool(kGeneral, "ExportEmpty", export_empty_);
  current_record_only_ = ini.ReadBool(kGeneral, "CurrentRecordOnly", current_record_only_);
  export_rec_count_ = ini.ReadInteger(kGeneral, "ExportRecCount", export_rec_count_);
  skip_rec_count_ = ini.ReadInteger(kGeneral, "SkipRecCount", skip_rec_count_);
  only_visible_fields_ = ini.ReadBool(kGeneral, "OnlyVisibleFields", only_visible_fields_);
  auto_calc_str_type_ = ini.ReadBool(kGeneral, "AutocalcStrType", auto_calc_str_type_);
  caption_row_ = ini.ReadInteger(kGeneral, "CaptionRow", caption_row_);
  exported_fields_.Clear();
  ini.ReadSectionValues(kFields, exported_fields_);
  for (int i = 0; i < exported_fields_.Count(); ++i) {
    const std::string& entry = exported_fields_[i];
    const std::size_t eq = entry.find('=');
    // Cuts off the key at the first "=" only: "field1=Amount=0.00" becomes "Amount=0.00", so a
    // field entry may hold "=" itself.
    exported_fields_.SetStrings(i, eq == std::string::npos ? std::string() : entry.substr(eq + 1));
  }
}

void TTabula::LoadPropertiesFromFile(const std::string& file_name) {
  auto ini = TQIniFile::Create(file_name);
  ini->ReadVersionSection();
  LoadProperties(*ini);
}

void TTabula::LoadPropertiesFromStream(rtl::Stream& stream) {
  auto ini = TQIniFile::Create(stream);
  // The stream's text has to be loaded before the version or any setting can be read from it.
  ini->LoadFromStream();
  ini->ReadVersionSection();
  LoadProperties(*ini);
}

void TTabula::SavePropertiesToFile(const std::string& file_name) {
  // The version number is the same as in SavePropertiesToStream; change both together.
  auto ini = TQIniFile::CreateWritingVersion(file_name, 400);
  SaveProperties(*ini);
  ini->UpdateFile();
}

void TTabula::SavePropertiesToStream(rtl::Stream& stream) {
  auto ini = TQIniFile::CreateWritingVersion(stream, 400);
  SaveProperties(*ini);
  ini->SaveToStream();
}

}  // namespace orvelle::tabula
