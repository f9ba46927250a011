/*
 * Hands each class record to the runtime's registry, keeping the table's order.
 */
#include "ebay/schema/trading_registry.h"

#include "ebay/runtime/xwsdl_class.h"

namespace orvelle::ebay {

void RegisterTradingSchema() {
  for (const XWSDLClassInfo* cls : TradingSchemaClasses()) TXWSDLClass::RegisterClass(*cls);
}

}  // namespace orvelle::ebay
