/*
 * Turns the text of a schema data file into class records, one line at a time. ReadSchemaDataFile
 * loads the bytes and passes them to ParseSchemaDataFile, which checks the characters, splits the
 * line at blanks, finds the family from the first field and has ReadClassRecord fill a
 * SchemaClass. A RecordReader carries the source name and line number through these steps, so a
 * fault is raised with its place. The first fault ends the parse by exception, and no partial
 * result is returned.
 */
#include "ebay/schema/schema_data_file.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <set>

#include "ebay/schema/schema_data_error.h"
#include "ebay/schema/schema_names.h"
#include "platform/rtl/text.h"

namespace orvelle::ebay {
namespace {

constexpr std::string_view kSchemaRecord = "schema";
// Enumeration and list records name no base in the file; ReadClassRecord fills in these two.
constexpr std::string_view kEnumBase = "TXWSDLEnum";
constexpr std::string_view kListBase = "TXWSDLArray";

// One line's fields, split at single blanks.
std::vector<std::string_view> SplitFields(std::string_view line) {
  // A leading, trailing or doubled blank yields an empty field: "a  b" gives "a", "" and "b". The
  // parser relies on that to refuse irregular spacing. The fields are views into the line and copy
  // nothing.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return fields;
}

// Inverts SchemaFamilyKeyword by trying each family in turn. A family left out of kAll would have
// its records refused as unknown.
std::optional<SchemaFamily> FamilyOfKeyword(std::string_view keyword) {
  constexpr SchemaFamily kAll[] = {SchemaFamily::kBuiltin,       SchemaFamily::kAbstractBase,
                                   SchemaFamily::kEnumeration,   SchemaFamily::kSimpleType,
                                   SchemaFamily::kComplexType,   SchemaFamily::kRequestType,
                                   SchemaFamily::kResponseType,  SchemaFamily::kRootElement,
                                   SchemaFamily::kHeaderElement, SchemaFamily::kList};
  for (SchemaFamily family : kAll) {
    if (SchemaFamilyKeyword(family) == keyword) return family;
  }
  return std::nullopt;
}

// Checks and converts single fields of one line; a failed check throws with that line's number, so
// the methods return just valid results.
class RecordReader {
 public:
  RecordReader(std::string_view source, int line) : source_(source), line_(line) {}

  // Being noreturn, it lets callers go on after a failed test without a return of their own, as
  // where the parser dereferences the family it looked up.
  [[noreturn]] void Fail(std::string_view problem) const { throw ESchemaDataError(source_, line_, problem); }

  // A type name of a class record: an identifier that names neither a runtime class nor a list.
  std::string TypeName(std::string_view field) const {
    if (!IsIdentifier(field)) Fail("\"" + std::string(field) + "\" is not a type name");
    if (field.starts_with(kRuntimeClassPrefix))
      Fail("type name \"" + std::string(field) + "\" is reserved for the runtime");
    // The suffix is kept for list records, which append it themselves; otherwise a complex type
    // "ItemType_Array" and a list of "ItemType" would share one class name.
    if (EndsWith(field, kSchemaListSuffix)) Fail("type name \"" + std::string(field) + "\" names a list");
    return std::string(field);
  }

  // The base field: a runtime class keeps its name, a schema type becomes its class name.
  std::string BaseClassName(std::string_view field) const {
    // Checks the form of the name and not whether such a class exists. "TXWSDLClass" stays as it
    // is, "ItemType" becomes "TeBayT_ItemType".
    if (!IsIdentifier(field)) Fail("\"" + std::string(field) + "\" is not a base class");
    if (field.starts_with(kRuntimeClassPrefix)) return std::string(field);
    return SchemaClassName(field);
  }

  // Reads "name:type", with "@" in front for an XML attribute. "@_type:string" gives property_name
  // "_type", xml_name "type", type_name "string" and is_attribute set. The type_id stays -1 here.
  SchemaElement Element(std::string_view field) const {
    SchemaElement element;
    element.line = line_;
    std::string_view text = field;
    if (!text.empty() && text[0] == '@') {
      element.is_attribute = true;
      text.remove_prefix(1);
    }
    // The split is at the first colon; a second one ends up in the type and fails the identifier
    // check there.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) Fail("element \"" + std::string(field) + "\" lacks its type");
    const std::string_view name = text.substr(0, colon);
    const std::string_view type = text.substr(colon + 1);
    if (!IsIdentifier(name)) Fail("element \"" + std::string(field) + "\" has no valid name");
    if (!IsIdentifier(type)) Fail("element \"" + std::string(field) + "\" has no valid type");
    if (type.starts_with(kRuntimeClassPrefix)) Fail("element \"" + std::string(field) + "\" names a runtime class");
    element.property_name = std::string(name);
    element.xml_name = std::string(XmlNameOfProperty(name));
    element.type_name = std::string(type);
    element.is_list = EndsWith(type, kSchemaListSuffix);
    // "_Array" alone passes as an identifier and ends in the suffix, but leaves no item type name.
    if (element.is_list && type.size() == kSchemaListSuffix.size())
      Fail("element \"" + std::string(field) + "\" names a list of nothing");
    return element;
  }

  // The whole field has to be a number that fits an int: "3x" stops before the end, a value too
  // large sets the error, and "-1" parses but is refused as negative.
  int Count(std::string_view field) const {
    int value = -1;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || value < 0) {
      Fail("\"" + std::string(field) + "\" is not a value count");
    }
    return value;
  }

 private:
  // A view of the caller's source name, which has to outlive the reader.
  std::string_view source_;
  int line_;
};

// Tabs and other control characters are refused too, so a blank is the one separator a line can
// hold.
void CheckPlainAscii(std::string_view line, const RecordReader& reader) {
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) reader.Fail("the line holds a character that is not plain ASCII");
  }
}

// Builds one class from its split line. Each case calls need before it indexes the fields, because
// the vector's operator[] does not check its range; the limits count the keyword as a field.
SchemaClass ReadClassRecord(SchemaFamily family, const std::vector<std::string_view>& fields, int line,
                            const RecordReader& reader) {
  SchemaClass cls;
  cls.family = family;
  cls.line = line;
  const std::string keyword(SchemaFamilyKeyword(family));
  auto need = [&](std::size_t min, std::size_t max) {
    if (fields.size() < min || fields.size() > max) reader.Fail("wrong number of fields in record \"" + keyword + "\"");
  };
  switch (family) {
    case SchemaFamily::kList:
      need(2, 2);
      cls.item_type_name = reader.TypeName(fields[1]);
      cls.type_name = cls.item_type_name + std::string(kSchemaListSuffix);
      cls.base_class_name = std::string(kListBase);
      break;
    case SchemaFamily::kEnumeration: {
      // Layout: keyword, name, "open" or "closed", value count, values. "enum ColorType closed 2
      // Red Blue" has six fields, and 6 - 4 matches the count of 2. A count of 0 with no values
      // passes.
      need(4, SIZE_MAX);
      cls.type_name = reader.TypeName(fields[1]);
      cls.base_class_name = std::string(kEnumBase);
      if (fields[2] == "open") {
        cls.open = true;
      } else if (fields[2] != "closed") {
        reader.Fail("an enumeration is open or closed, not \"" + std::string(fields[2]) + "\"");
      }
      const int count = reader.Count(fields[3]);
      if (static_cast<std::size_t>(count) != fields.size() - 4)
        reader.Fail("the value count differs from the values given");
      // Holds the upper-case forms for the duplicate test alone; cls.values keeps the written case
      // and order.
      std::set<std::string> upper_values;
      for (std::size_t i = 4; i < fields.size(); ++i) {
        if (!IsIdentifier(fields[i])) reader.Fail("value \"" + std::string(fields[i]) + "\" is not an identifier");
        // set_<Value> and is_<Value> are named after the value, so no two values may differ only in case.
        if (!upper_values.insert(rtl::UpperCaseAscii(fields[i])).second) {
          reader.Fail("value \"" + std::string(fields[i]) + "\" is given twice (values compare without case)");
        }
        cls.values.emplace_back(fields[i]);
      }
      break;
    }
    case SchemaFamily::kBuiltin:
      need(3, 3);
      cls.type_name = reader.TypeName(fields[1]);
      if (!fields[2].starts_with(kRuntimeClassPrefix)) reader.Fail("a builtin wraps a value class of the runtime");
      cls.base_class_name = reader.BaseClassName(fields[2]);
      break;
    case SchemaFamily::kRootElement:
    case SchemaFamily::kHeaderElement:
      // Exactly three fields, so a root or header element cannot declare elements of its own.
      need(3, 3);
      cls.type_name = reader.TypeName(fields[1]);
      cls.base_class_name = reader.BaseClassName(fields[2]);
      break;
    // Abstract, simple, complex, request and response types share this layout: name, base, then
    // zero or more elements kept in file order.
    default:
      need(3, SIZE_MAX);
      cls.type_name = reader.TypeName(fields[1]);
      cls.base_class_name = reader.BaseClassName(fields[2]);
      for (std::size_t i = 3; i < fields.size(); ++i) cls.elements.push_back(reader.Element(fields[i]));
      break;
  }
  // Has to follow the switch, where each case sets type_name; for a list of "ItemType" the result
  // is "TeBayT_ItemType_Array".
  cls.class_name = SchemaClassName(cls.type_name);
  return cls;
}

}  // namespace

SchemaDataFile ParseSchemaDataFile(std::string_view text, std::string_view source_name) {
  SchemaDataFile file;
  file.source_name = std::string(source_name);
  bool have_version = false;
  int line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1 and
    // the loop ends.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Blank lines and comments are counted as well, so reported numbers match the file as an
    // editor shows it.
    ++line_number;
    // Has to come before the character check, which would refuse the "\r" of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const RecordReader reader(source_name, line_number);
    CheckPlainAscii(line, reader);
    // A comment needs "#" in the first column; with a blank before it the line splits into an
    // empty first field and is refused.
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string_view> fields = SplitFields(line);
    for (std::string_view field : fields) {
      if (field.empty()) reader.Fail("fields are separated by single blanks");
    }
    if (fields[0] == kSchemaRecord) {
      if (fields.size() != 2) reader.Fail("wrong number of fields in record \"schema\"");
      if (have_version) reader.Fail("a second schema record");
      if (!file.classes.empty()) reader.Fail("the schema record must come before every class");
      file.version = std::string(fields[1]);
      have_version = true;
      continue;
    }
    const std::optional<SchemaFamily> family = FamilyOfKeyword(fields[0]);
    if (!family) reader.Fail("unknown record \"" + std::string(fields[0]) + "\"");
    if (!have_version) reader.Fail("the schema record must come before every class");
    file.classes.push_back(ReadClassRecord(*family, fields, line_number, reader));
  }
  // Empty text and text made up of comments both end here.
  if (!have_version) throw ESchemaDataError(source_name, 0, "the schema record is missing");
  return file;
}

SchemaDataFile ReadSchemaDataFile(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string source = slash == std::string::npos ? path : path.substr(slash + 1);
  // Binary mode leaves line ends as stored; the parser handles both forms.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ESchemaDataError(source, 0, "the file cannot be opened");
  std::string text;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last read usually comes up short and sets the fail state, yet gcount still tells how
    // many bytes arrived, so they are appended before the stream is tested again.
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after each chunk, so an oversized file stops the loop with at most one buffer held
    // beyond the limit.
    if (text.size() > kMaxSchemaDataFileSize)
      throw ESchemaDataError(source, 0, "the file is larger than a schema data file may be");
  }
  // Reaching the end also sets the fail state, so bad() is what separates a real read error from a
  // normal finish.
  if (in.bad()) throw ESchemaDataError(source, 0, "the file cannot be read");
  return ParseSchemaDataFile(text, source);
}

}  // namespace orvelle::ebay
