/*
 * Empties an engine parameter set for a component's parameters, answering 0 when there are none,
 * and clears the component's collection when values are to be loaded.
 */
#include "db/components/param_definitions.h"

#include "db/components/params.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

uint16_t BuildParamDefinitions(const TZODAVEParams& params, TZODAVEParamSet& set) {
  // Emptied before the count is checked, so nothing from an earlier use of the set survives,
  // whether the function returns 0 or raises.
  set = {};
  if (params.Count() == 0) return 0;
  data::DatabaseError(kParamSetTooLarge);
}

void ApplyParamDefinitions(TZODAVEParams& params, const TZODAVEParamSet& set, bool load_values) {
  TZODAVEParamReader reader(set);
  // Without load_values the existing parameters are left as they are.
  if (load_values) params.Clear();
}

}  // namespace orvelle::db
