#include "app/core/startup.h"

#include <signal.h>

#include "app/database/engine_caches.h"
#include "db/components/engine/unit_globals.h"
#include "ebay/runtime/http_transport.h"
#include "ebay/runtime/picture_upload_types.h"
#include "ebay/schema/trading_registry.h"
#include "export/tabula_formats.h"
#include "platform/rtl/deferred.h"
#include "platform/rtl/format_settings.h"

namespace orvelle::app {
namespace {

bool started = false;                // StartUp ran and ShutDown has not.
struct sigaction old_sigpipe {};     // SIGPIPE's disposition before StartUp.

}  // namespace

void StartUp() {
  rtl::SetMainThread();
  rtl::InitDefaultFormatSettings();
  tabula::InitTabulaDefaultFormats(rtl::DefaultFormatSettings());
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old_sigpipe);
  db::InitializeDatabaseComponents();
  SizeEngineCaches();
  // The eBay module's steps: the transport, then the schema's classes, then the call engine's own.
  ebay::InitializeHttpTransport();
  ebay::RegisterTradingSchema();
  ebay::RegisterPictureUploadClasses();
  started = true;
}

void ShutDown() noexcept {
  if (!started) return;
  started = false;
  db::FinalizeDatabaseComponents();
  rtl::DiscardPending();
  ::sigaction(SIGPIPE, &old_sigpipe, nullptr);
  ebay::FinalizeHttpTransport();
}

}  // namespace orvelle::app
