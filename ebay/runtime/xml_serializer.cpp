/*
 * Writes a document in two stages: first the complete XML as UTF-8 text, then that text converted
 * to the output encoding in one step. While the text is built, characters the encoding lacks are
 * replaced by references or make the write fail, so the conversion meets only characters it can
 * hold. Elements are written recursively, with the parent's default namespace passed down to
 * decide where a declaration is needed.
 */
#include "ebay/runtime/xml_serializer.h"

#include <cassert>
#include <charconv>

#include "platform/rtl/utf8_decode.h"

namespace orvelle::ebay {

namespace {

class Serializer {
 public:
  explicit Serializer(const XmlOutputEncoding& encoding) : encoding_(encoding) {}

  std::string Run(const XmlElement& root, bool declaration) {
    if (declaration) {
      out_ += "<?xml version=\"1.0\" encoding=\"";
      out_ += encoding_.Name();
      out_ += "\" standalone=\"yes\"?>";
    }
    WriteElement(root, /*in_scope=*/"", /*parent_managed=*/true);
    // The move empties `out_` instead of copying it, so a Serializer is good for one Run.
    return std::move(out_);
  }

 private:
  enum class Context { kText, kAttribute };

  // `in_scope` is the default namespace of the parent of a managed element.
  void WriteElement(const XmlElement& e, std::string_view in_scope, bool parent_managed) {
    out_ += '<';
    Name(e.Name());
    // With "urn:a" in scope, a managed child in "urn:a" adds nothing, one in "urn:b" adds its own
    // declaration, and one without a namespace adds `xmlns=""` to leave the inherited one.
    if (!e.IsLiteral() && e.Namespace() != in_scope) {
      out_ += " xmlns=\"";
      Escaped(e.Namespace(), Context::kAttribute);
      // A literal element carries its declarations as attributes. Directly under a managed parent
      // with a default namespace, an unprefixed literal name would silently join that namespace,
      // so it is reset unless the element declares a default itself. Literal children of literal
      // elements are written as they stand.
      out_ += '"';
    } else if (e.IsLiteral() && parent_managed && !in_scope.empty() && !DeclaresDefault(e)) {
      out_ += " xmlns=\"\"";
    }
    for (const auto& [name, value] : e.Attributes()) {
      out_ += ' ';
      Name(name);
      out_ += "=\"";
      Escaped(value, Context::kAttribute);
      out_ += '"';
    }
    if (e.Children().empty()) {
      out_ += "/>";
      return;
    }
    out_ += '>';
    for (const XmlElement::Child& child : e.Children()) {
      if (const auto* element = std::get_if<std::unique_ptr<XmlElement>>(&child)) {
        WriteElement(**element, e.Namespace(), !e.IsLiteral());
      } else if (const auto* text = std::get_if<std::string>(&child)) {
        Escaped(*text, Context::kText);
      } else {
        Name(std::get<XmlElement::Markup>(child).xml);  // Held characters only, like a name.
      }
    }
    out_ += "</";
    Name(e.Name());
    out_ += '>';
  }

  static bool DeclaresDefault(const XmlElement& e) {
    for (const auto& attribute : e.Attributes()) {
      if (attribute.first == "xmlns") return true;
    }
    return false;
  }

  // Markup the encoding must hold as it is.
  void Name(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
      const rtl::detail::Utf8Step step = rtl::detail::DecodeUtf8At(name, pos);
      // Names and markup cannot contain character references, so an unheld character has to raise
      // here. ASCII bytes skip the lookup.
      if (static_cast<unsigned char>(name[pos]) >= 0x80 && !encoding_.Holds(step.code_point)) {
        throw XmlContentError("The encoding " + encoding_.Name() + " cannot write the name " + std::string(name));
      }
      pos += step.length;
    }
    out_ += name;
  }

  // Copies unchanged bytes in runs and breaks a run only where something is replaced. For "a<b"
  // the run "a" is copied at position 1, "&lt;" follows, `plain` becomes 2, and the final append
  // adds "b".
  void Escaped(std::string_view text, Context context) {
    std::size_t plain = 0;  // Start of the run of bytes not yet copied.
    for (std::size_t pos = 0; pos < text.size();) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      const char* replacement = nullptr;
      switch (byte) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '\r': replacement = "&#13;"; break;
        case '"': replacement = context == Context::kAttribute ? "&quot;" : nullptr; break;
        // A reader turns a raw tab or line feed in an attribute value into a space, so both are
        // written as references there; in text they survive unescaped.
        case '\t': replacement = context == Context::kAttribute ? "&#9;" : nullptr; break;
        case '\n': replacement = context == Context::kAttribute ? "&#10;" : nullptr; break;
        default: break;
      }
      if (replacement != nullptr) {
        out_.append(text.substr(plain, pos - plain));
        out_ += replacement;
        plain = ++pos;
        continue;
      }
      if (byte < 0x80) {
        ++pos;
        continue;
      }
      const rtl::detail::Utf8Step step = rtl::detail::DecodeUtf8At(text, pos);
      assert(step.valid);  // Documents hold checked text only.
      if (!encoding_.Holds(step.code_point)) {
        out_.append(text.substr(plain, pos - plain));
        CharacterReference(step.code_point);
        // The new run starts after the whole UTF-8 sequence, so none of its bytes are copied next
        // to the reference. When the character is held, `plain` stays and the run simply
        // continues.
        plain = pos + step.length;
      }
      pos += step.length;
    }
    out_.append(text.substr(plain));
  }

  void CharacterReference(char32_t code_point) {
    char digits[16];
    // The largest code point, 1114111, has seven digits, so the buffer is ample. to_chars writes
    // no terminator, hence the append up to `result.ptr`. U+20AC gives "&#8364;".
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(code_point));
    out_ += "&#";
    out_.append(digits, result.ptr);
    out_ += ';';
  }

  const XmlOutputEncoding& encoding_;  // The output encoding.
  std::string out_;                    // UTF-8 text of held characters only.
};

}  // namespace

std::string SerializeXml(const XmlDocument& doc, const XmlOutputEncoding& encoding, bool declaration, bool bom) {
  assert(doc.root != nullptr);
  const std::string text = Serializer(encoding).Run(*doc.root, declaration);
  // The mark is already in output bytes, so it is joined after encoding and not passed through
  // Encode.
  std::string bytes = bom ? encoding.ByteOrderMark() : std::string();
  bytes += encoding.Encode(text);
  return bytes;
}

}  // namespace orvelle::ebay
