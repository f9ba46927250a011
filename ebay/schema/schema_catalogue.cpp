/*
 * Turns parsed schema records into a numbered, cross-checked class list and answers lookups on it.
 * The constructor runs five passes that build on each other: numbering sorts the records and fills
 * the name map, base resolution looks names up in that map, element checking walks the resolved
 * bases, and counting and registration follow the TypeIds set by then. The passes fill in classes_
 * in place, and a TypeId is an index into it, so links between classes are plain numbers; a
 * negative base_type_id means that the base is a runtime class. A broken rule throws out of the
 * constructor, so no half-checked catalogue can be used.
 */
#include "ebay/schema/schema_catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "ebay/schema/schema_data_error.h"
#include "ebay/schema/schema_names.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {
namespace {

constexpr std::string_view kClassBase = "TXWSDLClass";
constexpr std::string_view kTypeSuffix = "Type";
constexpr std::uint64_t kCountLimit = UINT64_MAX;  // object counts saturate here

// The value classes of the runtime that a builtin wrapper may wrap.
constexpr std::array<std::string_view, 17> kValueClasses = {
    "TXWSDLString",   "TXWSDLAnyURI",      "TXWSDLToken", "TXWSDLTime",    "TXWSDLDate",
    "TXWSDLDuration", "TXWSDLBoolean",     "TXWSDLInt",   "TXWSDLInteger", "TXWSDLPositiveInteger",
    "TXWSDLLong",     "TXWSDLSingle",      "TXWSDLFloat", "TXWSDLDouble",  "TXWSDLDecimal",
    "TXWSDLDateTime", "TXWSDLBase64Binary"};

bool IsValueClass(std::string_view name) {
  return std::find(kValueClasses.begin(), kValueClasses.end(), name) != kValueClasses.end();
}

// These two families need a root element class and sort under that class's name.
bool IsCallType(const SchemaClass& cls) {
  return cls.family == SchemaFamily::kRequestType || cls.family == SchemaFamily::kResponseType;
}

// The longest 32-bit int, -2147483648, takes 11 characters, so to_chars has room and its error
// code need not be looked at.
std::string NumberText(int number) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return std::string(digits, end);
}

// Counts add up through nested classes and can grow very fast; a wrapped sum would pass for a
// small count, so the sum stops at kCountLimit.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kCountLimit : sum;
}

// A negative id would turn into a huge index, so base ids are tested for >= 0 before they come
// here.
std::size_t Index(int type_id) { return static_cast<std::size_t>(type_id); }

// The name under which a record sorts for its TypeId: a request or response type sorts under the name
// of its root element class (its own name less "Type"); rank 1 puts the root right after its type.
struct SortKey {
  // Views the record's own type_name, so a key must not outlive the record or its move into
  // classes_.
  std::string_view name;
  int rank;
};

// Request type AddItemRequestType gives {"AddItemRequest", 0} and its root element class
// AddItemRequest gives {"AddItemRequest", 1}, which makes them neighbours. A complex type such as
// ItemType keeps its full name.
SortKey SortKeyOf(const SchemaClass& cls) {
  if (IsCallType(cls) && EndsWith(cls.type_name, kTypeSuffix)) {
    return {std::string_view(cls.type_name).substr(0, cls.type_name.size() - kTypeSuffix.size()), 0};
  }
  return {cls.type_name, cls.family == SchemaFamily::kRootElement ? 1 : 0};
}

// The record indices in TypeId order: builtins and abstract bases in record order, then the other
// non-list classes by SortKeyOf, then the lists in record order.
std::vector<std::size_t> TypeIdOrder(const std::vector<SchemaClass>& records) {
  std::vector<std::size_t> builtins, abstracts, sorted, lists;
  for (std::size_t i = 0; i < records.size(); ++i) {
    switch (records[i].family) {
      case SchemaFamily::kBuiltin:
        builtins.push_back(i);
        break;
      case SchemaFamily::kAbstractBase:
        abstracts.push_back(i);
        break;
      case SchemaFamily::kList:
        lists.push_back(i);
        break;
      // Every family not named above shares one sorted run, so a newly added family would land
      // here too.
      default:
        sorted.push_back(i);
        break;
    }
  }
  // Keys can tie: request type FooType and complex type Foo both give {"Foo", 0}. The stable sort
  // leaves such a pair in record order, so the TypeIds are the same on each run and with each
  // library.
  std::stable_sort(sorted.begin(), sorted.end(), [&records](std::size_t a, std::size_t b) {
    const SortKey ka = SortKeyOf(records[a]);
    const SortKey kb = SortKeyOf(records[b]);
    const int order = CompareNamesNoCase(ka.name, kb.name);
    return order != 0 ? order < 0 : ka.rank < kb.rank;
  });
  std::vector<std::size_t> order;
  order.reserve(records.size());
  // Lists must come last: NumberClasses and OrderRegistration treat all ids from
  // first_list_type_id_ up as lists.
  for (const auto* group : {&builtins, &abstracts, &sorted, &lists})
    order.insert(order.end(), group->begin(), group->end());
  return order;
}

}  // namespace

SchemaCatalogue SchemaCatalogue::FromText(std::string_view text, std::string_view source_name) {
  return SchemaCatalogue(ParseSchemaDataFile(text, source_name));
}

SchemaCatalogue SchemaCatalogue::LoadFromFile(const std::string& path) {
  return SchemaCatalogue(ReadSchemaDataFile(path));
}

// The source name must be set before the first pass, because Fail puts it into the error.
SchemaCatalogue::SchemaCatalogue(SchemaDataFile file) : source_name_(file.source_name), version_(file.version) {
  NumberClasses(std::move(file.classes));
  ResolveBases();
  CheckElements();
  CountObjects();
  OrderRegistration();
}

void SchemaCatalogue::Fail(int line, const std::string& problem) const {
  throw ESchemaDataError(source_name_, line, problem);
}

void SchemaCatalogue::NumberClasses(std::vector<SchemaClass> records) {
  if (records.size() > static_cast<std::size_t>(kMaxSchemaTypeIds)) {
    Fail(0, "more classes than TypeIds below " + NumberText(kMaxSchemaTypeIds));
  }
  // Maps each upper-cased name to its record index, so that the message can give the line of the
  // earlier declaration. This runs before sorting, so the later record in the input is the one
  // reported.
  std::unordered_map<std::string, std::size_t> by_upper_name;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto [it, inserted] = by_upper_name.emplace(rtl::UpperCaseAscii(records[i].type_name), i);
    if (!inserted) {
      Fail(records[i].line, "class " + records[i].class_name + " is already declared on line " +
                                NumberText(records[it->second].line) + " (names compare without case)");
    }
  }
  // This pass is the only one that adds to classes_. Later code keeps pointers to its classes and
  // elements, which growth of the vector would invalidate.
  classes_.reserve(records.size());
  for (std::size_t index : TypeIdOrder(records)) {
    // TypeIdOrder has finished with the names by now and yields each index once, so no record is
    // read after its move.
    SchemaClass& cls = classes_.emplace_back(std::move(records[index]));
    cls.type_id = static_cast<int>(classes_.size() - 1);
    by_type_name_.emplace(cls.type_name, cls.type_id);
    // The last non-list class has the final say: with ids 0 to 2 for non-lists the result is 3.
    // Without any list it equals the number of classes.
    if (cls.family != SchemaFamily::kList) first_list_type_id_ = cls.type_id + 1;
  }
}

void SchemaCatalogue::ResolveBases() {
  // Counts root element classes by the TypeId of their request or response type. A type is
  // numbered before its root, so a missing root shows only after the whole loop.
  std::vector<int> roots_of(classes_.size(), 0);
  for (SchemaClass& cls : classes_) {
    const SchemaClass* base = nullptr;
    // A name with the schema prefix must be a declared class. Any other name is taken as a runtime
    // class, leaves base_type_id alone and is judged by the switch on family.
    if (cls.base_class_name.starts_with(kSchemaClassPrefix)) {
      base = FindClass(cls.base_class_name);
      if (base == nullptr) Fail(cls.line, "base " + cls.base_class_name + " of " + cls.class_name + " is not declared");
      if (base->family == SchemaFamily::kList) Fail(cls.line, "a list cannot be the base of " + cls.class_name);
      cls.base_type_id = base->type_id;
    }
    // Gives false for a runtime base, so a family that needs a schema base is refused without a
    // separate null test.
    auto base_is_one_of = [base](std::initializer_list<SchemaFamily> families) {
      return base != nullptr && std::find(families.begin(), families.end(), base->family) != families.end();
    };
    bool fits = true;
    switch (cls.family) {
      case SchemaFamily::kBuiltin:
        fits = IsValueClass(cls.base_class_name);
        break;
      case SchemaFamily::kAbstractBase:
      case SchemaFamily::kComplexType:
        // Complex types do not derive from each other; their base is the plain runtime class
        // itself.
        fits = cls.base_class_name == kClassBase;
        break;
      case SchemaFamily::kSimpleType:
        fits = base_is_one_of({SchemaFamily::kBuiltin, SchemaFamily::kSimpleType});
        break;
      case SchemaFamily::kRequestType:
      case SchemaFamily::kResponseType:
        // The family test comes first because it also rules out a null base, which the name
        // comparison would dereference.
        fits = base_is_one_of({SchemaFamily::kAbstractBase}) &&
               base->type_name ==
                   (cls.family == SchemaFamily::kRequestType ? kAbstractRequestTypeName : kAbstractResponseTypeName);
        break;
      case SchemaFamily::kRootElement:
        fits = base_is_one_of({SchemaFamily::kRequestType, SchemaFamily::kResponseType});
        break;
      case SchemaFamily::kHeaderElement:
        fits = base_is_one_of({SchemaFamily::kComplexType});
        break;
      case SchemaFamily::kEnumeration:
      case SchemaFamily::kList:
        break;  // the reader gives them their runtime base
    }
    if (!fits) Fail(cls.line, "the base of " + cls.class_name + " cannot be " + cls.base_class_name);

    if (cls.family == SchemaFamily::kRootElement) {
      // `base` cannot be null here, as `fits` was true for a root element. AddItemRequest must
      // have the base AddItemRequestType, and since names are unique, a type has at most one root.
      if (base->type_name != cls.type_name + std::string(kTypeSuffix)) {
        Fail(cls.line, "root element class " + cls.class_name + " must be named after its base " + base->class_name);
      }
      ++roots_of[Index(base->type_id)];
    }
    if (cls.family == SchemaFamily::kList) {
      const SchemaClass* item = FindType(cls.item_type_name);
      if (item == nullptr) Fail(cls.line, "item class " + SchemaClassName(cls.item_type_name) + " is not declared");
      // Lists of lists, of request or response types, of root or header elements and of abstract
      // bases are all refused.
      if (item->family != SchemaFamily::kBuiltin && item->family != SchemaFamily::kEnumeration &&
          item->family != SchemaFamily::kSimpleType && item->family != SchemaFamily::kComplexType) {
        Fail(cls.line, "a list cannot hold items of " + item->class_name);
      }
      cls.item_type_id = item->type_id;
    }
  }
  for (const SchemaClass& cls : classes_) {
    if (IsCallType(cls) && roots_of[Index(cls.type_id)] == 0) {
      Fail(cls.line, cls.class_name + " has no root element class");
    }
    // Only simple types derive from their own family; a chain longer than the catalogue is a loop.
    std::size_t steps = 0;
    // A chain without repeats has fewer bases than there are classes. If two simple types name
    // each other in a catalogue of 10, step 11 fails. This must pass before BaseOf is followed
    // elsewhere, because the loops in ElementsOf and RuntimeBaseOf have no bound of their own.
    for (const SchemaClass* base = BaseOf(cls); base != nullptr; base = BaseOf(*base)) {
      if (++steps > classes_.size()) Fail(cls.line, "the base chain of " + cls.class_name + " returns to itself");
    }
  }
}

void SchemaCatalogue::CheckElements() {
  for (SchemaClass& cls : classes_) {
    for (SchemaElement& element : cls.elements) {
      const std::string what = "element " + element.property_name + " of " + cls.class_name;
      // List elements are looked up the same way as others, by exact type name with case.
      const SchemaClass* type = FindType(element.type_name);
      if (type == nullptr) {
        Fail(element.line, what + (element.is_list ? ": list class " : ": class ") +
                               SchemaClassName(element.type_name) + " is not declared");
      }
      // CountObjects and OrderRegistration index classes_ with this id without a further check.
      element.type_id = type->type_id;
      if (element.is_attribute && type->family != SchemaFamily::kBuiltin &&
          type->family != SchemaFamily::kEnumeration) {
        Fail(element.line, what + ": an attribute is a builtin or an enumeration, not " + type->class_name);
      }
      if (cls.family == SchemaFamily::kSimpleType && !element.is_attribute) {
        Fail(element.line, what + ": a simple type has attributes only");
      }
      const bool escaped = element.property_name[0] == '_';
      // The comparison works in both directions: a leading "_" is refused where IsEscapedWord
      // denies the XML name, and its absence is refused where it confirms it.
      if (escaped != IsEscapedWord(element.xml_name)) {
        Fail(element.line, what + (escaped ? ": only the escaped words carry a leading \"_\""
                                           : ": an escaped word needs a leading \"_\""));
      }
    }
  }
  // Uniqueness is tested over inherited and own elements together, so an element that repeats a
  // name of its base is caught. The error gives the line of the class, not of the element.
  for (const SchemaClass& cls : classes_) {
    std::unordered_map<std::string, const SchemaElement*> seen;
    for (const SchemaElement* element : ElementsOf(cls)) {
      if (!seen.emplace(rtl::UpperCaseAscii(element->property_name), element).second) {
        Fail(cls.line, cls.class_name + " has two elements named \"" + element->property_name +
                           "\" (names compare without case)");
      }
    }
  }
}

// A builtin without attributes counts 1. A complex type with two such elements and a list counts 1
// + 1 + 1 + 1 = 4, and a header element class derived from it with one more such builtin counts 5.
// The walk keeps its own stack, so deep nesting does not use up the call stack.
void SchemaCatalogue::CountObjects() {
  // count(class) = count(base), or 1 for a runtime base, plus the count of each element class it
  // declares itself (1 for a list). A depth-first walk over these dependencies finds every cycle.
  enum class Visit { kNew, kActive, kDone };
  // kActive marks classes on the stack, so meeting one again means a cycle; kDone marks classes
  // whose object_count is final.
  std::vector<Visit> visit(classes_.size(), Visit::kNew);
  struct Frame {
    int type_id;
    std::size_t next;  // 0: the base is next; 1 + i: own element i is next
  };
  std::vector<Frame> stack;
  for (const SchemaClass& start : classes_) {
    if (visit[Index(start.type_id)] != Visit::kNew) continue;
    visit[Index(start.type_id)] = Visit::kActive;
    stack.push_back({start.type_id, 0});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      SchemaClass& cls = classes_[Index(frame.type_id)];
      int dependency = -1;
      if (cls.family != SchemaFamily::kList) {  // a list builds no items
        // Moves on until a step yields a class; a runtime base and list elements yield none. The
        // limit is inclusive because step 0 is the base: two elements make steps 0, 1 and 2.
        // `next` stays in the frame, so the walk resumes there after a dependency is done.
        while (dependency < 0 && frame.next <= cls.elements.size()) {
          const std::size_t step = frame.next++;
          if (step == 0) {
            dependency = cls.base_type_id;
          } else if (!cls.elements[step - 1].is_list) {
            dependency = cls.elements[step - 1].type_id;
          }
        }
      }
      if (dependency >= 0) {
        Visit& state = visit[Index(dependency)];
        if (state == Visit::kActive) {
          Fail(cls.line, cls.class_name + " contains itself other than through a list (through " +
                             classes_[Index(dependency)].class_name + ")");
        }
        if (state == Visit::kNew) {
          state = Visit::kActive;
          stack.push_back({dependency, 0});  // `frame` is not used after this
        }
        // A finished dependency needs no work; the next round takes up this class's next step.
        continue;
      }
      // Reached only when no dependency is left, so the counts added here are all final.
      std::uint64_t count = cls.base_type_id >= 0 ? classes_[Index(cls.base_type_id)].object_count : 1;
      for (const SchemaElement& element : cls.elements) {
        count = SaturatingAdd(count, element.is_list ? 1 : classes_[Index(element.type_id)].object_count);
      }
      cls.object_count = count;
      visit[Index(cls.type_id)] = Visit::kDone;
      stack.pop_back();
    }
  }
}

void SchemaCatalogue::OrderRegistration() {
  registration_order_.reserve(classes_.size());
  // Non-list classes are registered in TypeId order, so for them position and TypeId are the same.
  for (int id = 0; id < first_list_type_id_; ++id) registration_order_.push_back(id);
  std::vector<bool> registered(classes_.size(), false);
  for (int id = 0; id < first_list_type_id_; ++id) {
    // Own elements are enough, because a base is a non-list class too and has its own turn in this
    // loop.
    for (const SchemaElement& element : classes_[Index(id)].elements) {
      // Only the first meeting counts. With lists 10 and 11, if class 3 uses 11 and class 5 uses
      // both, the order ends in 11, 10.
      if (element.is_list && !registered[Index(element.type_id)]) {
        registered[Index(element.type_id)] = true;
        registration_order_.push_back(element.type_id);
      }
    }
  }
  // A list that no element uses would be left out of registration_order_ and get no
  // registration_index below.
  for (std::size_t id = Index(first_list_type_id_); id < classes_.size(); ++id) {
    if (!registered[id]) Fail(classes_[id].line, "list " + classes_[id].class_name + " is the type of no element");
  }
  for (std::size_t position = 0; position < registration_order_.size(); ++position) {
    // Stores the inverse of registration_order_, so that a class can tell its own position.
    classes_[Index(registration_order_[position])].registration_index = static_cast<int>(position);
  }
}

const SchemaClass* SchemaCatalogue::FindType(std::string_view type_name) const {
  // The map is keyed by std::string and has no lookup by view, hence the temporary copy.
  const auto it = by_type_name_.find(std::string(type_name));
  return it == by_type_name_.end() ? nullptr : &classes_[Index(it->second)];
}

const SchemaClass* SchemaCatalogue::FindClass(std::string_view class_name) const {
  // Runtime names such as TXWSDLString lack the prefix and give nullptr, even though builtins wrap
  // them.
  if (!class_name.starts_with(kSchemaClassPrefix)) return nullptr;
  return FindType(class_name.substr(kSchemaClassPrefix.size()));
}

int SchemaCatalogue::Count(SchemaFamily family) const {
  return static_cast<int>(std::count_if(classes_.begin(), classes_.end(),
                                        [family](const SchemaClass& cls) { return cls.family == family; }));
}

const SchemaClass* SchemaCatalogue::BaseOf(const SchemaClass& cls) const {
  return cls.base_type_id >= 0 ? &classes_[Index(cls.base_type_id)] : nullptr;
}

const std::string& SchemaCatalogue::RuntimeBaseOf(const SchemaClass& cls) const {
  const SchemaClass* root = &cls;
  while (const SchemaClass* base = BaseOf(*root)) root = base;
  return root->base_class_name;
}

std::vector<const SchemaElement*> SchemaCatalogue::ElementsOf(const SchemaClass& cls) const {
  std::vector<const SchemaClass*> chain;
  // Collected from the class up to its root and then read in reverse, so a base with B1 and B2 and
  // a derived class with D1 give B1, B2, D1.
  for (const SchemaClass* c = &cls; c != nullptr; c = BaseOf(*c)) chain.push_back(c);
  std::vector<const SchemaElement*> elements;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const SchemaElement& element : (*it)->elements) elements.push_back(&element);
  }
  return elements;
}

std::vector<std::string> SchemaCatalogue::AttributePropertyNamesOf(const SchemaClass& cls) const {
  // Holds copies of the names, unlike ElementsOf, whose pointers lead into the catalogue.
  std::vector<std::string> names;
  for (const SchemaElement* element : ElementsOf(cls)) {
    if (element->is_attribute) names.push_back(element->property_name);
  }
  return names;
}

}  // namespace orvelle::ebay
