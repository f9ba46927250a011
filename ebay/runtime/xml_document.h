// The small XML document the mapper builds before it writes one: elements, attributes, text, and whole nodes taken
// over from parsed XML.
//
// Two kinds of element live in a document:
//   - managed elements, created by the writer: a name without prefix (an NCName) in a namespace URI (empty: none).
//     The serializer declares the namespace as default namespace ("xmlns") on every managed element whose parent is
//     not in the same namespace; attributes carry no namespace.
//   - literal elements, taken over from parsed XML (a value that is XML): the qualified name and the attributes as
//     written, namespace declarations included, and literal children only. The serializer writes them as they are;
//     a literal element inside a managed one whose namespace is not empty gets xmlns="" unless it declares its own
//     default namespace, so it stays in the namespace it had in its own text.
//
// Everything put into a document is checked as it goes in, so that serializing never produces XML that is not
// well-formed: names must be XML names (managed ones without ":"), text and attribute values well-formed UTF-8 of
// characters XML allows (no control characters other than TAB, LF and CR, no U+FFFE/U+FFFF). A check that fails
// raises XmlContentError and leaves the document as it was.
//
// Ownership: an element owns its children. Thread safety: a document is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace orvelle::ebay {

// A name, text or value that cannot be part of a well-formed document.
class XmlContentError : public rtl::Exception {
  using rtl::Exception::Exception;
};

// True when `name` is an XML name (letters, digits, "_", "-", ".", ":" and the other name characters, not beginning
// with a digit, "-" or "."); with `allow_colon` false a ":" is refused as well.
bool IsXmlName(std::string_view name, bool allow_colon);
// Raises XmlContentError unless `text` is well-formed UTF-8 of characters that XML allows.
void CheckXmlText(std::string_view text);

class XmlElement {
 public:
  // Markup taken over as it is: a comment or processing instruction of parsed XML, already serialized as UTF-8.
  struct Markup {
    std::string xml;
  };
  using Child = std::variant<std::unique_ptr<XmlElement>, std::string, Markup>;  // element, text or markup

  // A managed element. Raises XmlContentError unless `name` is an XML name without ":" and `ns` is valid text.
  XmlElement(std::string_view name, std::string_view ns);
  // A literal element with the qualified name as written. Raises XmlContentError unless `name` is an XML name.
  static std::unique_ptr<XmlElement> Literal(std::string_view name);
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;

  // Appends a new managed element and returns it (owned by this element).
  // REQUIRES: this element is managed.
  XmlElement& AppendElement(std::string_view name, std::string_view ns);
  // Appends `child` (a literal element of parsed XML, or one built apart).
  void AppendChild(std::unique_ptr<XmlElement> child);
  // Appends a text node (an empty text appends nothing).
  void AppendText(std::string_view text);
  // Appends markup of parsed XML as it is. REQUIRES: `markup` is a well-formed comment or processing instruction.
  void AppendMarkup(std::string markup);
  // Replaces every child with the text (none for an empty text), as setting an element's text does.
  void SetText(std::string_view text);
  // Sets the attribute `name` (replacing one of the same name).
  void SetAttribute(std::string_view name, std::string_view value);

  const std::string& Name() const { return name_; }
  bool IsLiteral() const { return literal_; }
  // The namespace URI of a managed element.
  const std::string& Namespace() const { return ns_; }
  const std::vector<std::pair<std::string, std::string>>& Attributes() const { return attributes_; }
  const std::vector<Child>& Children() const { return children_; }

 private:
  struct LiteralTag {};
  XmlElement(LiteralTag, std::string_view name);

  std::string name_;                                            // Local (managed) or qualified (literal) name.
  std::string ns_;                                              // Namespace URI of a managed element.
  bool literal_ = false;                                        // Taken over from parsed XML.
  std::vector<std::pair<std::string, std::string>> attributes_; // Name and value, in the order first set.
  std::vector<Child> children_;                                 // Owned, in document order.
};

// A document: one root element.
struct XmlDocument {
  std::unique_ptr<XmlElement> root;  // Null until the root is created.
};

}  // namespace orvelle::ebay
