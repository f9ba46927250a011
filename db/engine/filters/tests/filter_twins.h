// What the filter record-set tests share: seeded rows over every type a filter term compares (INTEGER, SMALLINT,
// WORD, LARGEINT, FLOAT, DATE, TIME, TIMESTAMP, BOOLEAN, DECIMAL with four places, VARCHAR(20)), written into twin
// tables that hold the same records in the same slots under the same RecordIDs, and random filter texts over them.
//
// The twins differ only in their indexes, so a filter must give the same records in each:
//   kScanTwin        no index but the primary one (RecordID): every term is judged by reading records
//   kAscendingTwin   one ascending index led by each field: INTEGER only through a compound (INTEGER, SMALLINT),
//                    LARGEINT unique, the text twice (as written and case-insensitive)
//   kDescendingTwin  the same indexes descending
// Every twin's primary index is the RecordID, so GetNextRecord on it walks the same order in all of them.
//
// Values: a row holds each field as a TwinValue (null, or the engine's value: integers, day numbers, milliseconds,
// 1/10,000 units of the decimal, the text). FilterText writes a value as the filter language reads it back.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/currency.h"

namespace orvelle::db::filter_testing {

using engine_testing::Field;
using engine_testing::Index;

inline constexpr uint32_t kGerman = 0x0407;
inline constexpr uint16_t kRecordIDField = 65535;
inline constexpr int32_t kTextLength = 20;  // VARCHAR(20): bytes.

// The fields, numbered from 1 in this order.
enum TwinField : uint16_t { kInt = 1, kSmall, kWord, kLarge, kFloat, kDate, kTime, kStamp, kBool, kDecimal, kText };
inline constexpr int kTwinFieldCount = 11;

struct TwinFieldSpec {
  TwinField field;
  const char* name;
  uint8_t type;
  uint16_t length;   // Strings: bytes.
  uint8_t decimals;  // DECIMAL: places.
};
inline constexpr std::array<TwinFieldSpec, kTwinFieldCount> kTwinFields{{
    {kInt, "I", kDataTypeInteger, 0, 0},
    {kSmall, "S", kDataTypeSmallInt, 0, 0},
    {kWord, "W", kDataTypeWord, 0, 0},
    {kLarge, "L", kDataTypeLargeInt, 0, 0},
    {kFloat, "F", kDataTypeFloat, 0, 0},
    {kDate, "D", kDataTypeDate, 0, 0},
    {kTime, "T", kDataTypeTime, 0, 0},
    {kStamp, "TS", kDataTypeTimeStamp, 0, 0},
    {kBool, "B", kDataTypeBoolean, 0, 0},
    {kDecimal, "M", kDataTypeBcd, 0, 4},
    {kText, "V", kDataTypeString, kTextLength, 0},
}};
inline const TwinFieldSpec& SpecOf(TwinField field) { return kTwinFields[static_cast<size_t>(field - 1)]; }

// One field's value: null, or an integer form (integers, day number, milliseconds of the day or of a time stamp,
// boolean 0/1, decimal units of 1/10,000), a float, or a text.
struct TwinValue {
  bool null = true;
  int64_t number = 0;
  double real = 0;
  std::string text;

  static TwinValue Null() { return {}; }
  static TwinValue Number(int64_t value) { return {false, value, 0, {}}; }
  static TwinValue Real(double value) { return {false, 0, value, {}}; }
  static TwinValue Text(std::string value) { return {false, 0, 0, std::move(value)}; }
};
using TwinRow = std::array<TwinValue, kTwinFieldCount>;
inline const TwinValue& ValueOf(const TwinRow& row, TwinField field) { return row[static_cast<size_t>(field - 1)]; }

inline constexpr int64_t kMsPerDay = 86'400'000;
inline constexpr int64_t kFirstDay = 1;          // 0001-01-01.
inline constexpr int64_t kLastDay = 3'652'059;   // 9999-12-31.
inline constexpr int64_t kDecimalLimit = 9'999'999'999'999;  // Units: 999,999,999.9999.

// ----- Writing values as the filter language reads them -----

// The civil date of an engine day number (0001-01-01 = 1), as yyyy-mm-dd.
inline std::string DateText(int64_t day_number) {
  // Days since 1970-01-01 (day number 719,163), then the civil calendar from days.
  int64_t z = day_number - 719'163 + 719'468;
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return text;
}

// hh:mm:ss.n with n the millisecond count (a point followed by 5 is 5 milliseconds).
inline std::string TimeText(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld.%lld", static_cast<long long>(ms / 3'600'000),
                static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return text;
}

inline std::string FloatText(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  std::string written(text, result.ptr);
  if (written.find_first_of(".e") == std::string::npos) written += ".0";
  return written;
}

inline std::string DecimalText(int64_t units) {
  const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  char text[48];
  std::snprintf(text, sizeof(text), "%s%llu.%04llu", units < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / 10'000),
                static_cast<unsigned long long>(magnitude % 10'000));
  return text;
}

inline std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// The constant as filter text; NULL for a null value.
inline std::string FilterText(TwinField field, const TwinValue& value) {
  if (value.null) return "NULL";
  switch (SpecOf(field).type) {
    case kDataTypeFloat:
      return FloatText(value.real);
    case kDataTypeDate:
      return Quoted(DateText(value.number));
    case kDataTypeTime:
      return Quoted(TimeText(value.number));
    case kDataTypeTimeStamp:
      return Quoted(DateText(value.number / kMsPerDay) + " " + TimeText(value.number % kMsPerDay));
    case kDataTypeBoolean:
      return value.number != 0 ? "TRUE" : "FALSE";
    case kDataTypeBcd:
      return DecimalText(value.number);
    case kDataTypeString:
      return Quoted(value.text);
    default:
      return std::to_string(value.number);
  }
}

// A row as "(I=5, S=NULL, ...)".
inline std::string RowText(const TwinRow& row) {
  std::string text = "(";
  for (const TwinFieldSpec& spec : kTwinFields) {
    text += std::string(spec.field == kInt ? "" : ", ") + spec.name + "=" + FilterText(spec.field, ValueOf(row, spec.field));
  }
  return text + ")";
}

// ----- The rows -----

// Text pieces: ASCII in both cases, umlauts, CJK and emoji. Locale 0x0407 leaves out the sharp s, which the
// case-insensitive index keeps apart from "ss" (the key format decides).
inline std::vector<std::string> TextPieces(uint32_t locale) {
  std::vector<std::string> pieces{"a",  "b",  "c",  "A",  "B",  "C",   "x",    "Z",        "0", "7", "-",
                                  "\xC3\xA4" /* a umlaut */,   "\xC3\x84" /* A umlaut */,
                                  "\xC3\xB6" /* o umlaut */,   "\xC3\x9C" /* U umlaut */,
                                  "\xE4\xB8\xAD" /* CJK */,    "\xE6\x96\x87" /* CJK */,
                                  "\xF0\x9F\x98\x80" /* emoji */, "\xF0\x9F\x8E\x89" /* emoji */};
  if (locale == 0) pieces.push_back("\xC3\x9F");  // Sharp s.
  return pieces;
}

class RowGenerator {
 public:
  RowGenerator(uint32_t seed, uint32_t locale) : random_(seed), pieces_(TextPieces(locale)) {
    for (int i = 0; i < 400; ++i) text_pool_.push_back(RandomText());
  }

  // count rows; LARGEINT is unique. With nulls one row's LARGEINT and every other field in about one row of twelve
  // are null; without, no field is (texts are never empty: an empty text is stored as null).
  std::vector<TwinRow> Rows(int32_t count, bool nulls = true) {
    std::vector<TwinRow> rows(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
      TwinRow& row = rows[static_cast<size_t>(n)];
      for (const TwinFieldSpec& spec : kTwinFields) {
        if (spec.field == kLarge) continue;
        if (nulls && Chance(12)) continue;
        row[static_cast<size_t>(spec.field - 1)] = Value(spec.field);
      }
      row[kLarge - 1] = UniqueLarge(!nulls && n == 3 ? count : n);
    }
    return rows;
  }

  // A random value of the field (never null), from the same distribution as the rows.
  TwinValue Value(TwinField field) {
    switch (field) {
      case kInt:
        return TwinValue::Number(Pick<int64_t>({Range(-500, 500), Range(-500, 500), Range(-500, 500),
                                                Range(INT32_MIN, INT32_MAX), INT32_MIN, INT32_MAX}));
      case kSmall:
        return TwinValue::Number(Pick<int64_t>({Range(-300, 300), Range(-300, 300), INT16_MIN, INT16_MAX}));
      case kWord:
        return TwinValue::Number(Pick<int64_t>({Range(0, 600), Range(0, 600), 0, 65535}));
      case kLarge:
        return UniqueLarge(Range(4, 100'000));
      case kFloat:
        return TwinValue::Real(Pick<double>({static_cast<double>(Range(-400, 400)) / 4,
                                             static_cast<double>(Range(-400, 400)) / 4, -0.0, 0.0,
                                             std::ldexp(static_cast<double>(Range(-1'000'000, 1'000'000)),
                                                        static_cast<int>(Range(-1000, 1000))),
                                             std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                             std::numeric_limits<double>::denorm_min()}));
      case kDate:
        return TwinValue::Number(Pick<int64_t>({Range(738'000, 738'400), Range(738'000, 738'400),
                                                Range(kFirstDay, kLastDay), kFirstDay, kLastDay}));
      case kTime:
        return TwinValue::Number(Pick<int64_t>({Range(0, 1440) * 60'000, Range(0, kMsPerDay - 1), 0,
                                                kMsPerDay - 1}));
      case kStamp:
        return TwinValue::Number(Pick<int64_t>({Range(738'000, 738'030) * kMsPerDay + Range(0, 24) * 3'600'000,
                                                Range(738'000, 738'030) * kMsPerDay + Range(0, kMsPerDay - 1),
                                                kFirstDay * kMsPerDay, kLastDay * kMsPerDay + kMsPerDay - 1}));
      case kBool:
        return TwinValue::Number(Range(0, 1));
      case kDecimal:
        return TwinValue::Number(Pick<int64_t>({Range(-2000, 2000) * 625, Range(-50'000, 50'000),
                                                Range(-kDecimalLimit, kDecimalLimit), kDecimalLimit,
                                                -kDecimalLimit}));
      case kText:
        return TwinValue::Text(Chance(8) ? RandomText() : text_pool_[static_cast<size_t>(Range(0, 399))]);
    }
    return {};
  }

  int64_t Range(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random_); }
  bool Chance(int one_in) { return Range(1, one_in) == 1; }
  template <typename T>
  T Pick(std::initializer_list<T> choices) {
    return *(choices.begin() + Range(0, static_cast<int64_t>(choices.size()) - 1));
  }
  std::mt19937_64& Random() { return random_; }

 private:
  // Distinct for distinct n (an odd multiplier modulo 2^40, centred), the extremes for n 1 and 2, null for 3.
  static TwinValue UniqueLarge(int64_t n) {
    if (n == 1) return TwinValue::Number(INT64_MAX);
    if (n == 2) return TwinValue::Number(-INT64_MAX);
    if (n == 3) return TwinValue::Null();
    const uint64_t mixed = (static_cast<uint64_t>(n) * 0x9E3779B97ull) & ((uint64_t{1} << 40) - 1);
    return TwinValue::Number(static_cast<int64_t>(mixed) - (int64_t{1} << 39));
  }

  // 1 .. 6 pieces, at most 20 bytes.
  std::string RandomText() {
    std::string text;
    const int64_t count = Range(1, 6);
    for (int64_t i = 0; i < count; ++i) {
      const std::string& piece = pieces_[static_cast<size_t>(Range(0, static_cast<int64_t>(pieces_.size()) - 1))];
      if (text.size() + piece.size() > static_cast<size_t>(kTextLength)) break;
      text += piece;
    }
    if (text.empty() || text.back() == '-') text += "a";
    return text;
  }

  std::mt19937_64 random_;
  std::vector<std::string> pieces_;    // What texts are made of.
  std::vector<std::string> text_pool_; // Texts the rows repeat, so that equal values and shared prefixes abound.
};

// ----- The twin tables -----

enum TwinKind : uint8_t { kScanTwin, kAscendingTwin, kDescendingTwin };
inline constexpr std::array<TwinKind, 3> kTwinKinds{kScanTwin, kAscendingTwin, kDescendingTwin};
inline const char* TwinName(TwinKind kind) {
  return kind == kScanTwin ? "without indexes" : (kind == kAscendingTwin ? "ascending" : "descending");
}

// The secondary indexes of a twin, in positions 1 ...
inline std::vector<TZODAVEIndexDefinition> TwinIndexes(TwinKind kind) {
  std::vector<TZODAVEIndexDefinition> indexes;
  if (kind == kScanTwin) return indexes;
  indexes.push_back(Index("ByIntSmall", {kInt, kSmall}));
  for (const TwinFieldSpec& spec : kTwinFields) {
    if (spec.field == kInt) continue;
    indexes.push_back(Index(std::string("By") + spec.name, {spec.field}, /*unique=*/spec.field == kLarge));
  }
  indexes.push_back(Index("ByTextNoCase", {kText}));
  indexes.back().KeyCaseInsensitive = true;
  if (kind == kDescendingTwin) {
    for (TZODAVEIndexDefinition& index : indexes) {
      index.KeyDescending = true;
      for (size_t k = 0; k < index.KeyFields.size() && index.KeyFields[k] != 0; ++k) index.KeyDescendingFields[k] = true;
    }
  }
  return indexes;
}

// Creates the table and opens an exclusive cursor on it.
inline TZODAVECursor& CreateTwin(engine_testing::CursorRig& rig, std::string_view table, TwinKind kind,
                                 uint32_t locale) {
  TZODAVECursor& cursor = rig.Cursor(table);
  cursor.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields;
  for (const TwinFieldSpec& spec : kTwinFields) {
    fields.push_back(Field(spec.field, spec.name, spec.type, spec.length));
    fields.back().Decimals = spec.decimals;
  }
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("", {kRecordIDField}, /*unique=*/true);
  const std::vector<TZODAVEIndexDefinition> secondary = TwinIndexes(kind);
  std::copy(secondary.begin(), secondary.end(), indexes.begin() + 1);
  cursor.CreateTable(static_cast<int32_t>(locale), 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields,
                     static_cast<uint8_t>(secondary.size()), indexes, /*leave_open=*/false);
  cursor.OpenCursor();
  return cursor;
}

// The record buffer of a row.
inline std::vector<uint8_t> RecordOf(TZODAVECursor& cursor, const TwinRow& row) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  for (const TwinFieldSpec& spec : kTwinFields) {
    const TwinValue& value = ValueOf(row, spec.field);
    if (value.null) continue;
    std::array<uint8_t, 64> bytes{};
    switch (spec.type) {
      case kDataTypeInteger:
      case kDataTypeDate:
      case kDataTypeTime:
        PutLittleEndian<int32_t>(bytes.data(), static_cast<int32_t>(value.number));
        break;
      case kDataTypeSmallInt:
      case kDataTypeBoolean:
        PutLittleEndian<int16_t>(bytes.data(), static_cast<int16_t>(value.number));
        break;
      case kDataTypeWord:
        PutLittleEndian<uint16_t>(bytes.data(), static_cast<uint16_t>(value.number));
        break;
      case kDataTypeLargeInt:
        PutLittleEndian<int64_t>(bytes.data(), value.number);
        break;
      case kDataTypeFloat:
        std::memcpy(bytes.data(), &value.real, sizeof(double));
        break;
      case kDataTypeTimeStamp: {
        const double ms = static_cast<double>(value.number);
        std::memcpy(bytes.data(), &ms, sizeof(double));
        break;
      }
      case kDataTypeBcd:
        CurrencyToBcdBytes(rtl::Currency::FromUnits(value.number), bytes.data(), spec.decimals);
        break;
      case kDataTypeString:
        std::memcpy(bytes.data(), value.text.data(), value.text.size());
        break;
    }
    cursor.PutField(spec.field, record.data(), bytes.data());
  }
  return record;
}

// One table per twin kind holding the same rows: written in the same order (equal slots and RecordIDs), then every
// delete_every-th record deleted in each, so that deleted slots lie between the records.
struct Twins {
  std::array<TZODAVECursor*, 3> cursors{};
  std::vector<TwinRow> rows;               // By RecordID - 1.
  std::vector<bool> deleted;               // By RecordID - 1.

  TZODAVECursor& Of(TwinKind kind) const { return *cursors[kind]; }

  // REQUIRES: no table of the rig is open yet (the caches are sized for the twins here).
  void Make(engine_testing::CursorRig& rig, std::string_view prefix, uint32_t locale, std::vector<TwinRow> data,
            int32_t delete_every) {
    // Caches that hold a whole twin: the test is about answers, not about reading pages again.
    TZODAVEEngineSettings& settings = rig.engine.Settings();
    settings.MaxDataBufferSize = settings.MaxIndexBufferSize = 64u << 20;
    settings.MaxDataBufferCount = settings.MaxIndexBufferCount = 1u << 16;
    rows = std::move(data);
    deleted.assign(rows.size(), false);
    for (const TwinKind kind : kTwinKinds) {
      TZODAVECursor& cursor = CreateTwin(rig, std::string(prefix) + std::to_string(kind), kind, locale);
      cursors[kind] = &cursor;
      engine_testing::RecordWriter writer(cursor);
      std::vector<int32_t> numbers;
      numbers.reserve(rows.size());
      for (const TwinRow& row : rows) numbers.push_back(writer.Write(RecordOf(cursor, row)));
      for (size_t n = static_cast<size_t>(delete_every) - 1; n < numbers.size();
           n += static_cast<size_t>(delete_every)) {
        writer.Delete(numbers[n]);
        deleted[n] = true;
      }
      cursor.ForceRefresh();
    }
  }
};

// The RecordIDs GetNextRecord walks from the start on the cursor's active order.
inline std::vector<int32_t> WalkRecordIDs(TZODAVECursor& cursor) {
  std::vector<int32_t> rids;
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer.data()) == 0) rids.push_back(TZODAVECursor::GetRecordID(buffer.data()));
  return rids;
}

}  // namespace orvelle::db::filter_testing
