/*
 * Turns expat's events into a tree of literal nodes. The builder registers itself as the parser's
 * user data, keeps a stack of open elements and attaches each new node to the innermost one.
 * Finish has to run after the parse and before the result is taken, because it raises a handler's
 * stored exception or the well-formedness error. The two entry points differ in what decides the
 * encoding and in whether comments are kept.
 */
#include "ebay/runtime/xml_literal.h"

#include <exception>
#include <memory>
#include <vector>

#include "ebay/runtime/xml_expat.h"

namespace orvelle::ebay {

namespace {

// Builds literal nodes from expat's events. The first node outside every element is kept as the result.
class LiteralBuilder {
 public:
  LiteralBuilder(XML_Parser parser, bool keep_comments) : parser_(parser) {
    // expat keeps this address and hands it to the handlers, so the builder must stay in place
    // until parsing ends.
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Start, &End);
    XML_SetCharacterDataHandler(parser, &Characters);
    XML_SetProcessingInstructionHandler(parser, &Instruction);
    if (keep_comments) XML_SetCommentHandler(parser, &Comment);
  }

  // Raises XmlContentError unless `parsed` and no handler failed.
  void Finish(bool parsed) {
    // Stopping the parser also makes `parsed` false, so the stored exception is checked first;
    // otherwise expat's abort message would hide the real cause.
    if (failure_) std::rethrow_exception(failure_);
    if (!parsed) {
      throw XmlContentError(std::string("XML is not well-formed: ") + XML_ErrorString(XML_GetErrorCode(parser_)));
    }
  }

  std::unique_ptr<XmlElement> root;   // The first top-level element.
  std::string first_markup;           // Or the first top-level comment or processing instruction before it.

 private:
  // An exception must not unwind through expat's C frames, so it is stored for Finish to rethrow.
  // expat may still deliver some events after XML_StopParser; the test of `failure_` ignores them.
  template <class F>
  void Guarded(F&& f) {
    if (failure_) return;
    try {
      f();
    } catch (...) {
      failure_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  void AddMarkup(std::string markup) {
    if (!open_.empty()) {
      open_.back()->AppendMarkup(std::move(markup));
    } else if (!root && first_markup.empty()) {
      // For `<!--a--><r/>` the comment is stored here and becomes the result; in `<r/><!--a-->`
      // the root is already set, so the comment is dropped.
      first_markup = std::move(markup);
    }
  }

  static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<LiteralBuilder*>(data);
    self->Guarded([&] {
      std::unique_ptr<XmlElement> element = XmlElement::Literal(name);
      // `attributes` alternates names and values and ends with a null pointer.
      for (const XML_Char** a = attributes; *a != nullptr; a += 2) element->SetAttribute(a[0], a[1]);
      XmlElement* raw = element.get();
      if (!self->open_.empty()) {
        self->open_.back()->AppendChild(std::move(element));
      } else {
        self->root = std::move(element);
      }
      self->open_.push_back(raw);
    });
  }

  static void XMLCALL End(void* data, const XML_Char* /*name*/) {
    auto* self = static_cast<LiteralBuilder*>(data);
    self->Guarded([&] { self->open_.pop_back(); });
  }

  static void XMLCALL Characters(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<LiteralBuilder*>(data);
    self->Guarded([&] {
      // `text` is not null-terminated, and expat may split one run of text over several calls.
      if (!self->open_.empty()) self->open_.back()->AppendText(std::string_view(text, static_cast<std::size_t>(length)));
    });
  }

  static void XMLCALL Instruction(void* data, const XML_Char* target, const XML_Char* body) {
    auto* self = static_cast<LiteralBuilder*>(data);
    self->Guarded([&] {
      std::string markup = std::string("<?") + target;
      if (*body != '\0') markup += std::string(" ") + body;
      self->AddMarkup(markup + "?>");
    });
  }

  static void XMLCALL Comment(void* data, const XML_Char* text) {
    auto* self = static_cast<LiteralBuilder*>(data);
    self->Guarded([&] { self->AddMarkup(std::string("<!--") + text + "-->"); });
  }

  XML_Parser parser_;                 // Borrowed.
  std::vector<XmlElement*> open_;     // The open elements, innermost last; owned by `root`.
  std::exception_ptr failure_;        // The first exception of a handler.
};

}  // namespace

void AppendFirstParsedNode(XmlElement& parent, std::string_view xml) {
  ExpatParser parser = CreateExpatParser("UTF-8", /*namespaces=*/false);
  LiteralBuilder builder(parser.get(), /*keep_comments=*/true);
  // Finish raises before `parent` is touched, which is what leaves it unchanged on bad input.
  builder.Finish(ParseXmlText(parser.get(), xml));
  if (!builder.first_markup.empty()) {
    parent.AppendMarkup(std::move(builder.first_markup));
  } else {
    parent.AppendChild(std::move(builder.root));
  }
}

XmlDocument ParseLiteralDocument(rtl::Stream& input) {
  ExpatParser parser = CreateExpatParser(nullptr, /*namespaces=*/false);
  LiteralBuilder builder(parser.get(), /*keep_comments=*/false);
  // A processing instruction before the root ends up in `first_markup` and is dropped with the
  // builder.
  builder.Finish(ParseXmlStream(parser.get(), input));
  return XmlDocument{std::move(builder.root)};
}

}  // namespace orvelle::ebay
