// The engine's full-text index helpers.
#include "db/components/engine_instance.h"

#include "platform/data/db_errors.h"

namespace orvelle::db {

void TZODAVEEngineInstance::BuildWordList(std::string_view /*TableName*/, std::string_view /*FieldName*/,
                                          std::string_view /*WordBuffer*/, TZODAVEStringList& /*WordList*/,
                                          std::string_view /*SpaceChars*/, std::string_view /*IncludeChars*/,
                                          bool /*Occurrences*/, bool /*PartialWords*/) {
  data::DatabaseError("not built");
}

void TZODAVEEngineInstance::GetDefaultTextIndexParams(rtl::StringList& /*StopWordsList*/,
                                                      std::string& /*TextSpaceChars*/,
                                                      std::string& /*TextIncludeChars*/) {
  data::DatabaseError("not built");
}

}  // namespace orvelle::db
