/*
 * Keeps a truth value as 16 bits in the record buffer and translates it to and from text. Two
 * cached words, split out of the display setting, serve as output text and as the first candidates
 * when text is parsed, with the general converter as fallback. Text and variant writes end in
 * SetAsBooleanValue, except blank text, which clears the field.
 */
#include "platform/data/fields/boolean_field.h"

#include <algorithm>
#include <cstring>

#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"
#include "platform/data/value_convert.h"
#include "platform/data/variant_access.h"
#include "platform/rtl/text.h"

namespace orvelle::data {

TBooleanField::TBooleanField() : TField(ftBoolean) {}

void TBooleanField::SetDisplayValues(std::string value) {
  display_values_ = std::move(value);
  if (display_values_.empty()) {
    true_text_ = "Wahr";
    false_text_ = "Falsch";
    return;
  }
  std::size_t semi = display_values_.find(';');
  // Only the first semicolon splits: "ja;nein" gives "ja" and "nein", while "a;b;c" gives "a" and
  // "b;c". Without one, the whole string is the true text and false reads as an empty text.
  true_text_ = display_values_.substr(0, semi);
  false_text_ = semi == std::string::npos ? std::string() : display_values_.substr(semi + 1);
}

bool TBooleanField::GetAsBoolean() const {
  std::uint16_t v = 0;
  if (!GetData(&v)) return false;
  return v != 0;
}

void TBooleanField::SetAsBooleanValue(bool value) {
  std::uint16_t v = value ? 1 : 0;
  SetData(&v);
}

std::string TBooleanField::GetAsString() const {
  std::uint16_t v = 0;
  if (!GetData(&v)) return {};
  return v != 0 ? true_text_ : false_text_;
}

void TBooleanField::SetAsStringValue(std::string_view value) {
  std::string text = rtl::Trim(value);
  if (text.empty()) {
    Clear();
    return;
  }
  // An empty word takes no part in the match. The true text is tried first, so input that matches
  // both words stores true.
  if (!true_text_.empty() && rtl::StartsText(text, true_text_)) {
    SetAsBooleanValue(true);
  } else if (!false_text_.empty() && rtl::StartsText(text, false_text_)) {
    SetAsBooleanValue(false);
  } else {
    try {
      SetAsBooleanValue(convert::TextToBoolean(text));
    } catch (const rtl::EConvertError&) {
      DatabaseErrorFmt(msg::kFieldValueError, {DisplayName()});
    }
  }
}

Variant TBooleanField::GetAsVariant() const { return var::FromBool(GetAsBoolean()); }

void TBooleanField::SetVarValue(const Variant& value) {
  if (var::KindOf(value) == var::Kind::kString) {
    SetAsStringValue(var::ToString(value));
  } else {
    SetAsBooleanValue(var::ToBool(value));
  }
}

int TBooleanField::DefaultDisplayWidth() const {
  return static_cast<int>(std::max(rtl::CharCount(true_text_), rtl::CharCount(false_text_)));
}

}  // namespace orvelle::data
