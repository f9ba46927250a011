// A small hand-written schema for the value model's tests and benchmark, laid out as the generated schema is: one
// C++ class per schema class with its own constant class information, typed element accessors by element index, and
// the set_/is_ pairs of the enumerations.
//
// The class information is defined here as inline variables: every test source of a program may include it.
//
// Classes (TypeId):
//   builtin wrappers     TTestT_string 0, _double 1, _float 2, _int 3, _boolean 6, _long 7, _dateTime 8,
//                        _duration 11, _base64Binary 14
//   abstract base        TTestT_AbstractRequestType 16 {DetailLevel, ErrorLanguage}
//   enumerations         TTestT_AckCodeType 25 (open), TTestT_DetailLevelCodeType 26 (closed),
//                        TTestT_CurrencyCodeType 27 (open)
//   simple types         TTestT_AmountType 30 (double; attribute currencyID),
//                        TTestT_RefundLineType 31 (from AmountType; attribute _type)
//   complex types        TTestT_UserType 40, TTestT_ItemType 41, TTestT_StoreType 42 (an escaped element _Name),
//                        TTestT_CategoryType 60 (contains itself through a
//                        list), TTestT_LeafGroupType 70, TTestT_BranchType 71, TTestT_DeepType 72 (2,001 objects),
//                        TTestT_PageType 73 (a response page: Ack and a list of deep objects)
//   request              TTestT_GetItemRequestType 50 and its root element TTestT_GetItemRequest 51
//   lists                TTestT_ItemType_Array 1284, TTestT_string_Array 1285, TTestT_CategoryType_Array 1286,
//                        TTestT_DeepType_Array 1287
#pragma once

#include <functional>
#include <string_view>

#include "ebay/runtime/class_info.h"
#include "ebay/runtime/xwsdl_array.h"
#include "ebay/runtime/xwsdl_class.h"
#include "ebay/runtime/xwsdl_enum.h"
#include "ebay/runtime/xwsdl_stream.h"
#include "ebay/runtime/xwsdl_types.h"

namespace orvelle::ebay::test {

// ---- Classes

#define ORVELLE_TEST_WRAPPER(Name, Base)                                     \
  class Name : public Base {                                                 \
   public:                                                                   \
    static const XWSDLClassInfo kClassInfo;                                  \
    explicit Name(const XWSDLClassInfo& info = kClassInfo) : Base(info) {}   \
  };

// Ties C++ classes to constant descriptions of themselves: a kClassInfo holds the name, parent,
// factory and TypeId and, where they apply, the element table, enumeration values or list item
// class. A typed accessor reaches its element by a fixed index, so accessors and tables must keep
// the same order, inherited elements first. Classes come first, then the tables with the addresses
// of their kClassInfo, then the kClassInfo definitions that point to those tables.
// RegisterTestSchema hands the descriptions to TXWSDLClass, and CountObjects walks a tree through
// Element and Get. The classes made by this macro add no accessors.
ORVELLE_TEST_WRAPPER(TTestT_string, TXWSDLString)
ORVELLE_TEST_WRAPPER(TTestT_double, TXWSDLDouble)
ORVELLE_TEST_WRAPPER(TTestT_float, TXWSDLFloat)
ORVELLE_TEST_WRAPPER(TTestT_int, TXWSDLInt)
ORVELLE_TEST_WRAPPER(TTestT_boolean, TXWSDLBoolean)
ORVELLE_TEST_WRAPPER(TTestT_long, TXWSDLLong)
ORVELLE_TEST_WRAPPER(TTestT_dateTime, TXWSDLDateTime)
ORVELLE_TEST_WRAPPER(TTestT_duration, TXWSDLDuration)
ORVELLE_TEST_WRAPPER(TTestT_base64Binary, TXWSDLBase64Binary)
ORVELLE_TEST_WRAPPER(TTestT_LeafGroupType, TXWSDLClass)
ORVELLE_TEST_WRAPPER(TTestT_BranchType, TXWSDLClass)
ORVELLE_TEST_WRAPPER(TTestT_DeepType, TXWSDLClass)
#undef ORVELLE_TEST_WRAPPER

class TTestT_AckCodeType : public TXWSDLEnum {
 public:
  // Declared only: the definition has to wait until detail::kAckValues exists, and the element
  // tables in between need just the address.
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_AckCodeType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLEnum(info) {}
  // The number is the position in detail::kAckValues, so 0 is "Success" and 3 is "PartialFailure".
  // Reordering that table without these pairs would change what each pair sets and tests.
  void set_Success() { SetTableValue(0); }
  // TTestEngine takes only this answer as success. A reply with "Warning", index 2, therefore ends
  // its call with kEBayError just as "Failure" does.
  bool is_Success() const { return IsTableValue(0); }
  void set_Failure() { SetTableValue(1); }
  bool is_Failure() const { return IsTableValue(1); }
  void set_Warning() { SetTableValue(2); }
  bool is_Warning() const { return IsTableValue(2); }
  void set_PartialFailure() { SetTableValue(3); }
  bool is_PartialFailure() const { return IsTableValue(3); }
};

// Offers a pair for the first of the seven values in detail::kDetailLevelValues; the other six
// have no typed accessor here.
class TTestT_DetailLevelCodeType : public TXWSDLEnum {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_DetailLevelCodeType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLEnum(info) {}
  void set_ReturnAll() { SetTableValue(0); }
  bool is_ReturnAll() const { return IsTableValue(0); }
};

// Only "EUR", index 0 of the four values in detail::kCurrencyValues, has its own pair.
class TTestT_CurrencyCodeType : public TXWSDLEnum {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_CurrencyCodeType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLEnum(info) {}
  void set_EUR() { SetTableValue(0); }
  bool is_EUR() const { return IsTableValue(0); }
};

// The number itself is held by the double base, and the currency is a separate object beside it.
// An amount with its currency thus counts as two objects in CountObjects.
class TTestT_AmountType : public TTestT_double {
 public:
  static const XWSDLClassInfo kClassInfo;
  // TTestT_RefundLineType sends its own kClassInfo through this parameter and on to TTestT_double,
  // so the common base receives the description of the most derived class. Passing kClassInfo on
  // directly would describe a refund line as a plain amount.
  explicit TTestT_AmountType(const XWSDLClassInfo& info = kClassInfo) : TTestT_double(info) {}
  // Index 0, because the description of TTestT_double lists no elements that would come before it.
  TTestT_CurrencyCodeType* currencyID() const { return ElementAs<TTestT_CurrencyCodeType>(0); }
};

class TTestT_RefundLineType : public TTestT_AmountType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_RefundLineType(const XWSDLClassInfo& info = kClassInfo) : TTestT_AmountType(info) {}
  // Index 1 although "_type" is the only entry of kRefundLineElements: currencyID, inherited from
  // TTestT_AmountType, already takes 0.
  TTestT_string* _type() const { return ElementAs<TTestT_string>(1); }
};

// With its elements present a user counts as four objects: itself, two strings and an int.
class TTestT_UserType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_UserType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLClass(info) {}
  TTestT_string* UserID() const { return ElementAs<TTestT_string>(0); }
  TTestT_string* Email() const { return ElementAs<TTestT_string>(1); }
  TTestT_int* FeedbackScore() const { return ElementAs<TTestT_int>(2); }
};

// With its elements present an item counts as 11 objects: itself, ItemID, Title, Quantity and
// EndTime make 5, StartPrice with its currency adds 2 and Seller adds 4.
class TTestT_ItemType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_ItemType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLClass(info) {}
  TTestT_string* ItemID() const { return ElementAs<TTestT_string>(0); }
  TTestT_string* Title() const { return ElementAs<TTestT_string>(1); }
  TTestT_int* Quantity() const { return ElementAs<TTestT_int>(2); }
  // The price is an object with an element of its own, so its currency is reached as
  // StartPrice()->currencyID().
  TTestT_AmountType* StartPrice() const { return ElementAs<TTestT_AmountType>(3); }
  TTestT_UserType* Seller() const { return ElementAs<TTestT_UserType>(4); }
  TTestT_dateTime* EndTime() const { return ElementAs<TTestT_dateTime>(5); }
};

class TTestT_StoreType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_StoreType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLClass(info) {}
  // The element is called "_Name" in kStoreElements while the accessor is Name_. The two spellings
  // need not agree, because the lookup goes by index 0.
  TTestT_string* Name_() const { return ElementAs<TTestT_string>(0); }
  TTestT_UserType* Owner() const { return ElementAs<TTestT_UserType>(1); }
  TTestT_string* Description() const { return ElementAs<TTestT_string>(2); }
};

// The type given to GetAs, NewAs and LastAs must stay the same as the item class in the last field
// of this class's kClassInfo.
class TTestT_ItemType_Array : public TXWSDLArray {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_ItemType_Array(const XWSDLClassInfo& info = kClassInfo) : TXWSDLArray(info) {}
  TTestT_ItemType* Get(int index) const { return GetAs<TTestT_ItemType>(index); }
  TTestT_ItemType* New() { return NewAs<TTestT_ItemType>(); }
  TTestT_ItemType* Last() const { return LastAs<TTestT_ItemType>(); }
};

// The items are TTestT_string objects and not bare texts, so a list of three tags counts as four
// objects.
class TTestT_string_Array : public TXWSDLArray {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_string_Array(const XWSDLClassInfo& info = kClassInfo) : TXWSDLArray(info) {}
  TTestT_string* Get(int index) const { return GetAs<TTestT_string>(index); }
  TTestT_string* New() { return NewAs<TTestT_string>(); }
};

// The category and its list refer to each other. This declaration is enough for Children to name
// the list as a pointer type before the list class is complete.
class TTestT_CategoryType_Array;

// The nesting is through a list, so it ends where a list has no items. A category with an empty
// Children list counts as three objects: itself, CategoryID and the list.
class TTestT_CategoryType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_CategoryType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLClass(info) {}
  TTestT_string* CategoryID() const { return ElementAs<TTestT_string>(0); }
  // The body stands below the list class, since ElementAs is to be instantiated with the complete
  // type.
  TTestT_CategoryType_Array* Children() const;
};

class TTestT_CategoryType_Array : public TXWSDLArray {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_CategoryType_Array(const XWSDLClassInfo& info = kClassInfo) : TXWSDLArray(info) {}
  TTestT_CategoryType* Get(int index) const { return GetAs<TTestT_CategoryType>(index); }
  TTestT_CategoryType* New() { return NewAs<TTestT_CategoryType>(); }
};

// Both classes are complete from here on. The function is inline because the header may be
// included by several sources of one program.
inline TTestT_CategoryType_Array* TTestT_CategoryType::Children() const {
  return ElementAs<TTestT_CategoryType_Array>(1);
}

// Each item is a whole deep tree, so a list with two of them already counts 1 + 2 * 2,001 = 4,003
// objects.
class TTestT_DeepType_Array : public TXWSDLArray {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_DeepType_Array(const XWSDLClassInfo& info = kClassInfo) : TXWSDLArray(info) {}
  TTestT_DeepType* Get(int index) const { return GetAs<TTestT_DeepType>(index); }
  TTestT_DeepType* New() { return NewAs<TTestT_DeepType>(); }
};

// TTestEngine reads its reply into this class. A page without entries counts as three objects
// (itself, Ack and the list), and each entry adds 2,001, so two entries make 4,005.
class TTestT_PageType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_PageType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLClass(info) {}
  TTestT_AckCodeType* Ack() const { return ElementAs<TTestT_AckCodeType>(0); }
  TTestT_DeepType_Array* Entries() const { return ElementAs<TTestT_DeepType_Array>(1); }
};

// Its two elements take indexes 0 and 1 in derived requests too. Adding a third one here moves all
// the elements of TTestT_GetItemRequestType, whose accessor numbers must then be raised by one.
class TTestT_AbstractRequestType : public TXWSDLClass {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_AbstractRequestType(const XWSDLClassInfo& info = kClassInfo) : TXWSDLClass(info) {}
  TTestT_DetailLevelCodeType* DetailLevel() const { return ElementAs<TTestT_DetailLevelCodeType>(0); }
  TTestT_string* ErrorLanguage() const { return ElementAs<TTestT_string>(1); }
};

class TTestT_GetItemRequestType : public TTestT_AbstractRequestType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_GetItemRequestType(const XWSDLClassInfo& info = kClassInfo) : TTestT_AbstractRequestType(info) {}
  // The first own element has index 2, after the inherited DetailLevel and ErrorLanguage. It is
  // entry 0 of kGetItemRequestElements, so index = entry + 2 throughout this class.
  TTestT_string* ItemID() const { return ElementAs<TTestT_string>(2); }
  TTestT_ItemType* Item() const { return ElementAs<TTestT_ItemType>(3); }
  TTestT_ItemType_Array* Items() const { return ElementAs<TTestT_ItemType_Array>(4); }
  TTestT_string_Array* Tags() const { return ElementAs<TTestT_string_Array>(5); }
  TTestT_RefundLineType* Refund() const { return ElementAs<TTestT_RefundLineType>(6); }
  // Shares its enumeration class with TTestT_PageType, where Ack has index 0. An index belongs to
  // the class that holds the element, not to the element's type.
  TTestT_AckCodeType* Ack() const { return ElementAs<TTestT_AckCodeType>(7); }
  TTestT_duration* Duration() const { return ElementAs<TTestT_duration>(8); }
  // The last index: entry 7 of the eight in kGetItemRequestElements, plus the two inherited
  // elements.
  TTestT_base64Binary* Picture() const { return ElementAs<TTestT_base64Binary>(9); }
};

// Adds no elements, only a class name and TypeId of its own, and takes the accessors and indexes
// of its base unchanged. TTestEngine::MakeObjects creates this class as the request.
class TTestT_GetItemRequest : public TTestT_GetItemRequestType {
 public:
  static const XWSDLClassInfo kClassInfo;
  explicit TTestT_GetItemRequest(const XWSDLClassInfo& info = kClassInfo) : TTestT_GetItemRequestType(info) {}
};

// ---- Class information

namespace detail {

// The order is the contract with the set_ and is_ pairs of TTestT_AckCodeType. A new value belongs
// at the end; placed before "Warning", it would shift the meaning of indexes 2 and 3.
inline constexpr std::string_view kAckValues[] = {"Success", "Failure", "Warning", "PartialFailure"};
// "ReturnAll" must stay first, as set_ReturnAll and is_ReturnAll use index 0.
inline constexpr std::string_view kDetailLevelValues[] = {
    "ReturnAll",     "ItemReturnDescription", "ItemReturnAttributes", "ItemReturnCategories",
    "ReturnSummary", "ReturnHeaders",         "ReturnMessages"};
// "EUR" must stay first for set_EUR and is_EUR. The other values can be reached by their text or
// position only.
inline constexpr std::string_view kCurrencyValues[] = {"EUR", "USD", "GBP", "CHF"};

// The first flag marks a list and the second an attribute; entries for plain elements leave both
// out. Only the address of the enumeration's kClassInfo is taken, so its definition may follow
// later.
inline constexpr XWSDLElementInfo kAmountElements[] = {
    {"currencyID", &TTestT_CurrencyCodeType::kClassInfo, false, true}};
// Lists just what the class adds. currencyID comes through the parent description, and repeating
// it here would push "_type" from index 1 to 2.
inline constexpr XWSDLElementInfo kRefundLineElements[] = {{"_type", &TTestT_string::kClassInfo, false, true}};
// Entry order gives the accessor indexes of TTestT_UserType: UserID 0, Email 1, FeedbackScore 2.
inline constexpr XWSDLElementInfo kUserElements[] = {
    {"UserID", &TTestT_string::kClassInfo},
    {"Email", &TTestT_string::kClassInfo},
    {"FeedbackScore", &TTestT_int::kClassInfo},
};
// Entries run left to right and then down, which makes StartPrice number 3 and Seller number 4, as
// the accessors of TTestT_ItemType expect.
inline constexpr XWSDLElementInfo kItemElements[] = {
    {"ItemID", &TTestT_string::kClassInfo},        {"Title", &TTestT_string::kClassInfo},
    {"Quantity", &TTestT_int::kClassInfo},         {"StartPrice", &TTestT_AmountType::kClassInfo},
    {"Seller", &TTestT_UserType::kClassInfo},      {"EndTime", &TTestT_dateTime::kClassInfo},
};
// "_Name" is the schema's own spelling, with the underscore in front; C++ code uses Name_ for it.
inline constexpr XWSDLElementInfo kStoreElements[] = {
    {"_Name", &TTestT_string::kClassInfo},
    {"Owner", &TTestT_UserType::kClassInfo},
    {"Description", &TTestT_string::kClassInfo},
};
// The list is an element like CategoryID, but flagged as a list. Its description names
// TTestT_CategoryType as item class, which closes the circle; this works because only addresses
// are stored.
inline constexpr XWSDLElementInfo kCategoryElements[] = {
    {"CategoryID", &TTestT_string::kClassInfo},
    {"Children", &TTestT_CategoryType_Array::kClassInfo, true},
};
// These entries become the first two elements of each derived request, ahead of the entries in its
// own table.
inline constexpr XWSDLElementInfo kAbstractRequestElements[] = {
    {"DetailLevel", &TTestT_DetailLevelCodeType::kClassInfo},
    {"ErrorLanguage", &TTestT_string::kClassInfo},
};
// Starts with the elements the request adds, so "ItemID" is entry 0 here but element 2 of the
// object. Items and Tags carry the list flag; Refund is a single object and does not.
inline constexpr XWSDLElementInfo kGetItemRequestElements[] = {
    {"ItemID", &TTestT_string::kClassInfo},
    {"Item", &TTestT_ItemType::kClassInfo},
    {"Items", &TTestT_ItemType_Array::kClassInfo, true},
    {"Tags", &TTestT_string_Array::kClassInfo, true},
    {"Refund", &TTestT_RefundLineType::kClassInfo},
    {"Ack", &TTestT_AckCodeType::kClassInfo},
    {"Duration", &TTestT_duration::kClassInfo},
    {"Picture", &TTestT_base64Binary::kClassInfo},
};
// The deep class: a leaf group of 12 objects (itself, 8 strings, an int, an amount with its currency), a branch of
// 100 (itself, 8 leaf groups, 2 strings, 1 list), and the deep class of 2,001 (itself and 20 branches).
inline constexpr XWSDLElementInfo kLeafGroupElements[] = {
    {"A", &TTestT_string::kClassInfo}, {"B", &TTestT_string::kClassInfo}, {"C", &TTestT_string::kClassInfo},
    {"D", &TTestT_string::kClassInfo}, {"E", &TTestT_string::kClassInfo}, {"F", &TTestT_string::kClassInfo},
    {"G", &TTestT_string::kClassInfo}, {"H", &TTestT_string::kClassInfo}, {"N", &TTestT_int::kClassInfo},
    {"Price", &TTestT_AmountType::kClassInfo},
};
// The sum is 1 + 8 * 12 + 2 + 1 = 100, where the list Tags counts as one object because it is
// empty. Each tag added raises the total by one.
inline constexpr XWSDLElementInfo kBranchElements[] = {
    {"L1", &TTestT_LeafGroupType::kClassInfo}, {"L2", &TTestT_LeafGroupType::kClassInfo},
    {"L3", &TTestT_LeafGroupType::kClassInfo}, {"L4", &TTestT_LeafGroupType::kClassInfo},
    {"L5", &TTestT_LeafGroupType::kClassInfo}, {"L6", &TTestT_LeafGroupType::kClassInfo},
    {"L7", &TTestT_LeafGroupType::kClassInfo}, {"L8", &TTestT_LeafGroupType::kClassInfo},
    {"Name", &TTestT_string::kClassInfo},      {"Note", &TTestT_string::kClassInfo},
    {"Tags", &TTestT_string_Array::kClassInfo, true},
};
// Twenty branches of 100 objects and the root give 20 * 100 + 1 = 2,001. Adding or removing an
// element in a leaf group changes this by 160, since there are 20 * 8 of them.
inline constexpr XWSDLElementInfo kDeepElements[] = {
    {"B01", &TTestT_BranchType::kClassInfo}, {"B02", &TTestT_BranchType::kClassInfo},
    {"B03", &TTestT_BranchType::kClassInfo}, {"B04", &TTestT_BranchType::kClassInfo},
    {"B05", &TTestT_BranchType::kClassInfo}, {"B06", &TTestT_BranchType::kClassInfo},
    {"B07", &TTestT_BranchType::kClassInfo}, {"B08", &TTestT_BranchType::kClassInfo},
    {"B09", &TTestT_BranchType::kClassInfo}, {"B10", &TTestT_BranchType::kClassInfo},
    {"B11", &TTestT_BranchType::kClassInfo}, {"B12", &TTestT_BranchType::kClassInfo},
    {"B13", &TTestT_BranchType::kClassInfo}, {"B14", &TTestT_BranchType::kClassInfo},
    {"B15", &TTestT_BranchType::kClassInfo}, {"B16", &TTestT_BranchType::kClassInfo},
    {"B17", &TTestT_BranchType::kClassInfo}, {"B18", &TTestT_BranchType::kClassInfo},
    {"B19", &TTestT_BranchType::kClassInfo}, {"B20", &TTestT_BranchType::kClassInfo},
};

// Ack has to stay entry 0 and Entries entry 1, matching the accessors of TTestT_PageType.
inline constexpr XWSDLElementInfo kPageElements[] = {
    {"Ack", &TTestT_AckCodeType::kClassInfo},
    {"Entries", &TTestT_DeepType_Array::kClassInfo, true},
};

}  // namespace detail

// The inner braces hold the name, the parent's description, the factory and the address of this
// same object; the TypeId follows. The parent must match the C++ base class. constinit makes the
// compiler reject a definition that would need code at program start, so these descriptions can
// point to each other in whatever order they are defined.
inline constinit const XWSDLClassInfo TTestT_string::kClassInfo{
    {"TTestT_string", &TXWSDLString::kClassInfo, &rtl::CreateInstance<TTestT_string>, &TTestT_string::kClassInfo}, 0};
inline constinit const XWSDLClassInfo TTestT_double::kClassInfo{
    {"TTestT_double", &TXWSDLDouble::kClassInfo, &rtl::CreateInstance<TTestT_double>, &TTestT_double::kClassInfo}, 1};
inline constinit const XWSDLClassInfo TTestT_float::kClassInfo{
    {"TTestT_float", &TXWSDLFloat::kClassInfo, &rtl::CreateInstance<TTestT_float>, &TTestT_float::kClassInfo}, 2};
inline constinit const XWSDLClassInfo TTestT_int::kClassInfo{
    {"TTestT_int", &TXWSDLInt::kClassInfo, &rtl::CreateInstance<TTestT_int>, &TTestT_int::kClassInfo}, 3};
inline constinit const XWSDLClassInfo TTestT_boolean::kClassInfo{
    {"TTestT_boolean", &TXWSDLBoolean::kClassInfo, &rtl::CreateInstance<TTestT_boolean>, &TTestT_boolean::kClassInfo},
    6};
inline constinit const XWSDLClassInfo TTestT_long::kClassInfo{
    {"TTestT_long", &TXWSDLLong::kClassInfo, &rtl::CreateInstance<TTestT_long>, &TTestT_long::kClassInfo}, 7};
inline constinit const XWSDLClassInfo TTestT_dateTime::kClassInfo{
    {"TTestT_dateTime", &TXWSDLDateTime::kClassInfo, &rtl::CreateInstance<TTestT_dateTime>,
     &TTestT_dateTime::kClassInfo},
    8};
inline constinit const XWSDLClassInfo TTestT_duration::kClassInfo{
    {"TTestT_duration", &TXWSDLDuration::kClassInfo, &rtl::CreateInstance<TTestT_duration>,
     &TTestT_duration::kClassInfo},
    11};
inline constinit const XWSDLClassInfo TTestT_base64Binary::kClassInfo{
    {"TTestT_base64Binary", &TXWSDLBase64Binary::kClassInfo, &rtl::CreateInstance<TTestT_base64Binary>,
     &TTestT_base64Binary::kClassInfo},
    14};
// The class is abstract in the schema only: in C++ it can be created, and it has a factory like
// the others.
inline constinit const XWSDLClassInfo TTestT_AbstractRequestType::kClassInfo{
    {"TTestT_AbstractRequestType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_AbstractRequestType>,
     &TTestT_AbstractRequestType::kClassInfo},
    16,
    detail::kAbstractRequestElements};
// The empty braces fill the place of the element table, which an enumeration does not have. After
// them come the values and the flag that is true for an open enumeration.
inline constinit const XWSDLClassInfo TTestT_AckCodeType::kClassInfo{
    {"TTestT_AckCodeType", &TXWSDLEnum::kClassInfo, &rtl::CreateInstance<TTestT_AckCodeType>,
     &TTestT_AckCodeType::kClassInfo},
    25,
    {},
    detail::kAckValues,
    true};
// The final false makes this the closed enumeration of the schema; the other two pass true.
inline constinit const XWSDLClassInfo TTestT_DetailLevelCodeType::kClassInfo{
    {"TTestT_DetailLevelCodeType", &TXWSDLEnum::kClassInfo, &rtl::CreateInstance<TTestT_DetailLevelCodeType>,
     &TTestT_DetailLevelCodeType::kClassInfo},
    26,
    {},
    detail::kDetailLevelValues,
    false};
inline constinit const XWSDLClassInfo TTestT_CurrencyCodeType::kClassInfo{
    {"TTestT_CurrencyCodeType", &TXWSDLEnum::kClassInfo, &rtl::CreateInstance<TTestT_CurrencyCodeType>,
     &TTestT_CurrencyCodeType::kClassInfo},
    27,
    {},
    detail::kCurrencyValues,
    true};
// The parent is TTestT_double and not TXWSDLDouble, following the C++ base, so the chain of
// parents passes through the schema's own wrapper.
inline constinit const XWSDLClassInfo TTestT_AmountType::kClassInfo{
    {"TTestT_AmountType", &TTestT_double::kClassInfo, &rtl::CreateInstance<TTestT_AmountType>,
     &TTestT_AmountType::kClassInfo},
    30,
    detail::kAmountElements};
// The parent link to TTestT_AmountType is what brings in currencyID as element 0.
inline constinit const XWSDLClassInfo TTestT_RefundLineType::kClassInfo{
    {"TTestT_RefundLineType", &TTestT_AmountType::kClassInfo, &rtl::CreateInstance<TTestT_RefundLineType>,
     &TTestT_RefundLineType::kClassInfo},
    31,
    detail::kRefundLineElements};
inline constinit const XWSDLClassInfo TTestT_UserType::kClassInfo{
    {"TTestT_UserType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_UserType>, &TTestT_UserType::kClassInfo},
    40,
    detail::kUserElements};
inline constinit const XWSDLClassInfo TTestT_ItemType::kClassInfo{
    {"TTestT_ItemType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_ItemType>, &TTestT_ItemType::kClassInfo},
    41,
    detail::kItemElements};
inline constinit const XWSDLClassInfo TTestT_StoreType::kClassInfo{
    {"TTestT_StoreType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_StoreType>,
     &TTestT_StoreType::kClassInfo},
    42,
    detail::kStoreElements};
// Two elements come from the parent and eight from the table, ten in all, with indexes 0 to 9.
inline constinit const XWSDLClassInfo TTestT_GetItemRequestType::kClassInfo{
    {"TTestT_GetItemRequestType", &TTestT_AbstractRequestType::kClassInfo,
     &rtl::CreateInstance<TTestT_GetItemRequestType>, &TTestT_GetItemRequestType::kClassInfo},
    50,
    detail::kGetItemRequestElements};
// No table is given because the class adds nothing; its ten elements come from the parent
// description.
inline constinit const XWSDLClassInfo TTestT_GetItemRequest::kClassInfo{
    {"TTestT_GetItemRequest", &TTestT_GetItemRequestType::kClassInfo, &rtl::CreateInstance<TTestT_GetItemRequest>,
     &TTestT_GetItemRequest::kClassInfo},
    51};
inline constinit const XWSDLClassInfo TTestT_CategoryType::kClassInfo{
    {"TTestT_CategoryType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_CategoryType>,
     &TTestT_CategoryType::kClassInfo},
    60,
    detail::kCategoryElements};
inline constinit const XWSDLClassInfo TTestT_LeafGroupType::kClassInfo{
    {"TTestT_LeafGroupType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_LeafGroupType>,
     &TTestT_LeafGroupType::kClassInfo},
    70,
    detail::kLeafGroupElements};
inline constinit const XWSDLClassInfo TTestT_BranchType::kClassInfo{
    {"TTestT_BranchType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_BranchType>,
     &TTestT_BranchType::kClassInfo},
    71,
    detail::kBranchElements};
inline constinit const XWSDLClassInfo TTestT_DeepType::kClassInfo{
    {"TTestT_DeepType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_DeepType>, &TTestT_DeepType::kClassInfo},
    72,
    detail::kDeepElements};
inline constinit const XWSDLClassInfo TTestT_PageType::kClassInfo{
    {"TTestT_PageType", &TXWSDLClass::kClassInfo, &rtl::CreateInstance<TTestT_PageType>, &TTestT_PageType::kClassInfo},
    73,
    detail::kPageElements};
// A list has neither elements nor values, so both places are empty and the flag is false. The last
// field names the class of the items and must agree with the types used in Get, New and Last.
inline constinit const XWSDLClassInfo TTestT_ItemType_Array::kClassInfo{
    {"TTestT_ItemType_Array", &TXWSDLArray::kClassInfo, &rtl::CreateInstance<TTestT_ItemType_Array>,
     &TTestT_ItemType_Array::kClassInfo},
    1284,
    {},
    {},
    false,
    &TTestT_ItemType::kClassInfo};
inline constinit const XWSDLClassInfo TTestT_string_Array::kClassInfo{
    {"TTestT_string_Array", &TXWSDLArray::kClassInfo, &rtl::CreateInstance<TTestT_string_Array>,
     &TTestT_string_Array::kClassInfo},
    1285,
    {},
    {},
    false,
    &TTestT_string::kClassInfo};
// Points back to TTestT_CategoryType, whose element table points to this description.
inline constinit const XWSDLClassInfo TTestT_CategoryType_Array::kClassInfo{
    {"TTestT_CategoryType_Array", &TXWSDLArray::kClassInfo, &rtl::CreateInstance<TTestT_CategoryType_Array>,
     &TTestT_CategoryType_Array::kClassInfo},
    1286,
    {},
    {},
    false,
    &TTestT_CategoryType::kClassInfo};

// The item class is what makes an entry of a page a whole deep tree.
inline constinit const XWSDLClassInfo TTestT_DeepType_Array::kClassInfo{
    {"TTestT_DeepType_Array", &TXWSDLArray::kClassInfo, &rtl::CreateInstance<TTestT_DeepType_Array>,
     &TTestT_DeepType_Array::kClassInfo},
    1287,
    {},
    {},
    false,
    &TTestT_DeepType::kClassInfo};

// Every class of the test schema, in TypeId order.
inline constexpr const XWSDLClassInfo* kTestSchemaClasses[] = {
    &TTestT_string::kClassInfo,
    &TTestT_double::kClassInfo,
    &TTestT_float::kClassInfo,
    &TTestT_int::kClassInfo,
    &TTestT_boolean::kClassInfo,
    &TTestT_long::kClassInfo,
    &TTestT_dateTime::kClassInfo,
    &TTestT_duration::kClassInfo,
    &TTestT_base64Binary::kClassInfo,
    &TTestT_AbstractRequestType::kClassInfo,
    &TTestT_AckCodeType::kClassInfo,
    &TTestT_DetailLevelCodeType::kClassInfo,
    &TTestT_CurrencyCodeType::kClassInfo,
    &TTestT_AmountType::kClassInfo,
    &TTestT_RefundLineType::kClassInfo,
    &TTestT_UserType::kClassInfo,
    &TTestT_ItemType::kClassInfo,
    &TTestT_StoreType::kClassInfo,
    &TTestT_GetItemRequestType::kClassInfo,
    &TTestT_GetItemRequest::kClassInfo,
    &TTestT_CategoryType::kClassInfo,
    &TTestT_LeafGroupType::kClassInfo,
    &TTestT_BranchType::kClassInfo,
    &TTestT_DeepType::kClassInfo,
    &TTestT_PageType::kClassInfo,
    &TTestT_ItemType_Array::kClassInfo,
    &TTestT_string_Array::kClassInfo,
    &TTestT_CategoryType_Array::kClassInfo,
    &TTestT_DeepType_Array::kClassInfo,
};

// Registers every class of the test schema (again: registering twice is harmless).
inline void RegisterTestSchema() {
  // Reaches only what kTestSchemaClasses lists, so a class added to the schema must be entered
  // there too. The registry gets a reference to the constant itself, which lives as long as the
  // program.
  for (const XWSDLClassInfo* cls : kTestSchemaClasses) TXWSDLClass::RegisterClass(*cls);
}

// The number of objects of a tree: the root, its element objects and list items, recursively.
inline std::size_t CountObjects(const TXWSDLClass& root) {
  // Starts with the root, so an object without elements or items gives 1.
  std::size_t n = 1;
  // Covers attributes as well as elements, since both stand in the element tables; this is how the
  // currency of an amount is counted.
  for (std::size_t i = 0; i < root.ElementCount(); ++i) {
    // An element may be null, and then adds nothing. Otherwise its whole subtree is added: a user
    // inside an item contributes 4, not 1.
    if (const TXWSDLClass* e = root.Element(i)) n += CountObjects(*e);
  }
  // List items are not elements, so the loop above does not see them. For an object that is no
  // list the pointer cast gives null and this step is skipped.
  if (const auto* list = dynamic_cast<const TXWSDLArray*>(&root)) {
    // Items are dereferenced without the null check used for elements, so each position below
    // Count() must hold an object. An empty list adds nothing beyond the 1 for itself.
    for (int i = 0; i < list->Count(); ++i) n += CountObjects(*list->Get(i));
  }
  return n;
}

}  // namespace orvelle::ebay::test
