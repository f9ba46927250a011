// TZODAVEPingThread: the thread of a remote client that sends its pings. The client's ping timer signals it every
// PingInterval seconds (through Ping); each signal makes it send one REQUEST_PING under the client's request lock
// (TZODAVERemoteClient::SendPing). It runs at a lower priority until terminated.
//
// Life: made and started by StartPing, terminated, signalled and joined by StopPing (Terminate wakes the wait).
// Thread safety: Ping and Terminate may be called from any thread.
#pragma once

#include "db/lib/threads/event.h"
#include "db/lib/threads/thread.h"

namespace orvelle::db {

class TZODAVERemoteClient;

class TZODAVEPingThread : public TZODAVEThread {
 public:
  // Borrows the client, which outlives the thread. Not started.
  explicit TZODAVEPingThread(TZODAVERemoteClient& client);
  // Terminates and joins the thread.
  ~TZODAVEPingThread() override;

  // Asks for one ping.
  void Ping() { event_.Signal(); }
  // Sets the terminated flag and wakes the thread.
  void Terminate() override;

 protected:
  void Execute() override;

 private:
  TZODAVERemoteClient& client_;  // Borrowed.
  TZODAVEEvent event_;           // Signalled for each ping and to end.
};

}  // namespace orvelle::db
