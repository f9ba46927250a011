// Searches by key value: Find and its variants for the SQL engine (ExactFind, CompareFind), and Locate by field
// values through the first index that fits them, with the index-definition matching it uses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_keys.h"
#include "db/engine/cursor/read_frame.h"
#include "db/lib/expr/expr_tree.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/text/collation_prefix.h"
#include "platform/rtl/text.h"

namespace orvelle::db {

namespace {

// Whether the cursor stands in the order of an index (not physical order, not without an index).
bool InIndexOrder(const TZODAVECursor& cursor) {
  return cursor.IndexPos() != kPhysicalOrderPos && cursor.IndexPos() != kNoIndexPos;
}

TZODAVEExprToken* NewToken(TZODAVEExprTokenType type, TZODAVEExprOperator op) {
  auto token = std::make_unique<TZODAVEExprToken>();
  token->SetTokenType(type);
  token->SetTokenOperator(op);
  return token.release();
}

// The node's operands point back to it.
void LinkOperands(TZODAVEExprToken& node) {
  node.LeftExpToken()->SetUpperExpToken(&node);
  node.RightExpToken()->SetUpperExpToken(&node);
}

// Name, number, type, sub-type, size and decimals of a physical field onto a token.
void DescribeAsField(TZODAVEExprToken& token, const TZODAVEFieldDefinition& definition) {
  token.SetFieldName(definition.FieldName);
  token.SetFieldNumber(definition.FieldNum);
  token.SetDataType(definition.DataType);
  token.SetSubType(definition.SubType);
  token.SetDataSize(definition.DataSize);
  token.SetDataDecimals(definition.DataDecimals);
}

}  // namespace

bool TZODAVECursor::SearchActiveIndex(uint8_t* key, int32_t search_field_count, uint16_t partial_length,
                                      bool is_soft_seek, int32_t& compare_length) {
  const int32_t field_count = key_field_count_;
  int32_t fields = std::clamp(search_field_count, 0, field_count);
  const bool partial = (fields >= 1 && fields < field_count) || !key_unique_ || (fields == 0 && partial_length != 0);
  // All fields of an index that is not unique: the RecordID suffix never takes part.
  if (!key_unique_ && fields == 0 && partial_length == 0) fields = field_count;
  bool found = false;
  if (partial) {
    const TZODAVEIndexKeyLayout layout = KeyLayout();
    int32_t length = KeyLengthOfFields(layout, fields);
    // A partial text under a table locale: the part of it whose keys lie together (collation_prefix.h).
    int32_t closed_length = -1;
    if (partial_length > 0 && fields < field_count) {
      // The next field's null indicator and its leading bytes, never beyond the field; in a text they end on a
      // character boundary of the searched value (a length inside a character is cut back).
      const int32_t next_field_size = KeyLengthOfFields(layout, fields + 1) - length - 1;
      int32_t prefix = std::min<int32_t>(partial_length, next_field_size);
      if (key_field_definitions_[static_cast<size_t>(fields)]->DataType == kDataTypeString) {
        const char* text = reinterpret_cast<const char*>(key + length + 1);
        const std::string_view value(text, strnlen(text, static_cast<size_t>(next_field_size)));
        if (static_cast<size_t>(prefix) < value.size()) {
          prefix = static_cast<int32_t>(rtl::CutAtCharBoundary(value, static_cast<size_t>(prefix)).size());
        }
        if (locale_id_ != 0) {
          const std::string_view leading = value.substr(0, std::min(static_cast<size_t>(prefix), value.size()));
          closed_length = length + 1 + static_cast<int32_t>(ClosedPrefixLength(locale_id_, leading));
        }
      }
      length += prefix + 1;
    }
    FillMinimumKey(key, length);
    FindKey(key, /*nearest=*/true, /*keep_bof_eof=*/false);
    const auto reached_matches = [&] {
      const uint8_t* reached = GetCurrentKey();
      return GetRecordCount() > 0 && !(bof_ && eof_) && reached != nullptr && CompareKeys(reached, key, length) == 0;
    };
    found = reached_matches();
    if (!found && closed_length >= 0) {
      // The keys that begin with the text need not follow its lowest completion here: the collation may sort
      // them after other keys (Czech "chata" after "hz" for "c") or sort keys that do not begin so among them
      // (another case, an accent of another byte length). The first one in the range of the closed part is it.
      TZODAVEKeyBuffer lower{};
      TZODAVEKeyBuffer upper{};
      std::copy_n(key, key_size_, lower.begin());
      std::copy_n(key, key_size_, upper.begin());
      FillMinimumKey(lower.data(), closed_length);
      FillMaximumKey(upper.data(), closed_length);
      TZODAVEKeyBuffer first{};
      if (FirstKeyBeginningWith(lower.data(), upper.data(), key, length, first.data())) {
        FindKey(first.data(), /*nearest=*/true, /*keep_bof_eof=*/false);
        found = reached_matches();
      }
    }
    compare_length = length;
  } else {
    found = FindKey(key, is_soft_seek, /*keep_bof_eof=*/false);
    compare_length = 0;
  }
  RefreshCurrentRecord(kReadDirectionForward);
  VerifyCurrentRecord(kReadDirectionForward);
  if (eof_) {
    SetToLast();
    RefreshCurrentRecord(kReadDirectionBackward);
    VerifyCurrentRecord(kReadDirectionBackward);
  }
  return found;
}

bool TZODAVECursor::Find(bool key_provided, const uint8_t* buffer, int32_t search_field_count, bool is_soft_seek,
                         uint16_t partial_length, uint8_t* new_record_buffer) {
  if (IsRemote()) {
    if (buffer == nullptr || !InIndexOrder(*this)) return false;
    return RemoteFind(key_provided, buffer, search_field_count, is_soft_seek, partial_length, new_record_buffer);
  }
  if (buffer == nullptr || !InIndexOrder(*this)) return false;
  TZODAVEReadFrame frame(*this);
  TZODAVEKeyBuffer key{};
  if (key_provided) {
    std::copy_n(buffer, key_size_, key.begin());
  } else {
    GetKeyValues(buffer, key.data());
  }
  int32_t length = 0;
  bool found = SearchActiveIndex(key.data(), search_field_count, partial_length, is_soft_seek, length);
  if (found && !is_soft_seek) found = CompareCurrentRecordToKey(key.data(), length == 0 ? key_size_ : length);
  if (new_record_buffer != nullptr) {
    std::memcpy(new_record_buffer, current_record_->Buffer(), static_cast<size_t>(record_size_));
  }
  frame.End();
  return found;
}

bool TZODAVECursor::ExactFind(const uint8_t* buffer, uint8_t* new_record_buffer) {
  if (buffer == nullptr || !InIndexOrder(*this)) return false;
  TZODAVEKeyBuffer key{};
  GetKeyValues(buffer, key.data());
  if (!FindExactKey(key.data())) return false;
  RefreshCurrentRecord(kReadDirectionNone);
  if (new_record_buffer != nullptr) {
    std::memcpy(new_record_buffer, current_record_->Buffer(), static_cast<size_t>(record_size_));
  }
  return true;
}

bool TZODAVECursor::CompareFind(const uint8_t* buffer, int32_t search_field_count) {
  if (buffer == nullptr || !InIndexOrder(*this)) return false;
  TZODAVEKeyBuffer key{};
  GetKeyValues(buffer, key.data());
  bool result = false;
  if (search_field_count >= 1 && search_field_count < key_field_count_) {
    const int32_t length = KeyLengthOfFields(KeyLayout(), search_field_count);
    FillMinimumKey(key.data(), length);
    FindKey(key.data(), /*nearest=*/true, /*keep_bof_eof=*/false);
    const uint8_t* reached = GetCurrentKey();
    result = GetRecordCount() > 0 && !(bof_ && eof_) && reached != nullptr &&
             CompareKeys(reached, key.data(), length) <= 0;
  } else {
    result = FindKey(key.data(), /*nearest=*/true, /*keep_bof_eof=*/false);
  }
  if (eof_) SetToLast();
  RefreshCurrentRecord(kReadDirectionNone);
  return result;
}

bool TZODAVECursor::Locate(uint16_t number_of_fields, const TZODAVEKeyFields& fields, const uint8_t* record_buffer,
                           bool is_case_insensitive, uint16_t last_partial_length, uint8_t* new_record_buffer) {
  if (IsRemote()) {
    if (record_buffer == nullptr || number_of_fields == 0 || number_of_fields > kMaxKeyFields) return false;
    return RemoteLocate(number_of_fields, fields, record_buffer, is_case_insensitive, last_partial_length,
                        new_record_buffer);
  }
  if (record_buffer == nullptr || number_of_fields == 0 || number_of_fields > kMaxKeyFields ||
      index_pos_ == kNoIndexPos) {
    return false;
  }
  TZODAVEReadFrame frame(*this);
  uint8_t available = 0;
  bool found = false;
  if (IndexAvailableForFields(number_of_fields, fields, is_case_insensitive, /*match_descending=*/false,
                              available) &&
      (!range_in_effect_ || available == index_pos_)) {
    if (last_partial_length > 0) {
      found = LocateOnIndex(available, record_buffer, new_record_buffer, last_partial_length, /*is_soft_seek=*/true,
                            number_of_fields - 1);
    } else {
      found = LocateOnIndex(available, record_buffer, new_record_buffer, 0, /*is_soft_seek=*/false,
                            number_of_fields);
    }
  } else {
    found = LocateByScan(number_of_fields, fields, new_record_buffer, last_partial_length, is_case_insensitive,
                         record_buffer);
  }
  frame.End();
  return found;
}

bool TZODAVECursor::LocateOnIndex(uint8_t index_pos, const uint8_t* record_buffer, uint8_t* new_record_buffer,
                                  uint16_t partial_length, bool is_soft_seek, int32_t search_field_count) {
  const uint8_t active = index_pos_;
  const bool other_index = index_pos != active;
  TZODAVEKeyBuffer key{};
  int32_t length = 0;
  bool found = false;
  try {
    InternalSetIndexPos(index_pos);
    GetKeyValues(record_buffer, key.data());
    found = SearchActiveIndex(key.data(), search_field_count, partial_length, is_soft_seek, length);
  } catch (...) {
    InternalSetIndexPos(active);
    if (other_index) {
      // The position belonged to the other index: the cursor stands nowhere (the counts stay).
      sequence_number_ = 0;
      cur_record_number_ = 0;
      bof_ = true;
      eof_ = true;
      current_page_->Initialize(index_pos_);
    }
    throw;
  }
  InternalSetIndexPos(active);
  if (!other_index) {
    if (found) found = CompareCurrentRecordToKey(key.data(), length == 0 ? key_size_ : length);
  } else {
    // Into the active order: onto the record the search reached, found or not.
    const int32_t reached = current_record_->Number();
    if (reached == 0 || (bof_ && eof_)) {
      SetToEmpty();
      RefreshCurrentRecord(kReadDirectionNone);
      found = false;
    } else if (IsPhysicalNavigation()) {
      sequence_number_ = 0;
      cur_record_number_ = reached;
      RepositionPhysical();
      RefreshCurrentRecord(kReadDirectionNone);
      found = found && GetPhysicalRecordNumber() == reached;
    } else {
      TZODAVEKeyBuffer active_key{};
      GetKeyValues(current_record_->Buffer(), active_key.data());
      FindKey(active_key.data(), /*nearest=*/true, /*keep_bof_eof=*/false);
      RefreshCurrentRecord(kReadDirectionNone);
      found = found && CompareCurrentRecordToKey(active_key.data(), key_size_);
    }
  }
  if (found && new_record_buffer != nullptr) {
    std::memcpy(new_record_buffer, current_record_->Buffer(), static_cast<size_t>(record_size_));
  }
  return found;
}

bool TZODAVECursor::LocateByScan(uint16_t number_of_fields, const TZODAVEKeyFields& fields,
                                 uint8_t* new_record_buffer, uint16_t last_partial_length, bool is_case_insensitive,
                                 const uint8_t* record_buffer) {
  std::vector<uint8_t> bookmark(static_cast<size_t>(GetBookmarkSize()), 0);
  GetBookmark(bookmark.data());
  // The tree stays ours and outlives the filter, which is dropped on every path before the tree is freed.
  const TZODAVEExprTreeHolder tree(
      LocateFilterTree(number_of_fields, fields, record_buffer, last_partial_length, is_case_insensitive));
  const int32_t handle = AddFilter("", tree.get(), /*free_tokens=*/false, nullptr, /*use_existing=*/true,
                                   /*calculate_costs=*/true, is_case_insensitive, /*no_partial_match=*/false);
  bool found = false;
  try {
    ActivateFilter(handle);
    if (GetRecordCount() > 0) {
      SetToFirst();
      bof_ = false;
      eof_ = false;
      RefreshCurrentRecord(kReadDirectionForward);
      VerifyCurrentRecord(kReadDirectionForward);
      found = !eof_ && GetRecordCount() > 0;
    }
    if (found && new_record_buffer != nullptr) {
      std::memcpy(new_record_buffer, current_record_->Buffer(), static_cast<size_t>(record_size_));
    }
  } catch (...) {
    DropLocateFilter(handle, bookmark.data());
    throw;
  }
  DropFilter(handle);
  if (!found) SetToBookmark(bookmark.data(), /*near_set=*/true, /*suppress_change_detection=*/true);
  return found;
}

TZODAVEExprToken* TZODAVECursor::LocateFilterTree(uint16_t number_of_fields, const TZODAVEKeyFields& fields,
                                                 const uint8_t* record_buffer, uint16_t last_partial_length,
                                                 bool is_case_insensitive) {
  TZODAVEExprTreeHolder tree;
  const int32_t count = std::min<int32_t>(number_of_fields, kMaxKeyFields);
  for (int32_t i = 0; i < count; ++i) {
    const TZODAVEFieldDefinition& definition = GetPhysicalFieldDefinition(fields[static_cast<size_t>(i)]);
    TZODAVEExprTreeHolder comparison(NewToken(TZODAVEExprTokenType::etCOMPARE, TZODAVEExprOperator::eoEQ));
    comparison->SetDataType(kDataTypeBoolean);
    comparison->SetCaseInsensitive(is_case_insensitive);
    if (i == count - 1 && definition.DataType == kDataTypeString) comparison->SetPartialLength(last_partial_length);
    comparison->SetLeftExpToken(NewToken(TZODAVEExprTokenType::etFIELD, TZODAVEExprOperator::eoFIELD));
    comparison->SetRightExpToken(NewToken(TZODAVEExprTokenType::etCONST, TZODAVEExprOperator::eoCONST));
    LinkOperands(*comparison.get());
    DescribeAsField(*comparison->LeftExpToken(), definition);
    // The value as the field holds it in the caller's buffer; a null field gives a null constant.
    TZODAVEExprToken& constant = *comparison->RightExpToken();
    DescribeAsField(constant, definition);
    EvaluateFieldValue(record_buffer, constant);
    constant.SetFieldNumber(0);
    constant.SetFieldName("");
    if (tree.get() == nullptr) {
      tree.reset(comparison.release());
      continue;
    }
    TZODAVEExprToken* both = NewToken(TZODAVEExprTokenType::etBINARY, TZODAVEExprOperator::eoAND);
    both->SetDataType(kDataTypeBoolean);
    both->SetLeftExpToken(tree.release());
    tree.reset(both);
    both->SetRightExpToken(comparison.release());
    LinkOperands(*both);
  }
  return tree.release();
}

void TZODAVECursor::DropLocateFilter(int32_t handle, const uint8_t* bookmark) noexcept {
  // An error is passing through: the filter goes and the cursor goes back where it stood, as far as it can; a
  // second error here must not hide the first.
  try {
    DropFilter(handle);
    SetToBookmark(bookmark, /*near_set=*/true, /*suppress_change_detection=*/true);
  } catch (...) {
  }
}

bool TZODAVECursor::IndexAvailableForFields(uint16_t number_of_fields, const TZODAVEKeyFields& fields,
                                            bool is_case_insensitive, bool match_descending,
                                            uint8_t& available_index_pos) {
  // The fields as an index definition: nothing descending, not unique.
  TZODAVEIndexDefinition wanted;
  const int32_t count = std::min<int32_t>(number_of_fields, kMaxKeyFields);
  wanted.KeyFieldCount = static_cast<uint8_t>(count);
  std::copy_n(fields.begin(), count, wanted.KeyFields.begin());
  wanted.KeyCaseInsensitive = is_case_insensitive;
  const int32_t last = IndexCount();
  for (int32_t pos = 0; pos <= last; ++pos) {
    if (CompareIndexDefinitions(wanted, GetIndexDefinition(static_cast<uint8_t>(pos)),
                                /*partial_fields_match=*/true, match_descending)) {
      available_index_pos = static_cast<uint8_t>(pos);
      return true;
    }
  }
  return false;
}

bool TZODAVECursor::CompareIndexDefinitions(const TZODAVEIndexDefinition& first, const TZODAVEIndexDefinition& second,
                                            bool partial_fields_match, bool descending_fields_match) {
  int32_t count = 0;
  bool has_string = false;
  while (count < kMaxKeyFields && first.KeyFields[static_cast<size_t>(count)] != 0) {
    if (GetPhysicalFieldDefinition(first.KeyFields[static_cast<size_t>(count)]).DataType == kDataTypeString) {
      has_string = true;
    }
    ++count;
  }
  if (!partial_fields_match && first.KeyFieldCount != second.KeyFieldCount) return false;
  if (descending_fields_match && first.KeyDescending != second.KeyDescending) return false;
  if (has_string && first.KeyCaseInsensitive != second.KeyCaseInsensitive) return false;
  for (int32_t i = 0; i < count; ++i) {
    const auto at = static_cast<size_t>(i);
    if (i >= second.KeyFieldCount || second.KeyFields[at] != first.KeyFields[at]) return false;
    if (descending_fields_match && first.KeyDescendingFields[at] != second.KeyDescendingFields[at]) return false;
  }
  return true;
}

}  // namespace orvelle::db
