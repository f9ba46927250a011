/*
 * Lends index pages to handles and keeps the cursor's borrowed count in step: taking a page adds
 * one, Release subtracts one, and the borrow check compares the count at both ends of its scope.
 */
#include "db/engine/cursor/page_handle.h"

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

int64_t IndexPagesGotByThread() { return page_handle_detail::index_pages_got; }

bool TZODAVEPageHandle::GetRoot(bool& refused) {
  Release();
  refused = false;
  const int32_t root = cursor_.GetRootPageNumber();
  if (root == 0) return false;
  cursor_.CheckPageNumber(root);
  ++page_handle_detail::index_pages_got;
  // A local receives the page, so page_ stays null when the read is refused.
  TZODAVEPage* page = nullptr;
  if (!cursor_.GetRootPage(page, refused)) return false;
  page_ = page;
  ++cursor_.borrowed_pages_;
  return true;
}

void TZODAVEPageHandle::Adopt(TZODAVEPage* page) {
  Release();
  if (page == nullptr) return;
  page_ = page;
  ++cursor_.borrowed_pages_;
}

TZODAVEBorrowCheck::TZODAVEBorrowCheck(const TZODAVECursor& cursor)
    : cursor_(cursor), held_at_start_(cursor.BorrowedPages()) {}

TZODAVEBorrowCheck::~TZODAVEBorrowCheck() { assert(cursor_.BorrowedPages() == held_at_start_); }

}  // namespace orvelle::db
