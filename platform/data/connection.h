// TCustomConnection: the base of components that connect datasets to a database (the engine's database component).
//
// Connected/Open/Close drive DoConnect/DoDisconnect (subclass hooks) with the Before/After events around them;
// clients (datasets and other objects) register to be told of connects and disconnects. While the component is
// being loaded from its stored design values (BeginLoading), setting Connected only remembers the wish; Loaded()
// (from EndLoading) connects then.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/component.h"

namespace orvelle::data {

class TDataSet;
class TCustomConnection;

using TConnectChangeEvent = std::function<void(TCustomConnection& sender, bool connecting)>;
using TConnectionNotifyEvent = std::function<void(TCustomConnection&)>;

class TCustomConnection : public rtl::Component {
 public:
  static constexpr rtl::ClassInfo kClassInfo{"TCustomConnection", &rtl::Component::kClassInfo, nullptr};
  const rtl::ClassInfo& GetClassInfo() const override { return kClassInfo; }

  explicit TCustomConnection(std::string_view name = {}, rtl::Component* owner = nullptr);
  // Subclasses disconnect in their own destructor (DoDisconnect is theirs); the base only detaches clients.
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  // Connects: BeforeConnect, DoConnect, clients told (connecting), AfterConnect. Disconnects: BeforeDisconnect,
  // clients told, DoDisconnect, AfterDisconnect. Nothing when already in the asked state.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // The datasets registered as clients, in registration order.
  virtual TDataSet* GetDataSet(int index) const;
  virtual int DataSetCount() const;

  // Registers a client; `event` (may be empty) is called on every connect and disconnect. A dataset client is
  // also listed by GetDataSet. Registering twice changes nothing.
  void RegisterClient(const void* client, TConnectChangeEvent event = {});
  void RegisterDataSet(TDataSet* dataset, TConnectChangeEvent event = {});
  void UnRegisterClient(const void* client);

  // Ends loading (EndLoading) and connects when a connect was asked meanwhile.
  void Loaded() override;

  TConnectionNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  // Tells every client of a connect (true) or disconnect (false).
  void SendConnectEvent(bool connecting);

 private:
  struct Client {
    const void* client;           // Identity of the client.
    TDataSet* dataset;            // The client as a dataset, or null.
    TConnectChangeEvent event;    // Its change event, may be empty.
  };

  std::vector<Client> clients_;   // Registered clients.
  bool streamed_connected_ = false;  // A connect was asked while loading.
};

}  // namespace orvelle::data
