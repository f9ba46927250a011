// The persistent fields of the in-memory transaction tables SELL (68 fields) and BUY (43 fields), in field order.
// The order is the default export order; the labels are the texts the export pages and the file's header show.
//
// Sizes. A text field is declared in characters (`characters`); its byte size, which the engine stores, is four
// bytes per character, at most 512 (TextColumnBytes, text_fit.h). The identifier columns that hold only ASCII
// (`Id`, a GUID text; `ItemId` and `TransactionId`, eBay's numbers) keep one byte per character. Every text stored
// into these tables goes through FitText / SetFittedText (text_fit.h), which keeps both limits.
//
// Thread safety: the tables are constant data.
#pragma once

#include <span>
#include <string_view>

#include "app/core/main_model.h"
#include "platform/data/field_type.h"

namespace orvelle::data {
class TDataSet;
}

namespace orvelle::app {

struct TransactionField {
  std::string_view name;   // the field name
  data::TFieldType type;   // ftFixedChar, ftString, ftMemo, ftInteger, ftSmallint, ftFloat, ftBoolean, ftDateTime
  int characters;          // text fields (ftFixedChar, ftString): the size in characters; 0 for the others
  std::string_view label;  // the display label; empty: the field name is shown
  bool ascii = false;      // an identifier column holding ASCII only: one byte per character

  bool IsText() const { return type == data::ftFixedChar || type == data::ftString; }
  // The field's size in bytes (0 for a field without a size).
  int Bytes() const;
};

// The fields of SELL or BUY in field order.
std::span<const TransactionField> TransactionFields(TransactionKind kind);
// The field of that name (ASCII case-insensitive), or null.
const TransactionField* FindTransactionField(TransactionKind kind, std::string_view name);
// The in-memory table's name: "SELL" or "BUY".
std::string_view TransactionTableName(TransactionKind kind);

// Adds the persistent fields of `kind` to `dataset` (names, types, byte sizes, labels; text fields display as wide
// as their characters). REQUIRES: the dataset is closed and has none of these fields yet.
void AddTransactionFields(TransactionKind kind, data::TDataSet& dataset);

}  // namespace orvelle::app
