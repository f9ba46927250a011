// BLOB fields: TBlobField (ftBlob and the other binary BLOB kinds), TMemoField (ftMemo, text), TGraphicField
// (ftGraphic). The content lives outside the record buffer; it is read and written through the dataset's BLOB
// stream (TDataSet::CreateBlobStream). The record buffer holds only the null flag; an empty content is null.
#pragma once

#include <string>

#include "platform/data/field.h"
#include "platform/rtl/streams.h"

namespace orvelle::data {

class TBlobField : public TField {
 public:
  TBlobField();
  TBlobField* AsBlobField() override { return this; }
  int DataSize() const override { return 0; }
  void SetSize(int size) override { TField::SetSize(size); }
  // Bytes of the content of the active record.
  std::int64_t BlobSize() const;
  // Replaces the content with the whole of `stream` from its start / writes the content to `stream`.
  void LoadFromStream(rtl::Stream& stream);
  void SaveToStream(rtl::Stream& stream) const;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  // True when the content was written since the dataset last ended a change (post, cancel, delete); the dataset
  // then closes the field's BLOB (TDataSet::CloseBlob) and clears the flag. Writing through AsBytes, AsString,
  // Value or LoadFrom... sets it; a dataset's own BLOB stream sets it when it writes.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

 protected:
  explicit TBlobField(TFieldType type);
  std::string GetAsString() const override { return GetAsBytes(); }
  void SetAsStringValue(std::string_view value) override { SetAsBytesValue(value); }
  std::string GetAsBytes() const override;
  void SetAsBytesValue(std::string_view value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;

 private:
  bool modified_ = false;  // Written since the last end of a change.
};

class TMemoField : public TBlobField {
 public:
  TMemoField();

 protected:
  Variant GetAsVariant() const override;
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField();
};

}  // namespace orvelle::data
