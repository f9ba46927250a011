#include "tools/sqllogic/result_values.h"

#include <algorithm>
#include <cassert>
#include <span>

#include "db/lib/md5.h"
#include "platform/rtl/text.h"

namespace orvelle::tools {

void SortResultValues(std::vector<std::string>& values, std::size_t columns, LogicSortMode mode) {
  assert(columns > 0 && values.size() % columns == 0);
  if (mode == LogicSortMode::kValueSort) {
    std::sort(values.begin(), values.end());
    return;
  }
  if (mode != LogicSortMode::kRowSort) return;
  std::vector<std::span<const std::string>> rows;
  for (std::size_t i = 0; i < values.size(); i += columns) rows.emplace_back(values.data() + i, columns);
  std::stable_sort(rows.begin(), rows.end(), [](std::span<const std::string> a, std::span<const std::string> b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  std::vector<std::string> sorted;
  sorted.reserve(values.size());
  for (const std::span<const std::string> row : rows) sorted.insert(sorted.end(), row.begin(), row.end());
  values = std::move(sorted);
}

std::string HashResultValues(const std::vector<std::string>& values) {
  db::TMD5Context context;
  db::MD5Init(context);
  for (const std::string& value : values) {
    db::MD5Update(context, value.data(), value.size());
    db::MD5Update(context, "\n", 1);
  }
  db::TMD5Digest digest;
  db::MD5Final(digest, context);
  return rtl::LowerCaseAscii(db::MD5DigestToHex(digest));
}

}  // namespace orvelle::tools
