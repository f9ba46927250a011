/*
 * Splits a full name at its last slash or backslash and checks the two parts against separate
 * lists of forbidden characters, built once in the constructor. The checks walk the text by code
 * point, and membership is found by binary search, which relies on the lists being in ascending
 * order.
 */
#include "export/file_name_validator.h"

#include <algorithm>

#include "platform/rtl/text.h"

namespace orvelle::tabula {

namespace {

std::string Slashed(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

template <class Valid>
bool AllValid(std::string_view text, Valid valid) {
  // Stepping by whole characters keeps the bytes of a multi-byte one from being judged singly. An
  // empty text is valid.
  for (std::size_t pos = 0; pos < text.size(); pos = rtl::NextChar(text, pos)) {
    if (!valid(rtl::CodePointAt(text, pos))) return false;
  }
  return true;
}

}  // namespace

TTabulaFileNameValidator::TTabulaFileNameValidator() {
  for (char32_t c = 0; c < 32; ++c) {
    invalid_path_chars_.push_back(c);
    invalid_file_name_chars_.push_back(c);
  }
  // Characters must be added in ascending code order, here and in the next line, after the control
  // characters below 32; IsCharInSortedSet would miss entries placed out of order.
  for (char32_t c : {U'"', U'<', U'>', U'|'}) invalid_path_chars_.push_back(c);
  for (char32_t c : {U'"', U'*', U'/', U':', U'<', U'>', U'?', U'\\', U'|'}) invalid_file_name_chars_.push_back(c);
}

std::string TTabulaFileNameValidator::GetFilePath(std::string_view path) const {
  std::string s = Slashed(path);
  const std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(0, slash + 1);
}

std::string TTabulaFileNameValidator::GetFileName(std::string_view path) const {
  std::string s = Slashed(path);
  const std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

bool TTabulaFileNameValidator::HasValidPathChars(std::string_view path) const {
  return AllValid(path, [this](char32_t c) { return IsValidPathChar(c); });
}

bool TTabulaFileNameValidator::HasValidFileNameChars(std::string_view file_name) const {
  return AllValid(file_name, [this](char32_t c) { return IsValidFileNameChar(c); });
}

bool TTabulaFileNameValidator::IsValidFileName(std::string_view name) const {
  // "C:\out\a.txt" is checked as "C:/out/" and "a.txt", so the colon meets only the path list,
  // which lacks it. A name without a slash is checked as both parts; the file-name list contains
  // the whole path list, so that changes nothing.
  return HasValidPathChars(GetFilePath(name)) && HasValidFileNameChars(GetFileName(name));
}

bool TTabulaFileNameValidator::IsCharInSortedSet(char32_t ch, const std::vector<char32_t>& chars) {
  if (chars.empty() || ch < chars.front() || ch > chars.back()) return false;
  std::size_t low = 0;
  std::size_t high = chars.size() - 1;
  while (low <= high) {
    const std::size_t middle = low + (high - low) / 2;
    if (chars[middle] == ch) return true;
    if (chars[middle] < ch) {
      low = middle + 1;
    } else {
      // The indexes are unsigned, so 0 - 1 would wrap to a huge value and the loop would run past
      // the list.
      if (middle == 0) return false;
      high = middle - 1;
    }
  }
  return false;
}

}  // namespace orvelle::tabula
