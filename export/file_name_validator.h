// TTabulaFileNameValidator: which characters a target file name may hold, before anything is created.
//
// A name is split at its last "/" into the folder part (up to and including that "/") and the file-name part;
// a "\" counts as "/" (names from users may carry either). The folder part may not hold the control characters
// 0..31, '"', '<', '>' or '|'; the file-name part additionally not '*', '/', ':', '?' or '\'. Characters are
// whole code points of the UTF-8 text. An empty name is valid (creating it fails later).
//
// Thread safety: the validator is immutable after construction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvelle::tabula {

class TTabulaFileNameValidator {
 public:
  TTabulaFileNameValidator();

  // The part up to and including the last "/" (after "\" became "/"); all of `path` when it has none.
  std::string GetFilePath(std::string_view path) const;
  // The part after the last "/"; all of `path` when it has none.
  std::string GetFileName(std::string_view path) const;

  bool IsValidPathChar(char32_t ch) const { return !IsCharInSortedSet(ch, invalid_path_chars_); }
  bool IsValidFileNameChar(char32_t ch) const { return !IsCharInSortedSet(ch, invalid_file_name_chars_); }
  bool HasValidPathChars(std::string_view path) const;
  bool HasValidFileNameChars(std::string_view file_name) const;
  // Both parts of `name` hold only valid characters.
  bool IsValidFileName(std::string_view name) const;

  // Binary search; false for an empty set or a character outside the set's range.
  // REQUIRES: `chars` is in ascending order.
  static bool IsCharInSortedSet(char32_t ch, const std::vector<char32_t>& chars);

 private:
  std::vector<char32_t> invalid_path_chars_;       // 36 characters, ascending.
  std::vector<char32_t> invalid_file_name_chars_;  // 41 characters, ascending.
};

}  // namespace orvelle::tabula
