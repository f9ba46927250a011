// What the upgrade tests share: old tables written by the independent generator (db/engine/tests/tools/
// old_tables.py, plain or scrambled with the old format's seeds) with the model of what the upgrade must make of
// them, a run of UpgradeTable with its log (dates masked) and phases, and the upgraded table rendered through the
// cursor in the model's line format.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/old_table_keys.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/cursor/tests/repair_checks.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/data_header.h"
#include "db/engine/tables/index_file.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "platform/rtl/exceptions.h"
#include "platform/testing/python_oracle.h"

namespace orvelle::db::engine_testing {

// One old table to write: its format version, the generator's case, whether it is scrambled, and a damage.
struct OldTable {
  int version = 0;
  std::string kind = "full";
  bool encrypted = false;
  std::string damage{};
  bool with_index = true;  // false: the old table has no index file.
};

// The model's or the rendering's sections by name ("header", "header_view", "fields", "indexes", "slots", "log",
// "stop_words").
using Sections = std::map<std::string, std::vector<std::string>>;

inline std::string SeedText(TOldScrambleSeed seed) {
  return std::to_string(seed.up) + "," + std::to_string(seed.down);
}

// Writes `table` (.dat, .idx, .blb and the model .json) into the rig's folder and reads the model back into
// `model`.
inline void WriteOldTable(CursorRig& rig, std::string_view table, const OldTable& old, Sections& model) {
  std::vector<std::string> args{"--dir",     rig.dir.path(),           "--table", std::string(table),
                                "--version", std::to_string(old.version), "--case", old.kind,
                                "--print-model"};
  if (!old.damage.empty()) args.insert(args.end(), {"--damage", old.damage});
  if (old.encrypted) {
    args.insert(args.end(), {"--header-seed", SeedText(kOldHeaderSeed), "--data-seed", SeedText(kOldDataSeed)});
  }
  if (!old.with_index) args.push_back("--no-index");
  const test_support::PythonResult r = test_support::RunPython(
      {.script = test_support::PythonScriptFile(EngineToolsFolder() + "/old_tables.py"), .args = args});
  ASSERT_TRUE(test_support::PythonSucceeded(r));
  std::istringstream in(r.out);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  ASSERT_EQ(line, "ok");
  std::string current;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      current = line.substr(3);
      model[current];
    } else {
      model[current].push_back(line);
    }
  }
  for (const char* section : {"header", "header_view", "fields", "indexes", "slots", "log", "stop_words"}) {
    ASSERT_EQ(model.count(section), 1u) << section;
  }
}

// A finished UpgradeTable: the engine error it raised (0 none; 1 for rtl::EConvertError), the table named by the
// error, the log lines with dates masked and the phases with their percentages in the order sent.
struct UpgradeRun {
  uint16_t error = 0;
  std::string error_table{};
  std::vector<std::string> lines{};
  std::vector<std::pair<std::string, std::vector<uint16_t>>> phases{};
};
inline constexpr uint16_t kConvertErrorRaised = 1;

// Runs UpgradeTable on `table` through a new cursor, exclusive and read-write unless said otherwise.
inline UpgradeRun RunUpgrade(CursorRig& rig, std::string_view table, bool exclusive = true, bool read_only = false) {
  UpgradeRun run;
  TZODAVECursor& cursor = rig.Cursor(table);
  cursor.SetExclusive(exclusive);
  cursor.SetReadOnly(read_only);
  cursor.OnLog = [&run](std::string_view line) { run.lines.push_back(MaskLogDate(line)); };
  cursor.OnSteppedProgress = [&run](std::string_view step, uint16_t percent) {
    if (run.phases.empty() || run.phases.back().first != step) run.phases.emplace_back(std::string(step), std::vector<uint16_t>{});
    run.phases.back().second.push_back(percent);
  };
  try {
    cursor.UpgradeTable(/*send_progress=*/true, /*send_log=*/true);
  } catch (const EZODAVEEngineError& e) {
    run.error = e.ErrorCode();
    run.error_table = e.ErrorTableName();
  } catch (const rtl::EConvertError&) {
    run.error = kConvertErrorRaised;
  }
  cursor.Destroy();
  return run;
}

inline std::string Hex(const uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// A 34-byte BCD value as "<places> <decimal text>" with exactly that many places ("2 -12.50"): byte 0 the number
// of digits, byte 1 the sign (bit 7) and places (bits 0-5), then the digits two per byte, high nibble first.
inline std::string BcdText(const uint8_t* bcd) {
  const int precision = bcd[0];
  const int places = bcd[1] & 0x3F;
  std::string digits;
  for (int i = 0; i < precision && i < 64; ++i) {
    const uint8_t pair = bcd[2 + i / 2];
    digits += static_cast<char>('0' + ((i % 2 == 0) ? (pair >> 4) : (pair & 15)));
  }
  if (static_cast<int>(digits.size()) < places) digits.insert(0, static_cast<std::size_t>(places) - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(places));
  const std::size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  std::string text = whole;
  if (places > 0) text += "." + digits.substr(digits.size() - static_cast<std::size_t>(places));
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  if ((bcd[1] & 0x80) != 0 && !zero) text.insert(0, "-");
  return std::to_string(places) + " " + text;
}

// GetDataHeader of the closed table as the model's "header_view" lines, the password it gives last.
inline std::vector<std::string> RenderHeaderView(CursorRig& rig, std::string_view table) {
  TZODAVECursor& closed = rig.Cursor(table);
  TZODAVEDataHeader h;
  std::string password;
  closed.GetDataHeader(h, password);
  closed.Destroy();
  return {
      "version " + std::to_string(h.Prefix.VersionNum),
      "next free record " + std::to_string(h.NextFreeRecord),
      "next ending record " + std::to_string(h.NextEndingRecord),
      "last record id " + std::to_string(h.LastRecordID),
      "last autoinc id " + std::to_string(h.LastAutoIncID),
      "record count " + std::to_string(h.RecordCount),
      "record length " + std::to_string(h.RecordLength),
      "field count " + std::to_string(h.FieldCount),
      "blob field count " + std::to_string(h.BlobFieldCount),
      "blob block size " + std::to_string(h.BlobBlockSize),
      "last blob signature " + std::to_string(h.LastBlobSignature),
      "index page size " + std::to_string(h.IndexPageSize),
      "description " + h.Description,
      "encrypted " + std::to_string(h.Encrypted ? 1 : 0),
      "locale " + std::to_string(h.LocaleID),
      "user version " + std::to_string(h.UserMajorVersion) + "." + std::to_string(h.UserMinorVersion),
      "password '" + password + "'",
  };
}

inline std::string FieldLine(const TZODAVEFieldDefinition& f) {
  std::ostringstream line;
  line << "field " << f.FieldNum << " " << f.FieldName << " type " << int{f.DataType} << "/" << int{f.SubType}
       << " length " << f.Length << " decimals " << int{f.Decimals} << " size " << f.DataSize << " offset "
       << f.Offset << " required " << (f.Required ? 1 : 0) << " case " << int{f.CharCase} << " min '" << f.Minimum
       << "' max '" << f.Maximum << "' default '" << f.Default << "' description '" << f.Description << "'";
  return line.str();
}

inline std::string IndexLine(int position, const TZODAVEIndexDefinition& d) {
  std::string fields;
  for (const uint16_t number : d.KeyFields) {
    if (number == 0) break;
    fields += (fields.empty() ? "" : ",") + std::to_string(number);
  }
  int descending_fields = 0;
  int ascending_fields = 0;
  for (const bool descending : d.KeyDescendingFields) (descending ? descending_fields : ascending_fields)++;
  const std::string desc_fields = ascending_fields == 0 ? "1" : descending_fields == 0 ? "0" : "mixed";
  std::ostringstream line;
  line << "index " << position << " '" << d.IndexName << "' size " << d.KeySize << " desc " << (d.KeyDescending ? 1 : 0)
       << " ci " << (d.KeyCaseInsensitive ? 1 : 0) << " unique " << (d.KeyUnique ? 1 : 0) << " compression "
       << int{d.KeyCompressionType} << " count " << int{d.KeyFieldCount} << " fields " << (fields.empty() ? "-" : fields)
       << " descfields " << desc_fields << " nostats " << (d.NoKeyStatistics ? 1 : 0);
  return line.str();
}

// The upgraded table as the model describes it, read through cursors: the data header of the closed table; the
// field and index definitions, every slot (ReadRecord: status, link, RecordID, hash, each value) and, for the
// live records reached in index order, their BLOB values; the stop words when `with_stop_words`.
inline Sections RenderTable(CursorRig& rig, std::string_view table, bool with_stop_words) {
  Sections out;
  TZODAVEDataHeader h;
  {
    TZODAVECursor& closed = rig.Cursor(table);
    std::string password;
    closed.GetDataHeader(h, password);
    closed.Destroy();
  }
  out["header"] = {
      "version " + std::to_string(h.Prefix.VersionNum),
      "record length " + std::to_string(h.RecordLength),
      "field count " + std::to_string(h.FieldCount),
      "blob field count " + std::to_string(h.BlobFieldCount),
      "blob block size " + std::to_string(h.BlobBlockSize),
      "last record id " + std::to_string(h.LastRecordID),
      "last autoinc id " + std::to_string(h.LastAutoIncID),
      "last blob signature " + std::to_string(h.LastBlobSignature),
      "record count " + std::to_string(h.RecordCount),
      "index page size " + std::to_string(h.IndexPageSize),
      "description " + h.Description,
      "encrypted " + std::to_string(h.Encrypted ? 1 : 0),
      "locale " + std::to_string(h.LocaleID),
      "user version " + std::to_string(h.UserMajorVersion) + "." + std::to_string(h.UserMinorVersion),
  };
  TZODAVECursor& cursor = rig.Cursor(table);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) out["fields"].push_back(FieldLine(cursor.GetFieldDefinition(i)));
  TZODAVEIndexHeader index_header;
  cursor.GetIndexHeader(index_header);
  for (int pos = 0; pos <= index_header.IndexCount; ++pos) {
    out["indexes"].push_back(IndexLine(pos, cursor.GetIndexDefinition(static_cast<uint8_t>(pos))));
  }
  out["indexes"].push_back(IndexLine(kTextIndexPos, cursor.GetIndexDefinition(kTextIndexPos)));

  // BLOB values of the live records, by RecordID (the generator gives slot n the RecordID n).
  std::map<int32_t, std::map<uint16_t, std::string>> blobs;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    const int32_t id = GetLittleEndian<int32_t>(record.data() + 5);
    for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
      if (cursor.GetFieldDefinition(i).DataType != kDataTypeBlob) continue;
      blobs[id][i] = NullIndicatorOf(cursor, record, i) == 0 ? "null" : "blob " + [&] {
        const std::string bytes = BlobBytes(cursor, record, i);
        return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      }();
    }
  }
  for (int32_t n = 1; n < h.NextEndingRecord; ++n) {
    std::fill(record.begin(), record.end(), 0);
    const std::string slot = "slot " + std::to_string(n) + " ";
    if (!cursor.ReadRecord(n, false, false, kReadDirectionNone, record.data())) {
      out["slots"].push_back(slot + "unreadable");
      continue;
    }
    const uint8_t status = record[0];
    out["slots"].push_back(slot + "status " + std::to_string(status) + " link " +
                           std::to_string(GetLittleEndian<int32_t>(record.data() + 1)) + " id " +
                           std::to_string(GetLittleEndian<int32_t>(record.data() + 5)) + " hash " +
                           Hex(record.data() + 9, 16));
    const int32_t id = GetLittleEndian<int32_t>(record.data() + 5);
    for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
      const TZODAVEFieldDefinition& f = cursor.GetFieldDefinition(i);
      const uint8_t* at = record.data() + f.Offset;
      const std::string name = slot + f.FieldName + " ";
      if (f.DataType == kDataTypeBlob) {
        const int32_t reference = GetLittleEndian<int32_t>(at + 1);
        out["slots"].push_back(name + "sig " + std::to_string(GetLittleEndian<int32_t>(at + 5)) + " ref " +
                               (reference == 0 ? "0" : reference > 0 ? "+" : "-"));
        if (status == 0) {
          const auto value = blobs[id].find(i);
          out["slots"].push_back(name + (value == blobs[id].end() ? std::string("not reached") : value->second));
        }
      } else if (at[0] == 0) {
        out["slots"].push_back(name + "null");
      } else if (f.DataType == kDataTypeBcd) {
        out["slots"].push_back(name + "bcd " + BcdText(at + 1));
      } else {
        out["slots"].push_back(name + Hex(at + 1, static_cast<std::size_t>(f.DataSize)));
      }
    }
  }
  if (with_stop_words) {
    cursor.GetTextIndexParams();
    std::vector<std::string> words;
    const auto& list = cursor.TextStopWords();
    for (int i = 0; i < list.Count(); ++i) words.push_back(list[i]);
    std::sort(words.begin(), words.end());
    out["stop_words"] = words;
  }
  cursor.Destroy();
  return out;
}

// Every line of `actual` equals the line of `expected` at its position; the first few differences are named.
inline void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                        std::string_view what) {
  SCOPED_TRACE(std::string(what));
  int reported = 0;
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()) && reported < 12; ++i) {
    const std::string a = i < actual.size() ? actual[i] : "<missing>";
    const std::string e = i < expected.size() ? expected[i] : "<missing>";
    if (a != e) {
      ADD_FAILURE() << what << " line " << i << "\n  actual:   " << a << "\n  expected: " << e;
      ++reported;
    }
  }
  EXPECT_EQ(actual.size(), expected.size()) << what;
}

}  // namespace orvelle::db::engine_testing
