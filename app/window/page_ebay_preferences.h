// The page "eBay-Einstellungen": the token instructions with "Token erzeugen"
// and "Token einlesen", the privacy link, and the accounts of TblAccounts: the
// grid with its navigator and the controls bound to the current account.
//
// The account controls are bound to the database module's TblAccounts (through
// DsrAccounts), not to the model: the grid, the navigator and the bound edits
// follow the table through data links, and a control writes its field only
// after the user changed it. TakeModel writes what the user typed and did not
// finish yet (an open grid editor, typed dates and minutes) into the record,
// so that the controller's events (a token action, a page change that posts)
// see it; an invalid date stays typed then, and the post reports it.
//
// Events forwarded to the controller: the two token actions, the privacy link
// and the page's hiding (TabEbayPreferencesHide, while the window stays open,
// as a queued call once the page stack has switched).
// While a run is in progress the token buttons, the navigator, the grid and the
// bound edits are disabled. The delete question goes to the dialogs given by
// SetDialogs (by default the window's Qt dialogs).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/core/main_model.h"
#include "app/window/window_page.h"

namespace Ui {
class PageEbayPreferences;
}

namespace orvelle::app {
class Dialogs;
}

namespace orvelle::app::window {

class FieldLink;
class QtDialogs;

class PageEbayPreferences : public WindowPage {
 public:
  // REQUIRES: the controller's FormCreate has run (its database module exists).
  PageEbayPreferences(TFrmMain &controller, PageHost &host, QWidget *parent = nullptr);
  ~PageEbayPreferences() override;

  void ShowModel() override;
  void TakeModel() override;
  void SetRunning(bool running) override;

  // The dialogs that ask before a record is deleted (borrowed; outlives the
  // page).
  void SetDialogs(Dialogs &dialogs);

 protected:
  void hideEvent(QHideEvent *event) override;

 private:
  void BindAccounts();
  // Runs `body`; an exception goes to rtl::HandleException.
  static void Guarded(const std::function<void()> &body);

  std::unique_ptr<Ui::PageEbayPreferences> ui_;   // The page's widgets.
  std::unique_ptr<QtDialogs> own_dialogs_;        // The default dialogs.
  std::unique_ptr<FieldLink> last_sell_link_;     // DatLastSell ↔ EdtDatLastSell.
  std::unique_ptr<FieldLink> last_buy_link_;      // DatLastBuy ↔ EdtDatLastBuy.
  std::unique_ptr<FieldLink> minutes_link_;       // eBayAdditionalMinutes ↔ EdtEbayAdditionalMinutes.
  std::unique_ptr<FieldLink> token_state_link_;   // TokenExists → LblTokenExists.
  std::unique_ptr<FieldLink> token_expiry_link_;  // DatTokenExp → LblDatTokenExp.
  bool running_ = false;                          // SetRunning's last state.
};

}  // namespace orvelle::app::window
