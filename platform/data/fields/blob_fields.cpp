/*
 * Reads and writes BLOB values through streams that the dataset creates for each access, so the
 * field itself holds no content. Loading from files, streams and variants ends in SetAsBytesValue,
 * which also marks the field as modified; saving starts from GetAsBytes.
 */
#include "platform/data/fields/blob_fields.h"

#include "platform/data/dataset.h"
#include "platform/data/variant_access.h"

namespace orvelle::data {

TBlobField::TBlobField() : TBlobField(ftBlob) {}

TBlobField::TBlobField(TFieldType type) : TField(type) {}

std::int64_t TBlobField::BlobSize() const {
  // CreateBlobStream is also used for writing and takes a non-const field, hence the cast; bmRead
  // asks for reading only.
  auto stream = CheckedDataSet().CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  return stream->Size();
}

std::string TBlobField::GetAsBytes() const {
  auto stream = CheckedDataSet().CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  stream->SetPosition(0);
  return stream->ReadBytes(stream->Size());
}

void TBlobField::SetAsBytesValue(std::string_view value) {
  auto stream = CheckedDataSet().CreateBlobStream(*this, bmWrite);
  stream->WriteBytes(value);
  // Reached only when the write did not throw, so a failed write leaves the flag as it was.
  modified_ = true;
}

void TBlobField::LoadFromStream(rtl::Stream& stream) {
  // Loads the whole stream wherever the caller left its position; SaveToStream, in contrast,
  // writes without setting a position.
  stream.SetPosition(0);
  SetAsBytesValue(stream.ReadBytes(stream.Size()));
}

void TBlobField::SaveToStream(rtl::Stream& stream) const { stream.WriteBytes(GetAsBytes()); }

void TBlobField::LoadFromFile(const std::string& path) {
  rtl::FileStream file(path, rtl::FileMode::OpenRead);
  LoadFromStream(file);
}

void TBlobField::SaveToFile(const std::string& path) const {
  rtl::FileStream file(path, rtl::FileMode::Create);
  SaveToStream(file);
}

Variant TBlobField::GetAsVariant() const { return var::FromBytes(GetAsBytes()); }

void TBlobField::SetVarValue(const Variant& value) {
  if (var::KindOf(value) == var::Kind::kBytes) {
    SetAsBytesValue(var::ToBytes(value));
  } else {
    // A variant that holds no bytes is stored as its text.
    SetAsBytesValue(var::ToString(value));
  }
}

TMemoField::TMemoField() : TBlobField(ftMemo) {}

// Reads as a string variant instead of bytes; writing still uses the inherited SetVarValue.
Variant TMemoField::GetAsVariant() const { return var::FromString(GetAsBytes()); }

TGraphicField::TGraphicField() : TBlobField(ftGraphic) {}

}  // namespace orvelle::data
