// What the tables may hold after a load run that the server's end cut short (load_driver.h): the check of the
// SIGTERM and crash tests. Each row of LoadItems belongs to one client's key range, so its possible values follow
// from that client's log alone; the counters only add.
//
//   kStopped   the server stopped in order (SIGTERM): every commit a client saw succeed is there; the unit a client
//              was carrying out when its connection went may be there or not, whole.
//   kKilled    the process was killed (SIGKILL): every commit made with ForceFlush is there; a later commit of the
//              same row may be there or not, and so may the unit under way; a row no ForceFlush commit touched may
//              also still be missing.
// Counters: a stop leaves each between the committed increments and those plus the unit's; a kill at least the
// increments of ForceFlush commits and at most every increment logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/server/tests/support/load_driver.h"

namespace orvelle::db::load {

enum class LoadEnd { kStopped, kKilled };

// table_lines: LoadTableLines of the folder. Returns what departs from the logs, one text each; empty when the
// tables hold a possible outcome.
std::vector<std::string> CheckLoadOutcome(const std::vector<std::string>& table_lines,
                                          const std::vector<ClientLog>& logs, int32_t counters, LoadEnd end);

}  // namespace orvelle::db::load
