// The value type that fields, Locate/Lookup and parameters exchange is the runtime's Variant.
#pragma once

#include "platform/rtl/variant.h"

namespace orvelle::data {

using rtl::Variant;

}  // namespace orvelle::data
