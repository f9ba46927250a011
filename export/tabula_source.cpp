#include "export/tabula_source.h"

#include "export/custom_source.h"
#include "export/tabula_locale.h"
#include "platform/data/dataset.h"
#include "platform/rtl/format.h"

namespace orvelle::tabula {

std::string ExportSourceName(TTabulaSource kind) {
  switch (kind) {
    case esDataSet: return "DataSet";
    case esListView: return "ListView";
    case esDBGrid: return "DBGrid";
    case esStringGrid: return "StringGrid";
    case esCustom: return "CustomSource";
  }
  return {};
}

void CheckExportSource(const TTabulaSourceRefs& refs) {
  const bool assigned = (refs.kind == esDataSet && refs.dataset != nullptr) ||
                        (refs.kind == esCustom && refs.custom != nullptr);
  if (!assigned) {
    throw ETabulaError(
        rtl::Format(GetExportLocale().LoadStr(kTextSourceNotAssigned), ExportSourceName(refs.kind)));
  }
}

bool IsExportSourceActive(const TTabulaSourceRefs& refs) {
  if (refs.kind == esDataSet) return refs.dataset != nullptr && refs.dataset->Active();
  return refs.kind == esCustom;
}

bool IsExportSourceEmpty(const TTabulaSourceRefs& refs) {
  if (refs.kind == esDataSet) return refs.dataset == nullptr || refs.dataset->IsEmpty();
  return false;
}

void SourceFirst(const TTabulaSourceRefs& refs) {
  if (refs.kind == esDataSet && refs.dataset != nullptr) refs.dataset->First();
  if (refs.kind == esCustom && refs.custom != nullptr) refs.custom->First();
}

void SourceNext(const TTabulaSourceRefs& refs, int& counter) {
  ++counter;
  if (refs.kind == esDataSet && refs.dataset != nullptr) refs.dataset->Next();
  if (refs.kind == esCustom && refs.custom != nullptr) refs.custom->Next();
}

bool SourceEof(const TTabulaSourceRefs& refs) {
  if (refs.kind == esDataSet) {
    if (refs.dataset == nullptr) return true;
    if (refs.dataset->Eof()) return true;
    try {
      // "No records": the dataset's own emptiness test, which costs nothing even when a filter is in effect.
      return refs.dataset->IsEmpty();
    } catch (const std::exception&) {
      return true;
    }
  }
  if (refs.kind == esCustom) return refs.custom == nullptr || refs.custom->Eof() || !refs.custom->OnGetNextRecord;
  return true;
}

void SourceSkip(const TTabulaSourceRefs& refs, int n, int& counter, const std::function<void(int)>& on_skipped) {
  for (int i = 0; i < n; ++i) {
    SourceNext(refs, counter);
    if (on_skipped) on_skipped(counter);
  }
}

TSourcePosition SaveSourcePosition(const TTabulaSourceRefs& refs) {
  if (refs.kind == esDataSet && refs.dataset != nullptr) return refs.dataset->Bookmark();
  if (refs.kind == esCustom && refs.custom != nullptr) {
    const auto v = static_cast<std::uint32_t>(refs.custom->RecNo());
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
  }
  return {};
}

void RestoreSourcePosition(const TTabulaSourceRefs& refs, const TSourcePosition& position) {
  if (refs.kind == esDataSet && refs.dataset != nullptr) {
    if (!position.empty()) refs.dataset->GotoBookmark(position);
    return;
  }
  if (refs.kind == esCustom && refs.custom != nullptr && position.size() == 4) {
    const std::uint32_t v = position[0] | (position[1] << 8) | (position[2] << 16) |
                            (static_cast<std::uint32_t>(position[3]) << 24);
    refs.custom->SetRecNo(static_cast<int>(v));
    refs.custom->SetEof(false);
  }
}

void FreeSourcePosition(const TTabulaSourceRefs& /*refs*/, TSourcePosition& position) { position.clear(); }

void DisableSourceControls(const TTabulaSourceRefs& refs) {
  if (refs.kind == esDataSet && refs.dataset != nullptr) refs.dataset->DisableControls();
}

void EnableSourceControls(const TTabulaSourceRefs& refs) {
  if (refs.kind == esDataSet && refs.dataset != nullptr) refs.dataset->EnableControls();
}

}  // namespace orvelle::tabula
