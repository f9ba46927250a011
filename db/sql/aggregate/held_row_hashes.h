// TZODAVEHeldRowHashes: the record hashes of the rows a canned result holds, kept in memory while the rows go in, so
// that a row repeating one already there is known without a search of the result's hash index ("Distinct" of
// DISTINCT, "Merge" of the merges), which descends the index and reads the row found.
//
// The set answers two questions: Holds (a row with this hash is in the result: sure) and KnownAbsent (no row with
// this hash is in the result: sure only while the set is complete, i.e. it holds the hash of every row the result
// has). It is complete from an empty result on as long as every row that goes in is added, until it reaches its
// limit: from there it keeps what it holds but no longer answers for the hashes it lacks, and the caller asks the
// index.
//
// Not thread-safe: used by the one statement execution that fills the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "db/lib/crypto/md5.h"

namespace orvelle::db {

class TZODAVEHeldRowHashes {
 public:
  // complete: the result holds no row now. limit: the most hashes held (below 0 counts as 0).
  TZODAVEHeldRowHashes(int32_t limit, bool complete)
      : limit_(static_cast<std::size_t>(limit > 0 ? limit : 0)), complete_(complete) {}

  // True when a row with hash is in the result.
  bool Holds(const TMD5Digest& hash) const { return held_.count(Key(hash)) > 0; }
  // True when no row with hash is in the result.
  bool KnownAbsent(const TMD5Digest& hash) const { return complete_ && !Holds(hash); }
  bool Complete() const { return complete_; }
  // After a row with hash went into the result. At the limit the set stops growing and is no longer complete.
  void Add(const TMD5Digest& hash) {
    if (held_.size() >= limit_) {
      complete_ = false;
      return;
    }
    held_.insert(Key(hash));
  }

 private:
  struct Key {
    explicit Key(const TMD5Digest& hash) : words{hash.A, hash.B, hash.C, hash.D} {}
    bool operator==(const Key& other) const { return std::memcmp(words, other.words, sizeof(words)) == 0; }
    int32_t words[4];
  };
  // The digest's bytes are evenly spread: two of its words make the bucket number.
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return (static_cast<std::size_t>(static_cast<uint32_t>(key.words[0])) << 32) ^
             static_cast<uint32_t>(key.words[1]);
    }
  };

  std::unordered_set<Key, KeyHash> held_;  // Hashes of rows that went into the result.
  std::size_t limit_;                      // The most hashes held.
  bool complete_;                          // Every row of the result has its hash held.
};

}  // namespace orvelle::db
