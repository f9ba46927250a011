// The independent reference of the load tests: the committed changes of a load run (LoadLogText, load_driver.h)
// replayed into sqlite3 (Python's) from empty tables, read back in the lines LoadTableLines gives for the engine's
// tables. A replay that meets an impossible change (a second insert of an ID, an update or delete of a row that is
// not there) fails the test: the log itself is then wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvelle::db::load {

// The sorted lines of both tables after replaying `log_text` onto LoadItems empty and LoadCounters rows
// 1 .. counters at 0. Records a test failure (and returns what it has) when python3 or the replay fails.
std::vector<std::string> SqliteReplayLines(const std::string& log_text, int32_t counters);

}  // namespace orvelle::db::load
