#include "db/engine/cursor/page_handle.h"

#include <utility>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

namespace {

// IndexPagesGotByThread.
thread_local int64_t index_pages_got = 0;

}  // namespace

int64_t IndexPagesGotByThread() { return index_pages_got; }

bool TZODAVEPageHandle::Get(int32_t page_number) {
  Release();
  ++index_pages_got;
  cursor_.CheckPageNumber(page_number);
  TZODAVEPage* page = nullptr;
  // The cursor's GetPage, asked of its table manager here: a descent gets a page per level, most of them hits that
  // the cache lends inline, and a forwarding call's frame was a tenth of such a hit.
  if (!cursor_.table_manager_->GetPage(&cursor_, cursor_.index_pos_, page_number, page)) return false;
  page_ = page;
  ++cursor_.borrowed_pages_;
  return true;
}

bool TZODAVEPageHandle::GetRoot(bool& refused) {
  Release();
  refused = false;
  const int32_t root = cursor_.GetRootPageNumber();
  if (root == 0) return false;
  cursor_.CheckPageNumber(root);
  ++index_pages_got;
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

void TZODAVEPageHandle::Release() {
  if (page_ == nullptr) return;
  TZODAVEPage* page = std::exchange(page_, nullptr);
  --cursor_.borrowed_pages_;
  cursor_.PutPage(page);
}

TZODAVEBorrowCheck::TZODAVEBorrowCheck(const TZODAVECursor& cursor)
    : cursor_(cursor), held_at_start_(cursor.BorrowedPages()) {}

TZODAVEBorrowCheck::~TZODAVEBorrowCheck() { assert(cursor_.BorrowedPages() == held_at_start_); }

void TZODAVEPageHandle::Swap(TZODAVEPageHandle& other) noexcept { std::swap(page_, other.page_); }

}  // namespace orvelle::db
