/*
 * Keeps a list of named columns and a record position, and fetches values on demand from the
 * program's handlers. A column reaches the handler through its collection and the source behind
 * it, passing the source's current RecNo, so First and Next decide which record AsString reads.
 * Values are not cached: each AsString call that finds a handler runs it again.
 */
#include "export/custom_source.h"

#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace orvelle::tabula {

TqeCustomColumn::TqeCustomColumn(TqeCustomColumns* collection) : holder_(collection) {
  for (int n = 0;; ++n) {
    std::string name = "Column" + std::to_string(n);
    // Columns named Column0 and Column2 leave Column1 as the first free name; without a collection
    // Column0 is taken at once.
    if (holder_ == nullptr || holder_->IndexOf(name) < 0) {
      column_name_ = std::move(name);
      break;
    }
  }
  // The caption is a copy, so a later SetColumnName leaves it as it is.
  caption_ = column_name_;
}

void TqeCustomColumn::SetColumnName(std::string_view value) {
  if (value == column_name_ || value.empty()) return;
  // Together with the constructor's search this keeps names unique in the collection, so IndexOf
  // has at most one match.
  if (holder_ != nullptr && holder_->IndexOf(value) >= 0) return;
  column_name_ = std::string(value);
}

std::string TqeCustomColumn::AsString() const {
  if (holder_ == nullptr) return {};
  TqeCustomSource4* source = holder_->CustomSource();
  if (source == nullptr || !source->OnGetColumnValue) return {};
  rtl::Variant value = rtl::Variant::Null();
  source->OnGetColumnValue(*source, source->RecNo(), *this, value);
  return rtl::VarToStr(value);
}

TqeCustomColumn& TqeCustomColumns::Add() {
  // The column is built before it joins the list, so its free name is searched among the others only.
  auto column = std::make_unique<TqeCustomColumn>(this);
  // The list holds pointers, so references returned earlier stay valid when it grows; Clear ends
  // them.
  items_.push_back(std::move(column));
  return *items_.back();
}

TqeCustomColumn& TqeCustomColumns::GetItem(int index) const {
  if (index < 0 || index >= Count()) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return *items_[static_cast<std::size_t>(index)];
}

int TqeCustomColumns::IndexOf(std::string_view column_name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (rtl::SameText(items_[i]->ColumnName(), column_name)) return static_cast<int>(i);
  }
  return -1;
}

TqeCustomSource4::TqeCustomSource4(rtl::Component* owner) : rtl::Component(owner), columns_(this) {}

TqeCustomSource4::~TqeCustomSource4() = default;

TqeCustomColumn* TqeCustomSource4::ColumnByName(std::string_view column_name) const {
  const int index = columns_.IndexOf(column_name);
  return index < 0 ? nullptr : &columns_.GetItem(index);
}

void TqeCustomSource4::First() {
  rec_no_ = 1;
  // Must be cleared as well, because Next returns at once while it is set.
  eof_ = false;
}

void TqeCustomSource4::Next() {
  if (eof_) return;
  bool last = false;
  if (OnGetNextRecord) OnGetNextRecord(*this, rec_no_, last);
  // On the last record RecNo stays put: with three records the source ends at RecNo 3 with Eof
  // set. Without a handler RecNo just moves on.
  if (last) {
    eof_ = true;
  } else {
    ++rec_no_;
  }
}

}  // namespace orvelle::tabula
