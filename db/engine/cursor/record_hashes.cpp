#include "db/engine/cursor/record_hashes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "db/engine/cursor/cursor.h"
#include "db/engine/tables/data_record.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db {

TZODAVERecordHashes::TZODAVERecordHashes(const TZODAVECursor& cursor) {
  TZODAVETableManager& table = *cursor.TableManager();
  const int32_t physical_size = cursor.PhysicalRecordSize();
  hashed_ = static_cast<std::size_t>(std::max(physical_size - kRecordHeaderSize, 0));
  whole_ = !table.HasBlobFields() && !cursor.ResultSet();
  if (whole_) return;
  copy_size_ = static_cast<std::size_t>(std::max(physical_size, cursor.RecordSize()));
  for (uint16_t pos = 1; pos <= table.FieldCount(); ++pos) {
    const TZODAVEFieldDefinition& field = *table.GetFieldDefinitionByPos(pos);
    if (field.DataType == kDataTypeBlob || field.Hidden) continue;
    AddSpan({static_cast<std::size_t>(field.Offset), static_cast<std::size_t>(field.DataSize) + 1});
  }
  // Fields that lie in one run from the record's header on leave out only what lies behind them (the padding, a
  // last BLOB field's slot): a record whose bytes there are zero hashes in place as its copy does.
  const std::span<const Span> spans = Spans();
  constexpr auto kHeader = static_cast<std::size_t>(kRecordHeaderSize);
  if (spans.size() == 1 && spans[0].offset == kHeader) {
    padding_from_ = std::min(kHeader + spans[0].size, kHeader + hashed_);
  }
}

bool TZODAVERecordHashes::HashesInPlace(const uint8_t* record) const {
  if (padding_from_ == 0) return false;
  const std::size_t end = static_cast<std::size_t>(kRecordHeaderSize) + hashed_;
  for (std::size_t at = padding_from_; at < end; ++at) {
    if (record[at] != 0) return false;
  }
  return true;
}

std::span<const TZODAVERecordHashes::Span> TZODAVERecordHashes::Spans() const {
  if (!spans_on_heap_.empty()) return spans_on_heap_;
  return {spans_in_place_.data(), spans_in_place_count_};
}

void TZODAVERecordHashes::AddSpan(const Span& span) {
  // Fields that lie one behind the other are copied as one run.
  if (spans_on_heap_.empty()) {
    if (spans_in_place_count_ > 0) {
      Span& last = spans_in_place_[spans_in_place_count_ - 1];
      if (last.offset + last.size == span.offset) {
        last.size += span.size;
        return;
      }
    }
    if (spans_in_place_count_ < kSpansInPlace) {
      spans_in_place_[spans_in_place_count_++] = span;
      return;
    }
    spans_on_heap_.assign(spans_in_place_.begin(), spans_in_place_.end());
  }
  if (spans_on_heap_.back().offset + spans_on_heap_.back().size == span.offset) {
    spans_on_heap_.back().size += span.size;
  } else {
    spans_on_heap_.push_back(span);
  }
}

void TZODAVERecordHashes::CalcRecordHashes(const uint8_t* const* records, std::size_t count, TMD5Digest* digests) {
  std::array<const uint8_t*, kMD5Lanes> lanes{};
  for (std::size_t first = 0; first < count; first += kMD5Lanes) {
    const std::size_t batch = std::min(kMD5Lanes, count - first);
    // The copies take room for the lanes in use (each copy is cleared before it is filled): one record hashed alone
    // (a look-up's result row) makes one copy, not a copy per lane, in the object's own room when it fits.
    uint8_t* copies = nullptr;
    if (!whole_) {
      if (batch == 1 && copy_size_ <= kCopyInPlace) {
        copies = one_copy_.data();
      } else {
        if (copies_.size() < batch * copy_size_) copies_.resize(batch * copy_size_);
        copies = copies_.data();
      }
    }
    const std::span<const Span> spans = Spans();
    for (std::size_t lane = 0; lane < batch; ++lane) {
      const uint8_t* record = records[first + lane];
      if (whole_ || HashesInPlace(record)) {
        lanes[lane] = record + kRecordHeaderSize;
        continue;
      }
      uint8_t* copy = copies + lane * copy_size_;
      std::memset(copy, 0, copy_size_);
      for (const Span& span : spans) std::memcpy(copy + span.offset, record + span.offset, span.size);
      lanes[lane] = copy + kRecordHeaderSize;
    }
    MD5EqualLengthBuffers(lanes.data(), batch, hashed_, digests + first);
  }
}

}  // namespace orvelle::db
