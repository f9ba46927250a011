/*
 * Looks a request code up in a fixed table; an unlisted code counts as not repeatable.
 */
#include "db/engine/remote/resend_rule.h"

#include <algorithm>
#include <array>

namespace orvelle::db {

namespace {

// Sorted: reads, positioning, settings set to a value, the administration's reads.
constexpr std::array<uint16_t, 62> kRepeatable = {
    40, 50, 80, 90, 100, 132, 180, 190, 200, 210, 220, 250, 260, 330, 340,
    350, 360, 370, 380, 440, 450, 451, 590, 710, 750, 760, 800, 850, 890, 900,
    901, 940, 941, 950, 951, 990, 991, 1000, 1040, 1060, 1070, 1080, 1090, 1100, 1130,
    1140, 1150, 1160, 1170, 1171, 1180, 1181, 1190, 1200, 1210, 1240, 1250, 1290, 1300, 1310,
    1320, 1330,
};

}  // namespace

bool IsRepeatableRequest(uint16_t code) noexcept {
  // The binary search needs ascending order, so a misplaced entry stops the build. An array size
  // above the number of entries does too, because zeros fill the tail.
  static_assert(std::is_sorted(kRepeatable.begin(), kRepeatable.end()));
  return std::binary_search(kRepeatable.begin(), kRepeatable.end(), code);
}

}  // namespace orvelle::db
