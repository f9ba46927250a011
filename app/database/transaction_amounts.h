// The amounts a SELL or BUY record derives before it is posted (the tables' BeforePost):
//   Betrag        := Quantity x TransactionPrice
//   Gesamt        := Betrag + ShippingServiceCost        (the additional shipping cost SSAddCost is not included)
//   with f := SalesTaxPercent / 100 + 1:
//   TransactionPN := TransactionPrice / f
//   GesamtN       := Gesamt / f
//   BetragN       := Betrag / f
//   ShippingSCN   := ShippingServiceCost / f
//   USt           := Gesamt / (SalesTaxPercent + 100) x SalesTaxPercent
// A null number counts as 0. The fields are assigned in this order and each later step reads the value just stored.
#pragma once

namespace orvelle::data {
class TDataSet;
}

namespace orvelle::app {

// Computes the amounts of the record `dataset` is editing or inserting. REQUIRES: the dataset has the fields
// above (SELL and BUY do) and is in edit or insert state.
void ComputeTransactionAmounts(data::TDataSet& dataset);

}  // namespace orvelle::app
