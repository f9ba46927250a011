// TZODAVERecordHashes: the record hashes of several records of one cursor's table at once, each equal to the
// cursor's CalcRecordHash of the record: MD5 of the record after its header up to the table's stored record length,
// taken over the record itself, or (with BLOB fields, or in a result set) over a copy that holds only the slots of
// the fields that are neither BLOB nor hidden, zeros between them; where those fields lie in one run from the
// header on, a record whose bytes behind them are zero is its own copy and is hashed in place. The hashes of up to
// kMD5Lanes records are computed side by side (MD5EqualLengthBuffers): a writer that appends many records (a
// statement's result rows) hashes them for a fraction of the time of one hash each. A table of a few runs of fields,
// hashing one record at a time (a look-up's result row, made anew for each execution), takes no heap block: the
// runs and the one copy have room in the object itself.
//
// Not thread-safe: one writer's helper, for one table whose fields do not change while it lives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "db/lib/crypto/md5.h"
#include "db/lib/crypto/md5_lanes.h"

namespace orvelle::db {

class TZODAVECursor;

class TZODAVERecordHashes {
 public:
  // The layout of the table `cursor` is open on (borrowed for the constructor only).
  explicit TZODAVERecordHashes(const TZODAVECursor& cursor);
  TZODAVERecordHashes(const TZODAVERecordHashes&) = delete;
  TZODAVERecordHashes& operator=(const TZODAVERecordHashes&) = delete;

  // digests[i] := the record hash of records[i], for `count` records in the cursor's record layout.
  void CalcRecordHashes(const uint8_t* const* records, std::size_t count, TMD5Digest* digests);

 private:
  // A run of record bytes the copy takes.
  struct Span {
    std::size_t offset;
    std::size_t size;
  };

  // Runs and bytes of a copy the object holds itself.
  static constexpr std::size_t kSpansInPlace = 8;
  static constexpr std::size_t kCopyInPlace = 1024;

  // The runs in record order.
  std::span<const Span> Spans() const;
  // Appends a run, joining it to the last one when it follows it directly.
  void AddSpan(const Span& span);
  // Whether `record`'s own bytes hash as its copy would: the copy's run takes every hashed byte before
  // padding_from_, and the record's bytes from there on are zero, as the copy's are.
  bool HashesInPlace(const uint8_t* record) const;

  std::size_t hashed_ = 0;     // Bytes hashed: the stored record length less the header.
  bool whole_ = true;          // The record's own bytes are hashed (no copy).
  std::size_t copy_size_ = 0;  // Bytes of one copy.
  // Where the bytes the copy leaves out start, when its runs are one from the header on (what lies behind them is
  // left out: the record's padding, a last BLOB field's slot); 0 otherwise.
  std::size_t padding_from_ = 0;
  std::array<Span, kSpansInPlace> spans_in_place_{};  // The first runs, while they fit (spans_on_heap_ empty).
  std::size_t spans_in_place_count_ = 0;              // Runs in spans_in_place_.
  std::vector<Span> spans_on_heap_;  // Every run, once there are more than kSpansInPlace (empty when whole_).
  std::array<uint8_t, kCopyInPlace> one_copy_;  // The copy of a record hashed alone, up to kCopyInPlace bytes.
  std::vector<uint8_t> copies_;  // A copy of copy_size_ bytes per lane used so far, for the others (empty when whole_).
};

}  // namespace orvelle::db
