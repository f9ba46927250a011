// Message formatting, constant names and version texts of the engine errors.
#include "db/engine/errors/error_messages.h"

#include <array>

#include "db/engine/errors/error_codes.h"
#include "db/engine/errors/error_table.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// The argument a placeholder takes from the context.
rtl::FormatArg ContextValue(TZODAVEErrorValue value, const TZODAVEErrorContext& context) {
  // kNone and a value outside the enumeration leave the switch and get the empty text below. A new
  // enumerator needs its own case here, or its placeholder is filled with nothing.
  switch (value) {
    case TZODAVEErrorValue::kTable: return context.table_name;
    case TZODAVEErrorValue::kDatabase: return context.database_name;
    case TZODAVEErrorValue::kField: return context.field_name;
    case TZODAVEErrorValue::kIndex: return context.index_name;
    case TZODAVEErrorValue::kUser: return context.user_name;
    case TZODAVEErrorValue::kProcedure: return context.procedure_name;
    case TZODAVEErrorValue::kEvent: return context.event_name;
    case TZODAVEErrorValue::kMessage: return context.message;
    case TZODAVEErrorValue::kLine: return context.line;
    case TZODAVEErrorValue::kColumn: return context.column;
    case TZODAVEErrorValue::kSession: return context.session_id;
    case TZODAVEErrorValue::kRemote: return context.remote_name;
    case TZODAVEErrorValue::kOSError: return context.os_error;
    case TZODAVEErrorValue::kNone: break;
  }
  return std::string_view();
}

// FormatList takes its arguments as a braced list whose length is fixed when compiling, so the
// run-time count picks one of the written-out calls. The order of `info.values` is the order of
// the placeholders.
std::string FillFormat(const TZODAVEErrorInfo& info, const TZODAVEErrorContext& context) {
  const auto arg = [&](size_t i) { return ContextValue(info.values[i], context); };
  switch (info.ValueCount()) {
    // A format without values is copied as it stands and doesn't pass through FormatList.
    case 0: return std::string(info.format);
    case 1: return rtl::FormatList(info.format, {arg(0)});
    case 2: return rtl::FormatList(info.format, {arg(0), arg(1)});
    case 3: return rtl::FormatList(info.format, {arg(0), arg(1), arg(2)});
    // Covers four values, the size of the `values` array. Raising kMaxErrorValues needs further
    // cases, or the values after the fourth are not passed on.
    default: return rtl::FormatList(info.format, {arg(0), arg(1), arg(2), arg(3)});
  }
}

// The position is the version byte, so the order matters and a new format goes at the end. Keep
// the length at kCurrentTableVersion + 1, because ValidVersion tests that constant while
// VersionToStr tests this size.
constexpr std::array<std::string_view, 7> kVersionTexts = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};

}  // namespace

std::string FormatErrorMessage(uint16_t error_code, const TZODAVEErrorContext& context) {
  // 9482 is the engine's internal limit: with a text of its own (an operation the engine does not offer) that
  // text is the message, not the limit of filters the code's format names.
  if (error_code == ZODAVE_INTERNALLIMIT && !context.message.empty()) {
    // The detail text is not used as a format, so a percent sign in it stays as written.
    return rtl::CutAtCharBoundary(context.message, kMaxErrorMessageBytes);
  }
  const TZODAVEErrorInfo* info = FindErrorInfo(error_code);
  if (info == nullptr || info->format.empty()) return std::string(kUnknownErrorMessage);
  // The cut comes after filling, since a long name can push even a short format over the limit.
  return rtl::CutAtCharBoundary(FillFormat(*info, context), kMaxErrorMessageBytes);
}

std::string TranslateErrorConstant(uint16_t value) {
  const TZODAVEErrorInfo* info = FindErrorInfo(value);
  return info == nullptr ? std::string() : std::string(info->constant);
}

uint16_t ConvertExceptionToCode(const std::exception& e) {
  // The pointer form of the cast gives null for another type instead of throwing, and it also
  // matches classes derived from EZODAVEEngineError.
  const auto* engine_error = dynamic_cast<const EZODAVEEngineError*>(&e);
  return engine_error != nullptr ? engine_error->ErrorCode() : ZODAVE_OSUNKNOWN;
}

std::string VersionToStr(uint8_t version_byte) {
  return version_byte < kVersionTexts.size() ? std::string(kVersionTexts[version_byte]) : std::string();
}

}  // namespace orvelle::db
