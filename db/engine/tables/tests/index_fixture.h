// A table's data file (a few fields, index page size 1,024) and its index file on a temporary folder, for the
// tests of index pages, the index file and its header repair.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tables/data_file.h"
#include "db/engine/tables/index_file.h"
#include "db/engine/tables/index_page.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {

// An index definition over `fields` (field numbers), with KeySize as given.
inline TZODAVEIndexDefinition IndexOver(std::string name, std::vector<uint16_t> fields, uint16_t key_size,
                                        bool unique = false, uint8_t compression = icNone,
                                        bool no_statistics = false) {
  TZODAVEIndexDefinition definition;
  definition.IndexName = std::move(name);
  definition.KeySize = key_size;
  definition.KeyUnique = unique;
  definition.KeyCompressionType = compression;
  definition.NoKeyStatistics = no_statistics;
  definition.KeyFieldCount = static_cast<uint8_t>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) definition.KeyFields[i] = fields[i];
  return definition;
}

class IndexFileFixture : public ::testing::Test {
 protected:
  // Fields: 1 ID integer, 2 Name VARCHAR(10), 3 Notes BLOB, 4 Text MEMO, 5 Code BYTES(4000).
  void SetUp() override { CreateDataFile(); }

  void CreateDataFile(bool encrypted = false) {
    data_ = std::make_unique<TZODAVEDataFile>(engine_, table_);
    data_->SetFileName(dir_ / "parts.dat");
    data_->CreateFile();
    std::vector<TZODAVEFieldDefinition> fields = {Field("ID", kDataTypeInteger), Field("Name", kDataTypeString, 10),
                                                  Field("Notes", kDataTypeBlob), Field("Text", kDataTypeBlob),
                                                  Field("Code", kDataTypeBytes, 500)};
    fields[3].SubType = kSubTypeMemo;
    uint16_t offset = 25;
    for (size_t i = 0; i < fields.size(); ++i) {
      fields[i].FieldNum = static_cast<uint16_t>(i + 1);
      fields[i].Offset = offset;
      offset = static_cast<uint16_t>(offset + fields[i].DataSize + 1);
    }
    data_->SetFieldDefinitions(fields);
    data_->UpdateHeader(0, 0, 0, encrypted, {}, "", 1024, 512, 0);
  }

  static TZODAVEFieldDefinition Field(const char* name, uint8_t type, uint16_t length = 0) {
    TZODAVEFieldDefinition field;
    field.FieldName = name;
    field.DataType = type;
    field.Length = length;
    SetFieldDataSize(field);
    return field;
  }

  // A new index file with the automatic primary index, the empty full-text slot and `secondary` indexes.
  std::unique_ptr<TZODAVEIndexFile> CreateIndexFile(const std::vector<TZODAVEIndexDefinition>& secondary = {}) {
    auto file = NewIndexFile();
    file->CreateFile();
    file->SetIndexDefinition(kPrimaryIndexPos, AutomaticPrimaryIndex());
    file->SetIndexDefinition(kTextIndexPos, EmptyTextIndex());
    file->SetIndexCount(static_cast<uint8_t>(secondary.size()));
    for (size_t i = 0; i < secondary.size(); ++i) file->SetIndexDefinition(static_cast<int32_t>(i + 1), secondary[i]);
    file->InitializeBuffers();
    return file;
  }

  std::unique_ptr<TZODAVEIndexFile> NewIndexFile() {
    auto file = std::make_unique<TZODAVEIndexFile>(engine_, table_, *data_);
    file->SetFileName(index_path_);
    return file;
  }

  // Writes header and definitions and closes the file.
  static void Save(std::unique_ptr<TZODAVEIndexFile>& file) {
    file->FlushBuffers();
    file->WriteHeader(true);
    file->WriteIndexDefinitions(true);
    file.reset();
  }

  std::unique_ptr<TZODAVEIndexFile> Reopen() {
    auto file = NewIndexFile();
    file->OpenFile();
    return file;
  }

  // A new page at the end of the file for the index at `pos`.
  static TZODAVEPage& NewPage(TZODAVEIndexFile& file, int32_t pos, uint8_t type) {
    TZODAVEBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, pos, file.GetNextFreePageNumber(), false, kReadDirectionNone, buffer));
    auto& page = static_cast<TZODAVEPage&>(*buffer);
    page.SetPageType(type);
    return page;
  }

  static TZODAVEPage& GetPage(TZODAVEIndexFile& file, int32_t pos, int32_t number) {
    TZODAVEBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, pos, number, false, kReadDirectionNone, buffer));
    return static_cast<TZODAVEPage&>(*buffer);
  }

  test_support::TempDir dir_{"orvelle-index-file"};
  std::string index_path_ = dir_ / "parts.idx";
  TZODAVEEngineManager engine_;
  TFakeTableOwner table_{"parts", "stock"};
  std::unique_ptr<TZODAVEDataFile> data_;
};

}  // namespace orvelle::db::engine_testing
