// The statement handle's parameters in the engine parameter format.
#include "db/sql/statement_manager.h"

namespace orvelle::db {

uint16_t TZODAVEStatementManager::GetStatementParameters(TZODAVEParamSet& /*set*/) const {
  ExecuteError("Statement parameters are not built");
}

uint16_t TZODAVEStatementManager::SetStatementParameters(const TZODAVEParamSet& /*set*/) {
  ExecuteError("Statement parameters are not built");
}

}  // namespace orvelle::db
