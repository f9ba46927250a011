// The engine's full-text index helpers for programs: the word splitting of a text and the default full-text
// parameters. The character texts are byte sets (StringToCharSet, CharSetToString): a character text holds single
// bytes, not necessarily UTF-8, and is never converted as text. Neither helper needs an active engine.
#include "db/components/engine/engine_instance.h"
#include "db/components/engine/zodave_string_list.h"
#include "db/lib/text/string_routines.h"

namespace orvelle::db {

void TZODAVEEngineInstance::BuildWordList(std::string_view TableName, std::string_view FieldName,
                                          std::string_view WordBuffer, TZODAVEStringList& WordList,
                                          std::string_view SpaceChars, std::string_view IncludeChars,
                                          bool Occurrences, bool PartialWords) {
  handle_->BuildWordList(TableName, FieldName, WordBuffer, WordList, StringToCharSet(SpaceChars),
                         StringToCharSet(IncludeChars), Occurrences, PartialWords);
}

void TZODAVEEngineInstance::GetDefaultTextIndexParams(rtl::StringList& StopWordsList, std::string& TextSpaceChars,
                                                      std::string& TextIncludeChars) {
  TZODAVECharSet space_chars = StringToCharSet(TextSpaceChars);
  TZODAVECharSet include_chars = StringToCharSet(TextIncludeChars);
  TZODAVETextIndexWords::GetDefaultTextIndexParams(StopWordsList, space_chars, include_chars);
  TextSpaceChars = CharSetToString(space_chars);
  TextIncludeChars = CharSetToString(include_chars);
}

}  // namespace orvelle::db
