// The data-lost questions of one restructuring operation (alter table and its index rebuild): what went wrong with a
// record (the cause byte OnDataLost receives) and the answers that stand for the whole operation.
#pragma once

#include <cstdint>

namespace orvelle::db {

// The cause byte of a data-lost question, named as the dataset components name it.
enum class TDataLossCause : uint8_t {
  dlUnknown = 0,            // Any other error while writing a record; no context.
  dlKeyViolation = 1,       // 9729; context: the index name.
  dlValidityCheckFail = 2,  // 9730, 9731 or 9732; context: the field name.
  dlFieldDeletion = 3,      // An existing field has no successor; context: its name.
  dlFieldConversion = 4,    // A value cannot be converted to the new type; context: the field name.
};

// The answers of one operation: Continue starts true and StopAsking false; once StopAsking is true no further
// question is asked and the last Continue stands. Without a handler every question leaves both as they are.
struct TZODAVEDataLostQuestions {
  bool continue_operation = true;
  bool stop_asking = false;
};

}  // namespace orvelle::db
