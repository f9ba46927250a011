// The documents table of the full-text tests, written through the cursor's record writes so that the full-text
// index is kept by the cursor itself:
//
//   field  name   type           index
//   1      ID     INTEGER        ByID (primary, unique)
//   2      Title  VARCHAR(80)    full-text
//   3      Body   VARCHAR(400)   full-text
//   4      Notes  memo (BLOB)    full-text
//
// The table's default stop words and characters. TextKeys() reads the full-text index back from the files with the
// independent index walker (idxwalk.py) after a flush.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::engine_testing {

enum : uint16_t { kDocID = 1, kDocTitle, kDocBody, kDocNotes };
inline constexpr uint16_t kDocTitleLength = 80;
inline constexpr uint16_t kDocBodyLength = 400;

struct TextDoc {
  int32_t id = 0;
  std::optional<std::string> title{};  // Empty optional: NULL.
  std::optional<std::string> body{};
  std::optional<std::string> notes{};  // Written through a BLOB handle; empty optional: the memo is not opened.
};

// One entry of the full-text index as the walker read it.
struct TextKey {
  std::string hex;        // The 68 key bytes.
  int32_t record_number;  // The entry's record number.

  // The key's parts: field number, word (up to its first zero byte), RecordID.
  uint16_t Field() const { return static_cast<uint16_t>(Byte(1) << 8 | Byte(2)); }
  std::string Word() const {
    std::string word;
    for (int i = 3; i < 64 && Byte(i) != 0; ++i) word.push_back(static_cast<char>(Byte(i)));
    return word;
  }
  int32_t RecordID() const {
    uint32_t value = 0;
    for (int i = 64; i < 68; ++i) value = value << 8 | Byte(i);
    return static_cast<int32_t>(value ^ 0x80000000u);
  }
  // "field WORD #RecordID @record", the form the tests compare.
  std::string Text() const {
    return std::to_string(Field()) + " " + Word() + " #" + std::to_string(RecordID()) + " @" +
           std::to_string(record_number);
  }
  uint8_t Byte(int i) const { return static_cast<uint8_t>(std::stoi(hex.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16)); }
};

// The full-text index entries of every snapshot, in index order (one walker run for all of them).
inline std::vector<std::vector<TextKey>> WalkTextKeys(const TableSnapshots& snapshots) {
  const std::vector<std::string> lines = snapshots.Walk(
      "for run, r, broken in idxwalk.walk_each(sys.argv[4:], 2):\n"
      "    print('snapshot', broken or 'sound')\n"
      "    for key, number in (r['indexes'].get('31', []) if r else []):\n"
      "        print(key, number)\n");
  std::vector<std::vector<TextKey>> keys;
  for (const std::string& line : lines) {
    if (line.starts_with("snapshot ")) {
      EXPECT_EQ(line, "snapshot sound");
      keys.emplace_back();
      continue;
    }
    const size_t blank = line.find(' ');
    if (keys.empty() || blank == std::string::npos) {
      ADD_FAILURE() << "walker printed " << line;
      continue;
    }
    keys.back().push_back({line.substr(0, blank), std::stoi(line.substr(blank + 1))});
  }
  EXPECT_EQ(keys.size(), snapshots.Count());
  keys.resize(snapshots.Count());
  return keys;
}

// Entries as texts ("field WORD #RecordID @record"), sorted.
inline std::vector<std::string> KeyTexts(const std::vector<TextKey>& keys) {
  std::vector<std::string> texts;
  for (const TextKey& key : keys) texts.push_back(key.Text());
  std::sort(texts.begin(), texts.end());
  return texts;
}

class TextTable {
 public:
  // Creates the table (locale_id its locale) and opens an exclusive cursor on it.
  explicit TextTable(CursorRig& rig, std::string name = "docs", int32_t locale_id = 0) : rig_(rig), name_(name) {
    TZODAVECursor& creator = rig.Cursor(name);
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(kDocID, "ID", kDataTypeInteger),
                                               Field(kDocTitle, "Title", kDataTypeString, kDocTitleLength),
                                               Field(kDocBody, "Body", kDataTypeString, kDocBodyLength),
                                               Field(kDocNotes, "Notes", kDataTypeBlob, 0, kSubTypeMemo)};
    TZODAVEIndexDefinitions indexes{};
    indexes[kPrimaryIndexPos] = Index("ByID", {kDocID}, /*unique=*/true);
    indexes[kTextIndexPos] = Index("", {kDocTitle, kDocBody, kDocNotes});
    creator.CreateTable(locale_id, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                        false);
    creator.Destroy();
    cursor_ = &rig.Cursor(name);
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
    buffer_.assign(static_cast<size_t>(cursor_->RecordSize()), 0);
  }

  TZODAVECursor& cursor() { return *cursor_; }

  // Appends the document through AppendRecord; returns its record number.
  int32_t Append(const TextDoc& doc) {
    cursor_->ClearRecord(buffer_.data());
    Put(doc);
    cursor_->AppendRecord(buffer_.data());
    FreeNotes(doc);
    return TZODAVECursor::GetRecordNo(buffer_.data());
  }
  // Replaces the texts of the document with doc.id through ModifyRecord; record_id (with SuppressRecordIDs set by
  // the caller) writes another RecordID.
  void Modify(const TextDoc& doc, std::optional<int32_t> record_id = std::nullopt) {
    Position(doc.id);
    ASSERT_EQ(cursor_->GetCurrentRecord(buffer_.data(), /*lock_it=*/true), 0);
    Put(doc);
    if (record_id) TZODAVECursor::PutRecordID(buffer_.data(), *record_id);
    cursor_->ModifyRecord(buffer_.data());
    FreeNotes(doc);
  }
  void Delete(int32_t id) {
    Position(id);
    ASSERT_EQ(cursor_->GetCurrentRecord(buffer_.data(), /*lock_it=*/false), 0);
    cursor_->DeleteRecord(buffer_.data());
  }
  // The stored record of the document.
  std::vector<uint8_t> Record(int32_t id) {
    Position(id);
    std::vector<uint8_t> record(buffer_.size(), 0);
    EXPECT_EQ(cursor_->GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
    return record;
  }
  // A record buffer holding doc (header zero).
  std::vector<uint8_t> Image(const TextDoc& doc) {
    cursor_->ClearRecord(buffer_.data());
    Put(doc);
    return buffer_;
  }

  // A copy of the table's files after a flush, for a later WalkTextKeys.
  void Snapshot(TableSnapshots& snapshots) {
    cursor_->FlushBuffers(/*force_flush=*/true, /*adjust_buffers=*/false, true, true, true);
    snapshots.Take(rig_.Path(name_ + ".dat"), rig_.Path(name_ + ".idx"));
  }
  // Every entry of the full-text index in index order, read from the files after a flush (one walker run).
  std::vector<TextKey> TextKeys() {
    TableSnapshots snapshots;
    Snapshot(snapshots);
    return WalkTextKeys(snapshots).at(0);
  }
  std::vector<std::string> TextKeyTexts() { return KeyTexts(TextKeys()); }
 private:
  void Put(const TextDoc& doc) {
    std::vector<uint8_t> value(kDocBodyLength + 1, 0);
    PutLittleEndian<int32_t>(value.data(), doc.id);
    cursor_->PutField(kDocID, buffer_.data(), value.data());
    for (const auto& [field, text] : {std::pair{kDocTitle, &doc.title}, std::pair{kDocBody, &doc.body}}) {
      if (!text->has_value()) {
        cursor_->PutField(field, buffer_.data(), nullptr);
        continue;
      }
      std::fill(value.begin(), value.end(), uint8_t{0});
      std::memcpy(value.data(), (*text)->data(), std::min((*text)->size(), value.size() - 1));
      cursor_->PutField(field, buffer_.data(), value.data());
    }
    if (doc.notes) {
      cursor_->OpenBlob(kDocNotes, buffer_.data(), kBlobOpenReadWrite, false, false);
      cursor_->TruncateBlob(kDocNotes, buffer_.data(), 0, false);
      cursor_->PutBlob(kDocNotes, buffer_.data(), 0, reinterpret_cast<const uint8_t*>(doc.notes->data()),
                       static_cast<int32_t>(doc.notes->size()), false);
    }
  }
  void FreeNotes(const TextDoc& doc) {
    if (doc.notes) cursor_->FreeBlob(kDocNotes, buffer_.data(), false, false);
  }
  void Position(int32_t id) {
    std::vector<uint8_t> record(buffer_.size(), 0);
    uint8_t value[4];
    PutLittleEndian<int32_t>(value, id);
    cursor_->PutField(kDocID, record.data(), value);
    TZODAVEKeyBuffer key{};
    cursor_->GetKeyValues(record.data(), key.data());
    ASSERT_TRUE(cursor_->SetToBookmark(key.data(), /*near_set=*/false, /*suppress_change_detection=*/false)) << id;
  }

  CursorRig& rig_;
  std::string name_;
  TZODAVECursor* cursor_ = nullptr;
  std::vector<uint8_t> buffer_;
};

}  // namespace orvelle::db::engine_testing
