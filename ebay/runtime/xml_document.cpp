/*
 * Builds the element tree and checks names, text and attribute values before they are stored.
 * Names go through IsXmlName and other content through CheckXmlText; both decode UTF-8 one
 * character at a time and test it against the ranges XML allows. The changing methods run these
 * checks before they touch the element, so an exception leaves it unchanged. Managed and literal
 * elements share one class, and `literal_` decides whether a colon and "xmlns" are accepted.
 */
#include "ebay/runtime/xml_document.h"

#include <algorithm>

#include "platform/rtl/utf8_decode.h"

namespace orvelle::ebay {

namespace {

bool InRange(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// The gaps between the ranges are deliberate: 0xD7 and 0xF7, the multiplication and division
// signs, lie among letters but may not be part of a name.
bool IsNameStartChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || InRange(c, 0xC0, 0xD6) ||
         InRange(c, 0xD8, 0xF6) || InRange(c, 0xF8, 0x2FF) || InRange(c, 0x370, 0x37D) ||
         InRange(c, 0x37F, 0x1FFF) || InRange(c, 0x200C, 0x200D) || InRange(c, 0x2070, 0x218F) ||
         InRange(c, 0x2C00, 0x2FEF) || InRange(c, 0x3001, 0xD7FF) || InRange(c, 0xF900, 0xFDCF) ||
         InRange(c, 0xFDF0, 0xFFFD) || InRange(c, 0x10000, 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         InRange(c, 0x300, 0x36F) || InRange(c, 0x203F, 0x2040);
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || InRange(c, 0x20, 0xD7FF) || InRange(c, 0xE000, 0xFFFD) ||
         InRange(c, 0x10000, 0x10FFFF);
}

void CheckName(std::string_view name, bool allow_colon) {
  if (!IsXmlName(name, allow_colon)) throw XmlContentError("Invalid XML name: " + std::string(name));
}

}  // namespace

bool IsXmlName(std::string_view name, bool allow_colon) {
  if (name.empty()) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    const rtl::detail::Utf8Step step = rtl::detail::DecodeUtf8At(name, pos);
    if (!step.valid || (step.code_point == ':' && !allow_colon)) return false;
    // Only the first character has the stricter rule: "a1" passes and "1a" does not.
    if (!(pos == 0 ? IsNameStartChar(step.code_point) : IsNameChar(step.code_point))) return false;
    pos += step.length;
  }
  return true;
}

void CheckXmlText(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // Control characters and bytes from 0x80 up take the slow path below, where TAB, LF and CR are
    // still accepted.
    if (byte >= 0x20 && byte < 0x80) {  // The common case, without decoding.
      ++pos;
      continue;
    }
    const rtl::detail::Utf8Step step = rtl::detail::DecodeUtf8At(text, pos);
    if (!step.valid) throw XmlContentError("Text is not well-formed UTF-8");
    if (!IsXmlChar(step.code_point)) throw XmlContentError("Text holds a character XML does not allow");
    pos += step.length;
  }
}

XmlElement::XmlElement(std::string_view name, std::string_view ns) : name_(name), ns_(ns) {
  CheckName(name, /*allow_colon=*/false);
  CheckXmlText(ns);
}

XmlElement::XmlElement(LiteralTag, std::string_view name) : name_(name), literal_(true) {
  CheckName(name, /*allow_colon=*/true);
}

std::unique_ptr<XmlElement> XmlElement::Literal(std::string_view name) {
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<XmlElement>(new XmlElement(LiteralTag{}, name));
}

XmlElement& XmlElement::AppendElement(std::string_view name, std::string_view ns) {
  // A bad name raises here, before the list of children changes. The returned reference stays
  // valid when the list grows, because only the owning pointers move.
  auto child = std::make_unique<XmlElement>(name, ns);
  XmlElement& result = *child;
  children_.emplace_back(std::move(child));
  return result;
}

void XmlElement::AppendChild(std::unique_ptr<XmlElement> child) { children_.emplace_back(std::move(child)); }

void XmlElement::AppendText(std::string_view text) {
  CheckXmlText(text);
  if (text.empty()) return;
  // Neighbouring texts are merged, so appending "a" and then "b" leaves one node "ab"; an element
  // or markup in between starts a new node.
  if (!children_.empty() && std::holds_alternative<std::string>(children_.back())) {
    std::get<std::string>(children_.back()).append(text);
  } else {
    children_.emplace_back(std::string(text));
  }
}

void XmlElement::AppendMarkup(std::string markup) { children_.emplace_back(Markup{std::move(markup)}); }

void XmlElement::SetText(std::string_view text) {
  // Checked before clearing, so that a refused text keeps the old children.
  CheckXmlText(text);
  children_.clear();
  if (!text.empty()) children_.emplace_back(std::string(text));
}

void XmlElement::SetAttribute(std::string_view name, std::string_view value) {
  // Literal elements keep prefixed names such as "xmlns:a" as written.
  CheckName(name, /*allow_colon=*/literal_);
  // The serializer writes the namespace declarations of managed elements itself.
  if (!literal_ && name == "xmlns") throw XmlContentError("Invalid XML attribute name: xmlns");
  CheckXmlText(value);
  const auto same = std::find_if(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == name; });
  if (same != attributes_.end()) {
    // A replaced attribute keeps its place in the order.
    same->second.assign(value);
  } else {
    attributes_.emplace_back(std::string(name), std::string(value));
  }
}

}  // namespace orvelle::ebay
