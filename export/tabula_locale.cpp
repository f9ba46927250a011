/*
 * Answers message texts by number. An installed OnLocalize is asked first; when there is none, or
 * it leaves the text empty, the built-in table is searched from the top. An id found in neither
 * gives an empty text.
 */
#include "export/tabula_locale.h"

#include <utility>

#include "platform/rtl/text.h"

namespace orvelle::tabula {

namespace {

struct Entry {
  std::int32_t id;
  const char* text;
};

// The built-in German texts.
constexpr Entry kTexts[] = {
    {kTextSourceNotAssigned, "Export-Datenquelle (%s) ist nicht zugewiesen"},
    {kTextSourceClosed, "Export-Datenquelle (%s) ist geschlossen"},
    {kTextSourceEmpty, "Export-Datenquelle (%s) ist leer"},
    {kTextFolderNotCreatable, "Verzeichnis \"%s\" nicht gefunden und nicht erstellbar"},
    {kTextInvalidFileName, "Der Name der Ergebnisdatei ist ungultig"},
};

std::string CutToChars(std::string text, std::size_t max_chars) {
  std::size_t pos = 0;
  // Advances by whole characters, so the cut never splits a multi-byte one; a shorter text ends
  // the loop at its size and stays whole.
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) pos = rtl::NextChar(text, pos);
  text.resize(pos);
  return text;
}

}  // namespace

std::string TTabulaLocale::LoadStr(std::int32_t id) const {
  if (OnLocalize) {
    std::string result;
    OnLocalize(id, result);
    if (!result.empty()) return CutToChars(std::move(result), kMaxTextLength);
  }
  for (const Entry& e : kTexts) {
    if (e.id == id) return e.text;
  }
  return {};
}

void TTabulaLocale::LoadDll(std::string_view /*name*/) {
  UnloadDll();
}

void TTabulaLocale::UnloadDll() { loaded_ = false; }

TTabulaLocale& GetExportLocale() {
  // A function-local static: built on the first call, even when several threads make it together.
  static TTabulaLocale instance;
  return instance;
}

}  // namespace orvelle::tabula
