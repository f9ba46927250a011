// The record buffer: clearing, defaults, validity checks, automatic values, the record hash and the table's record
// sizes. Defaults, minimum and maximum texts are the engine's neutral value texts; "today" and "now" come from the
// runtime clock in local time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/record_slots.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/field_buffer.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/crypto/md5.h"
#include "db/lib/crypto/md5_unwiped.h"
#include "db/lib/text/neutral_text.h"
#include "db/lib/keys/numeric_conversion.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/parse.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

constexpr std::string_view kCurrentDate = "CURRENT_DATE";
constexpr std::string_view kCurrentTime = "CURRENT_TIME";
constexpr std::string_view kCurrentTimestamp = "CURRENT_TIMESTAMP";
constexpr std::string_view kCurrentGuid = "CURRENT_GUID";

// A date, time or timestamp text as the field stores it: CURRENT_DATE, CURRENT_TIME and (for timestamps)
// CURRENT_TIMESTAMP in any case from the clock, else the neutral text. Dates are day numbers, times milliseconds of
// the day, timestamps day number x 86,400,000 + milliseconds (a time alone on 1899-12-30).
int32_t DateValue(std::string_view text) {
  return rtl::DateToDayNumber(rtl::SameText(text, kCurrentDate) ? rtl::Date() : AnsiStringToDate(text));
}
int32_t TimeValue(std::string_view text) {
  return rtl::TimeToMilliseconds(rtl::SameText(text, kCurrentTime) ? rtl::Now() : AnsiStringToTime(text));
}
double TimestampValue(std::string_view text) {
  if (rtl::SameText(text, kCurrentTimestamp)) return rtl::DateTimeToTimeStamp(rtl::Now());
  if (rtl::SameText(text, kCurrentDate)) return rtl::DateTimeToTimeStamp(rtl::Date());
  if (rtl::SameText(text, kCurrentTime)) return rtl::DateTimeToTimeStamp(rtl::Time());
  return rtl::DateTimeToTimeStamp(AnsiStringToDateTime(text));
}

// The low 16 bits of an integer text (small integers and words keep them).
uint16_t Low16(std::string_view text) { return static_cast<uint16_t>(static_cast<uint32_t>(AnsiStrToInt(text))); }

// -1, 0, 1 for a before, equal to, after b.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsAutoIncField(const TZODAVEFieldDefinition& definition) {
  return definition.DataType == kDataTypeInteger && definition.SubType == kSubTypeAutoInc;
}

}  // namespace

void TZODAVECursor::ClearRecord(uint8_t* record_buffer) const {
  std::memset(record_buffer, 0, static_cast<std::size_t>(record_size_));
}

void TZODAVECursor::InitRecord(uint8_t* record_buffer) {
  ClearRecord(record_buffer);
  if (!has_default_values_) return;
  std::vector<uint8_t> value;
  for (uint16_t pos = 1; pos <= table_manager_->FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = *table_manager_->GetFieldDefinitionByPos(pos);
    // Auto-increment fields get their value when the record is appended.
    if (field.Default.empty() || field.DataType == kDataTypeBlob || IsAutoIncField(field)) continue;
    const std::string_view text = field.Default;
    value.assign(static_cast<std::size_t>(std::max(field.DataSize, 0)) + 1, 0);
    uint8_t* bytes = value.data();
    switch (field.DataType) {
      case kDataTypeString: {
        const std::string stored = rtl::SameText(text, kCurrentGuid) ? rtl::NewGuidString() : std::string(text);
        value.assign(std::max(value.size(), stored.size() + 1), 0);
        std::memcpy(value.data(), stored.data(), stored.size());
        bytes = value.data();
        break;
      }
      case kDataTypeDate: StoreFieldValue<int32_t>(bytes, DateValue(text)); break;
      case kDataTypeBoolean: StoreFieldValue<uint16_t>(bytes, AnsiStringToBoolean(text)); break;
      case kDataTypeSmallInt:
      case kDataTypeWord: StoreFieldValue<uint16_t>(bytes, Low16(text)); break;
      case kDataTypeInteger: StoreFieldValue<int32_t>(bytes, AnsiStrToInt(text)); break;
      case kDataTypeFloat: StoreFieldValue<double>(bytes, AnsiStringToFloat(text)); break;
      case kDataTypeBcd: CurrencyToBcdBytes(AnsiStringToCurrency(text), bytes, field.DataDecimals); break;
      case kDataTypeTime: StoreFieldValue<int32_t>(bytes, TimeValue(text)); break;
      case kDataTypeTimeStamp: StoreFieldValue<double>(bytes, TimestampValue(text)); break;
      case kDataTypeLargeInt: StoreFieldValue<int64_t>(bytes, rtl::StrToInt64(text)); break;
      case kDataTypeBytes:
      case kDataTypeVarBytes:
        // The text's bytes cut to the field's size, the rest zero.
        std::memcpy(bytes, text.data(), std::min(text.size(), static_cast<std::size_t>(field.DataSize)));
        break;
      default: continue;
    }
    WriteFieldValue(field, record_buffer, bytes, /*write_to_expressions=*/false, /*blob_empty=*/false);
  }
}

void TZODAVECursor::CheckRecordValidity(const uint8_t* record_buffer) {
  // A field with a range has its value read out and compared with the bounds, and a failed field raises, out of
  // line: a required field without a range (the usual checked field, and every field of most checked tables) is
  // judged here by its slot's indicator alone, so that a write's check is a few loads per field.
  const auto check_field = [this, record_buffer](const TZODAVEFieldDefinition& field) __attribute__((noinline)) {
    if (field.Minimum.empty() && field.Maximum.empty()) {
      RaiseCursorError(ZODAVE_REQDERR, {.field_name = field.FieldName});
    }
    // The value is read into room on the stack when it fits (numbers, dates, short strings: every checked field of
    // most tables), so that a write's check allocates nothing; a longer one takes the heap.
    std::array<uint8_t, 256> small_value;
    std::vector<uint8_t> large_value;
    const std::size_t room = static_cast<std::size_t>(std::max(field.DataSize, 4)) + 1;  // Zero after a string.
    uint8_t* value = small_value.data();
    if (room <= small_value.size()) {
      std::fill_n(value, room, uint8_t{0});
    } else {
      large_value.assign(room, 0);
      value = large_value.data();
    }
    bool is_blank = true;
    ReadFieldValue(field, record_buffer, is_blank, value);
    if (field.Required && is_blank) RaiseCursorError(ZODAVE_REQDERR, {.field_name = field.FieldName});
    // A null string is compared as the empty text its cleared bytes hold; other null values are not compared.
    if (is_blank && field.DataType != kDataTypeString) return;
    if (!field.Minimum.empty() &&
        !CheckFieldValueRange(field.Minimum, kRangeCheckMinimum, field.DataType, value)) {
      RaiseCursorError(ZODAVE_MINVALERR, {.field_name = field.FieldName});
    }
    if (!field.Maximum.empty() &&
        !CheckFieldValueRange(field.Maximum, kRangeCheckMaximum, field.DataType, value)) {
      RaiseCursorError(ZODAVE_MAXVALERR, {.field_name = field.FieldName});
    }
  };
  // The fields listed at the load of the definitions, while the table has the fields it had then; every field
  // otherwise.
  const uint16_t field_count = table_manager_->FieldCount();
  const bool listed = field_count == field_count_;
  const std::size_t visits = listed ? checked_field_positions_.size() : field_count;
  for (std::size_t visit = 0; visit < visits; ++visit) {
    const uint16_t pos = listed ? checked_field_positions_[visit] : static_cast<uint16_t>(visit + 1);
    const TZODAVEFieldDefinition& field = *table_manager_->GetFieldDefinitionByPos(pos);
    // A required field without a range is blank as ReadFieldValue tells it: a hidden field never, any other by its
    // slot's indicator.
    if (!field.Minimum.empty() || !field.Maximum.empty() ||
        (field.Required && !IsHiddenField(field) && record_buffer[field.Offset] != kSlotHasValue)) {
      check_field(field);
    }
  }
}

bool TZODAVECursor::CheckFieldValueRange(std::string_view text, uint8_t kind, uint8_t data_type,
                                         const uint8_t* value) {
  int order = 0;  // The value against the bound.
  switch (data_type) {
    case kDataTypeString: {
      // The value's text up to its terminator (DataSize bytes at most; the caller's buffer holds them).
      const std::string_view stored(reinterpret_cast<const char*>(value));
      order = CompareLocaleStrings(locale_id_, stored, text, 0, /*case_insensitive=*/false);
      if (order == -2) return false;  // The collator failed: the value cannot be shown to lie inside.
      break;
    }
    case kDataTypeDate: order = Order(LoadFieldValue<int32_t>(value), DateValue(text)); break;
    case kDataTypeTime: order = Order(LoadFieldValue<int32_t>(value), TimeValue(text)); break;
    case kDataTypeTimeStamp: {
      const double stamp = LoadFieldValue<double>(value);
      if (std::isnan(stamp)) return false;
      order = Order(stamp, TimestampValue(text));
      break;
    }
    case kDataTypeSmallInt:
      order = Order(LoadFieldValue<int16_t>(value), static_cast<int16_t>(Low16(text)));
      break;
    case kDataTypeWord: order = Order(LoadFieldValue<uint16_t>(value), Low16(text)); break;
    case kDataTypeInteger: order = Order(LoadFieldValue<int32_t>(value), AnsiStrToInt(text)); break;
    case kDataTypeLargeInt: order = Order(LoadFieldValue<int64_t>(value), rtl::StrToInt64(text)); break;
    case kDataTypeFloat: {
      const double number = LoadFieldValue<double>(value);
      if (std::isnan(number)) return false;  // Not a number lies inside no range.
      order = Order(number, AnsiStringToFloat(text));
      break;
    }
    case kDataTypeBcd: order = Order(BcdBytesToCurrency(value), AnsiStringToCurrency(text)); break;
    case kDataTypeBoolean:
      // False sorts below true.
      order = Order<int>(LoadFieldValue<uint16_t>(value) != 0 ? 1 : 0, AnsiStringToBoolean(text));
      break;
    default: return true;
  }
  return kind == kRangeCheckMinimum ? order >= 0 : order <= 0;
}

void TZODAVECursor::SetAutoIncFields(uint8_t* record_buffer, bool increment) {
  for (uint16_t pos = 1; pos <= table_manager_->FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = *table_manager_->GetFieldDefinitionByPos(pos);
    if (!IsAutoIncField(field)) continue;
    std::array<uint8_t, sizeof(int32_t)> value{};
    bool is_blank = true;
    ReadFieldValue(field, record_buffer, is_blank, value.data());
    if (!increment) {
      if (!is_blank) continue;
      StoreFieldValue<int32_t>(value.data(), NextSequenceNumber(LastAutoIncID()));
      WriteFieldValue(field, record_buffer, value.data(), /*write_to_expressions=*/false, /*blob_empty=*/false);
      continue;
    }
    if (is_blank) continue;
    const int32_t stored = LoadFieldValue<int32_t>(value.data());
    const int32_t last = LastAutoIncID();
    // A counter that reached the top wrapped: the stored value is the new start.
    SetLastAutoIncID(last == INT32_MAX ? stored : std::max(last, stored));
    if (TZODAVESessionManager* session = database_manager_.SessionManager(); session != nullptr) {
      session->SetSessionLastAutoInc(LastAutoIncID());
    }
  }
}

void TZODAVECursor::SetRecordID(uint8_t* record_buffer, bool increment) {
  if (!increment) {
    if (!suppress_record_ids_) PutRecordID(record_buffer, NextSequenceNumber(LastRecordID()));
    return;
  }
  const int32_t id = GetRecordID(record_buffer);
  const int32_t last = LastRecordID();
  // As for auto-increment values: after the top the identities start again at 1, and the counter follows them.
  SetLastRecordID(last == INT32_MAX ? id : std::max(last, id));
}

TMD5Digest TZODAVECursor::CalcRecordHash(const uint8_t* record_buffer) {
  const int32_t physical_size = PhysicalRecordSize();
  const auto hashed = static_cast<std::size_t>(std::max(physical_size - kRecordHeaderSize, 0));
  TMD5Digest digest{};
  // The record's bytes are in the cursor's and the cache's buffers as they are: the hash leaves no copy of them to
  // wipe that is not there already (md5_unwiped.h).
  if (!table_manager_->HasBlobFields() && !result_set_) {
    MD5BufferUnwiped(record_buffer + kRecordHeaderSize, hashed, digest);
    return digest;
  }
  // BLOB references and hidden fields never change the hash: only the other fields' slots are hashed.
  uint8_t* copy = hash_record_->Buffer();
  std::memset(copy, 0, static_cast<std::size_t>(std::max(physical_size, record_size_)));
  for (uint16_t pos = 1; pos <= table_manager_->FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = *table_manager_->GetFieldDefinitionByPos(pos);
    if (field.DataType == kDataTypeBlob || field.Hidden) continue;
    std::memcpy(copy + field.Offset, record_buffer + field.Offset, static_cast<std::size_t>(field.DataSize) + 1);
  }
  MD5BufferUnwiped(copy + kRecordHeaderSize, hashed, digest);
  return digest;
}

int32_t TZODAVECursor::PhysicalRecordSize() const { return table_manager_->RecordSize(); }
uint16_t TZODAVECursor::PhysicalFieldCount() const { return table_manager_->FieldCount(); }
uint16_t TZODAVECursor::BlobFieldCount() const { return table_manager_->BlobFieldCount(); }

}  // namespace orvelle::db
