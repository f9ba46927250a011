/*
 * Fills the derived amounts of one record by reading and writing the dataset's fields by name, so
 * the record itself carries the intermediate results.
 */
#include "app/database/transaction_amounts.h"

#include <string_view>

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace orvelle::app {
namespace {

double Number(data::TDataSet& dataset, std::string_view name) {
  data::TField& field = dataset.FieldByName(name);
  return field.IsNull() ? 0.0 : field.AsFloat();
}

void Store(data::TDataSet& dataset, std::string_view name, double value) { dataset.FieldByName(name).SetAsFloat(value); }

}  // namespace

void ComputeTransactionAmounts(data::TDataSet& dataset) {
  Store(dataset, "Betrag", Number(dataset, "Quantity") * Number(dataset, "TransactionPrice"));
  Store(dataset, "Gesamt", Number(dataset, "Betrag") + Number(dataset, "ShippingServiceCost"));
  // At 19 percent the factor is 1.19; a null rate gives 1, which leaves net equal to gross.
  const double factor = Number(dataset, "SalesTaxPercent") / 100 + 1;
  Store(dataset, "TransactionPN", Number(dataset, "TransactionPrice") / factor);
  Store(dataset, "GesamtN", Number(dataset, "Gesamt") / factor);
  Store(dataset, "BetragN", Number(dataset, "Betrag") / factor);
  Store(dataset, "ShippingSCN", Number(dataset, "ShippingServiceCost") / factor);
  // The tax is taken out of the gross total: Gesamt 119 at 19 percent gives 119 / 119 * 19 = 19,
  // matching GesamtN = 100.
  const double rate = Number(dataset, "SalesTaxPercent");
  Store(dataset, "USt", Number(dataset, "Gesamt") / (rate + 100) * rate);
}

}  // namespace orvelle::app
