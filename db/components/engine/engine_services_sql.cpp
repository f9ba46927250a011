// SQL literal texts of the engine's dialect: the runtime library's neutral value texts (neutral_text.h) and its
// string quoting (string_routines.h), so that a program builds SQL text that the engine reads back exactly. They
// need no active engine and keep no state.
#include "db/components/engine/engine_instance.h"
#include "db/lib/text/neutral_text.h"
#include "db/lib/text/string_routines.h"

namespace orvelle::db {

std::string TZODAVEEngineInstance::QuotedSQLStr(std::string_view Value) const { return QuoteSQLString(Value); }

std::string TZODAVEEngineInstance::DateToAnsiStr(rtl::TDateTime Value) const { return DateToAnsiString(Value); }

std::string TZODAVEEngineInstance::TimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime) const {
  return TimeToAnsiString(MilitaryTime, Value);
}

std::string TZODAVEEngineInstance::DateTimeToAnsiStr(rtl::TDateTime Value, bool MilitaryTime) const {
  return DateTimeToAnsiString(MilitaryTime, Value);
}

rtl::TDateTime TZODAVEEngineInstance::AnsiStrToDate(std::string_view Value) const { return AnsiStringToDate(Value); }

rtl::TDateTime TZODAVEEngineInstance::AnsiStrToTime(std::string_view Value) const { return AnsiStringToTime(Value); }

rtl::TDateTime TZODAVEEngineInstance::AnsiStrToDateTime(std::string_view Value) const {
  return AnsiStringToDateTime(Value);
}

std::string TZODAVEEngineInstance::BooleanToAnsiStr(bool Value) const { return BooleanToAnsiString(Value); }

bool TZODAVEEngineInstance::AnsiStrToBoolean(std::string_view Value) const { return AnsiStringToBoolean(Value) != 0; }

std::string TZODAVEEngineInstance::FloatToAnsiStr(double Value) const { return FloatToAnsiString(Value); }

double TZODAVEEngineInstance::AnsiStrToFloat(std::string_view Value) const { return AnsiStringToFloat(Value); }

std::string TZODAVEEngineInstance::CurrToAnsiStr(rtl::Currency Value) const { return CurrencyToAnsiString(Value); }

rtl::Currency TZODAVEEngineInstance::AnsiStrToCurr(std::string_view Value) const {
  return AnsiStringToCurrency(Value);
}

}  // namespace orvelle::db
