// The full-text parameters of a table: its stop words and its space and include characters.
//
// They live in a chain of index pages of type 4 (full-text data pages) linked through their right links, whose
// first page is the index header's data root of position 31. Each page's payload (IndexPageSize - 13 bytes) holds,
// continued from page to page:
//
//   int32 N                  the stop-word count
//   N x (int32 L, L bytes)   each stop word (UTF-8; a word longer than a payload is cut to it, at a character
//                            boundary)
//   int32 32, 32 bytes       the space characters: bit c mod 8 of byte c div 8 set for each member c
//   int32 32, 32 bytes       the include characters, the same way
//
// All int32 values little-endian. Before every int32 and every byte run the writer checks that it fits into the rest
// of the payload; when it does not, it goes on at the start of the next page's payload. No int32 and no byte run is
// split; a length prefix and its bytes may lie on different pages. The last page's right link is 0.
//
// Reading is bounded by the file: a chain that visits more pages than the index file holds (a loop), a word count
// that the rest of the chain cannot hold, a length outside 0 .. payload, a missing right link where the next item
// does not fit, a linked page not of type 4, or a set length other than 32 raises 8965.
#include <cstring>
#include <string>

#include "db/engine/cursor/cursor.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_manager.h"
#include "db/lib/base/little_endian.h"
#include "db/lib/text/string_routines.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db {

namespace {

constexpr int32_t kIntSize = 4;
constexpr int32_t kCharSetBytes = 32;

// The 32 bytes of a set: bit c mod 8 of byte c div 8 for each member c.
std::array<uint8_t, kCharSetBytes> CharSetBytes(const TZODAVECharSet& set) {
  std::array<uint8_t, kCharSetBytes> bytes{};
  for (int c = 0; c < 256; ++c) {
    if (set.Contains(static_cast<uint8_t>(c))) bytes[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
  }
  return bytes;
}

TZODAVECharSet CharSetFromBytes(const uint8_t* bytes) {
  TZODAVECharSet set;
  for (int c = 0; c < 256; ++c) {
    if ((bytes[c / 8] >> (c % 8)) & 1u) set.Include(static_cast<uint8_t>(c));
  }
  return set;
}

}  // namespace

// ----- The chain, page by page -----

// Walks the parameter chain from its first page: reads (or, for the writer, fills) items that never straddle a
// page. Holds at most one lent page, given back by Finish or the destructor.
class TZODAVECursor::TextParamsChain {
 public:
  TextParamsChain(TZODAVECursor& cursor, TZODAVEPage* first)
      : cursor_(cursor),
        page_(first),
        payload_(cursor.table_manager_->IndexPageBufferSize()),
        pages_in_file_(cursor.table_manager_->PhysicalPagesUsed()) {}
  ~TextParamsChain() { Finish(); }
  TextParamsChain(const TextParamsChain&) = delete;
  TextParamsChain& operator=(const TextParamsChain&) = delete;

  int32_t Payload() const { return payload_; }
  // Bytes the chain can still hold: the rest of this page and every page of the file not yet visited.
  int64_t BytesLeft() const {
    return (payload_ - pos_) + static_cast<int64_t>(pages_in_file_ - visited_) * payload_;
  }

  // Reading: the next n bytes (n <= payload), moving on to the right-linked page when they do not fit here.
  const uint8_t* Read(int32_t n) {
    if (pos_ + n > payload_) NextPageToRead();
    const uint8_t* bytes = page_->Buffer() + pos_;
    pos_ += n;
    return bytes;
  }
  int32_t ReadInt() { return GetLittleEndian<int32_t>(Read(kIntSize)); }

  // Writing: room for the next n bytes (n <= payload), moving on to the right-linked page or a new one.
  uint8_t* Write(int32_t n) {
    if (pos_ + n > payload_) NextPageToWrite();
    page_->WillChange();
    uint8_t* bytes = page_->Buffer() + pos_;
    pos_ += n;
    return bytes;
  }
  void WriteInt(int32_t value) { PutLittleEndian<int32_t>(Write(kIntSize), value); }

  void Finish() {
    if (page_ != nullptr) cursor_.PutPage(page_);
    page_ = nullptr;
  }

 private:
  void NextPageToRead() {
    const int32_t next = page_->RightNumber();
    Finish();
    if (next == 0 || ++visited_ > pages_in_file_) cursor_.RaiseCursorError(ZODAVE_INDEXCORRUPT);
    page_ = cursor_.FetchParamsPage(next);
    pos_ = 0;
  }

  void NextPageToWrite() {
    const int32_t next = page_->RightNumber();
    TZODAVEPage* following = next != 0 ? cursor_.FetchParamsPage(next) : cursor_.NewParamsPage();
    if (next == 0) page_->SetRightNumber(following->Number());
    Finish();
    page_ = following;
    page_->SetIsDirty(true);
    pos_ = 0;
  }

  TZODAVECursor& cursor_;
  TZODAVEPage* page_;            // The page being read or written (lent by the cache), null after Finish.
  int32_t pos_ = 0;              // Offset of the next item in the page's payload.
  const int32_t payload_;        // Payload bytes of every page.
  const int32_t pages_in_file_;  // Pages of the index file: no chain visits more.
  int32_t visited_ = 1;          // Pages of the chain visited so far.
};

TZODAVEPage* TZODAVECursor::FetchParamsPage(int32_t page_number) {
  if (page_number < 1 || page_number > table_manager_->PhysicalPagesUsed()) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  TZODAVEPage* page = nullptr;
  // A refused read dropped the caches and left the read lock held: the next attempt reads.
  while (!GetParamsPage(page_number, page)) {
  }
  if (page->PageType() != kTextDataPage) {
    PutPage(page);
    RaiseCursorError(ZODAVE_INDEXCORRUPT);
  }
  return page;
}

TZODAVEPage* TZODAVECursor::NewParamsPage() {
  TZODAVEPage* page = AllocateParamsPage();
  page->SetPageType(kTextDataPage);
  page->AllocateBuffer();
  page->SetIsDirty(true);
  return page;
}

// ----- The parameters -----

void TZODAVECursor::GetTextIndexParams() {
  if (text_params_read_) return;
  if (IsRemote()) return GetTextIndexParamsRemote();
  ReadTextIndexParams();
  text_params_read_ = true;
}

const TZODAVELocaleStringList& TZODAVECursor::TextStopWords() {
  GetTextIndexParams();
  return text_stop_words_;
}

TZODAVECharSet TZODAVECursor::TextSpaceChars() {
  GetTextIndexParams();
  return text_space_chars_;
}

TZODAVECharSet TZODAVECursor::TextIncludeChars() {
  GetTextIndexParams();
  return text_include_chars_;
}

void TZODAVECursor::SetTextIndexParams(const rtl::StringList* stop_words, const TZODAVECharSet& space_chars,
                                       const TZODAVECharSet& include_chars) {
  text_stop_words_.Clear();
  if (stop_words != nullptr) {
    for (int i = 0; i < stop_words->Count(); ++i) text_stop_words_.Add(stop_words->Strings(i));
  }
  text_space_chars_ = space_chars;
  text_include_chars_ = include_chars;
  text_params_dirty_ = true;
  text_params_read_ = true;
}

void TZODAVECursor::ReadTextIndexParams() {
  text_stop_words_.SetLocaleID(locale_id_);
  text_stop_words_.Clear();
  text_space_chars_ = {};
  text_include_chars_ = {};
  StartRead();
  try {
    TZODAVEPage* first = nullptr;
    if (GetParamsRootPage(first)) {
      ReadTextIndexChain(first);
    } else {
      TZODAVEEngineManager::GetDefaultTextIndexParams(text_stop_words_, text_space_chars_, text_include_chars_);
    }
  } catch (...) {
    text_stop_words_.Clear();
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
  text_params_dirty_ = false;
}

void TZODAVECursor::ReadTextIndexChain(TZODAVEPage* first) {
  TextParamsChain chain(*this, first);
  const int32_t count = chain.ReadInt();
  // Every word takes at least its length prefix: a count the chain cannot hold is damage, not a reason to read on.
  if (count < 0 || static_cast<int64_t>(count) * kIntSize > chain.BytesLeft()) RaiseCursorError(ZODAVE_INDEXCORRUPT);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = chain.ReadInt();
    if (length < 0 || length > chain.Payload()) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    const uint8_t* bytes = chain.Read(length);
    text_stop_words_.Add(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
  }
  for (TZODAVECharSet* set : {&text_space_chars_, &text_include_chars_}) {
    if (chain.ReadInt() != kCharSetBytes) RaiseCursorError(ZODAVE_INDEXCORRUPT);
    *set = CharSetFromBytes(chain.Read(kCharSetBytes));
  }
}

void TZODAVECursor::WriteTextIndexParams() {
  if (!text_params_dirty_) return;
  TZODAVEPage* first = nullptr;
  if (GetParamsRootPageNumber() == 0) {
    first = NewParamsPage();
    SetParamsRootPageNumber(first->Number());
  } else {
    first = FetchParamsPage(GetParamsRootPageNumber());
    first->SetIsDirty(true);
  }
  TextParamsChain chain(*this, first);
  chain.WriteInt(text_stop_words_.Count());
  for (int i = 0; i < text_stop_words_.Count(); ++i) {
    const std::string word = LeftString(text_stop_words_.Strings(i), chain.Payload());
    chain.WriteInt(static_cast<int32_t>(word.size()));
    std::memcpy(chain.Write(static_cast<int32_t>(word.size())), word.data(), word.size());
  }
  for (const TZODAVECharSet* set : {&text_space_chars_, &text_include_chars_}) {
    chain.WriteInt(kCharSetBytes);
    const std::array<uint8_t, kCharSetBytes> bytes = CharSetBytes(*set);
    std::memcpy(chain.Write(kCharSetBytes), bytes.data(), bytes.size());
  }
  chain.Finish();
  text_params_dirty_ = false;
}

}  // namespace orvelle::db
