// The full-text parameters of a table: its stop words and its space and include characters, kept in a chain of
// index pages of type 4 that hangs off the index header's data root of position 31.
#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

void TZODAVECursor::GetTextIndexParams() { RaiseNotBuilt("GetTextIndexParams"); }
const TZODAVELocaleStringList& TZODAVECursor::TextStopWords() { RaiseNotBuilt("TextStopWords"); }
TZODAVECharSet TZODAVECursor::TextSpaceChars() { RaiseNotBuilt("TextSpaceChars"); }
TZODAVECharSet TZODAVECursor::TextIncludeChars() { RaiseNotBuilt("TextIncludeChars"); }
void TZODAVECursor::SetTextIndexParams(const rtl::StringList* /*stop_words*/, const TZODAVECharSet& /*space_chars*/,
                                       const TZODAVECharSet& /*include_chars*/) {
  RaiseNotBuilt("SetTextIndexParams");
}
void TZODAVECursor::ReadTextIndexParams() { RaiseNotBuilt("ReadTextIndexParams"); }
void TZODAVECursor::WriteTextIndexParams() {
  if (text_params_dirty_) RaiseNotBuilt("WriteTextIndexParams");
}

}  // namespace orvelle::db
