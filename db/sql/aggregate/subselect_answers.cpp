/*
 * Memoizes yes/no search answers in a map keyed by a byte string made from the outer value. A miss
 * in Find leaves that key in key_ and Hold files the answer under it, so no other Find may come
 * between the two.
 */
#include "db/sql/aggregate/subselect_answers.h"

#include <algorithm>

#include "db/lib/expr/expr_token.h"

namespace orvelle::db {

void TZODAVESubSelectAnswers::Clear() {
  answers_.clear();
  key_.clear();
  held_bytes_ = 0;
  lookups_ = 0;
  found_ = 0;
  gave_up_ = false;
}

std::optional<bool> TZODAVESubSelectAnswers::Find(const TZODAVEExprToken& value) {
  if (gave_up_) return std::nullopt;
  key_.clear();
  key_.push_back(static_cast<char>(value.DataType()));
  key_.push_back(static_cast<char>(value.SubType()));
  key_.push_back(static_cast<char>(value.DataDecimals()));
  key_.push_back(static_cast<char>((value.IsNull() ? 1 : 0) | (value.InvalidValue() ? 2 : 0)));
  // A NULL's key ends after the four leading bytes, so leftover buffer contents cannot split NULLs
  // into several keys.
  if (!value.IsNull() && value.Value() != nullptr) {
    const int32_t size = std::clamp(value.DataSize(), 0, value.ValueBufferSize());
    key_.append(reinterpret_cast<const char*>(value.Value()), static_cast<std::size_t>(size));
  }
  ++lookups_;
  const auto it = answers_.find(key_);
  if (it != answers_.end()) {
    ++found_;
    return it->second;
  }
  // Tested on every miss once the trial is over: at 65,536 look-ups, 16,383 found gives up, 16,384
  // carries on.
  if (lookups_ >= trial_lookups_ && found_ * 4 < lookups_) {
    gave_up_ = true;
    answers_ = {};
    held_bytes_ = 0;
  }
  return std::nullopt;
}

void TZODAVESubSelectAnswers::Hold(bool answer) {
  const std::size_t bytes = key_.size() + kBytesPerAnswer;
  // An 8-byte key counts as 72 bytes; a shorter key may still fit after a longer one was refused.
  if (gave_up_ || held_bytes_ + bytes > max_bytes_) return;
  if (answers_.emplace(key_, answer).second) held_bytes_ += bytes;
}

}  // namespace orvelle::db
