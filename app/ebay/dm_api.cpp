#include "app/ebay/dm_api.h"

#include "ebay/runtime/ebay_trading.h"
#include "ebay/runtime/session_settings.h"

namespace orvelle::app {

TDMApi::TDMApi(Dialogs& dialogs, Cursor& cursor, EventPump& event_pump)
    : dialogs_(&dialogs), cursor_(&cursor), event_pump_(&event_pump) {
  CreateComponents();
}

TDMApi::~TDMApi() = default;

void TDMApi::Bind(TDMDB& dmdb, std::string data_folder) {
  dmdb_ = &dmdb;
  data_folder_ = std::move(data_folder);
}

void TDMApi::CreateComponents() {
  session_ = std::make_unique<ebay::TeBaySession>();
  session_->SetSiteID(77);
  for (auto* component : {&ebay_, &ebay_users_, &ebay_items_}) {
    *component = std::make_unique<ebay::TeBayTrading>();
    (*component)->SetSession(session_.get());
    (*component)->SetEventMode(ebay::TeBay_EventMode::emInMainThread);
    ebay::TeBayTrading* sender = component->get();
    (*component)->SetOnError([this, sender](ebay::TeBayTrading&) { eBayError(*sender); });
  }
}

void TDMApi::AbortIfBusy(ebay::TeBayTrading& component) {
  if (component.Busy()) component.Abort();
}

std::string TDMApi::Version() const { return ebay_->Version(); }

std::string TDMApi::LoadKeys(const std::string&) { return missing_keys_; }

void TDMApi::DoLog(const std::string& text) {
  if (on_log_) on_log_(text);
}

}  // namespace orvelle::app
