// The small table of the stream and cached-update tests, its rows as a model, and a builder of hand-made streams:
//
//   field  name   type                 index
//   1      ID     INTEGER              ByID (primary, unique)
//   2      Name   VARCHAR(20), 21 B    ByName (1, not unique)
//   3      Price  FLOAT                none
//   4      Note   BLOB memo            none
//
// Rows are written and read through the cursor as a dataset does (PutField, the memo opened read-write).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/crypto/md5.h"

namespace orvelle::db::engine_testing {

enum : uint16_t { kItemID = 1, kItemName = 2, kItemPrice = 3, kItemNote = 4 };

struct Item {
  int32_t id = 0;
  std::optional<std::string> name;
  std::optional<double> price;
  std::optional<std::string> note;
  bool operator==(const Item&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Item& item) {
  out << "{" << item.id << ", " << (item.name ? "'" + *item.name + "'" : "NULL") << ", ";
  if (item.price) {
    out << *item.price;
  } else {
    out << "NULL";
  }
  return out << ", " << (item.note ? std::to_string(item.note->size()) + " bytes" : "NULL") << "}";
}

// Creates table `name` on the cursor's database (closed afterwards); name_length: the Name field's length.
inline void CreateItemTable(CursorRig& rig, std::string_view name, uint16_t name_length = 20) {
  TZODAVECursor& creator = rig.Cursor(name);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{
      Field(kItemID, "ID", kDataTypeInteger), Field(kItemName, "Name", kDataTypeString, name_length),
      Field(kItemPrice, "Price", kDataTypeFloat), Field(kItemNote, "Note", kDataTypeBlob, 0, kSubTypeMemo)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", {kItemID}, /*unique=*/true);
  indexes[1] = Index("ByName", {kItemName});
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 1, indexes, false);
  creator.Destroy();
}

inline TZODAVECursor& OpenItemTable(CursorRig& rig, std::string_view name, bool exclusive = true) {
  TZODAVECursor& cursor = rig.Cursor(name);
  cursor.SetExclusive(exclusive);
  cursor.OpenCursor();
  return cursor;
}

// Puts the item's values into a record buffer (the memo opened read-write and left open for the write).
inline void PutItem(TZODAVECursor& cursor, std::vector<uint8_t>& record, const Item& item) {
  uint8_t bytes[8];
  PutLittleEndian<int32_t>(bytes, item.id);
  cursor.PutField(kItemID, record.data(), bytes);
  if (item.name) {
    std::vector<uint8_t> text(static_cast<std::size_t>(cursor.GetFieldDefinition(kItemName).DataSize), 0);
    std::memcpy(text.data(), item.name->data(), std::min(item.name->size(), text.size() - 1));
    cursor.PutField(kItemName, record.data(), text.data());
  } else {
    cursor.PutField(kItemName, record.data(), nullptr);
  }
  if (item.price) {
    PutLittleEndianDouble(bytes, *item.price);
    cursor.PutField(kItemPrice, record.data(), bytes);
  } else {
    cursor.PutField(kItemPrice, record.data(), nullptr);
  }
  if (item.note) SetBlobBytes(cursor, record, kItemNote, *item.note);
}

inline void AppendItem(TZODAVECursor& cursor, const Item& item) {
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  PutItem(cursor, record, item);
  cursor.AppendRecord(record.data());
  cursor.FreeAllBlobs(/*force_free=*/true, /*no_remote_call=*/true);
}

// The item a record buffer holds.
inline Item ReadItem(TZODAVECursor& cursor, std::vector<uint8_t>& record) {
  Item item;
  std::vector<uint8_t> value(64, 0);
  bool blank = true;
  cursor.GetField(kItemID, record.data(), blank, value.data());
  item.id = GetLittleEndian<int32_t>(value.data());
  std::fill(value.begin(), value.end(), uint8_t{0});
  cursor.GetField(kItemName, record.data(), blank, value.data());
  if (!blank) item.name = std::string(reinterpret_cast<const char*>(value.data()));
  cursor.GetField(kItemPrice, record.data(), blank, value.data());
  if (!blank) item.price = GetLittleEndianDouble(value.data());
  cursor.GetField(kItemNote, record.data(), blank, value.data());
  if (!blank) item.note = BlobBytes(cursor, record, kItemNote);
  return item;
}

// The items of the cursor's view, in its order.
inline std::vector<Item> ReadItems(TZODAVECursor& cursor) {
  std::vector<Item> items;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) items.push_back(ReadItem(cursor, record));
  return items;
}

// A stream written by hand, little-endian, part by part.
struct StreamBuilder {
  std::vector<uint8_t> bytes;

  StreamBuilder& Signature(std::string_view text = "VWRMDL_CPS") {
    TMD5Digest digest;
    MD5String(text, digest);
    const auto raw = MD5DigestBytes(digest);
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  template <typename T>
  StreamBuilder& Int(T value) {
    uint8_t raw[sizeof(T)];
    PutLittleEndian<T>(raw, value);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
    return *this;
  }
  StreamBuilder& Double(double value) {
    uint8_t raw[8];
    PutLittleEndianDouble(raw, value);
    bytes.insert(bytes.end(), raw, raw + 8);
    return *this;
  }
  // A text in size bytes, zero-padded.
  StreamBuilder& Text(std::string_view text, std::size_t size) {
    std::vector<uint8_t> raw(size, 0);
    std::memcpy(raw.data(), text.data(), std::min(text.size(), size));
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  StreamBuilder& Raw(std::string_view raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  // The header up to the field count.
  StreamBuilder& Header(int64_t version, uint16_t field_count) {
    return Signature().Int<int64_t>(version).Int<uint16_t>(field_count);
  }
  // One descriptor; wide: a 2-byte DataSize (version 4.02 and later).
  StreamBuilder& Descriptor(uint8_t type, uint16_t size, std::string_view name, bool wide = true) {
    Int<uint8_t>(type);
    if (wide) {
      Int<uint16_t>(size);
    } else {
      Int<uint8_t>(static_cast<uint8_t>(size));
    }
    Int<uint8_t>(0).Int<uint8_t>(static_cast<uint8_t>(name.size()));
    return Raw(name);
  }
};

}  // namespace orvelle::db::engine_testing
