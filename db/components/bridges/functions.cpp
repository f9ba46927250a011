/*
 * Keeps an editable list of function declarations, each with a name, a result type and typed
 * parameters, and turns it into the definition records used by the engine. Edits go through
 * setters, Assign or the create methods, which run the engine's inactive check before changing
 * anything. Entries may share a name; reads through the list then resolve to the earliest one, so
 * a later duplicate acts as an alias for it. BuildFunctionDefinitions is the last step: it maps
 * field types to engine type codes and rejects types that have none.
 */
#include "db/components/bridges/functions.h"

#include "db/components/engine/engine_instance.h"
#include "db/components/engine/type_mappings.h"
#include "db/components/engine/unit_globals.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/function_definition.h"
#include "db/lib/text/locale_compare.h"
#include "db/lib/text/string_routines.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {
namespace {

constexpr std::string_view kFunctionNotFound = "Function '%s' not found";
constexpr std::string_view kNoResultType = "No function result type for function '%s'";
constexpr std::string_view kParamTypeMissing = "Function parameter data type missing for function '%s'";
// The limits are spelled out as text in this message and the next, while the checks compare
// against kMaxDeclaredFunctionParams and kMaxDeclaredFunctions. Change both together.
constexpr std::string_view kTooManyParams = "Function '%s' has more than 64 parameters";
constexpr std::string_view kTooManyFunctions = "More than 1024 functions are declared";

// The engine's inactive check, when there is an engine instance.
void CheckEngineInactive() {
  if (TZODAVEEngineInstance* instance = GetEngineInstance()) instance->CheckInactive();
}

bool SameName(std::string_view a, std::string_view b) { return CompareNames(a, b) == 0; }

// Takes the count that would result, not the current one, so callers can test before they add. A
// count equal to the limit passes.
void CheckParamCount(int count, std::string_view function_name) {
  if (count > kMaxDeclaredFunctionParams) data::DatabaseErrorFmt(kTooManyParams, {function_name});
}

void CheckFunctionCount(int count) {
  if (count > kMaxDeclaredFunctions) data::DatabaseError(kTooManyFunctions);
}

// The name of the function that owns a parameter list, for messages; empty when it has none.
std::string OwningFunctionName(const rtl::Collection& params) {
  const auto* function = dynamic_cast<const TZODAVEFunction*>(params.Owner());
  return function != nullptr ? function->Name() : std::string();
}

}  // namespace

// Returns a zero data_type for a field type outside the table, which BuildFunctionDefinitions
// reports as a missing type.
TZODAVEFunctionEngineType FunctionEngineType(data::TFieldType type) {
  const auto ordinal = static_cast<size_t>(type);
  if (ordinal >= FieldTypeToDataType.size()) return {};
  // This range test relies on the declaration order of the enumerators from ftBlob to
  // ftTypedBinary. These types all share one data type code, and the sub type, still read from the
  // table, is what tells them apart.
  const bool blob_family = type >= data::ftBlob && type <= data::ftTypedBinary;
  return {.data_type = blob_family ? kDataTypeBlob : FieldTypeToDataType[ordinal],
          .sub_type = static_cast<uint8_t>(FieldTypeToSubType[ordinal])};
}

// ---------------------------------------------------------------------------------------------------------------
// TZODAVEFunctionParam

TZODAVEFunctionParam::TZODAVEFunctionParam(rtl::Collection* collection) : rtl::CollectionItem(collection) {}

void TZODAVEFunctionParam::SetDataType(data::TFieldType value) {
  // Setting the current value again returns before the engine check, so it is accepted even while
  // the engine is active.
  if (value == data_type_) return;
  CheckEngineInactive();
  data_type_ = value;
  Changed(false);
}

void TZODAVEFunctionParam::Assign(const rtl::Persistent& source) {
  const auto* param = dynamic_cast<const TZODAVEFunctionParam*>(&source);
  if (param == nullptr) {
    rtl::CollectionItem::Assign(source);
    return;
  }
  CheckEngineInactive();
  data_type_ = param->data_type_;
  Changed(false);
}

// ---------------------------------------------------------------------------------------------------------------
// TZODAVEFunctionParams

TZODAVEFunctionParams::TZODAVEFunctionParams(rtl::Persistent* owner)
    : rtl::Collection(rtl::ItemClassOf<TZODAVEFunctionParam>{}, owner) {}

TZODAVEFunctionParam* TZODAVEFunctionParams::CreateFunctionParam(data::TFieldType data_type) {
  CheckEngineInactive();
  // Checked before Add, so a list that is already full is left as it was.
  CheckParamCount(Count() + 1, OwningFunctionName(*this));
  auto* param = static_cast<TZODAVEFunctionParam*>(Add());
  param->SetDataType(data_type);
  return param;
}

// Order matters: the types are compared position by position, so an integer then a string differs
// from a string then an integer.
bool TZODAVEFunctionParams::IsEqual(const TZODAVEFunctionParams& value) const {
  if (Count() != value.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DataType() != value.Items(i)->DataType()) return false;
  return true;
}

void TZODAVEFunctionParams::Assign(const rtl::Persistent& source) {
  if (const auto* params = dynamic_cast<const TZODAVEFunctionParams*>(&source)) {
    CheckEngineInactive();
    // The limit is tested before the base class replaces the contents. The message names the
    // function that receives the parameters, not the one they come from.
    CheckParamCount(params->Count(), OwningFunctionName(*this));
    if (params == this) return;
  }
  rtl::Collection::Assign(source);
}

TZODAVEFunctionParam* TZODAVEFunctionParams::Items(int index) const {
  return static_cast<TZODAVEFunctionParam*>(rtl::Collection::Items(index));
}

// ---------------------------------------------------------------------------------------------------------------
// TZODAVEFunction

TZODAVEFunction::TZODAVEFunction(rtl::Collection* collection)
    : rtl::CollectionItem(collection), params_(std::make_unique<TZODAVEFunctionParams>(this)) {}

TZODAVEFunction::~TZODAVEFunction() = default;

// Finds the entry that stands for this one: the first in the collection with the same name, or
// this item if none precedes it. With names A, B, A, the third entry resolves to the first. An
// item without a collection stands for itself.
TZODAVEFunction& TZODAVEFunction::FunctionRef() const {
  auto* self = const_cast<TZODAVEFunction*>(this);
  const rtl::Collection* collection = GetCollection();
  if (collection == nullptr) return *self;
  for (int i = 0; i < collection->Count(); ++i) {
    auto* function = static_cast<TZODAVEFunction*>(collection->Items(i));
    if (function == this) break;
    // Reads name_ directly because Name() calls FunctionRef and would recurse.
    if (SameName(function->name_, name_)) return *function;
  }
  return *self;
}

const std::string& TZODAVEFunction::Name() const { return FunctionRef().name_; }

void TZODAVEFunction::SetName(std::string_view value) {
  // The rename lands on the resolved entry, which may not be this item. The reference is kept
  // because, once that name changes, a second lookup from here could resolve to a different entry.
  TZODAVEFunction& ref = FunctionRef();
  if (ref.name_ == value) return;
  CheckEngineInactive();
  ref.name_ = std::string(value);
  ref.Changed(false);
}

data::TFieldType TZODAVEFunction::ResultType() const { return FunctionRef().result_type_; }

void TZODAVEFunction::SetResultType(data::TFieldType value) {
  TZODAVEFunction& ref = FunctionRef();
  if (ref.result_type_ == value) return;
  CheckEngineInactive();
  ref.result_type_ = value;
  ref.Changed(false);
}

void TZODAVEFunction::SetParams(const TZODAVEFunctionParams& value) {
  CheckEngineInactive();
  // Unlike the name and result type, the parameters are written to this item's own list without
  // going through FunctionRef.
  if (&value != params_.get()) params_->Assign(value);
}

std::string TZODAVEFunction::DisplayName() const {
  const std::string& name = Name();
  return name.empty() ? rtl::CollectionItem::DisplayName() : name;
}

void TZODAVEFunction::Assign(const rtl::Persistent& source) {
  const auto* function = dynamic_cast<const TZODAVEFunction*>(&source);
  if (function == nullptr) {
    rtl::CollectionItem::Assign(source);
    return;
  }
  CheckEngineInactive();
  if (function == this) return;
  // Tested before the first field is written, so too many parameters leave this function
  // unchanged.
  CheckParamCount(function->Params().Count(), function->Name());
  // Values are read through the source's resolving accessors but stored in this item's own fields;
  // the setters could redirect them to an earlier function of the same name.
  result_type_ = function->ResultType();
  name_ = function->Name();
  params_->Assign(function->Params());
  Changed(false);
}

// ---------------------------------------------------------------------------------------------------------------
// TZODAVEFunctions

TZODAVEFunctions::TZODAVEFunctions(rtl::Component* owner)
    : rtl::Collection(rtl::ItemClassOf<TZODAVEFunction>{}, owner), owner_(owner) {}

TZODAVEFunction* TZODAVEFunctions::CreateFunction(data::TFieldType result_type, std::string_view function_name) {
  CheckEngineInactive();
  CheckFunctionCount(Count() + 1);
  auto* function = static_cast<TZODAVEFunction*>(Add());
  // The fields are set directly because, once the name matches an earlier entry, SetResultType
  // would change that entry instead of the new one.
  function->name_ = std::string(function_name);
  function->result_type_ = result_type;
  function->Changed(false);
  return function;
}

// Returns the first match in list order, the same entry that FunctionRef picks for duplicates, or
// null when no name matches.
TZODAVEFunction* TZODAVEFunctions::FindFunction(std::string_view value) const {
  for (int i = 0; i < Count(); ++i) {
    auto* function = static_cast<TZODAVEFunction*>(rtl::Collection::Items(i));
    if (SameName(function->name_, value)) return function;
  }
  return nullptr;
}

TZODAVEFunction& TZODAVEFunctions::FunctionByName(std::string_view value) const {
  TZODAVEFunction* function = FindFunction(value);
  if (function == nullptr) data::DatabaseErrorFmt(kFunctionNotFound, {value}, OwnerName());
  return *function;
}

// Compares names and result types by position; parameter lists take no part.
bool TZODAVEFunctions::IsEqual(const TZODAVEFunctions& value) const {
  if (Count() != value.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TZODAVEFunction* a = Items(i);
    const TZODAVEFunction* b = value.Items(i);
    if (!SameName(a->Name(), b->Name()) || a->ResultType() != b->ResultType()) return false;
  }
  return true;
}

void TZODAVEFunctions::Assign(const rtl::Persistent& source) {
  if (const auto* functions = dynamic_cast<const TZODAVEFunctions*>(&source)) {
    CheckEngineInactive();
    CheckFunctionCount(functions->Count());
    // Every function is checked before the base class replaces the contents, so one oversized
    // parameter list rejects the whole assignment while the existing entries are still in place.
    for (int i = 0; i < functions->Count(); ++i)
      CheckParamCount(functions->Items(i)->Params().Count(), functions->Items(i)->Name());
    if (functions == this) return;
  }
  rtl::Collection::Assign(source);
}

// Returns the resolved entry, so for a duplicate name the result is not the object stored at that
// index. Use the base class Items to reach the stored one.
TZODAVEFunction* TZODAVEFunctions::Items(int index) const {
  return &static_cast<TZODAVEFunction*>(rtl::Collection::Items(index))->FunctionRef();
}

// Appends one definition per entry and returns how many were added; what the vector already holds
// stays. A duplicate entry yields another definition of the function it resolves to.
uint16_t TZODAVEFunctions::BuildFunctionDefinitions(
    std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& definitions) const {
  CheckFunctionCount(Count());
  // Definitions are collected here first, so an error in any function leaves the caller's vector
  // untouched.
  std::vector<std::unique_ptr<TZODAVEFunctionDefinition>> built;
  built.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    const TZODAVEFunction& function = *Items(i);
    auto definition = std::make_unique<TZODAVEFunctionDefinition>();
    // Longer names are cut to the engine's limit, while error messages use the full name.
    definition->FunctionName = LeftString(function.Name(), kMaxFunctionNameLength);
    const TZODAVEFunctionEngineType result = FunctionEngineType(function.ResultType());
    definition->ResultType = result.data_type;
    definition->ResultSubType = result.sub_type;
    if (definition->ResultType == 0) data::DatabaseErrorFmt(kNoResultType, {function.Name()});
    const TZODAVEFunctionParams& params = function.Params();
    // Must come before the count is narrowed to uint8_t and before the parameter loop writes into
    // ParamDefinitions.
    CheckParamCount(params.Count(), function.Name());
    definition->ParamCount = static_cast<uint8_t>(params.Count());
    for (int p = 0; p < params.Count(); ++p) {
      const TZODAVEFunctionEngineType type = FunctionEngineType(params.Items(p)->DataType());
      if (type.data_type == 0) data::DatabaseErrorFmt(kParamTypeMissing, {function.Name()});
      // Types are stored as pairs, data type then sub type: parameter 0 fills entries 0 and 1,
      // parameter 3 fills entries 6 and 7.
      definition->ParamDefinitions[static_cast<size_t>(2 * p)] = type.data_type;
      definition->ParamDefinitions[static_cast<size_t>(2 * p + 1)] = type.sub_type;
    }
    built.push_back(std::move(definition));
  }
  for (auto& definition : built) definitions.push_back(std::move(definition));
  // Moving the pointers out left null elements behind without shrinking the vector, so its size is
  // still the number appended.
  return static_cast<uint16_t>(built.size());
}

std::string TZODAVEFunctions::OwnerName() const { return owner_ != nullptr ? owner_->Name() : std::string(); }

}  // namespace orvelle::db
