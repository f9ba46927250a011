#include "ebay/schema/schema_catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "ebay/schema/schema_data_error.h"
#include "ebay/schema/schema_names.h"

namespace orvelle::ebay {
namespace {

constexpr std::string_view kClassBase = "TXWSDLClass";
constexpr std::string_view kTypeSuffix = "Type";
constexpr std::uint64_t kCountLimit = UINT64_MAX;  // object counts saturate here

// The value classes of the runtime that a builtin wrapper may wrap.
constexpr std::array<std::string_view, 17> kValueClasses = {
    "TXWSDLString", "TXWSDLAnyURI",  "TXWSDLToken",   "TXWSDLTime",     "TXWSDLDate",
    "TXWSDLDuration", "TXWSDLBoolean", "TXWSDLInt",   "TXWSDLInteger",  "TXWSDLPositiveInteger",
    "TXWSDLLong",   "TXWSDLSingle",  "TXWSDLFloat",   "TXWSDLDouble",   "TXWSDLDecimal",
    "TXWSDLDateTime", "TXWSDLBase64Binary"};

bool IsValueClass(std::string_view name) {
  return std::find(kValueClasses.begin(), kValueClasses.end(), name) != kValueClasses.end();
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string LineText(int line) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
  return std::string(digits, end);
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kCountLimit : sum;
}

// The name under which a record sorts for its TypeId: a request or response type sorts under the name
// of its root element class (its own name less "Type"); rank 1 puts the root right after its type.
struct SortKey {
  std::string_view name;
  int rank;
};

SortKey SortKeyOf(const SchemaClass& cls) {
  if ((cls.family == SchemaFamily::kRequestType || cls.family == SchemaFamily::kResponseType) &&
      EndsWith(cls.type_name, kTypeSuffix)) {
    return {std::string_view(cls.type_name).substr(0, cls.type_name.size() - kTypeSuffix.size()), 0};
  }
  return {cls.type_name, cls.family == SchemaFamily::kRootElement ? 1 : 0};
}

// Builds a catalogue's classes in TypeId order from the records of one file and checks them.
class CatalogueBuilder {
 public:
  explicit CatalogueBuilder(SchemaDataFile& file) : file_(file) {}

  [[noreturn]] void Fail(int line, const std::string& problem) const {
    throw ESchemaDataError(file_.source_name, line, problem);
  }

  // Orders the records by TypeId; fills `classes` and `by_type_name`, returns the first list TypeId.
  int Order(std::vector<SchemaClass>& classes, std::unordered_map<std::string, int>& by_type_name) {
    std::vector<SchemaClass>& records = file_.classes;
    if (records.size() > static_cast<std::size_t>(kMaxSchemaTypeIds)) {
      Fail(0, "more classes than TypeIds below " + LineText(kMaxSchemaTypeIds));
    }
    std::unordered_map<std::string, std::size_t> by_upper_name;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto [it, inserted] = by_upper_name.emplace(UpperAscii(records[i].type_name), i);
      if (!inserted) {
        Fail(records[i].line, "class " + records[i].class_name + " is already declared on line " +
                                  LineText(records[it->second].line) + " (names compare without case)");
      }
    }
    std::vector<std::size_t> builtins, abstracts, sorted, lists;
    for (std::size_t i = 0; i < records.size(); ++i) {
      switch (records[i].family) {
        case SchemaFamily::kBuiltin: builtins.push_back(i); break;
        case SchemaFamily::kAbstractBase: abstracts.push_back(i); break;
        case SchemaFamily::kList: lists.push_back(i); break;
        default: sorted.push_back(i); break;
      }
    }
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
      const SortKey ka = SortKeyOf(records[a]);
      const SortKey kb = SortKeyOf(records[b]);
      const int order = CompareNamesNoCase(ka.name, kb.name);
      if (order != 0) return order < 0;
      return ka.rank < kb.rank;
    });
    std::vector<std::size_t> order;
    for (const auto* group : {&builtins, &abstracts, &sorted, &lists}) order.insert(order.end(), group->begin(), group->end());
    classes.clear();
    classes.reserve(order.size());
    for (std::size_t index : order) {
      classes.push_back(std::move(records[index]));
      classes.back().type_id = static_cast<int>(classes.size() - 1);
      by_type_name.emplace(classes.back().type_name, classes.back().type_id);
    }
    return static_cast<int>(builtins.size() + abstracts.size() + sorted.size());
  }

 private:
  SchemaDataFile& file_;
};

}  // namespace

SchemaCatalogue SchemaCatalogue::FromText(std::string_view text, std::string_view source_name) {
  return SchemaCatalogue(ParseSchemaDataFile(text, source_name));
}

SchemaCatalogue SchemaCatalogue::LoadFromFile(const std::string& path) {
  return SchemaCatalogue(ReadSchemaDataFile(path));
}

SchemaCatalogue::SchemaCatalogue(SchemaDataFile file) : source_name_(file.source_name), version_(file.version) {
  CatalogueBuilder builder(file);
  first_list_type_id_ = builder.Order(classes_, by_type_name_);
  auto schema_base = [&](const SchemaClass& cls) -> const SchemaClass* {
    if (!cls.base_class_name.starts_with(kSchemaClassPrefix)) return nullptr;
    const SchemaClass* base = FindClass(cls.base_class_name);
    if (base == nullptr) builder.Fail(cls.line, "base " + cls.base_class_name + " of " + cls.class_name + " is not declared");
    return base;
  };

  // Bases, list items and root element classes.
  std::vector<int> roots_of(classes_.size(), 0);
  for (SchemaClass& cls : classes_) {
    const SchemaClass* base = schema_base(cls);
    if (base != nullptr) cls.base_type_id = base->type_id;
    const std::string base_is = "the base of " + cls.class_name + " cannot be " + cls.base_class_name;
    switch (cls.family) {
      case SchemaFamily::kBuiltin:
        if (!IsValueClass(cls.base_class_name)) builder.Fail(cls.line, base_is);
        break;
      case SchemaFamily::kAbstractBase:
      case SchemaFamily::kComplexType:
        if (cls.base_class_name != kClassBase) builder.Fail(cls.line, base_is);
        break;
      case SchemaFamily::kSimpleType:
        if (base == nullptr ||
            (base->family != SchemaFamily::kBuiltin && base->family != SchemaFamily::kSimpleType)) {
          builder.Fail(cls.line, base_is);
        }
        break;
      case SchemaFamily::kRequestType:
      case SchemaFamily::kResponseType: {
        const std::string_view wanted =
            cls.family == SchemaFamily::kRequestType ? kAbstractRequestTypeName : kAbstractResponseTypeName;
        if (base == nullptr || base->family != SchemaFamily::kAbstractBase || base->type_name != wanted) {
          builder.Fail(cls.line, base_is);
        }
        break;
      }
      case SchemaFamily::kRootElement:
        if (base == nullptr ||
            (base->family != SchemaFamily::kRequestType && base->family != SchemaFamily::kResponseType)) {
          builder.Fail(cls.line, base_is);
        }
        if (base->type_name != cls.type_name + std::string(kTypeSuffix)) {
          builder.Fail(cls.line, "root element class " + cls.class_name + " must be named after its base " + base->class_name);
        }
        ++roots_of[static_cast<std::size_t>(base->type_id)];
        break;
      case SchemaFamily::kHeaderElement:
        if (base == nullptr || base->family != SchemaFamily::kComplexType) builder.Fail(cls.line, base_is);
        break;
      case SchemaFamily::kEnumeration:
        break;
      case SchemaFamily::kList: {
        const SchemaClass* item = FindType(cls.item_type_name);
        if (item == nullptr) builder.Fail(cls.line, "item class " + SchemaClassName(cls.item_type_name) + " is not declared");
        if (item->family != SchemaFamily::kBuiltin && item->family != SchemaFamily::kEnumeration &&
            item->family != SchemaFamily::kSimpleType && item->family != SchemaFamily::kComplexType) {
          builder.Fail(cls.line, "a list cannot hold items of " + item->class_name);
        }
        cls.item_type_id = item->type_id;
        break;
      }
    }
  }
  for (const SchemaClass& cls : classes_) {
    if ((cls.family == SchemaFamily::kRequestType || cls.family == SchemaFamily::kResponseType) &&
        roots_of[static_cast<std::size_t>(cls.type_id)] == 0) {
      builder.Fail(cls.line, cls.class_name + " has no root element class");
    }
    // Only simple types derive from their own family; a chain longer than the catalogue is a loop.
    std::size_t steps = 0;
    for (const SchemaClass* b = BaseOf(cls); b != nullptr; b = BaseOf(*b)) {
      if (++steps > classes_.size()) builder.Fail(cls.line, "the base chain of " + cls.class_name + " returns to itself");
    }
  }

  // Elements.
  for (SchemaClass& cls : classes_) {
    for (SchemaElement& element : cls.elements) {
      const std::string what = "element " + element.property_name + " of " + cls.class_name;
      const SchemaClass* type = FindType(element.type_name);
      if (type == nullptr) {
        builder.Fail(element.line, what + (element.is_list ? ": list class " : ": class ") + SchemaClassName(element.type_name) +
                               " is not declared");
      }
      element.type_id = type->type_id;
      if (element.is_attribute && type->family != SchemaFamily::kBuiltin && type->family != SchemaFamily::kEnumeration) {
        builder.Fail(element.line, what + ": an attribute is a builtin or an enumeration, not " + type->class_name);
      }
      if (cls.family == SchemaFamily::kSimpleType && !element.is_attribute) {
        builder.Fail(element.line, what + ": a simple type has attributes only");
      }
      const bool escaped = element.property_name[0] == '_';
      if (escaped != IsEscapedWord(element.xml_name) || element.xml_name.empty()) {
        builder.Fail(element.line, what + (escaped ? ": only the escaped words carry a leading \"_\""
                                           : ": an escaped word needs a leading \"_\""));
      }
    }
  }
  for (const SchemaClass& cls : classes_) {
    std::unordered_map<std::string, const SchemaElement*> seen;
    for (const SchemaElement* element : ElementsOf(cls)) {
      if (!seen.emplace(UpperAscii(element->property_name), element).second) {
        builder.Fail(cls.line, cls.class_name + " has two elements named " + Quoted(element->property_name) +
                           " (names compare without case)");
      }
    }
  }

  // Object counts: a class builds its base's element objects, then its own; a cycle would never end.
  enum class Visit { kNew, kActive, kDone };
  std::vector<Visit> visit(classes_.size(), Visit::kNew);
  struct Frame {
    int type_id;
    std::size_t next;  // 0: the base; 1 + i: own element i
  };
  for (const SchemaClass& start : classes_) {
    if (visit[static_cast<std::size_t>(start.type_id)] != Visit::kNew) continue;
    std::vector<Frame> stack{{start.type_id, 0}};
    visit[static_cast<std::size_t>(start.type_id)] = Visit::kActive;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      SchemaClass& cls = classes_[static_cast<std::size_t>(frame.type_id)];
      int dependency = -1;
      if (cls.family != SchemaFamily::kList) {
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
        Visit& state = visit[static_cast<std::size_t>(dependency)];
        if (state == Visit::kActive) {
          builder.Fail(cls.line, cls.class_name + " contains itself other than through a list (through " +
                             classes_[static_cast<std::size_t>(dependency)].class_name + ")");
        }
        if (state == Visit::kNew) {
          state = Visit::kActive;
          stack.push_back({dependency, 0});
        }
        continue;
      }
      std::uint64_t count = cls.base_type_id >= 0 ? classes_[static_cast<std::size_t>(cls.base_type_id)].object_count : 1;
      for (const SchemaElement& element : cls.elements) {
        count = SaturatingAdd(count, element.is_list ? 1 : classes_[static_cast<std::size_t>(element.type_id)].object_count);
      }
      cls.object_count = count;
      visit[static_cast<std::size_t>(frame.type_id)] = Visit::kDone;
      stack.pop_back();
    }
  }

  // Registration order: the non-list classes by TypeId, then each list where it is first used.
  registration_order_.reserve(classes_.size());
  for (int id = 0; id < first_list_type_id_; ++id) registration_order_.push_back(id);
  std::vector<bool> registered(classes_.size(), false);
  for (int id = 0; id < first_list_type_id_; ++id) {
    for (const SchemaElement& element : classes_[static_cast<std::size_t>(id)].elements) {
      if (element.is_list && !registered[static_cast<std::size_t>(element.type_id)]) {
        registered[static_cast<std::size_t>(element.type_id)] = true;
        registration_order_.push_back(element.type_id);
      }
    }
  }
  for (std::size_t id = static_cast<std::size_t>(first_list_type_id_); id < classes_.size(); ++id) {
    if (!registered[id]) builder.Fail(classes_[id].line, "list " + classes_[id].class_name + " is the type of no element");
  }
  for (std::size_t position = 0; position < registration_order_.size(); ++position) {
    classes_[static_cast<std::size_t>(registration_order_[position])].registration_index = static_cast<int>(position);
  }
}

const SchemaClass* SchemaCatalogue::FindType(std::string_view type_name) const {
  const auto it = by_type_name_.find(std::string(type_name));
  return it == by_type_name_.end() ? nullptr : &classes_[static_cast<std::size_t>(it->second)];
}

const SchemaClass* SchemaCatalogue::FindClass(std::string_view class_name) const {
  if (!class_name.starts_with(kSchemaClassPrefix)) return nullptr;
  return FindType(class_name.substr(kSchemaClassPrefix.size()));
}

int SchemaCatalogue::Count(SchemaFamily family) const {
  return static_cast<int>(std::count_if(classes_.begin(), classes_.end(),
                                        [family](const SchemaClass& cls) { return cls.family == family; }));
}

const SchemaClass* SchemaCatalogue::BaseOf(const SchemaClass& cls) const {
  return cls.base_type_id >= 0 ? &classes_[static_cast<std::size_t>(cls.base_type_id)] : nullptr;
}

const std::string& SchemaCatalogue::RuntimeBaseOf(const SchemaClass& cls) const {
  const SchemaClass* root = &cls;
  while (const SchemaClass* base = BaseOf(*root)) root = base;
  return root->base_class_name;
}

std::vector<const SchemaElement*> SchemaCatalogue::ElementsOf(const SchemaClass& cls) const {
  std::vector<const SchemaClass*> chain;
  for (const SchemaClass* c = &cls; c != nullptr; c = BaseOf(*c)) chain.push_back(c);
  std::vector<const SchemaElement*> elements;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const SchemaElement& element : (*it)->elements) elements.push_back(&element);
  }
  return elements;
}

std::vector<std::string> SchemaCatalogue::AttributePropertyNamesOf(const SchemaClass& cls) const {
  std::vector<std::string> names;
  for (const SchemaElement* element : ElementsOf(cls)) {
    if (element->is_attribute) names.push_back(element->property_name);
  }
  return names;
}

}  // namespace orvelle::ebay
