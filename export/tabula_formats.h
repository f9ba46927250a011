// TTabulaFormats: how an exporter turns values into text (number and date-time patterns, boolean and null texts,
// the four separators), the unit-wide default patterns, and the engine's small text routines (column type of a
// sample text, settings form of one character, list separator, date-time stamp of file names).
//
// Separators are single characters held as code points (0: none). The patterns use the runtime's pattern languages
// (FormatFloat, FormatDateTime).
//
// Process-wide separators. ApplyParams writes the formats' four separators into the process-wide FormatSettings
// and RestoreSeparators the ones recorded when the object was made. An export applies them from BeginExport on;
// a SeparatorGuard held by the record loop puts back the separators that stood before the export, on every way
// out. Values themselves are formatted with an explicit settings record (Settings(): the process-wide record with
// the formats' separators), so the texts never depend on the moment of the switch.
//
// Thread safety: a formats object belongs to one exporter and is used by one thread. The process-wide record must
// not be used by other threads while an export runs (it is switched without coordination).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export/tabula_types.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/object.h"

namespace orvelle::tabula {

// The unit-wide default patterns.
struct TTabulaDefaultFormats {
  std::string IntegerFormat = "#,###,##0";
  std::string FloatFormat = "#,###,##0.00";
  std::string DateFormat;
  std::string TimeFormat;
  std::string DateTimeFormat;
  std::string CurrencyFormat;
};

// Fixes the default patterns from `settings` (program start calls it with the process-wide settings). Without a
// call they are taken from the process-wide settings when first needed. Not thread-safe against exports.
void InitTabulaDefaultFormats(const rtl::FormatSettings& settings);
const TTabulaDefaultFormats& TabulaDefaultFormats();

class TTabulaFormats : public rtl::Persistent {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TTabulaFormats", &rtl::Persistent::kClassInfo,
                                             &rtl::CreateInstance<TTabulaFormats>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // ResetFormats, KeepOriginalFormat false, StoreSeparators.
  TTabulaFormats();

  // Patterns from the defaults, "true"/"false", separators from the process-wide settings.
  void ResetFormats();
  // Records the process-wide separators (restored by RestoreSeparators).
  void StoreSeparators();
  // Writes the four separators into the process-wide settings.
  void ApplyParams() const;
  // Writes the recorded separators back into the process-wide settings.
  void RestoreSeparators() const;

  // Copies everything from another TTabulaFormats through the write accessors; other sources raise EAssignError.
  void Assign(const rtl::Persistent& source) override;

  // The settings values are formatted with: the process-wide settings as they stand, with the four separators of
  // this object. The reference stays valid until the next call or a change of a separator.
  const rtl::FormatSettings& Settings() const { return *SettingsPtr(); }
  // The same record, kept alive by the pointer for as long as the caller holds it (whatever changes meanwhile).
  std::shared_ptr<const rtl::FormatSettings> SettingsPtr() const;

  char32_t DecimalSeparator() const { return decimal_separator_; }
  char32_t ThousandSeparator() const { return thousand_separator_; }
  char32_t DateSeparator() const { return date_separator_; }
  char32_t TimeSeparator() const { return time_separator_; }
  // 0 stands for the current process-wide separator.
  void SetDecimalSeparator(char32_t value);
  void SetThousandSeparator(char32_t value);
  // Stored unchanged.
  void SetDateSeparator(char32_t value);
  void SetTimeSeparator(char32_t value);

  const std::string& IntegerFormat() const { return integer_format_; }
  const std::string& FloatFormat() const { return float_format_; }
  const std::string& DateFormat() const { return date_format_; }
  const std::string& TimeFormat() const { return time_format_; }
  const std::string& DateTimeFormat() const { return date_time_format_; }
  const std::string& CurrencyFormat() const { return currency_format_; }
  // An empty text stands for the default pattern.
  void SetIntegerFormat(std::string_view value);
  void SetFloatFormat(std::string_view value);
  void SetDateFormat(std::string_view value);
  void SetTimeFormat(std::string_view value);
  void SetDateTimeFormat(std::string_view value);
  void SetCurrencyFormat(std::string_view value);

  const std::string& BooleanTrue() const { return boolean_true_; }
  const std::string& BooleanFalse() const { return boolean_false_; }
  const std::string& NULLString() const { return null_string_; }
  // An empty text stands for "true" ("false").
  void SetBooleanTrue(std::string_view value);
  void SetBooleanFalse(std::string_view value);
  // Stored without leading and trailing blanks and control characters.
  void SetNULLString(std::string_view value);

  // Values are exported as their plain text, without patterns.
  bool KeepOriginalFormat() const { return keep_original_format_; }
  void SetKeepOriginalFormat(bool value) { keep_original_format_ = value; }

 private:
  char32_t decimal_separator_ = 0;
  char32_t thousand_separator_ = 0;
  char32_t date_separator_ = 0;
  char32_t time_separator_ = 0;
  std::string integer_format_;
  std::string float_format_;
  std::string date_format_;
  std::string time_format_;
  std::string date_time_format_;
  std::string currency_format_;
  std::string boolean_true_;
  std::string boolean_false_;
  std::string null_string_;
  char32_t old_decimal_separator_ = 0;   // The process-wide separators when the object was created.
  char32_t old_thousand_separator_ = 0;
  char32_t old_date_separator_ = 0;
  char32_t old_time_separator_ = 0;
  bool keep_original_format_ = false;
  // Cache of Settings(): built from `settings_base_` (the process-wide snapshot it was made from).
  mutable std::shared_ptr<const rtl::FormatSettings> settings_base_;
  mutable std::shared_ptr<const rtl::FormatSettings> settings_;
};

// Records the process-wide separators as they stand when it is made and writes them back when it goes out of
// scope, on every path. The record loop holds one for the whole export, so an export that ends early (an abort
// in OnBeginExport, a failing write) leaves the process-wide separators as it found them.
class SeparatorGuard {
 public:
  SeparatorGuard();
  SeparatorGuard(const SeparatorGuard&) = delete;
  SeparatorGuard& operator=(const SeparatorGuard&) = delete;
  ~SeparatorGuard();

 private:
  std::string decimal_, thousand_, date_, time_;  // The process-wide separators when the guard was made.
};

// `value` with the integer pattern, exactly (no digit lost at any size).
std::string FormatLargeInt(std::string_view pattern, std::int64_t value, const rtl::FormatSettings& settings);

// The column type a sample text suggests (process-wide settings for numbers and dates).
TTabulaColType ColTypeOfText(std::string_view text, std::string_view boolean_true, std::string_view boolean_false);

// The settings-file form of one character: codes 33..127 as themselves, others as "#" and the decimal code.
std::string CharToSettingText(char32_t ch);
// "" gives 0; one character gives itself; "#" and a decimal number gives that code (0 when not a number); else 0.
char32_t CharFromSettingText(std::string_view text);

// The first character of the process-wide list separator; "," when it is empty.
char32_t DefaultListSeparator();

// "_" + short date pattern + "_" + short time pattern without the date and time separator characters.
std::string DateTimeStampFormat();
// `file_name` with the current date-time stamp before its extension (at its end when it has none).
std::string AddDateTimeStamp(std::string_view file_name);

// The extension of the file-name part of `file_name` with its dot; "" when it has none.
std::string FileExtension(std::string_view file_name);

}  // namespace orvelle::tabula
