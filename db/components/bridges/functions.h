// Custom functions: the declarations of the program's own SQL and filter functions (TZODAVEFunctions, kept by the
// engine instance as its Functions) and how they become the engine's function definition records.
//
//   TZODAVEFunctions        collection of TZODAVEFunction, at most kMaxDeclaredFunctions
//     TZODAVEFunction       Name, ResultType, Params
//       TZODAVEFunctionParams   collection of TZODAVEFunctionParam, at most kMaxFunctionParams
//         TZODAVEFunctionParam  DataType
//
// Reference functions. Several functions may carry one name (compared without case); the first of them in the
// collection is the reference function of all. Reading or writing Name and ResultType of a function, and indexed
// access (Items), go through its reference function. The reference is looked up at each access, so it always
// follows the collection's current order and names.
//
// Engine-active rule. Every change of a declaration first runs the engine's inactive check, which raises
// EDatabaseError "Cannot perform this operation when the engine is active" while the process's engine instance is
// active: assigning a collection, a function or a parameter, CreateFunction, CreateFunctionParam, SetParams, and
// setting Name, ResultType or DataType to a different value. Setting a value equal to the current one runs no check
// and changes nothing. Without an engine instance (before the unit is initialised) nothing is checked.
//
// Bounds. The engine keeps at most 1,024 functions with at most 64 parameters each (its definition record has 64
// parameter pairs). CreateFunction, CreateFunctionParam and Assign refuse a declaration beyond a bound with an
// EDatabaseError; items added through the collections' generic Add are caught again by BuildFunctionDefinitions,
// which never writes past a record.
//
// Ownership: a collection owns its items; a function owns its parameter list. The engine owns the definitions that
// BuildFunctionDefinitions hands it.
// Thread safety: one thread at a time (the program configures functions while the engine is inactive).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/lib/base/engine_services.h"
#include "platform/data/field_type.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/component.h"

namespace orvelle::db {

// The most functions the engine takes, and the most parameters of one function.
inline constexpr int kMaxDeclaredFunctions = 1024;
inline constexpr int kMaxDeclaredFunctionParams = 64;

class TZODAVEFunction;
class TZODAVEFunctionParams;

// One parameter of a function: its type.
class TZODAVEFunctionParam : public rtl::CollectionItem {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEFunctionParam", &rtl::CollectionItem::kClassInfo,
                                             &rtl::CreateInstance<TZODAVEFunctionParam>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // A parameter of type ftUnknown, appended to `collection` (which owns it) when given.
  explicit TZODAVEFunctionParam(rtl::Collection* collection = nullptr);

  data::TFieldType DataType() const { return data_type_; }
  // Engine-active rule (see the top of this file).
  void SetDataType(data::TFieldType value);

  // From another parameter: its data type (engine check first). Other sources: Persistent::Assign.
  void Assign(const rtl::Persistent& source) override;

 private:
  data::TFieldType data_type_ = data::ftUnknown;  // FDataType: the parameter's type.
};

// The parameter list of a function.
class TZODAVEFunctionParams : public rtl::Collection {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEFunctionParams", &rtl::Collection::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // An empty list; `owner` (the function, borrowed) is reported by Owner().
  explicit TZODAVEFunctionParams(rtl::Persistent* owner);

  // Appends a parameter of type `data_type` (engine check first). Raises EDatabaseError when the list already
  // holds kMaxDeclaredFunctionParams parameters.
  TZODAVEFunctionParam* CreateFunctionParam(data::TFieldType data_type);
  // Same count and pairwise the same data types.
  bool IsEqual(const TZODAVEFunctionParams& value) const;
  // Engine check, then a copy of another list (at most kMaxDeclaredFunctionParams items, else EDatabaseError and
  // nothing changes).
  void Assign(const rtl::Persistent& source) override;
  // Raises EListError outside 0..Count()-1.
  TZODAVEFunctionParam* Items(int index) const;
};

// One declared function.
class TZODAVEFunction : public rtl::CollectionItem {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEFunction", &rtl::CollectionItem::kClassInfo,
                                             &rtl::CreateInstance<TZODAVEFunction>};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // A function without name, with result ftUnknown and no parameters, appended to `collection` when given.
  explicit TZODAVEFunction(rtl::Collection* collection = nullptr);
  ~TZODAVEFunction() override;

  // Name and result type of the reference function; setting them sets the reference function's (engine-active
  // rule).
  const std::string& Name() const;
  void SetName(std::string_view value);
  data::TFieldType ResultType() const;
  void SetResultType(data::TFieldType value);
  // This function's own parameter list.
  TZODAVEFunctionParams& Params() const { return *params_; }
  // Engine check, then the list becomes a copy of `value`.
  void SetParams(const TZODAVEFunctionParams& value);

  // The first function of the collection named as this one (without case); this function itself when it is the
  // first or belongs to no collection.
  TZODAVEFunction& FunctionRef() const;

  // Name, or the collection item's default text when the name is empty.
  std::string DisplayName() const override;
  // From another function (engine check first): this function's own result type, name and parameter list become
  // copies of the source's. Other sources: Persistent::Assign.
  void Assign(const rtl::Persistent& source) override;

 private:
  friend class TZODAVEFunctions;

  std::string name_;                                        // FName.
  data::TFieldType result_type_ = data::ftUnknown;          // FResultType.
  std::unique_ptr<TZODAVEFunctionParams> params_;           // FFunctionParams (owned).
};

// The declared functions of an engine.
class TZODAVEFunctions : public rtl::Collection {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TZODAVEFunctions", &rtl::Collection::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  // An empty collection; `owner` (borrowed, may be null) names the component in FunctionByName's error.
  explicit TZODAVEFunctions(rtl::Component* owner = nullptr);

  // Appends a function with that name and result type (engine check first). Raises EDatabaseError when the
  // collection already holds kMaxDeclaredFunctions functions.
  TZODAVEFunction* CreateFunction(data::TFieldType result_type, std::string_view function_name);
  // The first function named `value` without case, or null.
  TZODAVEFunction* FindFunction(std::string_view value) const;
  // FindFunction, or EDatabaseError "Function '%s' not found" (prefixed with the owner's name when it has one).
  TZODAVEFunction& FunctionByName(std::string_view value) const;
  // Same count and, pairwise, the same names (without case) and result types; parameters are not compared.
  bool IsEqual(const TZODAVEFunctions& value) const;
  // Engine check, then a copy of another collection (at most kMaxDeclaredFunctions items, else EDatabaseError and
  // nothing changes).
  void Assign(const rtl::Persistent& source) override;
  // The reference function of the item at `index`. Raises EListError outside 0..Count()-1.
  TZODAVEFunction* Items(int index) const;

  // Appends one definition per function, in collection order (reference functions), to `definitions` and
  // returns how many it appended. Raises EDatabaseError "No function result type for function '%s'" for a result
  // type without engine type, "Function parameter data type missing for function '%s'" for a parameter without
  // one, and the bound errors above; on an error nothing is appended.
  uint16_t BuildFunctionDefinitions(std::vector<std::unique_ptr<TZODAVEFunctionDefinition>>& definitions) const;

 private:
  // The owner's name for error prefixes; empty without owner.
  std::string OwnerName() const;

  rtl::Component* owner_;  // FOwner (borrowed; null for the engine instance's collection).
};

// The engine's data type and sub-type of a declared type: the BLOB kinds ftBlob .. ftTypedBinary give data type
// 3, every other type its mapped data type; the sub-type is always the mapped sub-type.
struct TZODAVEFunctionEngineType {
  uint8_t data_type = 0;
  uint8_t sub_type = 0;
};
TZODAVEFunctionEngineType FunctionEngineType(data::TFieldType type);

}  // namespace orvelle::db
