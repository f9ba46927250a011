// TZODAVESubSelectAnswers: the answers an IN sub-query's index search gave for the outer values met so far, so that
// an outer value met again is answered without a search. Where the sub-query's result stays as it is from the
// filter's build to the next one, the search for one value gives one answer all that time; the owner forgets the
// answers whenever the filter is built anew (Clear).
//
// Values are told apart by everything that makes the searched value: data type, sub-type, decimals, NULL, the
// invalid mark and the value's bytes (DataSize of them). Two tokens alike in all of these are one value; two values
// the search would take as equal but whose bytes differ (a text with other bytes behind its end) are held apart,
// which costs a search, never a wrong answer.
//
// Outer values that seldom repeat make the look-ups dearer than what they save: once trial_lookups look-ups have
// found fewer than a quarter held, the memo gives up (holds and answers nothing more, and frees what it held) until
// Clear. The answers held take at most max_bytes (their keys and an estimate of the map's own share per answer);
// later ones are not kept.
//
// Not thread-safe: used by the one statement execution that evaluates the sub-query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvelle::db {

class TZODAVEExprToken;

class TZODAVESubSelectAnswers {
 public:
  static constexpr std::size_t kDefaultMaxBytes = std::size_t{4} << 20;
  static constexpr int64_t kDefaultTrialLookups = 65'536;
  // What an answer costs beside its key's bytes (node, bucket, string), as counted against max_bytes.
  static constexpr std::size_t kBytesPerAnswer = 64;

  explicit TZODAVESubSelectAnswers(std::size_t max_bytes = kDefaultMaxBytes,
                                   int64_t trial_lookups = kDefaultTrialLookups)
      : max_bytes_(max_bytes), trial_lookups_(trial_lookups) {}

  // Forgets every answer and starts a new trial.
  void Clear();
  // The answer held for value; empty when none is held or the memo gave up. Remembers value for Hold.
  std::optional<bool> Find(const TZODAVEExprToken& value);
  // Holds answer for the value Find was given last (which it did not find), unless the memo is full or gave up.
  void Hold(bool answer);

  bool GaveUp() const { return gave_up_; }
  std::size_t Count() const { return answers_.size(); }

 private:
  std::size_t max_bytes_;
  int64_t trial_lookups_;
  std::size_t held_bytes_ = 0;                     // The answers' share of max_bytes.
  std::unordered_map<std::string, bool> answers_;  // Value key -> the search's answer.
  std::string key_;                                // The key of the value Find was given last.
  int64_t lookups_ = 0;                            // Look-ups since Clear.
  int64_t found_ = 0;                              // Of them, answered from the memo.
  bool gave_up_ = false;
};

}  // namespace orvelle::db
