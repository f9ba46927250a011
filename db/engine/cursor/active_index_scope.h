// ActiveIndexScope: switches a cursor's active index for a scope and restores the index active before, also when
// an error passes. Only the position changes (InternalSetIndexPos); the cursor's record position is the caller's.
#pragma once

#include <cstdint>

#include "db/engine/cursor/cursor.h"

namespace orvelle::db {

class ActiveIndexScope {
 public:
  // Remembers the active index; the scope's code may switch it as it likes.
  explicit ActiveIndexScope(TZODAVECursor& cursor) : cursor_(cursor), saved_(cursor.IndexPos()) {}
  // Remembers the active index and makes pos the active one.
  ActiveIndexScope(TZODAVECursor& cursor, uint8_t pos) : ActiveIndexScope(cursor) {
    if (pos != saved_) cursor_.InternalSetIndexPos(pos);
  }
  ~ActiveIndexScope() {
    if (cursor_.IndexPos() != saved_) cursor_.InternalSetIndexPos(saved_);
  }
  ActiveIndexScope(const ActiveIndexScope&) = delete;
  ActiveIndexScope& operator=(const ActiveIndexScope&) = delete;

 private:
  TZODAVECursor& cursor_;  // Whose index is switched (borrowed).
  uint8_t saved_;          // The index active before.
};

}  // namespace orvelle::db
