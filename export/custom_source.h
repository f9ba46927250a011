// TqeCustomSource4: records that a program supplies through two handlers, for export without a dataset.
//
// The program declares columns (TqeCustomColumn: name, type, caption, width, size); OnGetNextRecord says whether
// the current record was the last one, OnGetColumnValue gives the value of a column in the current record.
// Column names compare without ASCII case.
//
// Thread safety: a source is used by the thread that runs the export; its handlers run on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/tabula_types.h"
#include "platform/rtl/component.h"
#include "platform/rtl/variant.h"

namespace orvelle::tabula {

class TqeCustomSource4;
class TqeCustomColumns;

class TqeCustomColumn {
 public:
  // A column of `collection` (may be null: a column outside any collection) with a free name "Column<n>" (the
  // lowest n no other column of the collection has), type ectString, caption = name, width and size 15.
  explicit TqeCustomColumn(TqeCustomColumns* collection);
  TqeCustomColumn(const TqeCustomColumn&) = delete;
  TqeCustomColumn& operator=(const TqeCustomColumn&) = delete;

  TqeCustomColumns* Collection() const { return holder_; }
  const std::string& ColumnName() const { return column_name_; }
  // Ignored when `value` equals the current name, is empty, or another column of the collection has it (without
  // case; a column finds itself, so a change of case only is ignored too).
  void SetColumnName(std::string_view value);
  TTabulaColType ColumnType() const { return column_type_; }
  void SetColumnType(TTabulaColType value) { column_type_ = value; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value) { caption_ = std::move(value); }
  int Width() const { return width_; }
  void SetWidth(int value) { width_ = value; }
  int Size() const { return size_; }
  void SetSize(int value) { size_ = value; }
  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }

  // The value in the source's current record as text: "" without collection, source or OnGetColumnValue, and for
  // a value the handler leaves null. Raises EVariantTypeCastError for a value that has no text form.
  std::string AsString() const;

 private:
  TqeCustomColumns* holder_;          // Borrowed: the collection that owns this column, or null.
  std::string column_name_;
  TTabulaColType column_type_ = ectString;
  std::string caption_;
  int width_ = 15;
  int size_ = 15;
  int tag_ = 0;
};

class TqeCustomColumns {
 public:
  explicit TqeCustomColumns(TqeCustomSource4* custom_source) : custom_source_(custom_source) {}
  TqeCustomColumns(const TqeCustomColumns&) = delete;
  TqeCustomColumns& operator=(const TqeCustomColumns&) = delete;

  // Appends a new column (owned by the collection) and returns it.
  TqeCustomColumn& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES: 0 <= index < Count() (raises EListError otherwise).
  TqeCustomColumn& GetItem(int index) const;
  // Index of the first column named `column_name` (without case), -1 when none.
  int IndexOf(std::string_view column_name) const;
  TqeCustomSource4* CustomSource() const { return custom_source_; }
  void Clear() { items_.clear(); }

 private:
  TqeCustomSource4* custom_source_;                     // Borrowed: the owning source.
  std::vector<std::unique_ptr<TqeCustomColumn>> items_; // Owned columns in order.
};

// (sender, rec_no, in-out eof): set eof to say that record rec_no was the last one.
using TGetNextRecordEvent = std::function<void(TqeCustomSource4& sender, int rec_no, bool& eof)>;
// (sender, rec_no, column, in-out value): value starts null.
using TGetColumnValueEvent =
    std::function<void(TqeCustomSource4& sender, int rec_no, const TqeCustomColumn& column, rtl::Variant& value)>;

class TqeCustomSource4 : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TqeCustomSource4", &rtl::Component::kClassInfo,
                                             &rtl::CreateInstance<TqeCustomSource4>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // RecNo 1, Eof false, no columns.
  explicit TqeCustomSource4(rtl::Component* owner = nullptr);
  ~TqeCustomSource4() override;

  TqeCustomColumns& Columns() { return columns_; }
  const TqeCustomColumns& Columns() const { return columns_; }
  int ColCount() const { return columns_.Count(); }
  // The column named `column_name` (without case), or null.
  TqeCustomColumn* ColumnByName(std::string_view column_name) const;

  int RecNo() const { return rec_no_; }
  void SetRecNo(int value) { rec_no_ = value; }
  bool Eof() const { return eof_; }
  void SetEof(bool value) { eof_ = value; }

  // RecNo 1, Eof false; no event.
  void First();
  // Nothing at Eof; else asks OnGetNextRecord whether RecNo was the last record: yes sets Eof, no moves RecNo on.
  void Next();

  TGetNextRecordEvent OnGetNextRecord;
  TGetColumnValueEvent OnGetColumnValue;

 private:
  TqeCustomColumns columns_;  // The declared columns.
  int rec_no_ = 1;            // Number of the current record, 1 for the first.
  bool eof_ = false;          // No further record.
};

}  // namespace orvelle::tabula
