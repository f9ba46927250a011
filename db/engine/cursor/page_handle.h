// TZODAVEPageHandle: one index page of the cursor's active index, borrowed from the table's block cache for a
// scope. The handle gives the page back (PutPage) when it is released, replaced or leaves scope, so every page got
// is released on every path, also when an error passes, and starting over after a refused read is a matter of
// letting the handles go.
//
// Page numbers are checked before they are read: Get raises 8965 for a number outside 1 .. NextEndingPage - 1,
// so a damaged file never makes the cache append a page.
//
// Not thread-safe: used by the cursor's thread under the table's locks.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

#include "db/engine/cursor/cursor.h"
#include "db/engine/tables/index_page.h"

namespace orvelle::db {

class TZODAVEPageHandle final {
 public:
  // REQUIRES: cursor is open and outlives the handle.
  explicit TZODAVEPageHandle(TZODAVECursor& cursor) : cursor_(cursor) {}
  ~TZODAVEPageHandle() { Release(); }
  TZODAVEPageHandle(const TZODAVEPageHandle&) = delete;
  TZODAVEPageHandle& operator=(const TZODAVEPageHandle&) = delete;

  // Releases what the handle holds, then gets page_number of the active index. False when the cache refused the
  // read because the table changed: the handle then holds nothing. Raises 8965 (nothing read) for a number the
  // index file does not hold.
  [[nodiscard]] bool Get(int32_t page_number);
  // Releases what the handle holds, then gets the active index's root (GetRootPage, its number checked first).
  // False with refused false: the index is empty; false with refused true: the read was refused.
  [[nodiscard]] bool GetRoot(bool& refused);
  // Takes over a page the cursor already borrowed (AllocatePage), releasing what the handle held.
  void Adopt(TZODAVEPage* page);
  // Gives the page back; nothing when empty.
  void Release() {
    if (page_ == nullptr) return;
    TZODAVEPage* const page = std::exchange(page_, nullptr);
    --cursor_.borrowed_pages_;
    cursor_.PutPage(page);
  }
  // Exchanges the pages of two handles of the same cursor.
  void Swap(TZODAVEPageHandle& other) noexcept { std::swap(page_, other.page_); }

  TZODAVEPage* get() const { return page_; }
  TZODAVEPage& operator*() const { return *page_; }
  TZODAVEPage* operator->() const { return page_; }
  explicit operator bool() const { return page_ != nullptr; }

 private:
  TZODAVECursor& cursor_;        // The borrowing cursor (borrowed).
  TZODAVEPage* page_ = nullptr;  // The cache's page while held, else null.
};

// A count for tests: the index pages the handles of the calling thread got (Get and GetRoot, each page read or found
// in the cache), since the thread started.
int64_t IndexPagesGotByThread();

namespace page_handle_detail {
// IndexPagesGotByThread's count.
inline thread_local int64_t index_pages_got = 0;
}  // namespace page_handle_detail

// Inline: a descent gets a page per level, most of them hits that the cache lends inline, and the calls around such
// a hit (the handle's, the number's check, the cursor's and the table manager's) were a fifth of it.
inline bool TZODAVEPageHandle::Get(int32_t page_number) {
  Release();
  ++page_handle_detail::index_pages_got;
  cursor_.CheckPageNumber(page_number);
  // A number inside the pages in use is never an append: the index file lends it without asking for them again.
  TZODAVEBuffer* buffer = nullptr;
  if (!cursor_.table_manager_->IndexFile().GetBufferInUse(&cursor_, cursor_.index_pos_, page_number, buffer)) {
    return false;
  }
  page_ = static_cast<TZODAVEPage*>(buffer);
  ++cursor_.borrowed_pages_;
  return true;
}

// Debug builds: asserts that an operation gives back every page it borrowed, on every path. Declared at the top of
// an operation, before its handles, so that it checks after they are gone; nests (it compares with the pages the
// cursor held when the operation began).
class TZODAVEBorrowCheck final {
 public:
  explicit TZODAVEBorrowCheck(const TZODAVECursor& cursor);
  ~TZODAVEBorrowCheck();
  TZODAVEBorrowCheck(const TZODAVEBorrowCheck&) = delete;
  TZODAVEBorrowCheck& operator=(const TZODAVEBorrowCheck&) = delete;

 private:
  const TZODAVECursor& cursor_;  // The checked cursor (borrowed).
  int32_t held_at_start_;        // Pages its handles held when the operation began.
};

}  // namespace orvelle::db
