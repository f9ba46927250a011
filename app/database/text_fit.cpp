/*
 * Cuts UTF-8 text first to a number of characters and then to a number of bytes, taking both
 * limits from the field's definition when the text goes into a SELL or BUY record.
 */
#include "app/database/text_fit.h"

#include "app/database/transaction_fields.h"
#include "platform/data/field.h"
#include "platform/rtl/text.h"

namespace orvelle::app {

std::string FitText(std::string_view text, int characters, int max_bytes) {
  size_t end = 0;
  for (int i = 0; i < characters && end < text.size(); ++i) end = rtl::NextChar(text, end);
  return rtl::CutAtCharBoundary(text.substr(0, end), static_cast<size_t>(std::max(max_bytes, 0)));
}

std::string FitText(std::string_view text, int characters) {
  return FitText(text, characters, TextColumnBytes(characters));
}

void SetFittedText(TransactionKind kind, data::TField& field, std::string_view text) {
  const TransactionField* definition = FindTransactionField(kind, field.FieldName());
  if (definition != nullptr && definition->IsText()) {
    // The definition's own byte size matters for ASCII columns: ItemId gets 38 bytes, not the 152
    // that TextColumnBytes(38) gives.
    field.SetAsString(FitText(text, definition->characters, definition->Bytes()));
  } else {
    field.SetAsString(text);
  }
}

}  // namespace orvelle::app
