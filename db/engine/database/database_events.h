// The event types a database hands to its cursors and statement managers, and that backup and restore report
// through: stepped progress, log lines, progress, lost data, record filters and progress that may be aborted.
//
// Every handler may be empty (unset): the code that fires one checks it first. Handlers run on the thread that uses
// the database and may raise; what they raise passes on through the operation that fired them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace orvelle::db {

class TZODAVEBaseObject;

// A named step (a table file being copied, a phase of a repair) and the percentage done of it.
using TZODAVESteppedProgressEvent = std::function<void(std::string_view step, uint16_t percent_done)>;
// One finished log line of a long operation.
using TZODAVELogEvent = std::function<void(std::string_view log_message)>;
// The percentage done of a long operation.
using TZODAVEProgressEvent = std::function<void(uint16_t percent_done)>;
// The percentage done; setting abort stops the operation.
using TZODAVEAbortProgressEvent = std::function<void(uint16_t percent_done, bool& abort)>;
// Data that a structure change or repair cannot keep: cause (0 unknown, 1 key violation, 2 validity check,
// 3 field deletion, 4 field conversion), the index or field concerned, and the two answers carried through the
// whole operation (go on; stop asking).
using TZODAVEDataLostEvent =
    std::function<void(uint8_t cause, std::string_view context_info, bool& continue_operation, bool& stop_asking)>;
// A record callback filter: true lets the record (record_size bytes of the record layout) pass.
using TZODAVEFilterEvent = std::function<bool(TZODAVEBaseObject* cursor, int32_t record_size,
                                              const uint8_t* record_buffer, int32_t record_num)>;

}  // namespace orvelle::db
