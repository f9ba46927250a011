// SQL literal texts of the engine's dialect.
#include "db/components/engine_instance.h"

#include "platform/data/db_errors.h"

namespace orvelle::db {

// DatabaseError leaves by exception, which is why this and the other conversions below have a
// result type but no return statement.
std::string TZODAVEEngineInstance::QuotedSQLStr(std::string_view /*Value*/) const { data::DatabaseError("not built"); }

std::string TZODAVEEngineInstance::DateToAnsiStr(rtl::TDateTime /*Value*/) const { data::DatabaseError("not built"); }

std::string TZODAVEEngineInstance::TimeToAnsiStr(rtl::TDateTime /*Value*/, bool /*MilitaryTime*/) const {
  data::DatabaseError("not built");
}

std::string TZODAVEEngineInstance::DateTimeToAnsiStr(rtl::TDateTime /*Value*/, bool /*MilitaryTime*/) const {
  data::DatabaseError("not built");
}

rtl::TDateTime TZODAVEEngineInstance::AnsiStrToDate(std::string_view /*Value*/) const {
  data::DatabaseError("not built");
}

rtl::TDateTime TZODAVEEngineInstance::AnsiStrToTime(std::string_view /*Value*/) const {
  data::DatabaseError("not built");
}

rtl::TDateTime TZODAVEEngineInstance::AnsiStrToDateTime(std::string_view /*Value*/) const {
  data::DatabaseError("not built");
}

std::string TZODAVEEngineInstance::BooleanToAnsiStr(bool /*Value*/) const { data::DatabaseError("not built"); }

// Raises instead of returning false, so a caller can tell the failure from a text that stands for
// false.
bool TZODAVEEngineInstance::AnsiStrToBoolean(std::string_view /*Value*/) const { data::DatabaseError("not built"); }

std::string TZODAVEEngineInstance::FloatToAnsiStr(double /*Value*/) const { data::DatabaseError("not built"); }

double TZODAVEEngineInstance::AnsiStrToFloat(std::string_view /*Value*/) const { data::DatabaseError("not built"); }

std::string TZODAVEEngineInstance::CurrToAnsiStr(rtl::Currency /*Value*/) const { data::DatabaseError("not built"); }

rtl::Currency TZODAVEEngineInstance::AnsiStrToCurr(std::string_view /*Value*/) const {
  data::DatabaseError("not built");
}

}  // namespace orvelle::db
