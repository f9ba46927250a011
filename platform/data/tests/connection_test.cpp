// Connections: connect and disconnect with their events, client notification, and the connect deferred while
// loading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/connection.h"
#include "platform/data/data_link.h"
#include "platform/data/mem_dataset.h"

namespace orvelle::data {
namespace {

// A connection with no database behind it: the two overridden steps only write to the log and flip
// a flag. The log is borrowed and must outlive the connection.
class FakeConnection : public TCustomConnection {
 public:
  std::vector<std::string>* log;
  explicit FakeConnection(std::vector<std::string>* l) : TCustomConnection("Db"), log(l) {}

 protected:
  void DoConnect() override {
    log->push_back("DoConnect");
    // GetConnected() answers from this flag, so it has to change here for the connection to count
    // as open.
    connected_ = true;
  }
  void DoDisconnect() override {
    log->push_back("DoDisconnect");
    connected_ = false;
  }
  bool GetConnected() const override { return connected_; }

 private:
  bool connected_ = false;
};

TEST(ConnectionTest, EventsAndClientsInOrder) {
  std::vector<std::string> log;
  FakeConnection db(&log);
  // `what` is captured by value because the returned handler outlives the call of `note`; the log
  // is captured by reference so that all handlers write to the same list.
  auto note = [&](const char* what) { return [&log, what](TCustomConnection&) { log.push_back(what); }; };
  db.BeforeConnect = note("BeforeConnect");
  db.AfterConnect = note("AfterConnect");
  db.BeforeDisconnect = note("BeforeDisconnect");
  db.AfterDisconnect = note("AfterDisconnect");
  int client = 0;
  // The address serves only as the client's identity, so a plain int is enough.
  db.RegisterClient(&client, [&](TCustomConnection&, bool on) { log.push_back(on ? "client on" : "client off"); });
  db.RegisterClient(&client);  // twice: no change
  TMemDataSet ds("T");
  db.RegisterDataSet(&ds);
  int silent = 0;
  // A client without a callback is allowed and leaves no entry in the log.
  db.RegisterClient(&silent);

  db.Open();
  db.Open();  // already connected
  db.Close();
  // Clients hear of the connection after it is up and of its end before it goes down, so in both
  // cases they are called while it is connected.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client on", "AfterConnect",
                                           "BeforeDisconnect", "client off", "DoDisconnect", "AfterDisconnect"}));
  // Three clients are registered, but only `ds` came in as a dataset and is counted.
  EXPECT_EQ(db.DataSetCount(), 1);
  EXPECT_EQ(db.GetDataSet(0), &ds);
  EXPECT_EQ(db.GetDataSet(1), nullptr);
  db.UnRegisterClient(&ds);
  EXPECT_EQ(db.DataSetCount(), 0);
}

TEST(ConnectionTest, ConnectWhileLoadingWaitsForLoaded) {
  std::vector<std::string> log;
  FakeConnection db(&log);
  db.BeginLoading();
  db.SetConnected(true);
  EXPECT_FALSE(db.Connected());
  // The request made during loading is remembered and carried out here. No event handlers are set,
  // so "DoConnect" is the whole log.
  db.EndLoading();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(log, (std::vector<std::string>{"DoConnect"}));
}

}  // namespace
}  // namespace orvelle::data
