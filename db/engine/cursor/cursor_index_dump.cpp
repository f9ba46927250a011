// Inspecting an index: a text dump of its pages and the used and free bytes of its upper pages and leaves. Each
// walks the tree from the root with an explicit stack under the table's read lock, reading each page once: a page
// number outside the file, a page reached twice, a page whose type does not fit its place or a tree deeper than
// kMaxIndexLevels is damage. The statistics raise 8965 for it; the dump leaves that page out and goes on.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/read_frame.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {

namespace {

constexpr std::string_view kLine = "\r\n";
constexpr int32_t kRuleLength = 30;
constexpr int32_t kUpperEntryExtra = 8;
constexpr int32_t kLeafEntryExtra = 4;

std::string_view PageHeading(uint8_t page_type) {
  switch (page_type) {
    case kRootUpperPage:
      return "\r\n\r\nRoot Page # ";
    case kUpperPage:
      return "\r\n\r\nInternal Page # ";
    case kLeafPage:
      return "\r\n\r\nExternal Page # ";
    case kRootLeafPage:
      return "\r\n\r\nRoot/External Page # ";
    default:
      return {};
  }
}

// One page's text: heading, counts and every entry's key and number.
void AppendPageText(const TZODAVEPage& page, std::string& text) {
  const std::string_view heading = PageHeading(page.PageType());
  if (!heading.empty()) {
    text += heading;
    text += std::to_string(page.Number());
  }
  const std::string rule(kRuleLength, '=');
  text += kLine;
  text += rule;
  text += kLine;
  text += "Key Count: " + std::to_string(page.NumberOfKeys());
  text += kLine;
  text += "Total Page Size: " + std::to_string(page.CompressedSize());
  text += kLine;
  text += rule;
  text += kLine;
  for (int32_t entry = 1; entry <= page.NumberOfKeys(); ++entry) {
    const auto* key = reinterpret_cast<const char*>(page.GetKey(entry));
    const void* zero = std::memchr(key, 0, page.KeySize());
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - key) : page.KeySize();
    text.append(key, length);
    text += "\r\n\r\nRow/Page Pointer: " + std::to_string(page.GetRecordNumber(entry)) + "\r\n\r\n";
  }
}

}  // namespace

// Visits the pages of the active index from the root, each page before its children, children in entry order.
// skip_damage false: damage raises 8965; true: a damaged page is left out (with what lies below it) and the walk
// goes on.
void TZODAVECursor::VisitIndexPages(const std::function<void(const TZODAVEPage&)>& visit, bool skip_damage) {
  const TZODAVEBorrowCheck borrow_check(*this);
  const int32_t root = GetRootPageNumber();
  if (root == 0) return;
  struct Pending {
    int32_t number;
    int32_t level;
  };
  const int32_t end = table_manager_->PhysicalPagesUsed() + 1;
  std::vector<bool> seen(static_cast<size_t>(end > 0 ? end : 1), false);
  std::vector<Pending> stack{{root, 1}};
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    try {
      CheckPageNumber(next.number);
      if (seen[static_cast<size_t>(next.number)] || next.level > kMaxIndexLevels) {
        RaiseCursorError(ZODAVE_INDEXCORRUPT);
      }
      seen[static_cast<size_t>(next.number)] = true;
      TZODAVEPageHandle page(*this);
      if (!page.Get(next.number) && !page.Get(next.number)) RaiseCursorError(ZODAVE_INDEXCORRUPT);
      const uint8_t type = page->PageType();
      const bool fits = next.level == 1 ? (type == kRootUpperPage || type == kRootLeafPage)
                                        : (type == kUpperPage || type == kLeafPage);
      if (!fits) RaiseCursorError(ZODAVE_INDEXCORRUPT);
      visit(*page);
      if (page->IsUpperPage()) {
        for (int32_t entry = page->NumberOfKeys(); entry >= 1; --entry) {
          stack.push_back({page->GetRecordNumber(entry), next.level + 1});
        }
      }
    } catch (const EZODAVEEngineError&) {
      if (!skip_damage) throw;
    }
  }
}

void TZODAVECursor::CheckInspectedIndex(uint8_t index_pos) const {
  if (index_pos > IndexCount() && index_pos != kTextIndexPos) {
    RaiseCursorError(ZODAVE_OUTOFRANGE, {.message = "index position " + std::to_string(index_pos)});
  }
}

std::string TZODAVECursor::DumpIndex(uint8_t index_pos_to_dump) {
  CheckInspectedIndex(index_pos_to_dump);
  std::string text;
  TZODAVEReadFrame frame(*this, /*start=*/false);
  ReadLockTable();
  const uint8_t saved = index_pos_;
  InternalSetIndexPos(index_pos_to_dump);
  try {
    VisitIndexPages([&](const TZODAVEPage& page) { AppendPageText(page, text); }, /*skip_damage=*/true);
  } catch (...) {
    InternalSetIndexPos(saved);
    throw;
  }
  InternalSetIndexPos(saved);
  frame.End();
  return text;
}

void TZODAVECursor::GetIndexFreeSpaceStats(uint8_t index_pos_to_check, int32_t& internal_count,
                                           int64_t& internal_space, int32_t& external_count,
                                           int64_t& external_space) {
  IndexSpace space;
  const int32_t buffer = IndexPageBufferSize();
  WalkIndexForStats(index_pos_to_check, [&](const TZODAVEPage& page) {
    const int32_t keys = page.NumberOfKeys();
    if (page.IsUpperPage()) {
      ++space.internal_count;
      space.internal_space += buffer - int64_t{keys} * (page.KeySize() + kUpperEntryExtra);
    } else {
      ++space.external_count;
      const bool compressed = page.KeyCompressionType() != 0 && keys > page.GetMaximumKeys();
      space.external_space +=
          buffer - (compressed ? int64_t{page.CompressedSize()} : int64_t{keys} * (page.KeySize() + kLeafEntryExtra));
    }
  });
  internal_count = space.internal_count;
  internal_space = space.internal_space;
  external_count = space.external_count;
  external_space = space.external_space;
}

void TZODAVECursor::GetIndexSpaceStats(uint8_t index_pos_to_check, int32_t& internal_count, int64_t& internal_space,
                                       int32_t& external_count, int64_t& external_space, int64_t& key_count) {
  IndexSpace space;
  WalkIndexForStats(index_pos_to_check, [&](const TZODAVEPage& page) {
    const int32_t keys = page.NumberOfKeys();
    if (page.IsUpperPage()) {
      ++space.internal_count;
      space.internal_space += int64_t{keys} * (page.KeySize() + kUpperEntryExtra);
    } else {
      ++space.external_count;
      space.external_space += page.KeyCompressionType() != 0 ? int64_t{page.CompressedSize()}
                                                             : int64_t{keys} * (page.KeySize() + kLeafEntryExtra);
      space.key_count += keys;
    }
  });
  internal_count = space.internal_count;
  internal_space = space.internal_space;
  external_count = space.external_count;
  external_space = space.external_space;
  key_count = space.key_count;
}

void TZODAVECursor::WalkIndexForStats(uint8_t index_pos, const std::function<void(const TZODAVEPage&)>& visit) {
  CheckInspectedIndex(index_pos);
  TZODAVEReadFrame frame(*this, /*start=*/false);
  ReadLockTable();
  const uint8_t saved = index_pos_;
  InternalSetIndexPos(index_pos);
  try {
    VisitIndexPages(visit, /*skip_damage=*/false);
  } catch (...) {
    InternalSetIndexPos(saved);
    throw;
  }
  InternalSetIndexPos(saved);
  frame.End();
}

}  // namespace orvelle::db
