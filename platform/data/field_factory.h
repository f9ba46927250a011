// The framework's default field class of each field type.
#pragma once

#include <memory>

#include "platform/data/field_type.h"

namespace orvelle::data {

class TField;

// A new field of the default class for `type` (TStringField for ftString, TIntegerField for ftInteger, ...), its
// DataType set to `type`; null for types without a field class (ftUnknown, ftCursor, ftADT, ftVariant, ...).
std::unique_ptr<TField> DefaultFieldClass(TFieldType type);
// Whether `type` has a default field class (DefaultFieldClass gives a field), answered without making one.
bool HasDefaultFieldClass(TFieldType type);

}  // namespace orvelle::data
