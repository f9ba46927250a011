// TTabulaLocale: the export engine's message texts by number.
//
// The texts are a compiled-in German table; a program may install OnLocalize to supply its own. There is no
// language library on this platform: LoadDll never loads anything and leaves Loaded() false.
//
// Thread safety: GetExportLocale() creates the instance once (thread-safe); setting OnLocalize while another thread
// asks for texts is not allowed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvelle::tabula {

// Numbers of the texts the engine uses.
inline constexpr std::int32_t kTextSourceNotAssigned = 34014;  // "Export-Datenquelle (%s) ist nicht zugewiesen"
inline constexpr std::int32_t kTextSourceClosed = 34016;       // "Export-Datenquelle (%s) ist geschlossen"
inline constexpr std::int32_t kTextSourceEmpty = 34017;        // "Export-Datenquelle (%s) ist leer"
inline constexpr std::int32_t kTextFolderNotCreatable = 34025; // "Verzeichnis "%s" nicht gefunden und ..."
inline constexpr std::int32_t kTextInvalidFileName = 34908;    // "Der Name der Ergebnisdatei ist ungultig"

// (string_id, in-out result): leave `result` empty to let the built-in table answer.
using TLocalizeEvent = std::function<void(std::int32_t string_id, std::string& result)>;

class TTabulaLocale {
 public:
  // The longest text LoadStr answers, in characters.
  static constexpr std::size_t kMaxTextLength = 1023;

  TTabulaLocale() = default;
  TTabulaLocale(const TTabulaLocale&) = delete;
  TTabulaLocale& operator=(const TTabulaLocale&) = delete;

  // The text of `id`: the handler's answer when it gives a non-empty one, else the built-in table's; "" for an
  // unknown id. Cut to kMaxTextLength characters.
  std::string LoadStr(std::int32_t id) const;

  // No language libraries on this platform: LoadDll unloads nothing and loads nothing; Loaded() stays false.
  void LoadDll(std::string_view name);
  void UnloadDll();
  bool Loaded() const { return loaded_; }

  TLocalizeEvent OnLocalize;

 private:
  bool loaded_ = false;  // Always false (kept for the interface).
};

// The process-wide instance, created on first use.
TTabulaLocale& GetExportLocale();

}  // namespace orvelle::tabula
