// The shared enumerations, event types and the exception of the export engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace orvelle::data {
class TDataSet;
class TField;
}  // namespace orvelle::data

namespace orvelle::tabula {

// The kind of source an exporter reads: a dataset, a list view, a grid over a dataset, a string grid (the models of
// platform/controls) or a custom source.
enum class TTabulaSource : std::uint8_t { esDataSet, esListView, esDBGrid, esStringGrid, esCustom };
using enum TTabulaSource;

// The value type of a column (ordinals fixed: 0 .. 10).
enum class TTabulaColType : std::uint8_t {
  ectInteger, ectBigint, ectFloat, ectCurrency, ectDate, ectTime, ectDateTime, ectString, ectBoolean, ectUnknown,
  ectNumeric,  // fixed-point without currency flag
};
using enum TTabulaColType;

enum class TTabulaColAlign : std::uint8_t { ecaLeft, ecaCenter, ecaRight };
using enum TTabulaColAlign;

// The output encoding; the ordinal is what settings files store.
enum class TTabulaCharsetType : std::uint8_t {
  ectLocalANSI,  // Windows-1252, no BOM
  ectLocalOEM,   // CP850, no BOM
  ectLocalMAC,   // Mac Roman, no BOM
  ectUTF8,       // BOM EF BB BF
  ectUTF16,      // little-endian, BOM FF FE
  ectUTF32,      // little-endian, BOM FF FE 00 00
};
using enum TTabulaCharsetType;

// The enumerator's name as written in the source ("ectLocalANSI" ... "ectUTF32").
constexpr std::string_view TTabulaCharsetTypeName(TTabulaCharsetType charset) {
  switch (charset) {
    case ectLocalANSI: return "ectLocalANSI";
    case ectLocalOEM: return "ectLocalOEM";
    case ectLocalMAC: return "ectLocalMAC";
    case ectUTF8: return "ectUTF8";
    case ectUTF16: return "ectUTF16";
    case ectUTF32: return "ectUTF32";
  }
  return {};
}

// A failure of the export engine with one of its language texts (source not assigned, closed, empty; invalid
// file name; folder not creatable).
class ETabulaError : public rtl::Exception {
  using rtl::Exception::Exception;
};

class TTabula;
class TTabulaRow;

using TNotifyEvent = std::function<void(TTabula& sender)>;
using TExportedRecordEvent = std::function<void(TTabula& sender, int rec_no)>;
using TTabulaStopEvent = std::function<void(TTabula& sender, bool& can_continue)>;
// col_no: the column's position among the exported columns; `text` may be changed.
using TGetExportTextEvent = std::function<void(TTabula& sender, int col_no, std::string& text)>;
using TBeforeExportRowEvent = std::function<void(TTabula& sender, TTabulaRow& row, bool& accept)>;
using TOnCustomFormat = std::function<void(TTabula& sender, data::TField* field, std::string& value)>;

}  // namespace orvelle::tabula
