// TCustomConnection: the base of components that connect datasets to a database (the engine's database component).
//
// Connected/Open/Close drive DoConnect/DoDisconnect (subclass hooks) with the Before/After events around them;
// clients (datasets and other objects) register to be told of connects and disconnects. While the component is
// being loaded from its stored design values, setting Connected only remembers the wish; Loaded() connects then.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvelle::data {

class TDataSet;
class TCustomConnection;

using TConnectChangeEvent = std::function<void(TCustomConnection& sender, bool connecting)>;
using TConnectionNotifyEvent = std::function<void(TCustomConnection&)>;

class TCustomConnection {
 public:
  explicit TCustomConnection(std::string name = {});
  TCustomConnection(const TCustomConnection&) = delete;
  TCustomConnection& operator=(const TCustomConnection&) = delete;
  // Subclasses disconnect in their own destructor (DoDisconnect is theirs); the base only detaches clients.
  virtual ~TCustomConnection();

  const std::string& Name() const { return name_; }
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

  // Loading from stored design values: between BeginLoading and Loaded, SetConnected(true) is remembered.
  void BeginLoading() { loading_ = true; }
  // Ends loading and connects when a connect was asked meanwhile.
  virtual void Loaded();
  bool Loading() const { return loading_; }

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

  std::string name_;              // Component name.
  std::vector<Client> clients_;   // Registered clients.
  bool loading_ = false;          // Design values are being loaded.
  bool streamed_connected_ = false;  // A connect was asked while loading.
};

}  // namespace orvelle::data
