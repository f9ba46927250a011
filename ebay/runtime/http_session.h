// The program-wide internet session of the HTTP transport: what the attempts of every transport object share.
//
//   DNS answers, TLS sessions   one libcurl share object; each kind of its data is guarded by a mutex of its own
//   connections, the CA store   a pool of transfer drivers (libcurl multi handles). An attempt borrows one for its
//                               run and gives it back; a driver keeps its idle connections (HTTP/1.1 keep-alive)
//                               and the CA store it loaded, so the next attempt that borrows it reuses both
//
// Connections stay with the drivers rather than in the share object: libcurl's shared connection cache is not safe
// while transfers of several threads use it at once, whereas a driver serves one attempt at a time. Calls made one
// after the other, from any transport object, borrow the driver returned last, so they find its connections and
// its CA store; calls running at the same time each get a driver of their own.
//
// Life cycle: OpenHttpSession after curl_global_init and CloseHttpSession before curl_global_cleanup (both from
// InitializeHttpTransport / FinalizeHttpTransport). A driver lent out while the session closes is cleaned up when it
// comes back. Threads: every function and HttpDriver are thread-safe; one driver serves one thread at a time.
#pragma once

#include <curl/curl.h>

namespace orvelle::ebay {

// Opens the session: the share object and an empty pool. A second call does nothing.
// REQUIRES: curl_global_init has succeeded.
void OpenHttpSession();
// Cleans up the pooled drivers (closing their connections), then the share object.
// REQUIRES: no attempt runs.
void CloseHttpSession();
// The share object to attach to every attempt's easy handle; null while the session is closed.
CURLSH* HttpSessionShare();
// Number of drivers waiting in the pool (for tests).
int PooledHttpDrivers();

// A transfer driver borrowed for one attempt and given back by the destructor. While the session is closed it is a
// driver of its own, cleaned up by the destructor. get() is null only when libcurl could not make one.
class HttpDriver {
 public:
  HttpDriver();
  ~HttpDriver();
  HttpDriver(const HttpDriver&) = delete;
  HttpDriver& operator=(const HttpDriver&) = delete;

  CURLM* get() const { return multi_; }

 private:
  CURLM* multi_;  // The driver; owned until given back.
};

}  // namespace orvelle::ebay
