// The source operations of the export engine: check, navigate, save and restore positions of, and read the source
// an exporter exports (a dataset or a custom source).
//
// The list-view and grid kinds have no counterpart on this platform: they never hold a reference, so
// CheckExportSource reports them as not assigned.
//
// Saved positions are byte arrays: the dataset's bookmark, or for a custom source its RecNo as 4 bytes
// (little-endian).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/tabula_types.h"

namespace orvelle::tabula {

class TqeCustomSource4;

// Which source an exporter reads. The references are borrowed.
struct TTabulaSourceRefs {
  TTabulaSource kind = esDataSet;
  data::TDataSet* dataset = nullptr;
  TqeCustomSource4* custom = nullptr;
};

using TSourcePosition = std::vector<std::uint8_t>;

// "DataSet", "ListView", "DBGrid", "StringGrid", "CustomSource".
std::string ExportSourceName(TTabulaSource kind);

// Raises ETabulaError "Export-Datenquelle (%s) ist nicht zugewiesen" when the source of the kind is not set.
void CheckExportSource(const TTabulaSourceRefs& refs);
// Dataset: active; custom source: true. REQUIRES: CheckExportSource passed.
bool IsExportSourceActive(const TTabulaSourceRefs& refs);
// Dataset: it reports itself empty; custom source: never.
bool IsExportSourceEmpty(const TTabulaSourceRefs& refs);
void SourceFirst(const TTabulaSourceRefs& refs);
// Adds 1 to `counter`, then moves to the next record.
void SourceNext(const TTabulaSourceRefs& refs, int& counter);
// Dataset: at its end, or its record count is 0 (an error while counting counts as the end); custom source: Eof
// or no OnGetNextRecord handler.
bool SourceEof(const TTabulaSourceRefs& refs);
// SourceNext `n` times; after each, `on_skipped` (when set) receives the counter.
void SourceSkip(const TTabulaSourceRefs& refs, int n, int& counter, const std::function<void(int)>& on_skipped);
TSourcePosition SaveSourcePosition(const TTabulaSourceRefs& refs);
void RestoreSourcePosition(const TTabulaSourceRefs& refs, const TSourcePosition& position);
void FreeSourcePosition(const TTabulaSourceRefs& refs, TSourcePosition& position);
void DisableSourceControls(const TTabulaSourceRefs& refs);
void EnableSourceControls(const TTabulaSourceRefs& refs);

}  // namespace orvelle::tabula
