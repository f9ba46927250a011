/*
 * Sleeps on an event and sends one ping per wake-up, until it is terminated or the wait fails.
 */
#include "db/engine/remote/ping_thread.h"

#include "db/engine/remote/remote_client.h"

namespace orvelle::db {

TZODAVEPingThread::TZODAVEPingThread(TZODAVERemoteClient& client)
    : TZODAVEThread(TZODAVEThreadPriority::tpLower), client_(client) {}

// Joined here, while event_, which Execute waits on, still exists.
TZODAVEPingThread::~TZODAVEPingThread() { TerminateAndWait(); }

void TZODAVEPingThread::Terminate() {
  // The flag is set before the signal, so the woken thread finds it.
  TZODAVEThread::Terminate();
  event_.Signal();
}

void TZODAVEPingThread::Execute() {
  while (!Terminated()) {
    if (event_.WaitFor(kInfinite) != kWaitSignalled) break;
    if (Terminated()) break;
    client_.SendPing(*this);
  }
}

}  // namespace orvelle::db
