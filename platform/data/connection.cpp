/*
 * Runs the connect and disconnect sequence and tells registered clients about it. One list holds
 * plain clients and datasets alike; a non-null dataset pointer marks the latter, which get a data
 * event besides their callback. SetConnected drives the subclass hooks and then or before that the
 * broadcast, and Loaded replays a connect put off during loading.
 */
#include "platform/data/connection.h"

#include <algorithm>

#include "platform/data/dataset.h"

namespace orvelle::data {

TCustomConnection::TCustomConnection(std::string_view name, rtl::Component* owner) : rtl::Component(owner) {
  if (!name.empty()) SetName(name);
}

TCustomConnection::~TCustomConnection() = default;

void TCustomConnection::SetConnected(bool value) {
  if (IsLoading()) {
    if (value) streamed_connected_ = true;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    // Clients hear of a connect once it stands, but of a disconnect before DoDisconnect, while the
    // connection is still there. If DoConnect throws, neither clients nor AfterConnect are called.
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(*this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(*this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(*this);
  }
}

void TCustomConnection::Loaded() {
  rtl::Component::Loaded();
  if (streamed_connected_) {
    // Cleared first, so a connect that throws is not tried again by a later Loaded.
    streamed_connected_ = false;
    SetConnected(true);
  }
}

TDataSet* TCustomConnection::GetDataSet(int index) const {
  int n = 0;
  for (const Client& c : clients_) {
    // n counts datasets only: with a plain client, A and B registered, index 1 gives B.
    if (c.dataset != nullptr && n++ == index) return c.dataset;
  }
  return nullptr;
}

int TCustomConnection::DataSetCount() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.dataset != nullptr; }));
}

void TCustomConnection::RegisterClient(const void* client, TConnectChangeEvent event) {
  for (const Client& c : clients_) {
    if (c.client == client) return;
  }
  clients_.push_back(Client{client, nullptr, std::move(event)});
}

void TCustomConnection::RegisterDataSet(TDataSet* dataset, TConnectChangeEvent event) {
  for (const Client& c : clients_) {
    if (c.client == dataset) return;
  }
  clients_.push_back(Client{dataset, dataset, std::move(event)});
}

void TCustomConnection::UnRegisterClient(const void* client) {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [client](const Client& c) { return c.client == client; }),
                 clients_.end());
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // Walks a copy, since a callback may register or unregister clients and so invalidate iterators
  // into clients_.
  std::vector<Client> clients = clients_;
  for (const Client& c : clients) {
    if (c.event) c.event(*this, connecting);
    if (c.dataset != nullptr) c.dataset->DataEvent(deConnectChange, connecting ? 1 : 0);
  }
}

}  // namespace orvelle::data
